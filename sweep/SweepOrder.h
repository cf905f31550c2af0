// The order in which a window runs a sweep's runs, so that a sweep stopped
// early still covers the space of its scenarios: repetition by repetition
// (the runs of one seed share their reset, see Population::ResetPopulation),
// and within each the scenarios coarse to fine, first the ends of each
// range, then their middle, then the middles of the halves, and so on; with
// two ranges, a grid of k × k values of the coarse orders is complete
// before any scenario outside it starts. The rows are still shown and
// written in sweep order.
#pragma once

#include "sweep/Sweep.h"

#include <cstdint>
#include <vector>

namespace vadaru {

// 0 .. n-1 coarse to fine: 0, n-1, the middle, the middles of both halves, ...
std::vector<std::int64_t> coarseToFine(std::int64_t n);

// Every run of the plan once, in the order to run them.
std::vector<std::int64_t> interleavedRuns(const SweepPlan& plan);

} // namespace vadaru
