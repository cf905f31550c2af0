// A default run by the plain transcription of the population rules, the one
// the tests keep as their reference: the yardstick the program's run is
// timed against. Prints the table as `vadaru --headless` does, so the two
// outputs can be compared byte for byte.
//
//   plain_population [--seed S] [--wochen N] [--infizierte N]
//                    [--neu-infizierte N] [--impfungen N] [--steigt-auf N]
//                    [--reproduktionsrate R]
#include "PopulationOracle.h"
#include "SimulationRun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vadaru;

namespace {

[[noreturn]] void usage(const char* what)
{
    std::fprintf(stderr, "plain_population: %s\n", what);
    std::exit(2);
}

void print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    TSimulationInputs inputs;
    std::uint64_t seed = 0;
    for (int k = 1; k < argc; k += 2) {
        if (k + 1 >= argc)
            usage("an option without a value");
        const std::string option = argv[k];
        char* end = nullptr;
        const long long value = std::strtoll(argv[k + 1], &end, 10);
        const bool whole = *end == '\0';
        if (option == "--seed")
            seed = std::strtoull(argv[k + 1], &end, 10);
        else if (option == "--reproduktionsrate")
            inputs.Infektionsrate = std::strtod(argv[k + 1], &end);
        else if (!whole)
            usage("a value that is not a whole number");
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

    Random random(seed);
    // The plain seeding would search forever for too many persons.
    if (auto error = checkInputs(inputs, Population(random)))
        usage(qPrintable(*error));
    testing::PopulationOracle<Random> oracle(random, GridSize);
    oracle.reset();
    oracle.seed(inputs.infizierteStart, inputs.Neuinfizierte);
    print(tableHeaders().join(u'\t') + u'\n');
    for (std::int32_t w = 1; w <= inputs.Wochen; ++w) {
        const TCensus c = oracle.week(rampVaccinations(inputs, w), inputs.Infektionsrate);
        print(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                  .arg(w)
                  .arg(c.NewInfections)
                  .arg(c.Infected)
                  .arg(c.Vaccinated)
                  .arg(c.Unaffected)
                  .arg(QString::number(incidenceOf(c.NewInfections), 'f', 2)));
        if (c.NewInfections == 0)
            break;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
