// The chart: its canvas rules, state, ranges and scales, drawing (probed
// pixel by pixel on small charts) and the PNG file read back with libpng.
#include "chart/ChartCanvas.h"
#include "chart/PngWriter.h"
#include "chart/SimulationChart.h"
#include "chart/XYGrafikUnit.h"

#include "tests/FileSizeLimit.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>

#include <png.h>
#include <sys/resource.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <vector>

namespace vadaru {
namespace {

// TColor keeps red in the lowest byte and blue in the third, so 0x0000FF is red and 0xFF0000 is
// blue. QRgb has the two the other way round.
constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;

// Reads a pixel in the byte order of TColor, so that it compares directly with the chart's colour
// constants. A blue pixel gives 255 << 16 = 0xFF0000, which is Blue above. The alpha value is
// dropped.
TColor colorAt(const QImage& image, int x, int y)
{
    const QRgb c = image.pixel(x, y);
    return static_cast<TColor>(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16);
}

// Each comparison adds 0 or 1, so the result is an exact pixel count. Tests use it to prove that
// nothing else was painted, not only that the probed pixels are right.
int countColor(const QImage& image, TColor color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += colorAt(image, x, y) == color;
    return n;
}

// True for a null image as well, since 0 matches 0 x 0; tests that need a real page compare its
// size too.
bool allBackground(const QImage& image)
{
    return countColor(image, clWhite) == image.width() * image.height();
}

// Bounding box of the pixels of one colour.
QRect boxOf(const QImage& image, TColor color)
{
    // A default QRect is null, and uniting it with a pixel yields just that pixel. A colour that
    // does not occur therefore returns an empty rectangle, which callers can unite with another
    // box or test with isEmpty.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (colorAt(image, x, y) == color)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Builds a curve from (x, y) pairs. The third member, the point's Farbe, is 0, which leaves the
// pen colour as it is; tests that need a colour change set it afterwards.
TMesswerte curveOf(std::initializer_list<std::pair<double, double>> points)
{
    TMesswerte curve;
    for (auto [x, y] : points)
        curve.push_back({x, y, 0});
    return curve;
}

// ChartCanvas on a red page with a white brush, so that cells and gaps show.
struct RedCanvas {
    ChartCanvas canvas;
    explicit RedCanvas(int width = 60, int height = 60)
    {
        // The brush must be red before resize, because resize fills the new area with the brush of
        // that moment. It is white again afterwards, so later cells and gaps show against the red
        // page.
        canvas.setBrushColor(Red);
        canvas.resize(width, height);
        canvas.setBrushColor(clWhite);
    }
};

// Draws from one centre in the eight main directions with a thin and a thick pen. The start pixel
// and the last pixel before the target must be black, and the target must stay free.
TEST(ChartCanvas, LineToLeavesTheTargetPixelUnsetInEveryDirection)
{
    const QPoint from(20, 20);
    // Every target lies exactly 0 or 10 pixels away on each axis. That makes the division by 10
    // below give a unit step: towards (10, 30) it is (-1, 1), and the last drawn pixel is expected
    // at (11, 29).
    const QPoint targets[] = {{30, 20}, {10, 20}, {20, 30}, {20, 10},
                              {30, 30}, {10, 10}, {30, 10}, {10, 30}};
    for (const QPoint to : targets) {
        for (int width : {1, 3}) {
            RedCanvas page;
            page.canvas.setPenColor(clBlack);
            page.canvas.setPenWidth(width);
            page.canvas.moveTo(from.x(), from.y());
            page.canvas.lineTo(to.x(), to.y());
            const QImage& image = page.canvas.image();
            const QPoint step((to.x() - from.x()) / 10, (to.y() - from.y()) / 10);
            SCOPED_TRACE(testing::Message()
                         << "to " << to.x() << "," << to.y() << " width " << width);
            EXPECT_EQ(colorAt(image, from.x(), from.y()), clBlack);
            EXPECT_EQ(colorAt(image, to.x() - step.x(), to.y() - step.y()), clBlack);
            EXPECT_NE(colorAt(image, to.x(), to.y()), clBlack);
            // The pen moves to the target although that pixel is left unset, so a following lineTo
            // starts there and a chain of lines has no hole at its joints.
            EXPECT_EQ(page.canvas.penPosition(), to);
        }
    }
    RedCanvas page;
    page.canvas.moveTo(5, 5);
    page.canvas.lineTo(5, 5);
    // The page is still entirely red: 3600 of 3600 pixels. With start and target equal, the rule
    // that the target stays unset leaves no pixel to draw.
    EXPECT_EQ(countColor(page.canvas.image(), Red), 60 * 60) << "a line to itself draws nothing";
}

// A dotted line ignores the pen width and paints its gaps too, in the brush colour. The dashed
// style differs in this: it leaves its gaps untouched.
TEST(ChartCanvas, DottedLineIsOnePixelWideWithGapsInTheBrushColour)
{
    RedCanvas page;
    page.canvas.setPenColor(clBlack);
    // A width that must have no effect; the pixel count at the end would exceed one row if it had.
    page.canvas.setPenWidth(5);
    page.canvas.setPenStyle(ChartCanvas::PenStyle::Dotted);
    page.canvas.moveTo(2, 10);
    page.canvas.lineTo(40, 10);
    const QImage& image = page.canvas.image();
    int dots = 0;
    // The target x = 40 is unset, so the line covers x = 2 to 39, which is 38 pixels. None of them
    // may still be red, because gaps are painted white.
    for (int x = 2; x < 40; ++x) {
        EXPECT_NE(colorAt(image, x, 10), Red) << "gap at " << x;
        dots += colorAt(image, x, 10) == clBlack;
    }
    // Loose limits on purpose: the line must have several dots and also some gaps, without fixing
    // the exact dot pattern.
    EXPECT_GT(dots, 5);
    EXPECT_LT(dots, 38);
    EXPECT_EQ(colorAt(image, 40, 10), Red);
    EXPECT_EQ(countColor(image, Red), 60 * 60 - 38) << "one row of 38 pixels";
}

// Draws navy text on a white cell over the red page and checks the extent of the cell in both
// orientations. Glyphs must stay inside the cell, and each pixel must have one of the three pure
// colours.
TEST(ChartCanvas, TextCellIsOpaqueAndPlacedByItsTopLeftCorner)
{
    for (int orientation : {0, 90}) {
        RedCanvas page(80, 80);
        page.canvas.setFont(QStringLiteral("Arial"), 16);
        page.canvas.setFontColor(clNavy);
        page.canvas.setFontOrientation(orientation);
        const QString text = QStringLiteral("Hgj");
        const int w = page.canvas.textWidth(text);
        const int h = page.canvas.textHeight(text);
        page.canvas.textOut(20, 60, text);
        const QImage& image = page.canvas.image();
        // Turned by 90 degrees the cell rises from (x, y) and extends to the right of x.
        const QRect cell = orientation == 0 ? QRect(20, 60, w, h) : QRect(20, 60 - w, h, w);
        SCOPED_TRACE(orientation);
        // White alone may miss an edge that a glyph touches, so the boxes of both colours are
        // united. The result must be the cell exactly, not merely lie inside it.
        EXPECT_EQ(boxOf(image, clWhite) | boxOf(image, clNavy), cell);
        EXPECT_TRUE(cell.contains(boxOf(image, clNavy)));
        EXPECT_GT(countColor(image, clNavy), 20);
        // The three counts must add up to all 6400 pixels. A single blended edge pixel would have
        // a fourth colour and leave the sum short.
        EXPECT_EQ(countColor(image, clWhite) + countColor(image, clNavy) + countColor(image, Red),
                  80 * 80)
            << "no antialiased edge pixels";
    }
}

// The height passed to setFont is the full cell height that textHeight reports, for each style.
// Layout sums elsewhere in these tests, such as 16 pixels for a legend caption, rest on this.
TEST(ChartCanvas, FontHeightIsTheCellHeight)
{
    ChartCanvas canvas;
    for (int height : {10, 12, 14, 16, 18, 20, 30}) {
        for (auto style : {ChartCanvas::FontStyle::Regular, ChartCanvas::FontStyle::Bold,
                           ChartCanvas::FontStyle::Italic}) {
            ASSERT_TRUE(canvas.setFont(QStringLiteral("Arial"), height));
            canvas.setFontStyle(style);
            EXPECT_EQ(canvas.textHeight(QStringLiteral("Hg")), height);
        }
    }
    // Cannot be applied: the font stays.
    EXPECT_FALSE(canvas.setFont(QString(), 16));
    // A refused call returns false and changes nothing. The height is therefore still 30, the last
    // one set in the loop, after three refusals in a row.
    EXPECT_FALSE(canvas.setFont(QStringLiteral("Arial"), 0));
    EXPECT_FALSE(canvas.setFontHeight(100000));
    EXPECT_EQ(canvas.fontHeight(), 30);
}

// Makes the page wider and lower in one call, from 10 x 10 to 20 x 5, so that keeping, cutting and
// filling are all exercised.
TEST(ChartCanvas, ResizeKeepsPixelsAtTheTopLeftAndFillsNewAreaWithTheBrush)
{
    RedCanvas page(10, 10);
    page.canvas.setBrushColor(Green);
    page.canvas.resize(20, 5);
    const QImage& image = page.canvas.image();
    ASSERT_EQ(image.size(), QSize(20, 5));
    // (9, 4) is the last old pixel that survives the cut to five rows, and (10, 0) the first new
    // one. The new area takes green because that is the brush at the time of the resize.
    EXPECT_EQ(colorAt(image, 9, 4), Red);
    EXPECT_EQ(colorAt(image, 10, 0), Green);
    page.canvas.fillRect(2, 1, 4, 3);
    // A bounding box of both green areas: the filled square starts at x = 2 and the new area ends
    // at x = 19, so the box runs from (2, 0) to (19, 4).
    EXPECT_EQ(boxOf(page.canvas.image(), Green), QRect(2, 1, 2, 2) | QRect(10, 0, 10, 5));
}

// A chart of the given size, curve and axis width 1, grid off, Arial 16.
void setUpChart(XYGrafikUnit& chart, int width, int height, bool grid = false)
{
    // ClearGraph comes first so that curves, formats and fixed ranges of an earlier use are gone.
    // The last ranges survive it, which one test below relies on. InitGraph sets the axis formats
    // anew, so a test that wants other formats must set them after this call.
    chart.ClearGraph();
    chart.InitGraph(width, height, 1, 1, grid);
    chart.SetGraphFont(QStringLiteral("Arial"), 16);
}

// Checks the mapping from values to pixels. The frame lies 25 pixels inside the plot area on each
// side, a scale is the value range divided by the frame's pixels, and y counts upwards from the
// bottom edge.
TEST(XYGrafikUnit, FrameAndWorldToPixel)
{
    XYGrafikUnit chart;
    setUpChart(chart, 450, 250);
    chart.SetRanges(0, 100, 0, 50);
    // The frame is 450 - 50 = 400 pixels wide and 250 - 50 = 200 high, so the scales are 100 / 400
    // and 50 / 200, both 0.25 per pixel.
    EXPECT_DOUBLE_EQ(chart.State().XScale, 0.25);
    EXPECT_DOUBLE_EQ(chart.State().YScale, 0.25);
    EXPECT_TRUE(chart.State().RangesFixed);
    // x is 25 + 50 / 0.25 = 225, and y is 225 - 10 / 0.25 = 185.
    EXPECT_EQ(chart.WorldToPixel(50, 10), QPoint(225, 185));
    EXPECT_EQ(chart.WorldToPixel(0, 0), QPoint(25, 225));
    EXPECT_EQ(chart.WorldToPixel(100, 50), QPoint(425, 25));
    // Truncation toward zero on both sides of the minimum.
    EXPECT_EQ(chart.WorldToPixel(0.2, -0.2), QPoint(25, 225));
    // -0.3 / 0.25 is -1.2 and becomes -1, hence column 24; rounding down would give 23. Upwards,
    // 0.3 / 0.25 = 1.2 becomes 1, hence row 224.
    EXPECT_EQ(chart.WorldToPixel(-0.3, 0.3), QPoint(24, 224));
    // The quotient is truncated as the division gives it: a range limit may
    // land a pixel short of the frame edge, and a reciprocal would move
    // these two the other way.
    chart.SetRanges(0, 13, 0, 50);
    // 13 divided by its scale of 13 / 400 comes out as 400 and reaches column 425. For 7 the same
    // division ends just below 400 and is truncated to 399, hence column 424.
    EXPECT_EQ(chart.WorldToPixel(13, 0).x(), 425);
    chart.SetRanges(0, 7, 0, 50);
    EXPECT_EQ(chart.WorldToPixel(7, 0).x(), 424);

    chart.InitGraph(450, 453, 1, 1, false);
    chart.SetRanges(1, 30, 0.5, 80.5);
    // The range is 80.5 - 0.5 = 80 and the frame is 453 - 50 = 403 pixels high.
    EXPECT_DOUBLE_EQ(chart.State().YScale, 80.0 / 403.0);
}

// Follows the state through InitGraph, the setters and ClearGraph, to fix what each of them resets
// and what it leaves alone.
TEST(XYGrafikUnit, StateOfClearInitAndTheSetters)
{
    XYGrafikUnit chart;
    EXPECT_TRUE(chart.GraphBitmap().isNull()) << "0 x 0 before any InitGraph";
    EXPECT_EQ(chart.State().XFormat, u"%.1f");

    chart.InitGraph(300, 200, 2, 3, true);
    EXPECT_EQ(chart.GraphBitmap().size(), QSize(300, 200));
    EXPECT_TRUE(allBackground(chart.GraphBitmap()));
    EXPECT_EQ(chart.State().XFormat, u"%.1n");
    chart.SetAxisFormats(QStringLiteral("%.0n"), QStringLiteral("%.2f"));
    EXPECT_EQ(chart.State().YFormat, u"%.2f");
    // InitGraph with unchanged arguments still puts both formats back to its own default. Formats
    // therefore have to be set after it, never before.
    chart.InitGraph(300, 200, 2, 3, true);
    EXPECT_EQ(chart.State().XFormat, u"%.1n");
    EXPECT_EQ(chart.State().YFormat, u"%.1n");

    chart.SetGraphCaptions(QStringLiteral("T"), QStringLiteral("X"), QStringLiteral("Y"));
    // An empty caption means no change: the x caption remains "X" while the other two are
    // replaced.
    chart.SetGraphCaptions(QStringLiteral("T2"), QString(), QStringLiteral("Y2"));
    EXPECT_EQ(chart.State().Title, u"T2");
    EXPECT_EQ(chart.State().XCaption, u"X");
    EXPECT_EQ(chart.State().YCaption, u"Y2");

    chart.AddCurve(curveOf({{0, 0}, {1, 1}}), Red, QStringLiteral("a"));
    chart.DrawGraph();
    // The ranges are computed during drawing, so the value to compare with is read only after
    // DrawGraph.
    const double xMax = chart.State().XMax;
    // ClearGraph drops the curves, their captions, the fixed-range flag and the formats, and
    // blanks the bitmap. Axis captions, line widths, the grid, the size and the last ranges stay.
    chart.ClearGraph();
    EXPECT_TRUE(chart.State().Curves.empty());
    EXPECT_TRUE(chart.State().CurveCaptions.isEmpty());
    EXPECT_FALSE(chart.State().RangesFixed);
    EXPECT_EQ(chart.State().XFormat, u"%.1f");
    EXPECT_EQ(chart.State().XCaption, u"X");
    EXPECT_EQ(chart.State().CurveWidth, 2);
    EXPECT_TRUE(chart.State().GridOn);
    EXPECT_EQ(chart.State().XMax, xMax) << "ranges survive ClearGraph";
    EXPECT_EQ(chart.GraphBitmap().size(), QSize(300, 200));
    EXPECT_TRUE(allBackground(chart.GraphBitmap()));
}

// The chart owns its curve data. Curves, colours and captions are parallel lists in the order of
// the AddCurve calls, and a curve too short to have a segment is not added to any of them.
TEST(XYGrafikUnit, AddCurveKeepsIndependentCopiesInOrder)
{
    XYGrafikUnit chart;
    setUpChart(chart, 200, 200);
    chart.AddCurve(curveOf({{1, 1}}), Red, QStringLiteral("einer"));
    EXPECT_TRUE(chart.State().Curves.empty()) << "one point is no curve";

    TMesswerte mine = curveOf({{1, 5}, {2, 3}});
    chart.AddCurve(mine, Red, QStringLiteral("rot"));
    chart.AddCurve(curveOf({{1, 4}, {2, 4}, {3, 4}}), Green, QStringLiteral("grün"));
    chart.AddCurve(curveOf({{1, 3}, {2, 2}}), Blue, QStringLiteral("blau"));
    // Both an overwritten value and an added point are tried, after the curve was handed over.
    mine[0].Y = 1000;
    mine.push_back({9, 9, 0});
    ASSERT_EQ(chart.State().Curves.size(), 3U);
    EXPECT_EQ(chart.State().Curves[0].size(), 2U);
    EXPECT_EQ(chart.State().Curves[0][0].Y, 5);
    EXPECT_EQ(chart.State().Curves[1].size(), 3U);
    EXPECT_EQ(chart.State().CurveColors, (std::vector<TColor>{Red, Green, Blue}));
    EXPECT_EQ(chart.State().CurveCaptions,
              (QStringList{QStringLiteral("rot"), QStringLiteral("grün"), QStringLiteral("blau")}));
    chart.DrawGraph();
    // Ranges are computed from the stored points, so a shared curve would show up here as a
    // maximum of 1000.
    EXPECT_EQ(chart.State().YMax, 5) << "the caller's later change does not reach the chart";
}

// The ranges are the smallest and largest values themselves, with no rounding to even numbers and
// no margin, taken over all curves together.
TEST(XYGrafikUnit, RangesAreTheBareExtremesOfAllCurves)
{
    XYGrafikUnit chart;
    setUpChart(chart, 450, 250);
    chart.AddCurve(curveOf({{1, 5}, {2, 3}}), Red, {});
    chart.DrawGraph();
    EXPECT_EQ(chart.State().XMin, 1);
    EXPECT_EQ(chart.State().XMax, 2);
    EXPECT_EQ(chart.State().YMin, 3);
    EXPECT_EQ(chart.State().YMax, 5);

    // A later curve's first point holds the largest value: it sets YMax, and
    // that curve's first segment starts at the frame's top-left corner.
    setUpChart(chart, 450, 250);
    // The maximum 7 sits in the first point of the second curve. A search that started each later
    // curve at its second point would miss it and report 2.
    chart.AddCurve(curveOf({{0, 1}, {10, 2}}), Red, {});
    chart.AddCurve(curveOf({{0, 7}, {10, 1}}), Blue, {});
    chart.DrawGraph();
    EXPECT_EQ(chart.State().YMax, 7);
    EXPECT_EQ(chart.State().YMin, 1);
    // (0, 7) is the smallest x and the largest y, hence the frame corner (25, 25). The segment
    // falls 200 pixels over 400, so at x = 26 it lies half a pixel lower and is expected on row
    // 26.
    EXPECT_EQ(colorAt(chart.GraphBitmap(), 25, 25), Blue);
    EXPECT_EQ(colorAt(chart.GraphBitmap(), 26, 26), Blue);

    // The next chart recomputes from its own curves.
    setUpChart(chart, 450, 250);
    // All values lie below the previous maximum of 7. If the old ranges were widened instead of
    // replaced, YMax would remain 7.
    chart.AddCurve(curveOf({{-3, 0.5}, {4, 0.25}}), Red, {});
    chart.DrawGraph();
    EXPECT_EQ(chart.State().XMin, -3);
    EXPECT_EQ(chart.State().YMax, 0.5);
}

// With no extent in x or y there is no scale to divide by. Drawing must then leave the bare
// background at the requested size, without title, captions or curve.
TEST(XYGrafikUnit, NothingToScaleDrawsOnlyTheBackground)
{
    const TMesswerte flatY = curveOf({{1, 4}, {2, 4}, {3, 4}});
    const TMesswerte flatX = curveOf({{2, 1}, {2, 5}});
    // The cast gives all three entries the same pointer type, which the braced list needs. The
    // null entry stands for a chart with no curve at all, on a new object that has no earlier
    // ranges either.
    for (const TMesswerte* curve : {&flatY, &flatX, static_cast<const TMesswerte*>(nullptr)}) {
        XYGrafikUnit chart;
        setUpChart(chart, 200, 150);
        chart.SetGraphCaptions(QStringLiteral("Titel"), QStringLiteral("x"), QStringLiteral("y"));
        if (curve)
            chart.AddCurve(*curve, Red, QStringLiteral("Kurve"));
        chart.DrawGraph();
        EXPECT_EQ(chart.GraphBitmap().size(), QSize(200, 150));
        EXPECT_TRUE(allBackground(chart.GraphBitmap()));
    }
}

// Ranges outlive ClearGraph, so a second drawing without curves still has a scale from the first
// one. It shows labels and axes but no curve.
TEST(XYGrafikUnit, WithoutCurvesTheNextDrawingReusesThePreviousRanges)
{
    XYGrafikUnit chart;
    setUpChart(chart, 300, 200);
    chart.AddCurve(curveOf({{0, 0}, {10, 20}}), Red, {});
    chart.DrawGraph();
    setUpChart(chart, 300, 200);
    chart.DrawGraph();
    EXPECT_EQ(chart.State().XMax, 10);
    EXPECT_EQ(chart.State().YMax, 20);
    EXPECT_EQ(countColor(chart.GraphBitmap(), Red), 0);
    EXPECT_GT(countColor(chart.GraphBitmap(), clBlack), 50) << "scale labels";
    // Both old ranges start at 0, so both grey axis lines are drawn, along the left and the bottom
    // of the frame.
    EXPECT_GT(countColor(chart.GraphBitmap(), clGray), 200) << "axis lines through 0";
}

// Long curves are reduced to every k-th point, where k is the point count divided by 10000 in
// whole numbers, but at least 1. The first point is kept.
TEST(XYGrafikUnit, ThinningKeepsEveryKthPointFromTenThousandOn)
{
    const struct {
        // 19999 / 10000 is 1, so nothing is dropped just below 20000 points. 25000 gives k = 2 and
        // 12500 points; 30001 gives k = 3 and the indices 0, 3, up to 30000, which are 10001
        // points.
        std::size_t points;
        std::size_t kept;
    } cases[] = {{9999, 9999}, {19999, 19999}, {25000, 12500}, {30001, 10001}};
    for (const auto& c : cases) {
        XYGrafikUnit chart;
        setUpChart(chart, 200, 150);
        TMesswerte curve;
        // x is the point's own index, so a kept point tells where it came from. The y values cycle
        // through 0 to 6 to avoid a flat curve, which would not be drawn.
        for (std::size_t i = 0; i < c.points; ++i)
            curve.push_back({static_cast<double>(i), static_cast<double>(i % 7), 0});
        chart.AddCurve(curve, Red, {});
        chart.DrawGraph();
        const TMesswerte& thinned = chart.State().Curves.front();
        ASSERT_EQ(thinned.size(), c.kept) << c.points;
        const std::size_t k = c.points / 10000 ? c.points / 10000 : 1;
        EXPECT_EQ(thinned[1].X, static_cast<double>(k));
        // For 30001 points this is 10000 * 3 = 30000, the original last point. For 25000 it is
        // 12499 * 2 = 24998, so the very last point is not always kept.
        EXPECT_EQ(thinned.back().X, static_cast<double>((c.kept - 1) * k));
    }
}

// Label i stands at i tenths of the range. Formats ending in n group thousands with dots and those
// ending in f do not; the decimal sign is a comma, as in German.
TEST(XYGrafikUnit, ScaleLabelTexts)
{
    XYGrafikUnit chart;
    setUpChart(chart, 450, 250);
    chart.SetAxisFormats(QStringLiteral("%.0n"), QStringLiteral("%.1f"));
    chart.SetRanges(1, 21, 0, 82011136);
    QStringList x;
    for (int i = 0; i <= 10; ++i)
        x << chart.XLabel(i);
    // The x range 1 to 21 advances by 20 / 10 = 2 for each label, so eleven labels give the odd
    // numbers.
    EXPECT_EQ(x.join(u' '), u"1 3 5 7 9 11 13 15 17 19 21");
    EXPECT_EQ(chart.YLabel(10), u"82011136,0");
    chart.SetAxisFormats(QStringLiteral("%.0n"), QStringLiteral("%.0n"));
    EXPECT_EQ(chart.YLabel(10), u"82.011.136");
    // Half of 82011136 is 41005568, a value that needs no rounding.
    EXPECT_EQ(chart.YLabel(5), u"41.005.568");
}

// Black pixels of a text as the canvas draws it alone, at (0, 0).
QImage glyphMask(const QString& text, int height)
{
    // Draws the text by itself on a small page to get a reference that works with whichever font
    // is installed. The page is 40 pixels wide, enough for the short labels compared here.
    RedCanvas page(40, 40);
    page.canvas.setFont(QStringLiteral("Arial"), height);
    page.canvas.textOut(0, 0, text);
    return page.canvas.image().copy(0, 0, page.canvas.textWidth(text), height);
}

// Only black against not black is compared. The mask has a white cell while the chart may have
// grid or curve pixels around the glyphs, and those must not count as differences. Images of
// different size never match.
bool sameBlackPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((colorAt(a, x, y) == clBlack) != (colorAt(b, x, y) == clBlack))
                return false;
    return true;
}

// Compares labels in the chart with separately drawn glyphs at exact positions. The lowest y label
// is the special case: it stands in the left margin so that it hides neither the curve nor the
// first x label.
TEST(XYGrafikUnit, LowestYLabelStandsClearOfThePlotAndTheFirstXLabel)
{
    // A curve along the bottom edge, as the new infections of a default run.
    XYGrafikUnit chart;
    setUpChart(chart, 450, 350);
    chart.SetAxisFormats(QStringLiteral("%.0n"), QStringLiteral("%.0n"));
    chart.AddCurve(curveOf({{1, 0}, {11, 50}, {21, 0}}), Red, {});
    chart.DrawGraph();
    const QImage& image = chart.GraphBitmap();
    // Scale labels are drawn two pixels lower than the chart font, so Arial 16 gives labels of
    // height 14.
    const QImage one = glyphMask(QStringLiteral("1"), 14);
    const QImage zero = glyphMask(QStringLiteral("0"), 14);
    // The frame's left edge is at 25, its bottom edge at 325.
    EXPECT_TRUE(sameBlackPixels(image.copy(27, 325, one.width(), 14), one));
    // The label's right side ends 2 pixels before the frame's left edge at 25. Its top is 7
    // pixels, half its height, above the bottom edge at 325, which centres it on that edge.
    EXPECT_TRUE(sameBlackPixels(image.copy(25 - 2 - zero.width(), 325 - 7, zero.width(), 14), zero))
        << "left of the frame, level with its bottom edge";
    // Where it stood before: below the next label's cell, above the edge.
    for (int y = 310; y < 325; ++y)
        for (int x = 26; x < 26 + zero.width(); ++x)
            EXPECT_NE(colorAt(image, x, y), clBlack)
                << "nothing of it inside the plot " << x << "," << y;
    EXPECT_TRUE(sameBlackPixels(image.copy(25, 25, glyphMask(QStringLiteral("50"), 14).width(), 14),
                                glyphMask(QStringLiteral("50"), 14)))
        << "the others hang below their grid lines";
}

// The counterpart of the test above: when the lowest label and its 2-pixel gap do not fit into the
// 25-pixel margin, the label moves inside the frame and rests on the bottom edge.
TEST(XYGrafikUnit, ALowestYLabelTooWideForTheMarginStandsOnTheEdgeInside)
{
    XYGrafikUnit chart;
    setUpChart(chart, 450, 350);
    chart.SetAxisFormats(QStringLiteral("%.0n"), QStringLiteral("%.0n"));
    chart.AddCurve(curveOf({{1, 1500}, {11, 1500}, {21, 1000}}), Red, {}); // clear of the corner
    chart.DrawGraph();
    const QString lowest = chart.YLabel(0);
    const QImage mask = glyphMask(lowest, 14);
    // Makes sure the case really arises. With a narrower font the label would fit the margin, and
    // the comparison below would test the wrong rule.
    ASSERT_GT(mask.width() + 2, 25) << lowest.toStdString();
    EXPECT_TRUE(sameBlackPixels(chart.GraphBitmap().copy(25, 325 - 14, mask.width(), 14), mask));
}

// An axis line marks the value 0, not the edge of the frame, so it appears only if 0 lies within
// the range. A range limit of exactly 0 counts as within.
TEST(XYGrafikUnit, HorizontalAxisLineOnlyWhenTheYRangeHoldsZero)
{
    // Probed at x = 50, where the curve stays at the top of the frame.
    for (double bottom : {0.0, 0.5}) {
        XYGrafikUnit chart;
        setUpChart(chart, 450, 250);
        // A second InitGraph raises the axis width from 1 to 3. The line at row 225 must then
        // cover rows 224 to 226.
        chart.InitGraph(450, 250, 1, 3, false);
        chart.AddCurve(curveOf({{0, 80}, {90, 80}, {100, bottom}}), Red, {});
        chart.DrawGraph();
        const QImage& image = chart.GraphBitmap();
        // x = 50 lies in the middle of 0 to 100, at column 225, far from the last segment, which
        // falls to the bottom only after x = 90.
        const int column = chart.WorldToPixel(50, 0).x();
        SCOPED_TRACE(bottom);
        for (int row : {224, 225, 226})
            EXPECT_EQ(colorAt(image, column, row) == clGray, bottom == 0.0) << row;
    }
    // The vertical one where the x range holds 0.
    XYGrafikUnit chart;
    setUpChart(chart, 450, 250);
    chart.AddCurve(curveOf({{-50, 1}, {50, 2}}), Red, {});
    chart.DrawGraph();
    // 0 is the middle of -50 to 50. At that column the curve has y = 1.5 and runs near row 125, so
    // neither probed row can hit it.
    const int column = chart.WorldToPixel(0, 1).x();
    EXPECT_EQ(colorAt(chart.GraphBitmap(), column, 100), clGray);
    EXPECT_EQ(colorAt(chart.GraphBitmap(), column, 30), clGray);
}

// Segments are not clipped at the frame. If either end lies outside the ranges the whole segment
// is left out, while an end exactly on a limit still counts as inside.
TEST(XYGrafikUnit, SegmentsAreDrawnWholeOrNotAtAll)
{
    XYGrafikUnit chart;
    setUpChart(chart, 450, 250);
    // Ranges set by hand stay in force during drawing. Without this call the value 50.5 would
    // widen the y range and no point would lie outside.
    chart.SetRanges(0, 100, 0, 50);
    chart.AddCurve(curveOf({{0, 0}, {100, 50}}), Red, {});     // both ends on the limits
    chart.AddCurve(curveOf({{10, 10}, {90, 50.5}}), Blue, {}); // one end above the range
    chart.DrawGraph();
    const QImage& image = chart.GraphBitmap();
    EXPECT_EQ(colorAt(image, 25, 225), Red);
    EXPECT_EQ(colorAt(image, 225, 125), Red);
    // The line falls one pixel for every two columns, so the pixel before the end may be rounded
    // to row 25 or 26. The end pixel at column 425 stays unset.
    EXPECT_TRUE(colorAt(image, 424, 25) == Red || colorAt(image, 424, 26) == Red)
        << "up to the pixel before the end";
    EXPECT_NE(colorAt(image, 425, 25), Red);
    EXPECT_EQ(countColor(image, Blue), 0);
}

// A point's colour takes effect with the segment that starts at it and lasts until another point
// changes it. The values 0 and the system colour leave the pen as it is.
TEST(XYGrafikUnit, FarbeSwitchesThePenForTheRestOfTheCurve)
{
    XYGrafikUnit chart;
    setUpChart(chart, 450, 250);
    TMesswerte curve = curveOf({{0, 10}, {25, 10}, {50, 10}, {75, 10}, {100, 10}});
    // Point 1 ends segment 0 and begins segment 1, so the expected colours are red for the first
    // segment and green from the second on.
    curve[1].Farbe = Green;
    curve[3].Farbe = 0x80000005; // a system colour keeps the pen
    // The tested curve is flat and would give no y range by itself. This one stretches the range
    // to 0 to 20, and it is added first so that the tested curve is drawn over it.
    chart.AddCurve(curveOf({{0, 0}, {100, 20}}), Blue, {});
    chart.AddCurve(curve, Red, {});
    chart.DrawGraph();
    const QImage& image = chart.GraphBitmap();
    const int row = chart.WorldToPixel(0, 10).y();
    const TColor expected[] = {Red, Green, Green, Green};
    for (int segment = 0; segment < 4; ++segment) {
        // Probes 5 units after each segment's start, at x = 5, 30, 55 and 80. That keeps clear of
        // the joints and of the blue diagonal, which crosses y = 10 at x = 50.
        const int column = chart.WorldToPixel(segment * 25 + 5, 10).x();
        EXPECT_EQ(colorAt(image, column, row), expected[segment]) << segment;
    }
}

// Drawing widens the bitmap so that the last x label, which begins at the right edge of the frame,
// fits. The final width depends on the font and is not the 300 pixels requested.
TEST(XYGrafikUnit, WidthAfterDrawingFitsTheLastXLabel)
{
    for (int fontHeight : {8, 16, 30}) {
        XYGrafikUnit chart;
        setUpChart(chart, 300, 200);
        chart.SetGraphFont(QStringLiteral("Arial"), fontHeight);
        chart.SetAxisFormats(QStringLiteral("%.0n"), QStringLiteral("%.0n"));
        chart.AddCurve(curveOf({{1, 0}, {1234567, 5}}), Red, {});
        chart.DrawGraph();
        ChartCanvas measure;
        // The labels use a font 2 pixels lower than the chart's, so the width is measured with
        // that height.
        measure.setFont(QStringLiteral("Arial"), fontHeight - 2);
        const int expected = chart.WorldToPixel(1234567, 0).x() +
                             measure.textWidth(QStringLiteral("1.234.567")) + 20;
        EXPECT_EQ(chart.GraphBitmap().width(), expected) << fontHeight;
    }
}

// The legend's entries, probed at their line: (column, row) of each entry's
// first line pixel and its colour.
struct LegendChart {
    XYGrafikUnit chart;
    int bitmapWidth = 0;

    // Draws a finished chart with the legend on. Captions and colours are paired by index, so
    // there must be at least as many captions as colours.
    LegendChart(int width, const QStringList& captions, const std::vector<TColor>& colors)
    {
        setUpChart(chart, width, 150);
        chart.SetLegendMode(true);
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Curve i rises from i to i + 1. None is flat, and a curve can be recognised by the y
            // of its first point after the legend has been sorted.
            const auto y = static_cast<double>(i);
            chart.AddCurve(curveOf({{0, y}, {1, y + 1}}), colors[i],
                           captions[static_cast<qsizetype>(i)]);
        }
        chart.DrawGraph();
        bitmapWidth = chart.GraphBitmap().width();
    }
};

// Legend captions are set in bold Arial 16, so column positions must be measured in that style;
// the regular style has other widths.
int boldWidth(const QString& text)
{
    ChartCanvas measure;
    measure.setFont(QStringLiteral("Arial"), 16);
    measure.setFontStyle(ChartCanvas::FontStyle::Bold);
    return measure.textWidth(text);
}

// With enough width the entries stand side by side, longest caption first. Each entry takes its
// caption's width plus 30 pixels.
TEST(XYGrafikUnit, LegendOfFourInOneRowSortedLongestFirst)
{
    const QStringList captions{QStringLiteral("Infizierte"), QStringLiteral("Neuinfektionen"),
                               QStringLiteral("Geimpfte"), QStringLiteral("Unbelastet")};
    const std::vector<TColor> colors{0x0000FF, 0x000080, 0x800000, 0x008000};
    LegendChart legend(634, captions, colors);
    const TChartState& state = legend.chart.State();
    EXPECT_EQ(state.CurveCaptions,
              (QStringList{QStringLiteral("Neuinfektionen"), QStringLiteral("Infizierte"),
                           QStringLiteral("Unbelastet"), QStringLiteral("Geimpfte")}));
    EXPECT_EQ(state.CurveColors, (std::vector<TColor>{0x000080, 0x0000FF, 0x008000, 0x800000}));
    // Sorting reorders only captions and colours. After drawing, index k in those two lists no
    // longer names the same curve as index k in Curves; here Curves[1] still starts at 1.
    EXPECT_EQ(state.Curves[1][0].Y, 1) << "the curves keep their order";

    const QImage& image = legend.chart.GraphBitmap();
    // A single legend row adds the caption height of 16 and 10 more pixels below the plot area.
    EXPECT_EQ(image.height(), 150 + 16 + 10);
    int column = 25;
    for (qsizetype k = 0; k < 4; ++k) {
        const TColor color = state.CurveColors[static_cast<std::size_t>(k)];
        SCOPED_TRACE(state.CurveCaptions[k].toStdString());
        // Ten pixels of line, then the opaque caption cell.
        for (int x = column; x < column + 10; ++x)
            EXPECT_EQ(colorAt(image, x, 160), color) << x;
        // The ten pixels after the line belong to the caption cell, whose glyphs are not in the
        // curve's colour. This fixes the line's length at exactly 10.
        for (int x = column + 10; x < column + 20; ++x)
            EXPECT_NE(colorAt(image, x, 160), color) << x;
        EXPECT_NE(colorAt(image, column - 1, 160), color);
        column += boldWidth(state.CurveCaptions[k]) + 30;
    }
}

// Captions of equal length can leave the sort in reverse order. Exchanging an entry with each
// longer one after it turns a, bb, cc, ddd into bb, a, cc, ddd, then ddd, a, cc, bb, then ddd, cc,
// a, bb and at last ddd, cc, bb, a. A stable sort would put bb before cc and fail here.
TEST(XYGrafikUnit, LegendSortIsTheExchangeSortThatSwapsTies)
{
    const QStringList captions{QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral("cc"),
                               QStringLiteral("ddd")};
    LegendChart legend(400, captions, {Red, Green, Blue, clGray});
    EXPECT_EQ(legend.chart.State().CurveCaptions,
              (QStringList{QStringLiteral("ddd"), QStringLiteral("cc"), QStringLiteral("bb"),
                           QStringLiteral("a")}));
    // The colours must go through the same exchanges as the captions, or the entries would show
    // the wrong curve's colour.
    EXPECT_EQ(legend.chart.State().CurveColors, (std::vector<TColor>{clGray, Blue, Green, Red}));
}

TEST(XYGrafikUnit, LegendRowsWhenTheImageIsNarrow)
{
    // Digits share one width, so the columns are known.
    const QStringList captions{QStringLiteral("1111"), QStringLiteral("2222"),
                               QStringLiteral("3333"), QStringLiteral("4444")};
    const std::vector<TColor> colors{Red, Green, Blue, clNavy};
    // The distance between two columns: the caption's width plus the same 30 pixels as in the
    // single row.
    const int step = boldWidth(captions[0]) + 30;
    // The image ends up 5 pixels short of the requested width plus the last
    // label ("1,0", about 20 pixels); half a column of slack keeps two per row.
    const int width = 25 + 2 * step + step / 2 + 10 + 5 - 20;
    LegendChart legend(width, captions, colors);
    // Checks the assumption behind the chosen width: without a 10-pixel right margin, the image
    // holds two columns but not three. If the font broke this, the test stops here and not at a
    // puzzling pixel.
    ASSERT_GE(legend.bitmapWidth - 10, 25 + 2 * step);
    ASSERT_LT(legend.bitmapWidth - 10, 25 + 3 * step);

    const QImage& image = legend.chart.GraphBitmap();
    // Each further row adds 25 pixels. Two rows give 25 for the first, and 16 + 10 for the last.
    EXPECT_EQ(image.height(), 150 + 25 + 16 + 10);
    const QPoint firstPixel[] = {{25, 160}, {25 + step, 160}, {25, 185}, {25 + step, 185}};
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(colorAt(image, firstPixel[k].x(), firstPixel[k].y()), colors[k]) << k;
}

// The caption of 200 letters is wider than the image and is still drawn, in the first row because
// it is the longest. The two short captions follow in a row each.
TEST(XYGrafikUnit, CaptionWiderThanTheImageGetsARowOfItsOwn)
{
    const QStringList captions{QStringLiteral("B"), QString(200, u'W'), QStringLiteral("C")};
    LegendChart legend(200, captions, {Red, Green, Blue});
    const QImage& image = legend.chart.GraphBitmap();
    // Three rows: two of 25 pixels and 26 for the last, with their lines at rows 160, 185 and 210.
    EXPECT_EQ(image.height(), 150 + 50 + 26);
    EXPECT_EQ(colorAt(image, 25, 160), Green);
    EXPECT_EQ(colorAt(image, 25, 185), Red);
    EXPECT_EQ(colorAt(image, 25, 210), Blue);
}

TEST(XYGrafikUnit, EmptyCaptionDrawsNoEntryButItsCurve)
{
    LegendChart legend(300, {QString(), QStringLiteral("Kurve")}, {Red, Blue});
    const QImage& image = legend.chart.GraphBitmap();
    EXPECT_EQ(image.height(), 150 + 26);
    // The curve with the empty caption takes up no place, so the second curve's entry starts in
    // the first column.
    EXPECT_EQ(colorAt(image, 25, 160), Blue);
    const QRect red = boxOf(image, Red);
    EXPECT_FALSE(red.isEmpty());
    // Legend lines lie at row 160 and below, so red that ends above row 150 can only come from the
    // plotted curve.
    EXPECT_LT(red.bottom(), 150) << "the curve in the plot, no legend line";

    // If every caption is empty there is no legend at all, and the image keeps the height of the
    // plot area.
    LegendChart none(300, {QString(), QString()}, {Red, Blue});
    EXPECT_EQ(none.chart.GraphBitmap().height(), 150);
}

TEST(XYGrafikUnit, TitleAndAxisCaptions)
{
    XYGrafikUnit chart;
    setUpChart(chart, 400, 300);
    chart.SetGraphCaptions(QStringLiteral("Titel"), QStringLiteral("Woche"),
                           QStringLiteral("Personen"));
    chart.AddCurve(curveOf({{1, 1}, {2, 2}}), Red, {});
    chart.DrawGraph();
    const QImage& image = chart.GraphBitmap();
    ChartCanvas measure;
    // Axis captions are italic in the chart font, and the widths are measured in the same style.
    measure.setFont(QStringLiteral("Arial"), 16);
    measure.setFontStyle(ChartCanvas::FontStyle::Italic);
    const int xw = measure.textWidth(QStringLiteral("Woche"));
    const int yw = measure.textWidth(QStringLiteral("Personen"));
    // The x caption stands on the frame's bottom edge, right-aligned at its
    // right edge; the y caption rises from the bottom edge along column 0.
    const QPoint corner = chart.WorldToPixel(2, 1);
    const QRect xCell(corner.x() - xw, corner.y() - 16, xw, 16);
    // The frame's bottom edge is at 300 - 25 = 275. The turned text occupies 16 columns and as
    // many rows as it is wide.
    const QRect yCell(0, 275 - yw, 16, yw);
    const QRect navy = boxOf(image, clNavy);
    EXPECT_TRUE((xCell | yCell).contains(navy)) << navy.x() << "," << navy.y();
    // Four pixels of slack here and below allow for the blank space that a font leaves beside its
    // outer glyphs.
    EXPECT_GT(navy.right(), corner.x() - 4);
    EXPECT_LT(navy.top(), 275 - yw + 4);
    EXPECT_LT(navy.left(), 6) << "the leading above the capitals is all that is left of column 0";

    // The title is bold and 2 pixels higher than the chart font.
    measure.setFontStyle(ChartCanvas::FontStyle::Bold);
    measure.setFontHeight(18);
    const int tw = measure.textWidth(QStringLiteral("Titel"));
    // Only the top 18 rows are searched, since scale labels further down are black as well. The
    // title is centred on the requested 400 pixels, not on the widened bitmap.
    const QRect title = boxOf(image.copy(0, 0, 400, 18), clBlack);
    EXPECT_TRUE(QRect((400 - tw) / 2, 0, tw, 18).contains(title));
    EXPECT_LT(title.left(), (400 - tw) / 2 + 4);
}

// The frame is 200 x 100 pixels, so its tenths are 20 columns and 10 rows apart. Grid lines go
// through the same positions as the scale labels.
TEST(XYGrafikUnit, DottedGridOnTheScaleValues)
{
    XYGrafikUnit chart;
    setUpChart(chart, 250, 150, true);
    chart.AddCurve(curveOf({{0, 0}, {10, 10}}), Red, {});
    chart.DrawGraph();
    const QImage& image = chart.GraphBitmap();
    // Grid lines run through every tenth of the 200 x 100 frame, dotted.
    int grayOnTopLine = 0;
    for (int x = 25; x < 225; ++x)
        grayOnTopLine += colorAt(image, x, 25) == clGray;
    // Of 200 pixels a dotted line sets only a part: more than 50 rules out a missing line, fewer
    // than 120 a solid one.
    EXPECT_GT(grayOnTopLine, 50);
    EXPECT_LT(grayOnTopLine, 120);
    int grayOnMiddleColumn = 0;
    for (int y = 25; y < 125; ++y)
        grayOnMiddleColumn += colorAt(image, 125, y) == clGray;
    EXPECT_GT(grayOnMiddleColumn, 25);
    // Column 130 lies between the grid columns 125 and 145, and row 80 between the grid rows 75
    // and 85.
    EXPECT_NE(colorAt(image, 130, 80), clGray) << "nothing between the lines";
}

// A PNG file read back with libpng.
struct PngFile {
    // Stays false until the whole read has succeeded, so a file that cannot be opened or decoded
    // is told apart from an image.
    bool ok = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool hasKey = false;
    png_color_16 key{};
    // Filled only for 8-bit RGB, three bytes a pixel without padding between rows; empty for other
    // formats.
    std::vector<png_byte> pixels; // RGB rows
};

// Reads through libpng directly instead of Qt, so that colour type, bit depth and transparent
// colour are seen as stored in the file and not after a conversion.
PngFile readPng(const QString& path)
{
    PngFile result;
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. The branch then releases both
    // structures and the file, because the normal end of the function is not reached.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        result.ok = false;
        return result;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    result.colorType = png_get_color_type(png, info);
    png_color_16p key = nullptr;
    // For RGB images the transparent colour comes back through the last pointer. It points into
    // data owned by libpng, so it is copied before the structures are destroyed.
    if (png_get_tRNS(png, info, nullptr, nullptr, &key) & PNG_INFO_tRNS) {
        result.hasKey = true;
        result.key = *key;
    }
    if (result.colorType == PNG_COLOR_TYPE_RGB && result.bitDepth == 8) {
        result.pixels.resize(std::size_t{result.width} * result.height * 3);
        for (png_uint_32 y = 0; y < result.height; ++y)
            png_read_row(png, &result.pixels[std::size_t{y} * result.width * 3], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    result.ok = true;
    return result;
}

// Saves a chart drawn as the application does and compares the file pixel by pixel with the
// bitmap. White is only marked as transparent; the stored pixels keep their colours.
TEST(XYGrafikUnit, PngIsTruecolourWithWhiteTransparentAndTheDrawnPixels)
{
    QTemporaryDir dir;
    XYGrafikUnit chart;
    drawSimulationChart(chart,
                        {curveOf({{1, 2.4}, {2, 2.5}, {3, 2.6}}),
                         curveOf({{1, 0}, {2, 0.1}, {3, 0}}), curveOf({{1, 1}, {2, 11}, {3, 21}}),
                         curveOf({{1, 78}, {2, 68}, {3, 58}})},
                        ChartAreaWidth, ChartAreaHeight);
    const QImage image = chart.GraphBitmap();
    ASSERT_EQ(image.height(), ChartAreaHeight + 16 + 10);
    // The given name ends in .html, which is replaced: the image must appear as bericht.png, and
    // no file may exist under the given name.
    ASSERT_EQ(chart.SaveGraphAsPng(dir.filePath(QStringLiteral("bericht.html"))), std::nullopt);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("bericht.html"))));

    const PngFile png = readPng(dir.filePath(QStringLiteral("bericht.png")));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.bitDepth, 8);
    ASSERT_TRUE(png.hasKey);
    EXPECT_EQ(png.key.red, 255);
    EXPECT_EQ(png.key.green, 255);
    EXPECT_EQ(png.key.blue, 255);
    ASSERT_EQ(QSize(static_cast<int>(png.width), static_cast<int>(png.height)), image.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The buffer is one block without row padding, so a pixel starts at (y * width + x) *
            // 3.
            const png_byte* p = &png.pixels[(static_cast<std::size_t>(y) * png.width +
                                             static_cast<std::size_t>(x)) *
                                            3];
            // Mismatches are counted and checked once, so a wrong file gives one failure and not
            // one for each pixel.
            differing += qRgb(p[0], p[1], p[2]) != image.pixel(x, y);
        }
    }
    EXPECT_EQ(differing, 0);
}

// Python's imaging library, as an independent reader: the text chunks as
// JSON, then a digest of the pixels.
QStringList readWithPil(const QString& fileName)
{
    // Gives two lines on success: the texts, then mode and digest. JSON writes a line break inside
    // a text as an escape, so splitting the output at line breaks cannot cut a text in two.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, json, hashlib\n"
                                 "from PIL import Image\n"
                                 "im = Image.open(sys.argv[1]); im.load()\n"
                                 "print(json.dumps(im.text, sort_keys=True))\n"
                                 "print(im.mode, hashlib.sha256(im.tobytes()).hexdigest())\n"),
                  fileName});
    // On failure the list holds the error output as its single entry. Callers therefore require
    // two entries first and print the list if there are fewer.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {QString::fromUtf8(python.readAllStandardError())};
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Writes the same image with and without texts and reads both files back in several ways. The
// texts must survive unchanged, and they must not influence pixels or transparency.
TEST(PngWriter, TextChunksReadByOthersAndThePixelsUnchanged)
{
    QTemporaryDir dir;
    XYGrafikUnit chart;
    drawSimulationChart(chart, {curveOf({{1, 1}, {2, 3}, {3, 2}}), {}, {}, {}}, 300, 200);
    const QImage image = chart.GraphBitmap();
    // The last text holds a line break, a no-break space, umlauts and the euro sign. The euro sign
    // is not in Latin-1, so an encoding limited to that set would lose it.
    const TPngTexts texts = {
        {QStringLiteral("Software"), QStringLiteral("vadaru 1.0 (abc1234)")},
        {QStringLiteral("Comment"),
         QStringLiteral("vadaru --headless --kennung 0ABC --impfreihenfolge gleichmaessig")},
        {QStringLiteral("Eingaben"), QStringLiteral("Infizierte: 2.414.000\nGeimpfte je Woche, "
                                                    "Steigerung: 3\u00A0000\nÄ ö ü ß €")},
    };
    const QString plain = dir.filePath(QStringLiteral("ohne.png"));
    const QString marked = dir.filePath(QStringLiteral("mit.png"));
    ASSERT_EQ(writePngWithColorKey(image, XYGrafikUnit::BackgroundColor, plain), std::nullopt);
    ASSERT_EQ(writePngWithColorKey(image, XYGrafikUnit::BackgroundColor, marked, texts),
              std::nullopt);

    const TPngTextRead ours = readPngTexts(marked);
    ASSERT_TRUE(ours.texts) << ours.error.toStdString();
    EXPECT_EQ(*ours.texts, texts);
    const TPngTextRead none = readPngTexts(plain);
    // A file without texts is a success with an empty list. A missing value is reserved for files
    // that could not be read.
    ASSERT_TRUE(none.texts);
    EXPECT_TRUE(none.texts->isEmpty());

    // The same pixels and the same transparent colour with the texts or without.
    const PngFile a = readPng(plain), b = readPng(marked);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_TRUE(a.hasKey && b.hasKey);

    const QStringList pilPlain = readWithPil(plain);
    const QStringList pilMarked = readWithPil(marked);
    ASSERT_EQ(pilMarked.size(), 2) << pilMarked.join(u'\n').toStdString();
    ASSERT_EQ(pilPlain.size(), 2) << pilPlain.join(u'\n').toStdString();
    EXPECT_EQ(pilPlain[0], QStringLiteral("{}"));
    QString expected = QStringLiteral("{");
    // The reader sorts its keys, so the expected string lists Comment, Eingaben and Software,
    // which are the entries 1, 2 and 0.
    for (const auto& [key, text] : {texts[1], texts[2], texts[0]}) {
        QString quoted = text;
        quoted.replace(u'\n', QStringLiteral("\\n"));
        QString escaped;
        for (const QChar c : quoted)
            escaped += c.unicode() < 0x80
                           ? QString(c)
                           : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        expected += QStringLiteral("\"%1\": \"%2\", ").arg(key, escaped);
    }
    // Removes the comma and space after the last entry before the closing brace.
    expected.chop(2);
    expected += u'}';
    EXPECT_EQ(pilMarked[0], expected);
    EXPECT_EQ(pilMarked[1], pilPlain[1]) << "the pixels as another reader sees them";

    // A third reader checks the file's structure as a whole. The program pngcheck must be
    // installed, otherwise the wait fails and the test stops.
    QProcess check;
    check.start(QStringLiteral("pngcheck"), {QStringLiteral("-t"), marked});
    ASSERT_TRUE(check.waitForFinished(60000));
    const QString said = QString::fromUtf8(check.readAllStandardOutput());
    EXPECT_EQ(check.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(u"--kennung 0ABC")) << said.toStdString();
}

TEST(PngWriter, DamagedOrForeignFilesAreRefusedInGerman)
{
    QTemporaryDir dir;
    XYGrafikUnit chart;
    drawSimulationChart(chart, {curveOf({{1, 1}, {2, 3}}), {}, {}, {}}, 300, 200);
    const QString good = dir.filePath(QStringLiteral("gut.png"));
    // Starts from a valid file with one text, so that each damaged case differs from a readable
    // file only by the change made to it.
    ASSERT_EQ(writeOpaquePng(chart.GraphBitmap(), good,
                             {{QStringLiteral("Comment"), QStringLiteral("x")}}),
              std::nullopt);
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();

    QByteArray flipped = bytes;
    // Flips a single bit in the middle. The file still begins with a valid signature, so it counts
    // as a damaged PNG and not as a foreign file; PNG keeps a checksum for each chunk.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    const struct {
        const char* name;
        QByteArray content;
        const char* reason;
    } cases[] = {
        {"gekippt.png", flipped, "beschädigt"},
        {"kurz.png", bytes.left(bytes.size() - 20), "beschädigt"},
        {"text.png", QByteArray("Woche;Neuinfektionen\n"), "kein PNG-Bild"},
        {"leer.png", QByteArray(), "kein PNG-Bild"},
    };
    for (const auto& c : cases) {
        const QString name = dir.filePath(QString::fromUtf8(c.name));
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content);
        out.close();
        const TPngTextRead read = readPngTexts(name);
        EXPECT_FALSE(read.texts) << c.name;
        EXPECT_TRUE(read.error.contains(QString::fromUtf8(c.reason))) << read.error.toStdString();
    }
    // A file that does not exist has a third message of its own, so the user can tell it from a
    // damaged one.
    const TPngTextRead missing = readPngTexts(dir.filePath(QStringLiteral("fehlt.png")));
    EXPECT_FALSE(missing.texts);
    EXPECT_TRUE(missing.error.contains(u"kann nicht gelesen werden"));
}

TEST(XYGrafikUnit, PngFileNames)
{
    // Only the last suffix of the file name is replaced, and dots in directory names do not count:
    // v1.2/bericht gains .png. A name that merely begins with a dot has no suffix, a trailing dot
    // is completed, and a path without a file name gives an empty result.
    const struct {
        const char* given;
        const char* written;
    } cases[] = {
        {"/tmp/v1.2/bericht", "/tmp/v1.2/bericht.png"},
        {"a.html", "a.png"},
        {"a.b.htm", "a.b.png"},
        {"bild.png", "bild.png"},
        {"bild.", "bild.png"},
        {"/home/u/.bericht", "/home/u/.bericht.png"},
        {"", ""},
        {"ordner/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pngFileName(QString::fromUtf8(c.given)), QString::fromUtf8(c.written)) << c.given;
}

// Three failures in turn: nothing drawn yet, a path that cannot exist, and a write that breaks
// off. Each must return a message, and none may leave a new or changed file behind.
TEST(XYGrafikUnit, SaveErrorsAreReportedAndLeaveFilesAlone)
{
    QTemporaryDir dir;
    XYGrafikUnit chart;
    const QString before = dir.filePath(QStringLiteral("vorher.png"));
    EXPECT_EQ(chart.SaveGraphAsPng(before), QStringLiteral("Es gibt noch kein Diagramm."));
    EXPECT_FALSE(QFile::exists(before));

    drawSimulationChart(chart, {curveOf({{1, 1}, {2, 2}}), {}, {}, {}}, 300, 200);

    // A path through a regular file cannot be created, not even by root.
    const QString plain = dir.filePath(QStringLiteral("datei"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("inhalt");
    }
    // A file stands where the path needs a directory. The message must name the path, so that the
    // user sees which target failed.
    const auto error = chart.SaveGraphAsPng(plain + QStringLiteral("/bild.png"));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(u"datei/bild.png")) << error->toStdString();

    // A write cut short (here by a file size limit, as by a full disk) keeps
    // the existing file as it was.
    const QString existing = dir.filePath(QStringLiteral("alt.png"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alter Inhalt");
    }
    std::optional<QString> cutShort;
    {
        // The inner block ends the limit's life right after the save, so the later checks run
        // without it. 500 bytes are too few for the chart's PNG.
        const FileSizeLimit limit(500);
        cutShort = chart.SaveGraphAsPng(existing);
    }
    ASSERT_TRUE(cutShort.has_value());
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("alter Inhalt"));
    // The two files are datei and alt.png, both made by this test. A third would be a remnant of
    // the broken write.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";
}

TEST(SimulationChart, DrawsTheRunAsTheMainWindowShowsIt)
{
    XYGrafikUnit chart;
    // Captions left over from an earlier use, which drawSimulationChart has to replace with its
    // own.
    chart.SetGraphCaptions(QStringLiteral("alt"), QStringLiteral("alt"), QStringLiteral("alt"));
    const TMesswerte infected = curveOf({{1, 2.4}, {2, 3.0}});
    drawSimulationChart(
        chart,
        {infected, curveOf({{1, 0.01}, {2, 0.02}}), curveOf({{1, 1}}), curveOf({{1, 79}, {2, 70}})},
        634, 453);
    const TChartState& s = chart.State();
    EXPECT_EQ(s.PlotWidth, 634);
    EXPECT_EQ(s.PlotHeight, 453);
    EXPECT_EQ(s.CurveWidth, 2);
    EXPECT_EQ(s.AxisWidth, 3);
    EXPECT_TRUE(s.GridOn);
    EXPECT_EQ(s.Title, u"Vadaru Simulation");
    EXPECT_EQ(s.XCaption, u"Woche");
    EXPECT_EQ(s.YCaption, u"Personen [Mill.]");
    EXPECT_EQ(s.XFormat, u"%.0n");
    EXPECT_EQ(s.YFormat, u"%.0n");
    EXPECT_EQ(s.FontName, u"Arial");
    EXPECT_EQ(s.FontHeight, 16);
    EXPECT_TRUE(s.LegendBelow);
    // The one-point curve is left out; the legend has sorted the rest.
    ASSERT_EQ(s.Curves.size(), 3U);
    // Curves are still in their given order, with the infected first, while captions and colours
    // below are in legend order.
    EXPECT_EQ(s.Curves[0][1].Y, 3.0);
    EXPECT_EQ(s.CurveCaptions,
              (QStringList{QStringLiteral("Neuinfektionen"), QStringLiteral("Infizierte"),
                           QStringLiteral("Unbelastet")}));
    // 0x800000, the colour of the third curve, is absent: a curve with one point is dropped
    // together with its colour and caption.
    EXPECT_EQ(s.CurveColors, (std::vector<TColor>{0x000080, 0x0000FF, 0x008000}));
    EXPECT_EQ(chart.GraphHeight(), 453 + 26);
}

// A dashed line has four pixels on and three off, beginning with a dash. Like the dotted one it
// ignores the pen width, but it leaves its gaps unpainted.
TEST(ChartCanvas, DashedLineIsOnePixelWideAndLeavesItsGaps)
{
    RedCanvas page;
    ChartCanvas& c = page.canvas;
    c.setPenColor(Blue);
    c.setPenWidth(3);
    c.setPenStyle(ChartCanvas::PenStyle::Dashed);
    c.moveTo(0, 10);
    // Covers x = 0 to 20, which is 21 pixels or three full periods of 4 + 3. That makes 12 blue
    // pixels, and the loop's 22nd character is the unset target.
    c.lineTo(21, 10);
    const QImage& image = c.image();
    QString pattern;
    for (int x = 0; x < 22; ++x)
        pattern += colorAt(image, x, 10) == Blue ? u'#' : u'.';
    EXPECT_EQ(pattern, QStringLiteral("####...####...####...."));
    EXPECT_EQ(countColor(image, Blue), 12) << "one pixel wide";
    EXPECT_EQ(countColor(image, clWhite), 0) << "gaps keep what was there";
}

TEST(SimulationChart, ThePreviousRunIsDashedAndThinInRangesCoveringBoth)
{
    const std::array<TMesswerte, 4> current{curveOf({{1, 2}, {3, 3}}), curveOf({{1, 1}, {3, 0.5}}),
                                            curveOf({{1, 4}, {3, 6}}), curveOf({{1, 8}, {3, 7}})};
    // The previous run lasts a week longer and has both the larger maximum and the smaller
    // minimum. Ranges taken from the current run alone would cut it off.
    const std::array<TMesswerte, 4> previous{
        curveOf({{1, 15}, {4, 15}}), curveOf({{1, 0.2}, {4, 0.1}}), curveOf({{1, 5}, {4, 5}}),
        curveOf({{1, 20}, {4, 18}})};

    XYGrafikUnit plain;
    drawSimulationChart(plain, current, 634, 453);
    XYGrafikUnit compared;
    drawSimulationChart(compared, current, 634, 453, &previous);

    const TChartState& s = compared.State();
    EXPECT_EQ(s.XMax, 4.0);
    EXPECT_EQ(s.YMax, 20.0);
    EXPECT_EQ(s.YMin, 0.1);
    EXPECT_EQ(s.ComparisonCaptions, (QStringList{QStringLiteral("vorheriger Lauf (gestrichelt)"),
                                                 QString(), QString(), QString()}))
        << "one entry for the four dashed curves";
    EXPECT_GT(compared.GraphHeight(), plain.GraphHeight());
    EXPECT_LE(compared.GraphHeight(), plain.GraphHeight() + 26) << "one legend row more, no more";

    // The previous infected curve, flat at 15: dashes in its colour, one
    // pixel high, four on and three off.
    const QImage& image = compared.GraphBitmap();
    // This curve is flat at 15 and the current infected stay between 2 and 3, so its row can be
    // scanned without meeting the solid curve of the same colour.
    const QPoint from = compared.WorldToPixel(1, 15);
    const QPoint to = compared.WorldToPixel(4, 15);
    int on = 0;
    int longest = 0;
    int run = 0;
    for (int x = from.x(); x < to.x(); ++x) {
        const bool red = colorAt(image, x, from.y()) == 0x0000FF;
        on += red;
        // Counts neighbouring red pixels and starts again at each gap. The longest run is then the
        // dash length; a solid line would give the whole width.
        run = red ? run + 1 : 0;
        longest = std::max(longest, run);
        EXPECT_NE(colorAt(image, x, from.y() - 1), TColor{0x0000FF});
        EXPECT_NE(colorAt(image, x, from.y() + 1), TColor{0x0000FF});
    }
    const int length = to.x() - from.x();
    EXPECT_EQ(longest, 4);
    // Four of every seven pixels are on. The tolerance of 4 covers a last period that is cut off
    // by the line's end.
    EXPECT_NEAR(on, length * 4 / 7, 4);

    // Drawn again without it on the same chart: exactly the plain chart.
    drawSimulationChart(compared, current, 634, 453);
    EXPECT_TRUE(compared.State().ComparisonCurves.empty());
    EXPECT_EQ(compared.GraphBitmap(), plain.GraphBitmap());
}

// With the logarithmic axis off the chart is the plain one, pixel for pixel;
// with it on the y axis runs in decades and new infections of a few
// thousand stand well clear of the bottom edge.
TEST(SimulationChart, TheLogarithmicAxisShowsSmallCurvesAndIsOffByDefault)
{
    // The smallest positive value is 0.012 and the largest 78, and one value is 0. Together they
    // need a range of several decades and a rule for values that have no logarithm.
    const std::array<TMesswerte, 4> run{
        curveOf({{1, 2.4}, {2, 2.5}, {3, 2.6}}), curveOf({{1, 0.012}, {2, 0.03}, {3, 0.0}}),
        curveOf({{1, 0.8}, {2, 5.0}, {3, 20.0}}), curveOf({{1, 78.0}, {2, 74.0}, {3, 59.0}})};
    XYGrafikUnit plain;
    drawSimulationChart(plain, run, 634, 453);
    XYGrafikUnit off;
    drawSimulationChart(off, run, 634, 453, nullptr, false);
    EXPECT_TRUE(off.GraphBitmap() == plain.GraphBitmap());

    XYGrafikUnit log;
    drawSimulationChart(log, run, 634, 453, nullptr, true);
    const TChartState& s = log.State();
    EXPECT_TRUE(s.LogY);
    // The limits are widened to whole decades: 0.012 goes down to 0.01 and 78 up to 100. The value
    // 0 does not take part.
    EXPECT_DOUBLE_EQ(s.YMin, 0.01);
    EXPECT_DOUBLE_EQ(s.YMax, 100.0);
    // Between 0.01 and 100 lie four decades, with a label at each of the five limits instead of
    // the ten equal steps of the linear axis.
    ASSERT_EQ(log.YDivisions(), 4);
    QStringList labels;
    for (int i = 0; i <= log.YDivisions(); ++i)
        labels << log.YLabel(i);
    EXPECT_EQ(labels, (QStringList{"0,01", "0,1", "1", "10", "100"}));
    // Decades are equally spaced.
    const int decade = log.WorldToPixel(1, 0.1).y() - log.WorldToPixel(1, 1).y();
    EXPECT_NEAR(log.WorldToPixel(1, 10).y() - log.WorldToPixel(1, 100).y(), decade, 1);
    const int bottom = log.WorldToPixel(1, 0.01).y();
    // 0.03 lies log10(3) = 0.48 decades above the bottom. A decade is about 403 / 4 = 100 pixels,
    // so the point stands some 48 pixels high.
    EXPECT_GT(bottom - log.WorldToPixel(2, 0.03).y(), 40) << "30,000 new infections visible";
    EXPECT_GT(bottom - plain.WorldToPixel(2, 0.03).y(), -1);
    // On the linear axis 0.03 of a range of 78 over 403 pixels is less than one pixel.
    EXPECT_LT(bottom - plain.WorldToPixel(2, 0.03).y(), 2) << "flat on the linear axis";
    EXPECT_EQ(log.WorldToPixel(3, 0.0).y(), bottom) << "0 lies on the bottom edge";
    XYGrafikUnit again;
    drawSimulationChart(again, run, 634, 453);
    EXPECT_FALSE(again.State().LogY) << "each drawing asks anew";
}

// The weeks a measure was in force lie under a light band with its label:
// drawn over the same curves, the chart with a band differs from the one
// without only inside the band's weeks within the plot frame, and there
// the curves keep their colours.
TEST(SimulationChart, AMeasuresBandChangesOnlyItsWeeks)
{
    const std::array<TMesswerte, 4> run{
        curveOf({{1, 2.4}, {5, 8.0}, {10, 20.0}, {15, 30.0}, {20, 31.0}}),
        curveOf({{1, 0.5}, {5, 3.0}, {10, 4.0}, {15, 1.0}, {20, 0.2}}),
        curveOf({{1, 0.0}, {5, 4.0}, {10, 12.0}, {15, 25.0}, {20, 40.0}}),
        curveOf({{1, 78.0}, {5, 70.0}, {10, 50.0}, {15, 30.0}, {20, 12.0}})};
    XYGrafikUnit plain;
    drawSimulationChart(plain, run, 634, 453);
    // Measure number 0, in force from week 6 to week 11, both included.
    const MeasureBand band{0, 6, 11, QStringLiteral("M1")};
    XYGrafikUnit banded;
    drawSimulationChart(banded, run, 634, 453, nullptr, false, std::span(&band, 1));

    const QImage& a = plain.GraphBitmap();
    const QImage& b = banded.GraphBitmap();
    ASSERT_EQ(a.size(), b.size());
    const TChartState& s = banded.State();
    // Each week reaches half a week to either side of its value, so weeks 6 to 11 cover x from 5.5
    // to 11.5.
    const int left = banded.WorldToPixel(5.5, 0).x();
    const int right = banded.WorldToPixel(11.5, 0).x();
    const int top = banded.WorldToPixel(0, s.YMax).y();
    const int bottom = banded.WorldToPixel(0, s.YMin).y();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            ++changed;
            ASSERT_TRUE(x >= left && x < right && y >= top && y <= bottom)
                << "changed outside the band at " << x << ", " << y;
            // The band lies under what is drawn: no pixel gets lighter.
            EXPECT_LE(qRed(b.pixel(x, y)), qRed(a.pixel(x, y)));
            EXPECT_LE(qGreen(b.pixel(x, y)), qGreen(a.pixel(x, y)));
            EXPECT_LE(qBlue(b.pixel(x, y)), qBlue(a.pixel(x, y)));
        }
    // Guards against a band that is hardly there: the loop above would also pass if nothing had
    // changed. Half the area leaves room for curves, grid and label.
    EXPECT_GT(changed, (right - left) * (bottom - top) / 2) << "the band covers its weeks";
    for (const TColor curve : {TColor{0x0000FF}, TColor{0x000080}, TColor{0x800000}})
        EXPECT_EQ(countColor(b, curve), countColor(a, curve)) << "the curves are under no band";
}

// Without measures there is no band, and the chart is the one drawn
// without them, pixel for pixel; a schedule gives one band a phase.
TEST(SimulationChart, BandsComeOnlyFromMeasuresInForce)
{
    std::vector<TWeekResult> rows(12);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows are numbered from 0 and weeks from 1, so the indices 2, 3 and 7 below are weeks 3,
        // 4 and 8.
        rows[i].Week = static_cast<std::int32_t>(i + 1);
        // New infections above 100 in weeks 3, 4 and 8 only.
        rows[i].Census.NewInfections = (i == 2 || i == 3 || i == 7) ? 500 : 10;
    }
    EXPECT_TRUE(measureBands({}, rows).empty());
    const std::array<TMesswerte, 4> run{curveOf({{1, 2}, {12, 3}}), curveOf({{1, 1}, {12, 0.5}}),
                                        curveOf({{1, 4}, {12, 6}}), curveOf({{1, 8}, {12, 7}})};
    XYGrafikUnit plain;
    drawSimulationChart(plain, run, 634, 453);
    XYGrafikUnit none;
    // Passes an empty list of bands, which must have no effect at all on the drawing.
    drawSimulationChart(none, run, 634, 453, nullptr, false, measureBands({}, rows));
    EXPECT_TRUE(none.GraphBitmap() == plain.GraphBitmap());

    TMeasure weeks;
    weeks.start.week = 2;
    // Starts in week 2 and lasts three weeks, so it covers weeks 2, 3 and 4.
    weeks.end = {TMeasureEnd::Kind::Duration, 3, 0, {}};
    weeks.rate = TMeasureSetting{true, 0.5};
    TMeasure trigger; // from the week after one above 100, for one week, again and again
    trigger.start.trigger = TMeasureTrigger{MeasureSignal::NewInfections, true, 100.0};
    trigger.end = {TMeasureEnd::Kind::Duration, 1, 0, {}};
    trigger.vaccinations = TMeasureSetting{false, 0.0};
    // Lets the trigger fire again after its week is over; the later bands depend on it.
    trigger.rearm = true;
    const std::vector<TMeasure> schedule{weeks, trigger};
    // The trigger acts in the week after the signal, so weeks 3, 4 and 8 put the measure in force
    // in weeks 4, 5 and 9. Weeks 4 and 5 adjoin and form one band, week 9 a band of its own. The
    // first number is the measure's index, and the label counts from 1.
    EXPECT_EQ(measureBands(schedule, rows),
              (std::vector<MeasureBand>{{0, 2, 4, QStringLiteral("M1")},
                                        {1, 4, 5, QStringLiteral("M2")},
                                        {1, 9, 9, QStringLiteral("M2")}}));
}

} // namespace
} // namespace vadaru
