#include "simulation/Population.h"
#include "simulation/UniformOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

using namespace vadaru;

namespace {

std::vector<std::int32_t> uniform(std::uint64_t seed, std::uint32_t n, int threads,
                                  const TUniformLayout& layout = {})
{
    Random random(seed);
    std::vector<std::int32_t> order(n, -1);
    EXPECT_TRUE(uniformOrder(random, order.data(), n, threads, nullptr, layout));
    return order;
}

// The order as the vaccination takes it: from the end.
struct OrderMeasures {
    double fixedPoints = 0.0; // share of positions holding their own number
    std::array<double, 10> firstFromTenth =
        {}; // share of the first fifth vaccinated per tenth of rows
};

OrderMeasures measure(std::span<const std::int32_t> order, int gridSize)
{
    OrderMeasures m;
    const std::size_t n = order.size();
    std::size_t fixed = 0;
    for (std::size_t i = 0; i < n; ++i)
        fixed += static_cast<std::size_t>(order[i]) == i;
    m.fixedPoints = static_cast<double>(fixed) / static_cast<double>(n);
    const std::size_t first = n / 5;
    for (std::size_t k = 0; k < first; ++k) {
        const int row = order[n - 1 - k] / gridSize;
        m.firstFromTenth[static_cast<std::size_t>(row * 10 / gridSize)] += 1.0;
    }
    for (double& share : m.firstFromTenth)
        share /= static_cast<double>(first);
    return m;
}

// Loose enough never to flake with a fixed seed on a million persons (a
// tenth's share has a standard deviation near 0.0007), tight enough for
// the exchange rule's order to fail them.
bool looksUniform(const OrderMeasures& m, std::string* why)
{
    if (m.fixedPoints > 1e-5) {
        *why = "fixed points " + std::to_string(m.fixedPoints);
        return false;
    }
    for (std::size_t t = 0; t < 10; ++t) {
        if (std::abs(m.firstFromTenth[t] - 0.1) > 0.01) {
            *why = "tenth " + std::to_string(t) + " " + std::to_string(m.firstFromTenth[t]);
            return false;
        }
    }
    return true;
}

TEST(UniformOrder, IsAPermutationForEveryLayout)
{
    const TUniformLayout layouts[] = {{}, {7, 5, 10}, {1, 1, 3}, {1000, 3, 12}};
    for (const std::uint32_t n : {0u, 1u, 2u, 17u, 1000u, 65537u}) {
        for (const auto& layout : layouts) {
            std::vector<std::int32_t> order = uniform(5, n, 2, layout);
            std::sort(order.begin(), order.end());
            for (std::uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(order[i], static_cast<std::int32_t>(i))
                    << "n " << n << " chunk " << layout.chunk;
        }
    }
}

TEST(UniformOrder, SameForAnyThreadCountAndMovesTheGeneratorAlike)
{
    const TUniformLayout small{4096, 512, 10};
    for (const TUniformLayout& layout : {TUniformLayout{}, small}) {
        std::vector<std::vector<std::int32_t>> orders;
        std::vector<Random> after;
        for (const int threads : {1, 2, 3}) {
            Random random(77);
            std::vector<std::int32_t> order(300001);
            ASSERT_TRUE(uniformOrder(random, order.data(), 300001, threads, nullptr, layout));
            orders.push_back(order);
            after.push_back(random);
        }
        EXPECT_EQ(orders[0], orders[1]);
        EXPECT_EQ(orders[0], orders[2]);
        EXPECT_TRUE(after[0] == after[1] && after[0] == after[2]);
    }
    // Another seed, another order.
    EXPECT_NE(uniform(77, 1000, 1), uniform(78, 1000, 1));
}

// Every one of the 24 orders of four numbers, with four buckets and chunks
// of one, equally often: a bucket scheme that favoured some orders (say,
// drawing buckets with a bias, or shuffling across chunk borders wrongly)
// would show here.
TEST(UniformOrder, AllOrdersOfFourEquallyLikely)
{
    const TUniformLayout tiny{1, 1, 2};
    std::map<std::vector<std::int32_t>, int> seen;
    const int trials = 48000;
    Random random(2026);
    for (int t = 0; t < trials; ++t) {
        std::vector<std::int32_t> order(4);
        ASSERT_TRUE(uniformOrder(random, order.data(), 4, 1, nullptr, tiny));
        ++seen[order];
    }
    ASSERT_EQ(seen.size(), 24u);
    for (const auto& [order, count] : seen) {
        EXPECT_GT(count, 1700); // 2000 expected, standard deviation 44
        EXPECT_LT(count, 2300);
    }
}

// On a million persons the exchange rule leaves about a fifth of the
// order in place, and the first vaccinated come mostly from the bottom
// rows; the uniform order shows neither. The measures are checked on both,
// so that they are known to tell the difference.
TEST(UniformOrder, FirstVaccinatedSpreadOverAllRowsUnlikeTheExchangeRule)
{
    constexpr int grid = 1000;
    Random random(4711);
    Population specified(random, grid);
    specified.ResetPopulation();
    const OrderMeasures exchange = measure(specified.VaccinationOrder(), grid);
    std::string why;
    EXPECT_FALSE(looksUniform(exchange, &why));
    EXPECT_GT(exchange.fixedPoints, 0.15);
    EXPECT_GT(exchange.firstFromTenth[9], 0.15);

    for (const TUniformLayout& layout : {TUniformLayout{}, TUniformLayout{4096, 1024, 10}}) {
        const std::vector<std::int32_t> order = uniform(4711, grid * grid, 2, layout);
        EXPECT_TRUE(looksUniform(measure(order, grid), &why)) << why;
    }
}

TEST(UniformOrder, StopsWhenCancelled)
{
    Random random(1);
    std::vector<std::int32_t> order(100000);
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(uniformOrder(random, order.data(), 100000, 2, &cancel));
}

} // namespace
