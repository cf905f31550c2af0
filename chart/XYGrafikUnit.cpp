/*
 * Collects curves, captions and settings in m_state and paints them as a line chart on m_canvas. A
 * chart is built by ClearGraph, InitGraph, the setters and the Add methods, then DrawGraph;
 * ShadeXRange works on the finished drawing. DrawGraph thins the curves, settles the ranges,
 * derives the scales that WorldToPixel uses for every position, and then paints from the
 * background up to the legend. The canvas grows on the way, so its final size is known only
 * afterwards. Pen, brush and font persist on the canvas, so each step sets what it needs and puts
 * back what later steps rely on.
 */
#include "chart/XYGrafikUnit.h"

#include "common/NumberText.h"
#include "chart/PngWriter.h"
#include "common/SaveFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vadaru {

namespace {

using PenStyle = ChartCanvas::PenStyle;
using FontStyle = ChartCanvas::FontStyle;

// Parts a linear axis is divided into, giving eleven marks from 0 to 10. XMarks also uses it as
// the span below which whole units are marked instead.
constexpr int ScaleDivisions = 10;
// Default font when SetGraphFont was never called.
const QString DefaultFontName = QStringLiteral("Arial");
constexpr int DefaultFontHeight = 12;

// Truncation toward zero, kept far inside the int range so that a point far
// outside the plot still gives a pixel the painter can clip.
int truncatedPixel(double value)
{
    // Converting a double outside the int range is undefined, so the value is clamped first: 1e12
    // becomes 100000000, while -3.7 simply becomes -3.
    constexpr double limit = 1.0e8;
    // Clamping lets NaN through, and NaN has no int value either.
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(value, -limit, limit)));
}

bool isPlainRgb(TColor color)
{
    return color >= 1 && color <= 0xFFFFFF;
}

} // namespace

XYGrafikUnit::XYGrafikUnit()
{
    m_canvas.setFont(DefaultFontName, DefaultFontHeight);
    ClearGraph();
}

// Empties the curve lists and resets the formats, the logarithmic axis and fixed ranges. Title,
// axis captions, font, plot size and the last range limits stay and carry over into the next
// chart.
void XYGrafikUnit::ClearGraph()
{
    m_state.Curves.clear();
    m_state.CurveColors.clear();
    m_state.CurveCaptions.clear();
    m_state.ComparisonCurves.clear();
    m_state.ComparisonColors.clear();
    m_state.ComparisonCaptions.clear();
    m_canvas.setPenColor(BackgroundColor);
    m_canvas.setBrushColor(BackgroundColor);
    // Takes the image back to the plot size, dropping the extra width and the legend rows of an
    // earlier drawing. The brush is set before, because new area takes its colour.
    m_canvas.resize(m_state.PlotWidth, m_state.PlotHeight);
    m_canvas.fillRect(0, 0, m_canvas.width(), m_canvas.height());
    m_canvas.finish();
    m_state.RangesFixed = false;
    m_state.LogY = false;
    m_state.XFormat = QStringLiteral("%.1f");
    m_state.YFormat = QStringLiteral("%.1f");
}

// Sets the plot size, with negative sizes taken as 0, and the line widths. It also replaces the
// axis formats and releases fixed ranges, so SetAxisFormats and SetRanges have to be called after
// it. Curves already added stay.
void XYGrafikUnit::InitGraph(int width, int height, int curveWidth, int axisWidth, bool grid)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    m_canvas.resize(width, height);
    m_state.PlotWidth = width;
    m_state.PlotHeight = height;
    m_state.CurveWidth = curveWidth;
    m_state.AxisWidth = axisWidth;
    m_state.GridOn = grid;
    m_state.RangesFixed = false;
    m_state.XFormat = QStringLiteral("%.1n");
    m_state.YFormat = QStringLiteral("%.1n");
}

// An empty argument keeps the caption set before, so one caption can be changed without repeating
// the others.
void XYGrafikUnit::SetGraphCaptions(const QString& title, const QString& xCaption,
                                    const QString& yCaption)
{
    if (!title.isEmpty())
        m_state.Title = title;
    if (!xCaption.isEmpty())
        m_state.XCaption = xCaption;
    if (!yCaption.isEmpty())
        m_state.YCaption = yCaption;
}

void XYGrafikUnit::SetAxisFormats(const QString& xFormat, const QString& yFormat)
{
    m_state.XFormat = xFormat;
    m_state.YFormat = yFormat;
}

// The state keeps its own copy because DrawGraph applies the font anew for each drawing, while the
// canvas font changes height and style during it.
void XYGrafikUnit::SetGraphFont(const QString& name, int height)
{
    m_state.FontName = name;
    m_state.FontHeight = height;
    m_canvas.setFont(name, height);
}

void XYGrafikUnit::SetLegendMode(bool below)
{
    m_state.LegendBelow = below;
}

// A curve of fewer than two points has no segment to draw and is ignored; a single point goes
// through AddCurvePoint. The three lists are extended together, since DrawGraph pairs a curve with
// its colour by index.
void XYGrafikUnit::AddCurve(const TMesswerte& curve, TColor color, const QString& caption)
{
    if (curve.size() < 2)
        return;
    m_state.Curves.push_back(curve);
    m_state.CurveColors.push_back(color);
    m_state.CurveCaptions.push_back(caption);
}

// Stored as a curve of length one, which DrawCurve recognises by its size and paints as a square
// mark.
void XYGrafikUnit::AddCurvePoint(const TMessrecord& point, TColor color, const QString& caption)
{
    m_state.Curves.push_back({point});
    m_state.CurveColors.push_back(color);
    m_state.CurveCaptions.push_back(caption);
}

// Kept in lists of their own: these curves count towards the ranges like the others but are drawn
// dashed, after them, and get separate legend rows.
void XYGrafikUnit::AddComparisonCurve(const TMesswerte& curve, TColor color, const QString& caption)
{
    if (curve.size() < 2)
        return;
    m_state.ComparisonCurves.push_back(curve);
    m_state.ComparisonColors.push_back(color);
    m_state.ComparisonCaptions.push_back(caption);
}

const QImage& XYGrafikUnit::GraphBitmap()
{
    return m_canvas.image();
}

// Includes the legend rows only after DrawGraph, which makes the canvas taller as it lays them
// out.
int XYGrafikUnit::GraphHeight() const
{
    return m_canvas.height();
}

std::optional<QString> XYGrafikUnit::SaveGraphAsPng(const QString& fileName, const TPngTexts& texts)
{
    const QString target = pngFileName(fileName);
    if (target.isEmpty())
        return QStringLiteral("\"%1\" ist kein Dateiname.").arg(fileName);
    const QImage& image = m_canvas.image();
    if (image.isNull())
        return QStringLiteral("Es gibt noch kein Diagramm.");
    // Declares the background colour transparent, so every pixel of exactly that colour is
    // see-through in the file, wherever it lies in the picture.
    return writePngWithColorKey(image, BackgroundColor, target, texts);
}

QString pngFileName(const QString& fileName)
{
    // A pipe or device takes the picture under the name it has.
    if (isWrittenInPlace(fileName))
        return fileName;
    // Without a slash lastIndexOf gives -1, so the name starts at 0. A path that ends in a slash
    // has no name and gives an empty result, which SaveGraphAsPng reports.
    const qsizetype nameStart = fileName.lastIndexOf(u'/') + 1;
    if (nameStart >= fileName.size())
        return {};
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Only a dot inside the name, and not at its start, begins an extension: "a/b.txt" becomes
    // "a/b.png", but "a/.profile" becomes "a/.profile.png" and "a.b/c" becomes "a.b/c.png".
    const qsizetype stemEnd = dot > nameStart ? dot : fileName.size();
    return fileName.left(stemEnd) + QStringLiteral(".png");
}

void XYGrafikUnit::ThinCurves(int limit)
{
    // Every step-th point is kept.
    auto thin = [limit](TMesswerte& curve) {
        // limit must be positive. With a limit of 1000, a curve of 2500 points has step 2 and
        // keeps 1250, so the limit sets the step and is not a strict maximum; fewer than twice as
        // many points remain.
        const std::size_t step = curve.size() / static_cast<std::size_t>(limit);
        if (step < 1)
            return;
        // Compacts in place. kept never runs ahead of i, so no point is overwritten before it has
        // been read. The stored curve itself is shortened, not a copy.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < curve.size(); i += step)
            curve[kept++] = curve[i];
        curve.resize(kept);
    };
    for (TMesswerte& curve : m_state.Curves)
        thin(curve);
    for (TMesswerte& curve : m_state.ComparisonCurves)
        thin(curve);
}

// Sets the limits to the smallest and largest values over both kinds of curves, then adjusts them
// for single points and for a logarithmic axis. Without curves the earlier limits stand.
void XYGrafikUnit::ComputeRanges()
{
    if (m_state.Curves.empty() && m_state.ComparisonCurves.empty())
        return;
    // Starting from a real point rather than 0 keeps 0 out of the range unless the data reaches
    // it. front() is valid because the Add methods store no empty curve and thinning keeps the
    // first point.
    const TMessrecord& seed = m_state.Curves.empty() ? m_state.ComparisonCurves.front().front()
                                                     : m_state.Curves.front().front();
    m_state.XMin = m_state.XMax = seed.X;
    m_state.YMin = m_state.YMax = seed.Y;
    for (const auto* curves : {&m_state.Curves, &m_state.ComparisonCurves}) {
        for (const TMesswerte& curve : *curves) {
            for (const TMessrecord& point : curve) {
                m_state.XMin = std::min(m_state.XMin, point.X);
                m_state.XMax = std::max(m_state.XMax, point.X);
                m_state.YMin = std::min(m_state.YMin, point.Y);
                m_state.YMax = std::max(m_state.YMax, point.Y);
            }
        }
    }
    const bool onlyPoints = std::all_of(m_state.Curves.begin(), m_state.Curves.end(),
                                        [](const TMesswerte& curve) { return curve.size() == 1; });
    // Marks that share one x would leave the x axis without width, and drawable would refuse the
    // chart. A single week 5 gets the range 4.5 to 5.5.
    if (onlyPoints && m_state.ComparisonCurves.empty() && m_state.XMin == m_state.XMax) {
        m_state.XMin -= 0.5;
        m_state.XMax += 0.5;
    }
    if (m_state.LogY) {
        // Whole decades around the positive values.
        double lowest = std::numeric_limits<double>::infinity();
        for (const auto* curves : {&m_state.Curves, &m_state.ComparisonCurves})
            for (const TMesswerte& curve : *curves)
                for (const TMessrecord& point : curve)
                    if (point.Y > 0.0)
                        lowest = std::min(lowest, point.Y);
        // Without a positive value there is no decade to start from, so one arbitrary decade keeps
        // the axis drawable.
        if (!std::isfinite(lowest) || m_state.YMax <= 0.0) {
            m_state.YMin = 1.0;
            m_state.YMax = 10.0;
            return;
        }
        // Rounds outwards to powers of ten: values from 0.003 to 4.2 give an axis from 0.001 to
        // 10.
        m_state.YMin = std::pow(10.0, std::floor(std::log10(lowest)));
        m_state.YMax = std::pow(10.0, std::ceil(std::log10(m_state.YMax)));
        // If all positive values equal one power of ten, both limits coincide; 100 then gets the
        // range 100 to 1000.
        if (m_state.YMax <= m_state.YMin)
            m_state.YMax = m_state.YMin * 10.0;
    }
}

// Stores the limits and derives the scales, which are world units per pixel, or decades per pixel
// on a logarithmic y axis. DrawGraph calls it again with the kept limits, so the scales match the
// plot size and axis mode at drawing time. The ranges then stay fixed until ClearGraph or
// InitGraph releases them.
void XYGrafikUnit::SetRanges(double xmin, double xmax, double ymin, double ymax)
{
    m_state.XMin = xmin;
    m_state.XMax = xmax;
    m_state.YMin = ymin;
    m_state.YMax = ymax;
    m_state.XScale = (xmax - xmin) / (m_state.PlotWidth - 2 * ChartMargin);
    const double ySpan = m_state.LogY && ymin > 0.0 && ymax > 0.0
                             ? std::log10(ymax) - std::log10(ymin)
                             : ymax - ymin;
    m_state.YScale = ySpan / (m_state.PlotHeight - 2 * ChartMargin);
    m_state.RangesFixed = true;
}

QPoint XYGrafikUnit::WorldToPixel(double x, double y) const
{
    // Division rather than a precomputed reciprocal: the reciprocal moves a
    // point on a range limit by a pixel.
    const double up = m_state.LogY && m_state.YMin > 0.0
                          ? std::log10(std::max(y, m_state.YMin)) - std::log10(m_state.YMin)
                          : y - m_state.YMin;
    // Pixel rows count downwards, so y is subtracted from the bottom edge: the lower limits of
    // both axes land at ChartMargin from the left and from the bottom of the plot. With XMin 0 and
    // XScale 0.5, x = 10 lies 20 pixels right of the margin.
    return QPoint(truncatedPixel((x - m_state.XMin) / m_state.XScale) + ChartMargin,
                  m_state.PlotHeight - ChartMargin - truncatedPixel(up / m_state.YScale));
}

int XYGrafikUnit::YDivisions() const
{
    if (!m_state.LogY || m_state.YMin <= 0.0 || m_state.YMax <= m_state.YMin)
        return ScaleDivisions;
    // One division per decade, so 0.001 to 10 gives 4. Rounding instead of truncating keeps a
    // quotient such as 3.9999 from losing a decade.
    return std::max(1, static_cast<int>(std::lround(std::log10(m_state.YMax / m_state.YMin))));
}

double XYGrafikUnit::XScaleValue(int i) const
{
    return (m_state.XMax - m_state.XMin) / ScaleDivisions * i + m_state.XMin;
}

// Value of the i-th mark from the bottom, with i from 0 to YDivisions(). On a logarithmic axis
// each step multiplies by ten: from 0.001, mark 3 is 1.
double XYGrafikUnit::YScaleValue(int i) const
{
    if (m_state.LogY && m_state.YMin > 0.0)
        return m_state.YMin * std::pow(10.0, i);
    return (m_state.YMax - m_state.YMin) / ScaleDivisions * i + m_state.YMin;
}

QString XYGrafikUnit::XLabel(int i) const
{
    return formatNumber(m_state.XFormat, XScaleValue(i));
}

std::vector<double> XYGrafikUnit::XMarks() const
{
    std::vector<double> marks;
    // Tenths of a short range shown without decimals would repeat labels, so whole units are
    // marked instead: 0.5 to 3.5 gives 1, 2 and 3, and 4.5 to 5.5 gives only 5.
    const std::optional<NumberFormat> format = parseNumberFormat(m_state.XFormat);
    if (format && format->decimals == 0 && m_state.XMax - m_state.XMin < ScaleDivisions &&
        m_state.XMax > m_state.XMin) {
        for (double x = std::ceil(m_state.XMin); x <= m_state.XMax; x += 1.0)
            marks.push_back(x);
        return marks;
    }
    for (int i = 0; i <= ScaleDivisions; ++i)
        marks.push_back(XScaleValue(i));
    return marks;
}

QString XYGrafikUnit::YLabel(int i) const
{
    const double value = YScaleValue(i);
    if (m_state.LogY && value > 0.0 && value < 1.0) {
        // Decades below 1 need their decimals: "0,001", not "0".
        const int decimals = static_cast<int>(std::lround(-std::log10(value)));
        return formatNumber(NumberFormat{decimals, true}, value);
    }
    return formatNumber(m_state.YFormat, value);
}

bool XYGrafikUnit::drawable() const
{
    // All x or all y values equal leave nothing to scale; a range too wide
    // for a double, or a frame with no room, leaves a scale that is not finite.
    return m_state.XScale != 0.0 && m_state.YScale != 0.0 && std::isfinite(m_state.XScale) &&
           std::isfinite(m_state.YScale);
}

// The order matters. The scale labels come first because that step wipes the plot and sets the
// image width; grid and axes lie under the curves; the legend comes last because it is appended at
// the bottom edge. If the scales are unusable the method stops before painting anything.
void XYGrafikUnit::DrawGraph()
{
    ThinCurves(ThinningLimit);
    if (!m_state.RangesFixed)
        ComputeRanges();
    SetRanges(m_state.XMin, m_state.XMax, m_state.YMin, m_state.YMax);
    // A font that cannot be applied leaves the canvas font as it was.
    m_canvas.setFont(m_state.FontName.isEmpty() ? DefaultFontName : m_state.FontName,
                     m_state.FontHeight == 0 ? DefaultFontHeight : m_state.FontHeight);
    // Read back from the canvas, because a refused font leaves the earlier height in force. Labels
    // and title take their sizes relative to this value.
    m_baseFontHeight = m_canvas.fontHeight();
    if (!drawable())
        return;

    DrawScaleLabels();
    DrawTitle();
    DrawAxisCaptions();
    if (m_state.GridOn)
        DrawGrid();
    m_canvas.setPenColor(clGray);
    m_canvas.setPenWidth(m_state.AxisWidth);
    // The axes run through y = 0 and x = 0, and DrawSegment drops one whose zero lies outside the
    // ranges. On a logarithmic axis y = 0 is raised to YMin, so the horizontal one lies on the
    // bottom edge.
    DrawSegment(clGray, PenStyle::Solid, m_state.XMin, 0.0, m_state.XMax, 0.0);
    DrawSegment(clGray, PenStyle::Solid, 0.0, m_state.YMin, 0.0, m_state.YMax);
    for (std::size_t i = 0; i < m_state.Curves.size(); ++i)
        DrawCurve(m_state.Curves[i], m_state.CurveColors[i], PenStyle::Solid);
    for (std::size_t i = 0; i < m_state.ComparisonCurves.size(); ++i)
        DrawCurve(m_state.ComparisonCurves[i], m_state.ComparisonColors[i], PenStyle::Dashed);
    // Has to follow the curve loop: it sorts the colours by caption length, while the loop takes
    // them by curve index.
    DrawRowLegend();
    // Sorted alike, each comparison entry stands in the order of its partner.
    SortLegend(m_state.ComparisonCaptions, m_state.ComparisonColors);
    if (!m_state.ComparisonCaptions.isEmpty())
        DrawLegendRows(m_state.ComparisonCaptions, m_state.ComparisonColors, PenStyle::Dashed, 1);
    m_canvas.finish();
}

// Uses the scales of the last DrawGraph, so it has to come after it. The part of the band outside
// the x range is cut off; a band that misses the range, or whose limits are NaN, draws nothing.
void XYGrafikUnit::ShadeXRange(double x1, double x2, const QColor& color, const QString& label)
{
    if (!drawable())
        return;
    const double from = std::max(x1, m_state.XMin);
    const double to = std::min(x2, m_state.XMax);
    if (!(from < to))
        return;
    const int left = WorldToPixel(from, m_state.YMax).x();
    const int right = WorldToPixel(to, m_state.YMax).x();
    const int top = WorldToPixel(from, m_state.YMax).y();
    const int bottom = WorldToPixel(from, m_state.YMin).y();
    if (right <= left || bottom <= top)
        return;
    // QRect includes both corner points. Taking one from right keeps bands that meet at the same x
    // from sharing a pixel column.
    const QRect band(QPoint(left, top), QPoint(right - 1, bottom));
    // finishedImage ends the canvas's own painting first, since an image can have only one active
    // painter. This painter ends when the method returns.
    QPainter painter(&m_canvas.finishedImage());
    painter.setClipRect(band);
    // Keeps the lower value of each channel, which makes the band appear to lie under the drawing:
    // (255, 236, 196) tints white paper, but a pure red curve pixel stays (255, 0, 0).
    painter.setCompositionMode(QPainter::CompositionMode_Darken);
    painter.fillRect(band, color);
    if (!label.isEmpty()) {
        QFont font(m_state.FontName.isEmpty() ? DefaultFontName : m_state.FontName);
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(QColor(96, 96, 96));
        painter.drawText(band.adjusted(3, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, label);
    }
}

void XYGrafikUnit::DrawScaleLabels()
{
    m_canvas.setPenColor(BackgroundColor);
    m_canvas.setBrushColor(BackgroundColor);
    // Wipes the plot, so this must stay the first painting step; anything drawn earlier would be
    // lost.
    m_canvas.fillRect(0, 0, m_state.PlotWidth - 1, m_state.PlotHeight + 49);
    m_canvas.setFontHeight(m_baseFontHeight - 2);
    m_canvas.setFontStyle(FontStyle::Regular);
    m_canvas.setFontColor(clBlack);

    // The image is as wide as the label at the range's end needs, wherever
    // the labels stand.
    const QPoint end = WorldToPixel(XScaleValue(ScaleDivisions), m_state.YMin);
    // Measured after the label font is set, as the width depends on it. The brush already holds
    // the background colour, which any added columns take.
    m_canvas.resize(end.x() + m_canvas.textWidth(XLabel(ScaleDivisions)) + 20, m_canvas.height());
    for (const double x : XMarks()) {
        const QPoint p = WorldToPixel(x, m_state.YMin);
        m_canvas.textOut(p.x() + 2, p.y(), formatNumber(m_state.XFormat, x));
    }
    for (int i = 0; i <= YDivisions(); ++i) {
        const QPoint p = WorldToPixel(m_state.XMin, YScaleValue(i));
        const QString text = YLabel(i);
        if (i == 0) {
            // Hanging below its line, the lowest label would garble the
            // first x label, and inside the frame the curves near the bottom
            // cross it: it stands left of the frame, level with the bottom
            // edge, where it fits; on the edge inside the frame where not.
            const int width = m_canvas.textWidth(text);
            const int height = m_canvas.textHeight(text);
            // With the frame edge at pixel 40 and a label 30 wide, the text starts at 8 and ends 2
            // pixels short of the edge.
            if (width + 2 <= p.x())
                m_canvas.textOut(p.x() - 2 - width, p.y() - height / 2, text);
            else
                m_canvas.textOut(p.x(), p.y() - height, text);
            continue;
        }
        m_canvas.textOut(p.x(), p.y(), text);
    }
    m_canvas.setFontHeight(m_baseFontHeight);
}

void XYGrafikUnit::DrawTitle()
{
    m_canvas.setFontStyle(FontStyle::Bold);
    m_canvas.setFontHeight(m_baseFontHeight + 2);
    // Centred on the plot width, not on the image, which may have been widened for the last x
    // label. Style and height are set before, because the measured width depends on them.
    m_canvas.textOut((m_state.PlotWidth - m_canvas.textWidth(m_state.Title)) / 2, 0, m_state.Title);
    m_canvas.setFontStyle(FontStyle::Regular);
    m_canvas.setFontHeight(m_baseFontHeight);
}

void XYGrafikUnit::DrawAxisCaptions()
{
    m_canvas.setFontStyle(FontStyle::Italic);
    m_canvas.setFontColor(clNavy);
    m_canvas.setFontHeight(m_baseFontHeight);

    QPoint p = WorldToPixel(m_state.XMax, m_state.YMin);
    // The x caption ends in the lower right corner of the frame, just above the bottom edge.
    m_canvas.textOut(p.x() - m_canvas.textWidth(m_state.XCaption),
                     p.y() - m_canvas.textHeight(m_state.XCaption), m_state.XCaption);
    p = WorldToPixel(m_state.XMin, m_state.YMin);
    // Turned by 90 degrees about its top-left corner, the y caption reads upwards along the left
    // image border, starting level with the bottom edge. The orientation is reset below, or every
    // later text would be turned as well.
    m_canvas.setFontOrientation(90);
    m_canvas.textOut(0, p.y(), m_state.YCaption);

    m_canvas.setFontOrientation(0);
    m_canvas.setFontStyle(FontStyle::Regular);
    m_canvas.setFontColor(clBlack);
}

// Draws one line per scale mark, at the same positions as the labels because both use YDivisions
// and XMarks. The pen goes back to solid at the end.
void XYGrafikUnit::DrawGrid()
{
    m_canvas.setPenWidth(1);
    m_canvas.setPenStyle(PenStyle::Dotted);
    m_canvas.setPenColor(clGray);
    for (int i = 0; i <= YDivisions(); ++i) {
        const QPoint p = WorldToPixel(m_state.XMin, YScaleValue(i));
        m_canvas.moveTo(p.x(), p.y());
        m_canvas.lineTo(p.x() + m_state.PlotWidth - 2 * ChartMargin, p.y());
    }
    for (const double x : XMarks()) {
        const QPoint p = WorldToPixel(x, m_state.YMax);
        m_canvas.moveTo(p.x(), p.y());
        m_canvas.lineTo(p.x(), p.y() + m_state.PlotHeight - 2 * ChartMargin);
    }
    m_canvas.setPenStyle(PenStyle::Solid);
}

void XYGrafikUnit::DrawCurve(const TMesswerte& curve, TColor color, PenStyle style)
{
    m_canvas.setPenColor(color);
    m_canvas.setPenWidth(m_state.CurveWidth);
    if (curve.size() == 1) {
        const QPoint p = WorldToPixel(curve.front().X, curve.front().Y);
        // The mark is a square around the point: a curve width of 2 gives half = 3 and a side of 7
        // pixels. The extra 1 below is needed because fillRect leaves out its right and bottom
        // limits.
        const int half = m_state.CurveWidth + 1;
        m_canvas.setBrushColor(color);
        m_canvas.fillRect(p.x() - half, p.y() - half, p.x() + half + 1, p.y() + half + 1);
        // Text cells are filled with the brush: back to the background.
        m_canvas.setBrushColor(BackgroundColor);
        return;
    }
    // A segment takes the colour of its starting point, so the colour of the last point has no
    // effect.
    for (std::size_t i = 0; i + 1 < curve.size(); ++i)
        DrawSegment(curve[i].Farbe, style, curve[i].X, curve[i].Y, curve[i + 1].X, curve[i + 1].Y);
}

void XYGrafikUnit::DrawSegment(TColor color, ChartCanvas::PenStyle style, double x1, double y1,
                               double x2, double y2)
{
    // Colour 0 (and system colours) keep the pen, which may carry the colour
    // an earlier point of the same curve switched to.
    if (isPlainRgb(color))
        m_canvas.setPenColor(color);
    if (style != PenStyle::Solid)
        m_canvas.setPenWidth(1);
    m_canvas.setPenStyle(style);

    // On a logarithmic axis 0 and below lie on the bottom edge.
    if (m_state.LogY) {
        // Done before the range test, which would otherwise drop every segment that touches a
        // zero.
        y1 = std::max(y1, m_state.YMin);
        y2 = std::max(y2, m_state.YMin);
    }
    // Whole segments only: one end outside the ranges drops it, nothing is clipped.
    auto inside = [this](double x, double y) {
        return m_state.XMin <= x && x <= m_state.XMax && m_state.YMin <= y && y <= m_state.YMax;
    };
    // The pen colour has already been changed at this point, so a dropped segment still passes its
    // colour on to following segments without one. NaN coordinates fail the comparisons and are
    // dropped too.
    if (!inside(x1, y1) || !inside(x2, y2))
        return;
    const QPoint from = WorldToPixel(x1, y1);
    const QPoint to = WorldToPixel(x2, y2);
    m_canvas.moveTo(from.x(), from.y());
    m_canvas.lineTo(to.x(), to.y());
}

void XYGrafikUnit::SortLegend(QStringList& captions, std::vector<TColor>& colors)
{
    // The exchange sort as the legend has always been laid out: longest
    // caption first, ties not kept in order.
    for (qsizetype i = 0; i + 1 < captions.size(); ++i) {
        for (qsizetype j = i + 1; j < captions.size(); ++j) {
            // Captions and colours are exchanged together and must be lists of equal length.
            // Lengths 10, 14, 8, 10 end up as 14, 10, 10, 8.
            if (captions[j].size() > captions[i].size()) {
                captions.swapItemsAt(i, j);
                std::swap(colors[static_cast<std::size_t>(i)], colors[static_cast<std::size_t>(j)]);
            }
        }
    }
}

void XYGrafikUnit::DrawRowLegend()
{
    // Sorted first, because DrawLegendRows takes its column widths from the leading captions.
    SortLegend(m_state.CurveCaptions, m_state.CurveColors);
    DrawLegendRows(m_state.CurveCaptions, m_state.CurveColors, PenStyle::Solid, 3);
}

void XYGrafikUnit::DrawLegendRows(const QStringList& captions, const std::vector<TColor>& colors,
                                  PenStyle style, int penWidth)
{
    if (captions.isEmpty())
        return;

    const int right = m_canvas.width() - 10;
    // Rows start at the current bottom of the image, so a second call places its rows beneath
    // those of the first.
    int y = m_canvas.height();
    m_canvas.setPenWidth(penWidth);
    m_canvas.setPenStyle(style);
    m_canvas.setFontStyle(FontStyle::Bold);
    m_canvas.setFontHeight(m_baseFontHeight);
    const int step = m_canvas.textHeight(captions.front()) + 10;

    // Column positions are measured on the leading entries, which are the
    // longest, so the later rows fit under them.
    std::vector<int> columns{WorldToPixel(m_state.XMin, m_state.YMin).x()};
    for (const QString& caption : captions) {
        const int next = columns.back() + m_canvas.textWidth(caption) + 30;
        if (next > right)
            break;
        columns.push_back(next);
    }
    // columns ends with one position more than there are entries that fit. From 40 with widths
    // 100, 80 and 90 and a right limit of 300 it holds 40, 170 and 280, so two entries go in a
    // row. If even the first does not fit, each entry gets a row of its own.
    const std::size_t perRow = std::max<std::size_t>(columns.size() - 1, 1);

    std::size_t column = 0;
    for (qsizetype k = 0; k < captions.size(); ++k) {
        // An empty caption takes no place in the legend, which lets one entry speak for several
        // curves.
        if (captions[k].isEmpty())
            continue;
        const int x = columns[column];
        // The image must grow before the entry is painted, as painting beyond its edge is lost.
        // The maximum keeps it from shrinking.
        m_canvas.resize(m_canvas.width(), std::max(m_canvas.height(), y + step));
        m_canvas.setPenColor(colors[static_cast<std::size_t>(k)]);
        m_canvas.moveTo(x, y + 10);
        m_canvas.lineTo(x + 20, y + 10);
        // The opaque caption cell covers the right half of a solid line; a
        // dashed one stays whole beside its caption, or it would hardly show.
        m_canvas.textOut(style == PenStyle::Solid ? x + 10 : x + 22, y, captions[k]);
        if (++column == perRow) {
            y += 25;
            column = 0;
        }
    }
    m_canvas.setPenStyle(PenStyle::Solid);
    m_canvas.setFontStyle(FontStyle::Regular);
}

} // namespace vadaru
