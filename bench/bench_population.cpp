// The population kernels on the full grid: the reset with its shuffle, a
// week of spreading without vaccination, and a week vaccinating 10 million.
#include "Population.h"

#include <benchmark/benchmark.h>

using namespace vadaru;

namespace {

Random random(2026);

void BM_ResetPopulation(benchmark::State& state)
{
    Population p(random);
    p.setThreadCount(static_cast<int>(state.range(0)));
    for (auto _ : state)
        p.ResetPopulation();
}
BENCHMARK(BM_ResetPopulation)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3);

// A mid-epidemic grid: default seeding and four weeks of the default ramp.
void prepare(Population& p)
{
    p.ResetPopulation();
    p.SeedInfections(2414000, 12000);
    for (std::int32_t v : {1091957, 1582567, 2071020, 2556340})
        p.SimulateWeek(v, 3.5);
}

void BM_WeekWithoutVaccination(benchmark::State& state)
{
    Population p(random);
    p.setThreadCount(static_cast<int>(state.range(0)));
    prepare(p);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.SimulateWeek(0, 3.5));
}
BENCHMARK(BM_WeekWithoutVaccination)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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

} // namespace

BENCHMARK_MAIN();
