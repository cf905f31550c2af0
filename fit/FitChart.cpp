/*
 * Draws the compared weeks of a fit as a chart and writes that picture as a PNG. One pass over the
 * weeks gathers the mean, lowest and highest count of the best trial's runs next to the observed
 * count. The chart draws axes, captions and the mean curve; a painter then adds the band and the
 * points to a copy of its bitmap. Both layers fit together because the painter asks the same chart
 * for pixel positions, so ranges must be set and the graph drawn before anything is painted.
 */
#include "fit/FitChart.h"

#include "simulation/RunIdentity.h"
#include "chart/SimulationChart.h"
#include "sweep/SweepChart.h"
#include "chart/XYGrafikUnit.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vadaru {

namespace {

constexpr TColor CurveColor = 0x0000C0; // 0x00BBGGRR: the run's red
constexpr TColor PointColor = 0x000000;
const QColor BandColor(255, 204, 204);

// Red sits in the lowest byte, the reverse of Qt's usual order: 0x0000C0 becomes (192, 0, 0).
QColor qColorOf(TColor color)
{
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

} // namespace

QImage drawFitChart(XYGrafikUnit& chart, const FitPlan& plan, const FitResult& result)
{
    const FitWeeks& weeks = result.weeks;
    const std::int32_t firstWeek = weeks.first;
    // Held-back weeks follow the fitted ones without a gap, so one loop up to this week covers
    // both.
    const std::int32_t lastWeek = weeks.hasHeldBack() ? weeks.heldLast : weeks.last;
    TMesswerte mean;
    TMesswerte lowest;
    TMesswerte highest;
    TMesswerte observed;
    // Starting at 1 keeps the y axis from shrinking to nothing when every count is 0.
    double ymax = 1.0;
    for (std::int32_t w = firstWeek; w <= lastWeek; ++w) {
        // A run's list begins with week 1 at index 0.
        const auto i = static_cast<std::size_t>(w - 1);
        double sum = 0.0;
        double low = std::numeric_limits<double>::infinity();
        double high = 0.0;
        for (const auto& run : result.bestRuns) {
            const double v = run[i];
            sum += v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        const double x = w;
        mean.push_back({x, sum / static_cast<double>(result.bestRuns.size()), 0});
        lowest.push_back({x, low, 0});
        highest.push_back({x, high, 0});
        observed.push_back({x, static_cast<double>(plan.series.at(w)), 0});
        ymax = std::max({ymax, high, static_cast<double>(plan.series.at(w))});
    }

    chart.ClearGraph();
    chart.InitGraph(ChartAreaWidth, ChartAreaHeight, 2, 3, true);
    chart.SetGraphCaptions(weeks.hasHeldBack()
                               ? QStringLiteral("Neuinfektionen: Daten (Punkte, offen: "
                                                "zurückgehalten) und beste Läufe")
                               : QStringLiteral("Neuinfektionen: Daten (Punkte) und beste Läufe"),
                           QStringLiteral("Woche"), QStringLiteral("Personen"));
    chart.SetAxisFormats(QStringLiteral("%.0n"), QStringLiteral("%.0n"));
    chart.SetGraphFont(QStringLiteral("Arial"), 16);
    chart.SetLegendMode(true);
    chart.AddCurve(mean, CurveColor,
                   result.bestRuns.size() > 1
                       ? QStringLiteral("Mittel der %1 Läufe, Band von Minimum bis Maximum")
                             .arg(result.bestRuns.size())
                       : QStringLiteral("Lauf mit den besten Werten"));
    // Ten steps of whole weeks along x, of a round number of persons along y.
    // The chart draws its vertical axis at x = 0, over the y labels on the
    // frame's left edge: the weeks begin one before the first, but never at 0.
    const double xmin = std::max(firstWeek - 1, 1);
    // Rounds the span up to a multiple of ten so that each step is whole weeks: weeks 5 to 27 give
    // xmin 4, a span of 23 and thus xmax 34.
    const double xmax = xmin + 10.0 * std::ceil((lastWeek - xmin) / 10.0);
    chart.SetRanges(xmin, xmax, 0.0, 10.0 * niceStep(ymax / 10.0));
    chart.DrawGraph();

    QImage image = chart.GraphBitmap().copy();
    QPainter painter(&image);
    if (result.bestRuns.size() > 1) {
        // Keeping the darker of each channel lays the band under the
        // curve, the grid and the text.
        painter.setCompositionMode(QPainter::CompositionMode_Darken);
        painter.setPen(Qt::NoPen);
        QPolygon band;
        // Along the highest values forwards and back along the lowest, so that the outline closes
        // without crossing itself.
        for (const TMessrecord& p : highest)
            band << chart.WorldToPixel(p.X, p.Y);
        for (auto p = lowest.rbegin(); p != lowest.rend(); ++p)
            band << chart.WorldToPixel(p->X, p->Y);
        // Per channel the smaller value stays: white turns into (255, 204, 204), while the curve's
        // (192, 0, 0) is unchanged.
        painter.setBrush(BandColor);
        painter.drawPolygon(band);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(qColorOf(PointColor), 2));
    // Painted last, so the data lie over the curve and the band.
    for (const TMessrecord& p : observed) {
        const bool held = weeks.hasHeldBack() && p.X >= weeks.heldFirst;
        painter.setBrush(held ? QBrush(Qt::NoBrush) : QBrush(qColorOf(PointColor)));
        painter.drawEllipse(chart.WorldToPixel(p.X, p.Y), 3, 3);
    }
    return image;
}

std::optional<QString> saveFitChart(const FitPlan& plan, const FitResult& result,
                                    const QString& fileName)
{
    XYGrafikUnit chart;
    const QImage image = drawFitChart(chart, plan, result);
    // The picture shows all k runs, but a Kennung names just one: the texts carry the start state
    // of the run that alone is closest to the data, together with the inputs all of them share.
    const TRunIdentity best{result.bestInputs, plan.order, plan.rules, result.bestRunStart,
                            QDateTime::currentDateTime()};
    return writePngWithColorKey(image, XYGrafikUnit::BackgroundColor, pngFileName(fileName),
                                runPngTexts(best));
}

} // namespace vadaru
