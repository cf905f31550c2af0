// The overview chart of a sweep: one outcome over the first varied input,
// one curve per value of the second, with a band from the minimum to the
// maximum over the runs of each scenario when there are several. Drawn by
// the chart library, so it looks like the run's own chart.
#pragma once

#include "sweep/Sweep.h"

#include <QImage>

#include <optional>
#include <span>
#include <vector>
#include <variant>

namespace vadaru {

class XYGrafikUnit;

// The smallest round step (1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a
// power of ten, at least 1) that is at least value: ten steps of it give an
// axis round labels without much room to spare.
double niceStep(double value);

// A chart of several runs: one median line per series with, when `band`,
// the band from minimum to maximum in a light tint of its colour, drawn
// by the chart library at the run chart's size.
struct BandSeries {
    TMesswerte median;
    TMesswerte minimum;
    TMesswerte maximum;
    QString caption;
};
struct BandChart {
    QString title;
    QString xCaption;
    QString yCaption;
    int xDecimals = 0;
    double xmin = 0.0;
    double xmax = 1.0;
    double ymin = 0.0;
    double ymax = 1.0;
    bool band = false;
    std::vector<BandSeries> series;
};
QImage drawBandChart(XYGrafikUnit& chart, const BandChart& picture);

// The overview's image; `outcomes` holds every run of the plan in sweep order.
QImage drawSweepOverview(XYGrafikUnit& chart, const SweepPlan& plan,
                         std::span<const SweepOutcome> outcomes);
// The same over the runs finished so far (a stopped sweep), in sweep order:
// a scenario without a finished run leaves a gap in its line, the others
// are summarised over the runs they have.
QImage drawSweepOverview(XYGrafikUnit& chart, const SweepPlan& plan,
                         std::span<const std::optional<SweepOutcome>> outcomes);

// The sensitivity of the plan's measure to each varied range as bars from
// a middle line, right for a positive partial rank correlation, left for a
// negative one, each with its value ("nicht bestimmbar" for NaN).
QImage drawSensitivityChart(const SweepPlan& plan, std::span<const double> coefficients);

// A column of the weekly table to draw over the weeks of many runs.
enum class WeeklyColumn { NewInfections, Infected, Vaccinated, Unaffected };
QString weeklyColumnName(WeeklyColumn column);
// The weekly curves of several runs (a scenario's): the median over the
// runs week by week, with the band from minimum to maximum when there are
// several; a run that ended early counts up to its last week.
QImage drawWeeklyBand(XYGrafikUnit& chart, std::span<const std::vector<TWeekResult>> runs,
                      WeeklyColumn column, const QString& title);

// Writes the overview as a PNG (white transparent, the name's extension
// becomes .png); the German message when it cannot be written.
[[nodiscard]] std::optional<QString> saveSweepOverview(const SweepPlan& plan,
                                                       std::span<const SweepOutcome> outcomes,
                                                       const QString& fileName);

// The overview's PNG file as bytes, for writing it together with the
// sweep's other files; the German message when it cannot be encoded.
[[nodiscard]] std::variant<QByteArray, QString>
sweepOverviewPng(const SweepPlan& plan, std::span<const SweepOutcome> outcomes,
                 const QString& fileName);

} // namespace vadaru
