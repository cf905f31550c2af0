/*
 * Turns the arguments of a headless run into one options value, or into a German message about the
 * first argument that is wrong. They are read once from left to right; a valued option also
 * consumes its successor. Numbers go through parsers that refuse rather than clamp, while file and
 * folder names are stored unchecked. Whole-number options are driven by a table of names and
 * ranges, whose check comes before the narrowing store. An option given twice keeps its last
 * value.
 */
#include "HeadlessOptions.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace vadaru {

namespace {

constexpr std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();

// A whole-number option: where it goes and which values it takes.
struct WholeOption {
    const char16_t* name;
    // Both bounds are accepted values themselves; they must fit the field that storeWhole writes,
    // as its casts check nothing.
    std::int64_t lowest;
    std::int64_t highest;
};

const WholeOption wholeOptions[] = {
    {u"--infizierte", int32Min, int32Max},
    {u"--neu-infizierte", int32Min, int32Max},
    {u"--impfungen", int32Min, int32Max},
    {u"--steigt-auf", std::numeric_limits<std::int64_t>::min(),
     std::numeric_limits<std::int64_t>::max()},
    {u"--wochen", 0, int32Max},
};

// Relies on parseWholeNumber having checked the range, so that the casts to 32 bits lose nothing.
// A name not tested here falls through to Wochen: a new row in wholeOptions needs a branch of its
// own.
void storeWhole(TSimulationInputs& inputs, QStringView name, std::int64_t value)
{
    if (name == u"--steigt-auf")
        inputs.steigerung = value;
    else if (name == u"--infizierte")
        inputs.infizierteStart = static_cast<std::int32_t>(value);
    else if (name == u"--neu-infizierte")
        inputs.Neuinfizierte = static_cast<std::int32_t>(value);
    else if (name == u"--impfungen")
        inputs.Impfen = static_cast<std::int32_t>(value);
    else
        inputs.Wochen = static_cast<std::int32_t>(value);
}

QString whole(std::int64_t value)
{
    return QLocale().toString(static_cast<qlonglong>(value));
}

QString invalid(const QString& option, const QString& value, const QString& accepted)
{
    // All three texts go in with one arg call: a value typed as "%3" is shown as it is and not
    // replaced by the accepted range.
    return QStringLiteral("Ungültiger Wert für %1: \"%2\" (erlaubt: %3).")
        .arg(option, value, accepted);
}

} // namespace

std::optional<std::int64_t> parseWholeNumber(const QString& text, std::int64_t lowest,
                                             std::int64_t highest)
{
    bool ok = false;
    // A number beyond 64 bits clears ok instead of wrapping. Base 10 is fixed, so "010" is ten and
    // "0x10" is refused.
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < lowest || v > highest)
        return std::nullopt;
    return v;
}

std::optional<std::uint64_t> parseSeed(const QString& text)
{
    const QString trimmed = text.trimmed();
    // toULongLong takes "-1" as 2^64 - 1.
    if (trimmed.startsWith(u'-'))
        return std::nullopt;
    bool ok = false;
    const qulonglong v = trimmed.toULongLong(&ok, 10);
    return ok ? std::optional<std::uint64_t>(v) : std::nullopt;
}

std::optional<double> parseRealNumber(const QString& text)
{
    bool ok = false;
    // "1,5" and "1.5" both give 1.5; "1.000,5" turns into "1.000.5" and is refused.
    const double v = text.trimmed().replace(u',', u'.').toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::variant<HeadlessOptions, QString> parseHeadlessOptions(const QStringList& arguments)
{
    HeadlessOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == u"--headless")
            continue;
        if (arg == u"--quiet") {
            options.quiet = true;
            continue;
        }
        if (arg == u"--help" || arg == u"--version") {
            // Ends the reading at once: `--help --foo` asks for the help, but `--foo --help` is
            // refused for `--foo`.
            options.action =
                arg == u"--help" ? HeadlessOptions::Action::Help : HeadlessOptions::Action::Version;
            return options;
        }
        const WholeOption* wholeOption = nullptr;
        for (const WholeOption& o : wholeOptions)
            if (arg == o.name)
                wholeOption = &o;
        static const QStringList otherValued = {QStringLiteral("--reproduktionsrate"),
                                                QStringLiteral("--seed"),
                                                QStringLiteral("--csv"),
                                                QStringLiteral("--html"),
                                                QStringLiteral("--png"),
                                                QStringLiteral("--karte"),
                                                QStringLiteral("--karten")};
        if (!wholeOption && !otherValued.contains(arg))
            return QStringLiteral("Unbekannte Option \"%1\" (siehe --help).").arg(arg);
        if (i + 1 >= arguments.size())
            return QStringLiteral("Bei %1 fehlt der Wert.").arg(arg);
        // Taken whatever it starts with, so that `--infizierte -5` yields -5 and not an unknown
        // option.
        const QString& value = arguments[++i];

        if (wholeOption) {
            const auto v = parseWholeNumber(value, wholeOption->lowest, wholeOption->highest);
            if (!v)
                return invalid(arg, value,
                               QStringLiteral("ganze Zahlen von %1 bis %2")
                                   .arg(whole(wholeOption->lowest), whole(wholeOption->highest)));
            storeWhole(options.inputs, arg, *v);
        } else if (arg == u"--reproduktionsrate") {
            const auto v = parseRealNumber(value);
            if (!v || *v > MaxReproductionRate)
                return invalid(arg, value,
                               QStringLiteral("Zahlen bis höchstens %1, mit Punkt oder Komma")
                                   .arg(whole(static_cast<std::int64_t>(MaxReproductionRate))));
            options.inputs.Infektionsrate = *v;
        } else if (arg == u"--seed") {
            const auto v = parseSeed(value);
            if (!v)
                return invalid(
                    arg, value,
                    QStringLiteral("ganze Zahlen von 0 bis %1")
                        .arg(QLocale().toString(std::numeric_limits<qulonglong>::max())));
            options.seed = *v;
        } else if (arg == u"--csv") {
            options.csvFile = value;
        } else if (arg == u"--html") {
            options.htmlFile = value;
        } else if (arg == u"--karte") {
            options.mapFile = value;
        } else if (arg == u"--karten") {
            options.mapFolder = value;
        } else {
            // Only --png is left here: a name added to otherValued without a branch of its own
            // would land in pngFile.
            options.pngFile = value;
        }
    }
    return options;
}

} // namespace vadaru
