// Where the time of one whole run goes: the memory, the reset, the seeding
// and the two parts of the weeks, timed inside one process on the program's
// own code. Run it as a fresh process for each figure: the first run of a
// process pays for faulting its memory in, as a user's run does.
//
//   bench_phases [--seed S] [--threads T] [--wochen N] [--infizierte N]
//                [--neu-infizierte N] [--impfungen N] [--steigt-auf N]
//                [--reproduktionsrate R]
#include "BenchRun.h"
#include "SimulationRun.h"

#include <chrono>
#include <cstdio>

using namespace vadaru;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char* argv[])
{
    const bench::BenchRun run = bench::readBenchRun(argc, argv, "bench_phases", true);
    const TSimulationInputs& inputs = run.inputs;

    const auto start = Clock::now();
    Random random(run.seed);
    Population population(random);
    if (run.threads > 0)
        population.setThreadCount(run.threads);
    if (auto error = checkInputs(inputs, population))
        bench::usage("bench_phases", qPrintable(*error));
    auto mark = Clock::now();
    if (!population.allocate())
        bench::usage("bench_phases", "not enough memory");
    const double memory = since(mark);
    mark = Clock::now();
    population.ResetPopulation();
    const double reset = since(mark);
    mark = Clock::now();
    population.SeedInfections(inputs.infizierteStart, inputs.Neuinfizierte);
    const double seeding = since(mark);
    std::int32_t weeks = 0;
    for (std::int32_t w = 1; w <= inputs.Wochen; ++w) {
        ++weeks;
        const TCensus c =
            population.SimulateWeek(rampVaccinations(inputs, w), inputs.Infektionsrate);
        if (c.NewInfections == 0)
            break;
    }
    const TWeekPhaseTimes& times = population.weekPhaseTimes();
    std::printf("memory %.3f s, reset %.3f s, seeding %.3f s, %d weeks: vaccination %.3f s, "
                "spreading %.3f s; in all %.3f s\n",
                memory, reset, seeding, weeks, times.Vaccination, times.Spreading, since(start));
    return 0;
}
