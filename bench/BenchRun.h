// The options the whole-run benchmark programs share: a seed, the six
// inputs of a run and, where the program takes it, a thread count, each as
// "--name value". A bad option ends the program with exit code 2.
#pragma once

#include "simulation/SimulationRun.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vadaru::bench {

struct BenchRun {
    TSimulationInputs inputs;
    std::uint64_t seed = 0;
    int threads = 0; // 0: the population's own choice
};

[[noreturn]] inline void usage(const char* program, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", program, what);
    std::exit(2);
}

inline BenchRun readBenchRun(int argc, char* argv[], const char* program, bool takesThreads)
{
    BenchRun run;
    for (int k = 1; k < argc; k += 2) {
        if (k + 1 >= argc)
            usage(program, "an option without a value");
        const std::string option = argv[k];
        char* end = nullptr;
        const long long value = std::strtoll(argv[k + 1], &end, 10);
        const bool whole = *end == '\0';
        if (option == "--seed")
            run.seed = std::strtoull(argv[k + 1], &end, 10);
        else if (option == "--reproduktionsrate")
            run.inputs.Infektionsrate = std::strtod(argv[k + 1], &end);
        else if (!whole)
            usage(program, "a value that is not a whole number");
        else if (option == "--threads" && takesThreads)
            run.threads = static_cast<int>(value);
        else if (option == "--wochen")
            run.inputs.Wochen = static_cast<std::int32_t>(value);
        else if (option == "--infizierte")
            run.inputs.infizierteStart = static_cast<std::int32_t>(value);
        else if (option == "--neu-infizierte")
            run.inputs.Neuinfizierte = static_cast<std::int32_t>(value);
        else if (option == "--impfungen")
            run.inputs.Impfen = static_cast<std::int32_t>(value);
        else if (option == "--steigt-auf")
            run.inputs.steigerung = value;
        else
            usage(program, "an unknown option");
        if (*end != '\0')
            usage(program, "a value that is not a number");
    }
    return run;
}

} // namespace vadaru::bench
