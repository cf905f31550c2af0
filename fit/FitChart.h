// The picture of a fit: the observed weeks as points over the new
// infections of the best values' runs (their mean as a curve, a band from
// the lowest to the highest of the k runs), drawn by the chart library so
// that it looks like the run's own chart. Held-back weeks are drawn as open
// points.
#pragma once

#include "fit/Fit.h"

#include <QImage>

#include <optional>

namespace vadaru {

class XYGrafikUnit;

QImage drawFitChart(XYGrafikUnit& chart, const FitPlan& plan, const FitResult& result);

// Writes the picture as a PNG (white transparent, the name's extension
// becomes .png) with the best run's text chunks, as every picture of a run
// carries them; the German message when it cannot be written.
[[nodiscard]] std::optional<QString> saveFitChart(const FitPlan& plan, const FitResult& result,
                                                  const QString& fileName);

} // namespace vadaru
