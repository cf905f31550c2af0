#include "chart/SimulationChart.h"

#include <algorithm>

namespace vadaru {

std::vector<MeasureBand> measureBands(std::span<const TMeasure> measures,
                                      std::span<const TWeekResult> rows)
{
    std::vector<TWeekSignal> course;
    for (const TWeekResult& row : rows)
        course.push_back({row.Census.NewInfections, row.Incidence});
    std::vector<MeasureBand> bands;
    const std::vector<std::vector<std::int32_t>> inForce = weeksInForce(measures, course);
    for (std::size_t i = 0; i < inForce.size(); ++i) {
        const QString label = QStringLiteral("M%1").arg(i + 1);
        for (const std::int32_t week : inForce[i]) {
            if (!bands.empty() && bands.back().measure == i && bands.back().last + 1 == week)
                bands.back().last = week;
            else
                bands.push_back({i, week, week, label});
        }
    }
    return bands;
}

void drawSimulationChart(XYGrafikUnit& chart, const std::array<TMesswerte, 4>& curves, int width,
                         int height, const std::array<TMesswerte, 4>* previous, bool logarithmic,
                         std::span<const MeasureBand> bands)
{
    chart.ClearGraph();
    chart.InitGraph(width, height, 2, 3, true);
    chart.SetGraphCaptions(QStringLiteral("Vadaru Simulation"), QStringLiteral("Woche"),
                           logarithmic ? QStringLiteral("Personen [Mill.], logarithmisch")
                                       : QStringLiteral("Personen [Mill.]"));
    chart.SetLogarithmicY(logarithmic);
    chart.SetAxisFormats(QStringLiteral("%.0n"), QStringLiteral("%.0n"));
    chart.SetGraphFont(QStringLiteral("Arial"), 16);
    chart.SetLegendMode(true);
    // A run of one week shows its points.
    const bool oneWeek = std::all_of(curves.begin(), curves.end(),
                                     [](const TMesswerte& curve) { return curve.size() == 1; });
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const QString caption = QString::fromUtf8(SimulationCurveLooks[i].caption);
        if (oneWeek)
            chart.AddCurvePoint(curves[i].front(), SimulationCurveLooks[i].color, caption);
        else
            chart.AddCurve(curves[i], SimulationCurveLooks[i].color, caption);
    }
    if (previous) {
        // One legend entry speaks for the four dashed curves, which share
        // their colours with the run's own: one row more at most.
        for (std::size_t i = 0; i < previous->size(); ++i)
            chart.AddComparisonCurve((*previous)[i], SimulationCurveLooks[i].color,
                                     i == 0 ? QStringLiteral("vorheriger Lauf (gestrichelt)")
                                            : QString());
    }
    // A run of no week leaves nothing to draw; the ranges of an earlier
    // chart, which the chart keeps, must not draw its labels again.
    if (chart.State().Curves.empty() && chart.State().ComparisonCurves.empty())
        chart.SetRanges(0.0, 0.0, 0.0, 0.0);
    chart.DrawGraph();
    // Light and distinct where measures overlap: the darker of each channel shows.
    static const std::array<QColor, 3> BandColors{QColor(255, 236, 196), QColor(214, 232, 255),
                                                  QColor(226, 244, 214)};
    for (const MeasureBand& band : bands) {
        chart.ShadeXRange(band.first - 0.5, band.last + 0.5,
                          BandColors[band.measure % BandColors.size()], band.label);
    }
}

} // namespace vadaru
