/*
 * Decides in which order the runs of a sweep are carried out. coarseToFine orders the values of
 * one range, and interleavedRuns ranks every scenario by these orders, sorts by rank and repeats
 * the sorted list once per repetition. The results are run numbers in sweep order.
 */
#include "sweep/SweepOrder.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <tuple>
#include <utility>

namespace vadaru {

// For n = 5 the result is 0, 4, 2, 1, 3. An n of zero or less gives an empty list.
std::vector<std::int64_t> coarseToFine(std::int64_t n)
{
    std::vector<std::int64_t> order;
    if (n <= 0)
        return order;
    order.reserve(static_cast<std::size_t>(n));
    order.push_back(0);
    if (n == 1)
        return order;
    order.push_back(n - 1);
    // Breadth first over the gaps, so that each level of middles is done
    // before the next begins.
    std::deque<std::pair<std::int64_t, std::int64_t>> gaps{{0, n - 1}};
    while (!gaps.empty()) {
        const auto [low, high] = gaps.front();
        gaps.pop_front();
        if (high - low < 2)
            continue;
        // Lies strictly between the ends, as the gap is at least 2 wide, so no index appears
        // twice.
        const std::int64_t middle = low + (high - low) / 2;
        order.push_back(middle);
        gaps.emplace_back(low, middle);
        gaps.emplace_back(middle, high);
    }
    return order;
}

std::vector<std::int64_t> interleavedRuns(const SweepPlan& plan)
{
    // Each value's place in its range's coarse order.
    std::vector<std::vector<std::int64_t>> rank;
    // Inverts the order: for five values, index 1 comes fourth and gets rank 3.
    for (const SweepRange& range : plan.ranges) {
        const std::vector<std::int64_t> order = coarseToFine(range.count());
        std::vector<std::int64_t>& r = rank.emplace_back(order.size());
        for (std::size_t place = 0; place < order.size(); ++place)
            r[static_cast<std::size_t>(order[place])] = static_cast<std::int64_t>(place);
    }
    // The larger rank decides first: ranks (1, 1) precede (0, 2), which completes each grid before
    // the next.
    const auto key = [&](std::int64_t scenario) {
        std::int64_t coarsest = 0;
        std::int64_t first = 0;
        std::int64_t second = 0;
        for (std::size_t k = 0; k < rank.size(); ++k) {
            const std::int64_t r = rank[k][static_cast<std::size_t>(plan.valueIndex(scenario, k))];
            coarsest = std::max(coarsest, r);
            (k == 0 ? first : second) = r;
        }
        return std::make_tuple(coarsest, first, second);
    };
    std::vector<std::int64_t> scenarios(static_cast<std::size_t>(plan.scenarioCount()));
    std::iota(scenarios.begin(), scenarios.end(), std::int64_t{0});
    std::stable_sort(scenarios.begin(), scenarios.end(),
                     [&](std::int64_t a, std::int64_t b) { return key(a) < key(b); });
    std::vector<std::int64_t> runs;
    runs.reserve(static_cast<std::size_t>(plan.runCount()));
    // With repetitions outermost, every scenario has one run before any gets a second.
    for (std::int64_t repetition = 0; repetition < plan.runsPerScenario; ++repetition)
        for (const std::int64_t scenario : scenarios)
            runs.push_back(scenario * plan.runsPerScenario + repetition);
    return runs;
}

} // namespace vadaru
