// Where the time of one whole run goes: the memory, the reset, the seeding
// and the two parts of the weeks, timed inside one process on the program's
// own code. Run it as a fresh process for each figure: the first run of a
// process pays for faulting its memory in, as a user's run does.
//
//   bench_phases [--seed S] [--threads T] [--wochen N] [--infizierte N]
//                [--neu-infizierte N] [--impfungen N] [--steigt-auf N]
//                [--reproduktionsrate R]
#include "SimulationRun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vadaru;

namespace {

[[noreturn]] void usage(const char* what)
{
    std::fprintf(stderr, "bench_phases: %s\n", what);
    std::exit(2);
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char* argv[])
{
    TSimulationInputs inputs;
    std::uint64_t seed = 0;
    int threads = 0;
    for (int k = 1; k < argc; k += 2) {
        if (k + 1 >= argc)
            usage("an option without a value");
        const std::string option = argv[k];
        char* end = nullptr;
        const long long value = std::strtoll(argv[k + 1], &end, 10);
        if (option == "--seed")
            seed = std::strtoull(argv[k + 1], &end, 10);
        else if (option == "--reproduktionsrate")
            inputs.Infektionsrate = std::strtod(argv[k + 1], &end);
        else if (option == "--threads")
            threads = static_cast<int>(value);
        else if (option == "--wochen")
            inputs.Wochen = static_cast<std::int32_t>(value);
        else if (option == "--infizierte")
            inputs.infizierteStart = static_cast<std::int32_t>(value);
        else if (option == "--neu-infizierte")
            inputs.Neuinfizierte = static_cast<std::int32_t>(value);
        else if (option == "--impfungen")
            inputs.Impfen = static_cast<std::int32_t>(value);
        else if (option == "--steigt-auf")
            inputs.steigerung = value;
        else
            usage("an unknown option");
        if (*end != '\0')
            usage("a value that is not a number");
    }

    const auto start = Clock::now();
    Random random(seed);
    Population population(random);
    if (threads > 0)
        population.setThreadCount(threads);
    if (auto error = checkInputs(inputs, population))
        usage(qPrintable(*error));
    auto mark = Clock::now();
    if (!population.allocate())
        usage("not enough memory");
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
