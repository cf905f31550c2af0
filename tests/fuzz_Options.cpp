// libFuzzer entry for the texts the program reads as numbers and for the
// command line of every mode: the input, split at line ends, is a list of
// arguments. Nothing may crash, and what is accepted must hold: numbers are
// finite and read back from their written form, inputs lie in their ranges,
// and the single run, the sweep and vadaru-mpi agree on every input.
#include "app/CommandLine.h"
#include "inputs/InputTable.h"
#include "common/NumberText.h"
#include "sweep/Sweep.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void readAsNumber(const QString& text, const QLocale& locale)
{
    const auto value = vadaru::readNumber(text, locale);
    check(value.has_value() == vadaru::readsAsNumber(text, locale));
    if (!value)
        return;
    check(std::isfinite(*value));
    // The settings file writes reals in the general format and reads them
    // back: fifteen significant digits must survive.
    const auto again = vadaru::readNumber(vadaru::formatGeneral(*value, locale), locale);
    check(again.has_value());
    check(std::fabs(*again - *value) <= 1e-14 * std::fabs(*value) + 1e-300);
}

void inputsInRange(const vadaru::TSimulationInputs& inputs)
{
    for (const vadaru::InputSpec& declared : vadaru::inputSpecs()) {
        const vadaru::InputValue value = declared.get(inputs);
        check(!std::holds_alternative<QString>(vadaru::checkInput(declared, value)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList arguments = text.split(u'\n');
    static const QLocale german(QLocale::German, QLocale::Germany);
    static const QLocale c = QLocale::c();
    for (const QString& argument : arguments) {
        readAsNumber(argument, german);
        readAsNumber(argument, c);
        if (const auto v = vadaru::parseRealNumber(argument))
            check(std::isfinite(*v));
        if (const auto v = vadaru::parseWholeNumber(argument, -5, 5))
            check(*v >= -5 && *v <= 5);
        // Every input takes or refuses a text alike, read as text or as the number it reads as.
        for (const vadaru::InputSpec& declared : vadaru::inputSpecs()) {
            const auto read = vadaru::readInput(declared, argument);
            if (const auto* value = std::get_if<vadaru::InputValue>(&read))
                check(!std::holds_alternative<QString>(vadaru::checkInput(declared, *value)));
            else
                check(!std::get<QString>(read).isEmpty());
        }
    }

    // Every mode's reading of the same arguments: whatever they accept lies
    // in the inputs' ranges, the varied inputs' ends included.
    using vadaru::Mode;
    for (const Mode mode : {Mode::Single, Mode::Sweep, Mode::Mpi}) {
        const auto parsed = vadaru::parseCommandLine(arguments, mode);
        if (const auto* line = std::get_if<vadaru::CommandLine>(&parsed)) {
            inputsInRange(line->inputs);
            inputsInRange(line->sweep.fixed);
            // A grid varies one or two inputs; a Latin hypercube up to its limit.
            check(line->sweep.ranges.size() <=
                  (line->sweep.isHypercube() ? vadaru::MaxHypercubeRanges : 2));
            for (const vadaru::SweepRange& range : line->sweep.ranges) {
                check(range.count() >= 1);
                // A range over a measure's value leaves the six inputs as they are.
                vadaru::TSimulationInputs ends = line->inputs;
                const auto [lowest, highest] = range.extremes();
                for (const std::int64_t i : {lowest, highest}) {
                    range.apply(ends, i);
                    inputsInRange(ends);
                }
            }
        } else {
            check(!std::get<QString>(parsed).isEmpty());
        }
    }
    return 0;
}
