// Whole sweeps of default runs, to choose how a sweep uses two cores:
// `bench_sweep RUNS 1` runs one two-threaded run after the other,
// `bench_sweep RUNS 2` two one-threaded runs side by side. Time the whole
// process (bench/run.sh); the rows go to /dev/null.
#include "sweep/SweepRunner.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    using namespace vadaru;
    if (argc != 3) {
        std::fputs("Aufruf: bench_sweep LAEUFE NEBENEINANDER(1|2)\n", stderr);
        return 2;
    }
    SweepPlan plan;
    auto range = parseSweepRange(QStringLiteral("wochen=30:30:1"));
    plan.ranges = {std::get<SweepRange>(range)};
    plan.runsPerScenario = std::atoll(argv[1]);
    plan.seed = 1;
    std::FILE* sink = std::fopen("/dev/null", "w");
    SweepOutput output(plan, sink);
    const std::atomic<bool> stop{false};
    if (auto error = runSweepLocally(plan, output, std::atoi(argv[2]), stop)) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 1;
    }
    std::fclose(sink);
    return 0;
}
