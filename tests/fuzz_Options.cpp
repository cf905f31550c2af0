// libFuzzer entry for the texts the program reads as numbers and for the
// headless command line: the input, split at line ends, is a list of
// arguments. Nothing may crash, and what is accepted must hold: numbers are
// finite and read back from their written form, options lie in their ranges.
#include "HeadlessOptions.h"
#include "NumberText.h"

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
    }

    const auto parsed = vadaru::parseHeadlessOptions(arguments);
    if (const auto* options = std::get_if<vadaru::HeadlessOptions>(&parsed)) {
        check(options->inputs.Wochen >= 0);
        check(std::isfinite(options->inputs.Infektionsrate));
        check(options->inputs.Infektionsrate <= vadaru::MaxReproductionRate);
    } else {
        check(!std::get<QString>(parsed).isEmpty());
    }
    return 0;
}
