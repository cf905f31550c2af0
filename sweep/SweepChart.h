// The overview chart of a sweep: one outcome over the first varied input,
// one curve per value of the second, with a band from the minimum to the
// maximum over the runs of each scenario when there are several. Drawn by
// the chart library, so it looks like the run's own chart.
#pragma once

#include "Sweep.h"

#include <QImage>

#include <optional>
#include <span>
#include <variant>

namespace vadaru {

class XYGrafikUnit;

// The smallest round step (1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a
// power of ten, at least 1) that is at least value: ten steps of it give an
// axis round labels without much room to spare.
double niceStep(double value);

// The overview's image; `outcomes` holds every run of the plan in sweep order.
QImage drawSweepOverview(XYGrafikUnit& chart, const SweepPlan& plan,
                         std::span<const SweepOutcome> outcomes);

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
