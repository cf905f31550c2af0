// Where the time of one whole run goes: the memory, the reset, the seeding
// and the two parts of the weeks, timed inside one process on the program's
// own code. Run it as a fresh process for each figure: the first run of a
// process pays for faulting its memory in, as a user's run does.
//
//   bench_phases [--seed S] [--threads T] [--wochen N] [--infizierte N]
//                [--neu-infizierte N] [--impfungen N] [--steigt-auf N]
//                [--reproduktionsrate R] [--karte] [--grenzen]
//
// With --karte the run keeps its census per block and records every week
// into a map, as the map window does, and the map's part is timed apart.
// With --grenzen each phase is then set against its floor on this machine
// (MachineLimits.h, one core): the reset against a draw and a random access
// in the 328 MB order per person, the seeding against two draws and a
// random access in the grid per person seeded, the vaccination against a
// random access in the bitmap and 4 bytes of the order streamed per person
// vaccinated, the weeks' scans against two streams over the grid a week.
#include "bench/BenchRun.h"
#include "bench/MachineLimits.h"
#include "map/PopulationMap.h"
#include "simulation/SimulationRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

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
    std::vector<char*> args(argv, argv + argc);
    bool withMap = false;
    bool withLimits = false;
    for (auto it = args.begin() + 1; it != args.end();)
        if (std::strcmp(*it, "--karte") == 0) {
            withMap = true;
            it = args.erase(it);
        } else if (std::strcmp(*it, "--grenzen") == 0) {
            withLimits = true;
            it = args.erase(it);
        } else {
            ++it;
        }
    const bench::BenchRun run =
        bench::readBenchRun(static_cast<int>(args.size()), args.data(), "bench_phases", true);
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
    if (withMap)
        population.setBlockCensus(true);
    PopulationMap map;
    map.start(population.gridSize());
    double mapWeeks = 0.0;
    mark = Clock::now();
    population.ResetPopulation();
    const double reset = since(mark);
    mark = Clock::now();
    population.SeedInfections(inputs.infizierteStart, inputs.Neuinfizierte);
    const double seeding = since(mark);
    std::int32_t weeks = 0;
    TCensus last;
    for (std::int32_t w = 1; w <= inputs.Wochen; ++w) {
        ++weeks;
        const TCensus c =
            population.SimulateWeek(rampVaccinations(inputs, w), inputs.Infektionsrate);
        last = c;
        if (withMap) {
            const auto recording = Clock::now();
            map.recordWeek(population);
            mapWeeks += since(recording);
        }
        if (c.NewInfections == 0)
            break;
    }
    double lastWeek = 0.0;
    if (withMap) {
        const auto packing = Clock::now();
        map.recordPersons(population.gridView());
        lastWeek = since(packing);
    }
    const TWeekPhaseTimes& times = population.weekPhaseTimes();
    std::printf("memory %.3f s, reset %.3f s, seeding %.3f s, %d weeks: vaccination %.3f s, "
                "spreading %.3f s; in all %.3f s\n",
                memory, reset, seeding, weeks, times.Vaccination, times.Spreading, since(start));
    if (withMap)
        std::printf("map: the weeks %.3f s, the last week's persons %.3f s\n", mapWeeks, lastWeek);
    if (withLimits) {
        const bench::MachineLimits m = bench::measureMachineLimits();
        const auto n = static_cast<double>(population.populationSize());
        const auto gridBytes = static_cast<double>(population.stride()) * population.stride();
        const auto orderBytes = static_cast<std::size_t>(n * 4);
        const auto bitmapBytes = static_cast<std::size_t>(n / 8);
        const double seeded = std::max(inputs.infizierteStart, 0);
        const double vaccinated = last.Vaccinated;
        struct Row {
            const char* phase;
            double seconds;
            double floor;
        };
        const Row rows[] = {
            {"reset", reset, n * (m.drawNs + m.randomAccessNs(orderBytes)) * 1e-9},
            {"seeding", seeding,
             seeded * (2 * m.drawNs + m.randomAccessNs(static_cast<std::size_t>(gridBytes))) *
                 1e-9},
            {"vaccination", times.Vaccination,
             vaccinated * (m.randomAccessNs(bitmapBytes) + 4 * m.streamNsPerByte) * 1e-9},
            {"spreading", times.Spreading, weeks * 2 * gridBytes * m.streamNsPerByte * 1e-9},
        };
        for (const Row& row : rows)
            std::printf("%-12s %.3f s, floor on one core %.3f s, ratio %.2f\n", row.phase,
                        row.seconds, row.floor, row.seconds / row.floor);
    }
    return 0;
}
