// The population kernels on the full grid: the reset with its shuffle, a
// week of spreading without vaccination, and a week vaccinating 10 million.
#include "simulation/BulkDraws.h"
#include "simulation/Population.h"
#include "simulation/UniformOrder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace vadaru;

namespace {

Random random(2026);

// The whole reset, in the standard order (order 0) and the uniform one (1).
void BM_ResetPopulation(benchmark::State& state)
{
    Population p(random);
    p.setThreadCount(static_cast<int>(state.range(0)));
    p.setImpfreihenfolge(state.range(1) != 0 ? Impfreihenfolge::Gleichmaessig
                                             : Impfreihenfolge::Standard);
    for (auto _ : state)
        p.ResetPopulation();
}
BENCHMARK(BM_ResetPopulation)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"threads", "order"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

// The uniform order's share of a reset on the full grid, with the clearing
// of the grid that a reset does besides: arg 1 the layout of the program,
// arg 2 a bucket of at most 2^18 numbers (1 MB), arg 3 of 2^16.
void BM_UniformOrder(benchmark::State& state)
{
    Population p(random);
    p.allocate();
    std::vector<std::int32_t> order(PopulationSize);
    TUniformLayout layout;
    if (state.range(1) == 2)
        layout.maxBucketBits = 9;
    else if (state.range(1) == 3)
        layout.maxBucketBits = 11, layout.bucketTarget = 1u << 16;
    const auto threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        uniformOrder(random, order.data(), PopulationSize, threads, nullptr, layout);
        std::ranges::fill(p.PopulationGrid(), std::uint8_t{0});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UniformOrder)
    ->ArgsProduct({{1, 2}, {1, 2, 3}})
    ->ArgNames({"threads", "layout"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

// One week without vaccination, always from the same grid: the default
// seeding (arg 0 weeks run before) or the peak of the default epidemic
// (6 weeks of the default ramp before).
void BM_WeekWithoutVaccination(benchmark::State& state)
{
    Population p(random);
    p.setThreadCount(static_cast<int>(state.range(0)));
    p.ResetPopulation();
    p.SeedInfections(2414000, 12000);
    const std::int32_t ramp[] = {1091957, 1582567, 2070483, 2554369, 3032899, 3504759};
    for (std::int64_t w = 0; w < state.range(1); ++w)
        p.SimulateWeek(ramp[w], 3.5);
    const std::vector<std::uint8_t> snapshot(p.PopulationGrid().begin(), p.PopulationGrid().end());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(snapshot.begin(), snapshot.end(), p.PopulationGrid().begin());
        p.recount();
        state.ResumeTiming();
        benchmark::DoNotOptimize(p.SimulateWeek(0, 3.5));
    }
}
BENCHMARK(BM_WeekWithoutVaccination)
    ->ArgsProduct({{1, 2}, {0, 6}})
    ->ArgNames({"threads", "weeksBefore"})
    ->Unit(benchmark::kMillisecond);

void BM_Vaccinate10Million(benchmark::State& state)
{
    Population p(random);
    p.setThreadCount(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        p.ResetPopulation();
        p.SeedInfections(2414000, 12000);
        state.ResumeTiming();
        benchmark::DoNotOptimize(p.SimulateWeek(10000000, 0.0));
    }
}
BENCHMARK(BM_Vaccinate10Million)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

// The shuffle's draws on the full grid, 82,011,136 of below(82011136), into
// a buffer of the shuffle's block (131072 draws): arg 0 one by one, as
// Random::below in a loop, arg 1 with BulkDraws, its set-up and the final
// state included. per_draw is the time per draw.
void BM_Draws(benchmark::State& state)
{
    constexpr std::uint32_t n = 82011136;
    constexpr std::size_t block = 131072;
    const bool bulk = state.range(0) != 0;
    std::vector<std::uint32_t> draws(block);
    Random r(2026);
    BulkDraws(r, n).fill(draws.data(), 1); // the jump matrices are made once per process
    for (auto _ : state) {
        if (bulk) {
            BulkDraws b(r, n);
            for (std::size_t done = 0; done < n; done += block) {
                b.fill(draws.data(), std::min<std::size_t>(block, n - done));
                benchmark::DoNotOptimize(draws.data());
                benchmark::ClobberMemory();
            }
            r = b.state();
        } else {
            for (std::size_t done = 0; done < n; done += block) {
                const std::size_t size = std::min<std::size_t>(block, n - done);
                for (std::size_t i = 0; i < size; ++i)
                    draws[i] = r.below(n);
                benchmark::DoNotOptimize(draws.data());
                benchmark::ClobberMemory();
            }
        }
    }
    state.counters["per_draw"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Draws)->Arg(0)->Arg(1)->ArgName("bulk")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
