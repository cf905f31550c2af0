// A default run by the plain transcription of the population rules, the one
// the tests keep as their reference: the yardstick the program's run is
// timed against. Prints the table as `vadaru --headless` does, so the two
// outputs can be compared byte for byte.
//
//   plain_population [--seed S] [--wochen N] [--infizierte N]
//                    [--neu-infizierte N] [--impfungen N] [--steigt-auf N]
//                    [--reproduktionsrate R]
#include "bench/BenchRun.h"
#include "simulation/PopulationOracle.h"
#include "simulation/SimulationRun.h"

#include <cstdio>

using namespace vadaru;

namespace {

void print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    const bench::BenchRun run = bench::readBenchRun(argc, argv, "plain_population", false);
    const TSimulationInputs& inputs = run.inputs;
    Random random(run.seed);
    // The plain seeding would search forever for too many persons.
    if (auto error = checkInputs(inputs, Population(random)))
        bench::usage("plain_population", qPrintable(*error));
    PopulationOracle<Random> oracle(random, GridSize);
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
                  .arg(QString::number(incidenceOf(c.NewInfections, PopulationSize), 'f', 2)));
        if (c.NewInfections == 0)
            break;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
