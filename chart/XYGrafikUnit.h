// The x–y line chart: several curves drawn onto one off-screen image with
// value ranges, scale labels, a dotted grid, axis lines and legend rows below
// the plot, saved as a PNG whose white background is transparent.
//
// Immediate mode: ClearGraph, InitGraph, the setters, one AddCurve per curve,
// then one DrawGraph. The chart owns its image and independent copies of the
// curves; GraphBitmap() lends the image for the caller to copy. The program
// owns exactly one chart (the main window draws every run on it); tests make
// fresh ones. Not thread-safe: the user-interface thread alone uses it.
#pragma once

#include "chart/ChartCanvas.h"
#include "common/Messwerte.h"
#include "chart/PngWriter.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vadaru {

// Everything the chart remembers between calls. Ranges and scales survive
// ClearGraph, so a drawing without curves reuses the previous chart's.
struct TChartState {
    int PlotWidth = 0; // requested size; the plot frame is laid out in it
    int PlotHeight = 0;
    int CurveWidth = 0;
    int AxisWidth = 0;
    bool GridOn = false;
    QString Title;
    QString XCaption;
    QString YCaption;
    QString FontName;   // empty until SetGraphFont: Arial is used
    int FontHeight = 0; // cell height in pixels; 0 until SetGraphFont: 12 is used
    QString XFormat = QStringLiteral("%.1f");
    QString YFormat = QStringLiteral("%.1f");
    bool LegendBelow = false;
    std::vector<TMesswerte> Curves; // entry i of the three lists belongs to curve i
    std::vector<TColor> CurveColors;
    QStringList CurveCaptions;
    // Curves of an earlier run shown for comparison: one pixel wide and
    // dashed over the curves, counted in the ranges, their legend entries
    // after the curves'. None unless asked for.
    std::vector<TMesswerte> ComparisonCurves;
    std::vector<TColor> ComparisonColors;
    QStringList ComparisonCaptions;
    // The y axis in decades: a curve of thousands shows beside one of
    // millions. Values of 0 and below lie on the bottom edge. Off unless
    // asked for since the last ClearGraph.
    bool LogY = false;
    bool RangesFixed = false; // DrawGraph does not recompute the ranges
    double XMin = 0.0;
    double XMax = 0.0;
    double YMin = 0.0;
    double YMax = 0.0;
    double XScale = 0.0; // world units per pixel
    double YScale = 0.0;
};

// The plot frame keeps this many pixels free on every side of the requested size.
inline constexpr int ChartMargin = 25;
// Curves of at least this many points are thinned before drawing.
inline constexpr int ThinningLimit = 10000;

class XYGrafikUnit {
public:
    XYGrafikUnit();

    static constexpr TColor BackgroundColor = clWhite;

    // Empties the curves and resets the image to the requested size, all
    // background; the formats become "%.1f". Captions, font, widths, grid,
    // legend mode, ranges and scales stay.
    void ClearGraph();
    // Resizes the image (existing pixels stay) and stores the size, pen widths
    // and grid flag; the formats become "%.1n". The curves stay.
    void InitGraph(int width, int height, int curveWidth, int axisWidth, bool grid);
    // An empty text keeps that caption as it was.
    void SetGraphCaptions(const QString& title, const QString& xCaption, const QString& yCaption);
    // Formats of the scale labels such as "%.0n" or "%.1f"; must follow InitGraph.
    void SetAxisFormats(const QString& xFormat, const QString& yFormat);
    // Height is the font's cell height in pixels.
    void SetGraphFont(const QString& name, int height);
    // Both modes draw the legend in rows below the plot.
    void SetLegendMode(bool below);
    // A logarithmic y axis for the next DrawGraph, labelled at every decade.
    void SetLogarithmicY(bool on) { m_state.LogY = on; }
    // Stores a copy; a curve of fewer than two points is ignored.
    void AddCurve(const TMesswerte& curve, TColor color, const QString& caption);
    // A curve of one point, which AddCurve ignores, drawn as a square mark
    // in the curve's colour: a run of one week. A chart of such points only
    // gets an x range of one unit around them.
    void AddCurvePoint(const TMessrecord& point, TColor color, const QString& caption);
    // Stores a copy of a curve drawn for comparison; a curve of fewer than
    // two points is ignored. ClearGraph removes them with the curves.
    void AddComparisonCurve(const TMesswerte& curve, TColor color, const QString& caption);
    // Computes ranges and scales and draws; widens the image to fit the last
    // x label and heightens it by the legend rows. With a scale of 0 (all y or
    // all x values equal, or no curve ever) only the background remains.
    void DrawGraph();
    // After DrawGraph: lays a light band of `color` over the x values x1 ..
    // x2 inside the plot frame, under what is drawn there (each pixel keeps
    // the darker of each channel), with a short label at its top. Pixels
    // outside that part of the frame stay as they are; nothing happens on a
    // chart that could not be drawn or a band outside the x range.
    void ShadeXRange(double x1, double x2, const QColor& color, const QString& label);

    const QImage& GraphBitmap();
    int GraphHeight() const;
    // Writes the image as a PNG, the file name's extension replaced by
    // ".png". Returns the German error message, or nothing on success.
    // `texts` go into the file as text chunks (which run, how to repeat it).
    [[nodiscard]] std::optional<QString> SaveGraphAsPng(const QString& fileName,
                                                        const TPngTexts& texts = {});

    // Fixes the ranges and derives the scales from the requested size.
    void SetRanges(double xmin, double xmax, double ymin, double ymax);
    // The pixel of a world point; the quotients are truncated toward zero.
    QPoint WorldToPixel(double x, double y) const;
    // Scale value i of 0 .. 10 along each axis (0 .. YDivisions() along a
    // logarithmic y axis), and its label text.
    int YDivisions() const;
    double XScaleValue(int i) const;
    double YScaleValue(int i) const;
    QString XLabel(int i) const;
    QString YLabel(int i) const;
    // Where the x labels and the vertical grid lines stand: at the scale
    // values, unless a format without decimals would print one whole number
    // at several of them (a range of fewer than ten units); then at each
    // whole number of the range.
    std::vector<double> XMarks() const;

    const TChartState& State() const { return m_state; }

private:
    void ThinCurves(int limit);
    void ComputeRanges();
    bool drawable() const;
    void DrawScaleLabels();
    void DrawTitle();
    void DrawAxisCaptions();
    void DrawGrid();
    void DrawCurve(const TMesswerte& curve, TColor color, ChartCanvas::PenStyle style);
    void DrawSegment(TColor color, ChartCanvas::PenStyle style, double x1, double y1, double x2,
                     double y2);
    static void SortLegend(QStringList& captions, std::vector<TColor>& colors);
    void DrawRowLegend();
    // Legend entries in rows from the canvas's bottom edge down, the image
    // heightened to hold them; columns measured on the leading entries.
    void DrawLegendRows(const QStringList& captions, const std::vector<TColor>& colors,
                        ChartCanvas::PenStyle style, int penWidth);

    TChartState m_state;
    ChartCanvas m_canvas;
    int m_baseFontHeight = 12; // the font height the drawing started with
};

// The file SaveGraphAsPng writes: the last path component's extension
// replaced by ".png", or ".png" appended when it has none (a leading dot
// starts a hidden name, not an extension). Empty when the name names no file.
// A FIFO, a device or "/dev/stdout" is written as it is named.
QString pngFileName(const QString& fileName);

} // namespace vadaru
