/*
 * Holds the tables of simulation inputs and command-line options and turns what a user gives into
 * checked values or a German message. Text goes through readInput, which picks a parser by the
 * input's kind; a value that is already a number goes through checkInput. Both return the
 * alternative that fits the kind, which the setters in the input table depend on. Options that set
 * an input take their range, default and help from the input's row, found by the shared name. The
 * tables are constant, so pointers and spans into them stay valid while the program runs.
 */
#include "inputs/InputTable.h"

#include "simulation/Population.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <cmath>
#include <limits>

namespace vadaru {

namespace {

// Kept as 64-bit values so that the bounds in the tables and a parsed number compare in one type,
// before anything is narrowed.
constexpr std::int64_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();

// std::get throws when the value holds a double, so a setter of a whole input must be given the
// int64 alternative. readInput and checkInput return just that for InputKind::Whole.
std::int64_t wholeOf(InputValue value)
{
    return std::get<std::int64_t>(value);
}

// The table. Whole inputs take what their field in TSimulationInputs holds
// (the week count no negative number); the run itself refuses what cannot
// be simulated on its grid (too many infected).
const std::array<InputSpec, 6> Inputs{{
    {"infizierte", "Infizierte", "Infizierte zu Beginn", InputKind::Whole, Int32Min, Int32Max, 0.0,
     [](const TSimulationInputs& in) -> InputValue { return std::int64_t{in.infizierteStart}; },
     [](TSimulationInputs& in, InputValue v) {
         // The cast loses nothing only because the row's bounds are those of int32. A setter does
         // not check again: the value has to come from readInput or checkInput.
         in.infizierteStart = static_cast<std::int32_t>(wholeOf(v));
     },
     "Personen", "infizierteStart", Int32Min, "0 bis zur Bevölkerung (%1)"},
    {"neu-infizierte", "Neu Infizierte", "davon neu infiziert", InputKind::Whole, Int32Min,
     Int32Max, 0.0,
     [](const TSimulationInputs& in) -> InputValue { return std::int64_t{in.Neuinfizierte}; },
     [](TSimulationInputs& in, InputValue v) {
         in.Neuinfizierte = static_cast<std::int32_t>(wholeOf(v));
     },
     "Personen", "Neuinfizierte", Int32Min, "0 bis zu den Infizierten zu Beginn"},
    {"impfungen", "Impfungen/Woche", "Impfungen pro Woche zu Beginn", InputKind::Whole, Int32Min,
     Int32Max, 0.0,
     [](const TSimulationInputs& in) -> InputValue { return std::int64_t{in.Impfen}; },
     [](TSimulationInputs& in, InputValue v) { in.Impfen = static_cast<std::int32_t>(wholeOf(v)); },
     "Impfungen je Woche", "Impfen", Int32Min, "0 bis %1"},
    {"steigt-auf", "steigt auf", "Impfungen pro Woche am Ende", InputKind::Whole, Int64Min,
     Int64Max, 0.0, [](const TSimulationInputs& in) -> InputValue { return in.steigerung; },
     [](TSimulationInputs& in, InputValue v) { in.steigerung = wholeOf(v); }, "Impfungen je Woche",
     "steigerung", Int64Min, "0 bis %1"},
    {"reproduktionsrate", "Reproduktionsrate", "Reproduktionsrate, 3.5 oder 3,5", InputKind::Real,
     0, 0, MaxReproductionRate,
     [](const TSimulationInputs& in) -> InputValue { return in.Infektionsrate; },
     [](TSimulationInputs& in, InputValue v) { in.Infektionsrate = std::get<double>(v); },
     "Ansteckungsversuche je ansteckender Person und Woche", "Infektionsrate", 0, "0 bis 100"},
    {"wochen", "Dauer in Wochen", "Simulationsdauer in Wochen", InputKind::Whole, 0, Int32Max, 0.0,
     [](const TSimulationInputs& in) -> InputValue { return std::int64_t{in.Wochen}; },
     [](TSimulationInputs& in, InputValue v) { in.Wochen = static_cast<std::int32_t>(wholeOf(v)); },
     "Wochen", "Wochen", Int32Min, "0 oder mehr"},
}};

// Runs per scenario: as many as a whole sweep may have; more than
// MaxRunsUnconfirmed in all need --ja, which the plan checks.
constexpr std::int64_t MaxRunsPerScenario = 10'000'000;

// These reasons are sentences without a subject, so a message has to put the option's name in
// front of them.
const char* const SingleOnly =
    "gibt es nur für einen einzelnen Lauf; eine Reihe schreibt --csv und --uebersicht.";
const char* const SingleRepeat =
    "gibt es nur für einen einzelnen Lauf; eine Reihe nennt die Kennung jedes Laufs.";
const char* const SweepOnly = "gibt es nur für eine Reihe von Läufen (mit --variiere).";
const char* const FitOnly = "gibt es nur für eine Anpassung (mit --anpassen DATEN).";
// Modes are bits of a mask, so an option for several modes joins them with |, as --laeufe does
// with SweepModes | FitMode.
constexpr unsigned FitMode = modeBits(Mode::Fit);
const char* const MpiOnly = "gibt es nur für vadaru-mpi; hier steht die Tabelle auf der "
                            "Standardausgabe, deren Schreibfehler gemeldet werden.";

// Every option in the order of --help. The inputs' help lines come from
// the input table.
const std::array<OptionSpec, 41> Options{{
    {"--infizierte", "N", nullptr, OptionValue::Input, AllModes, 0, 0, "", false, true},
    {"--neu-infizierte", "N", nullptr, OptionValue::Input, AllModes, 0, 0, "", false, true},
    {"--impfungen", "N", nullptr, OptionValue::Input, AllModes, 0, 0, "", false, true},
    {"--steigt-auf", "N", nullptr, OptionValue::Input, AllModes, 0, 0, "", false, true},
    {"--reproduktionsrate", "R", nullptr, OptionValue::Input, AllModes, 0, 0, "", false, true},
    {"--wochen", "N", nullptr, OptionValue::Input, AllModes, 0, 0, "", false, true},
    {"--seed", "S", "Startwert des Zufallsgenerators (sonst die Uhrzeit)", OptionValue::Seed,
     AllModes, 0, 0, "", false, true},
    {"--impfreihenfolge", "ART",
     "standard (Vorgabe) oder gleichmaessig: die Personen\nwerden gleichmäßig zufällig gemischt "
     "geimpft",
     OptionValue::Order, AllModes, 0, 0, "", false, true},
    {"--regeln", "ART",
     "standard (Vorgabe) oder epidemiologisch.\n"
     "standard: der Bruchteil f der Reproduktionsrate gibt\n"
     "erst bei f > 0,5 einen Versuch mehr, mit der Wahr-\n"
     "scheinlichkeit 1 - 1/(2f): 3,5 macht im Mittel 3\n"
     "Ansteckungsversuche; die 7 Tages Inzidenz ist das\n"
     "Siebenfache der Neuinfektionen der Woche je 100.000.\n"
     "epidemiologisch: im Mittel genau R Versuche (3,5\n"
     "macht 3,5); die Inzidenz sind die Neuinfektionen der\n"
     "Woche je 100.000",
     OptionValue::Rules, AllModes, 0, 0, "", false, true},
    {"--massnahme", "TEXT",
     "eine Maßnahme (mehrmals möglich): SCHLÜSSEL=WERT,\ngetrennt durch ;, mit beginn, "
     "ende, dauer, rate,\nimpfungen, wiederholen; z. B. "
     "\"beginn=10;dauer=6;\nrate=*0,5\" oder \"beginn=inzidenz>200;impfungen=0\".\n"
     "Überlappen Maßnahmen, gilt der zuletzt begonnene\nWert, Faktoren multiplizieren sich "
     "(siehe README)",
     OptionValue::Schedule, AllModes, 0, 0, "", false, true},
    {"--massnahmen", "DATEI",
     "Maßnahmen aus einer CSV-Datei (Kopfzeile beginn;dauer;\nende;rate;impfungen;wiederholen, "
     "eine Maßnahme je Zeile)",
     OptionValue::ScheduleFile},
    {"--kennung", "K",
     "die Kennung eines Laufs (53 Zeichen) statt --seed:\nmit seinen Eingaben genau dieser Lauf",
     OptionValue::Kennung, modeBits(Mode::Single), 0, 0, SingleRepeat},
    {"--wiederhole", "BILD",
     "den Lauf wiederholen, dessen Diagramm oder Karte BILD ist\n(Eingaben und Kennung aus dem "
     "Bild)",
     OptionValue::File, modeBits(Mode::Single), 0, 0, SingleRepeat, false, false, true},
    {"--abbrechen-nach", "N",
     "nach N Wochen enden, wie ein abgebrochener Lauf: die\nImpframpe bleibt die über alle "
     "--wochen",
     OptionValue::Count, modeBits(Mode::Single), 1, Int32Max, SingleOnly},
    {"--quiet", "", "keine Statuszeilen", OptionValue::None},
    {"--csv", "DATEI", "die Tabelle als CSV-Datei speichern (UTF-8)", OptionValue::File},
    {"--html", "DATEI", "die Tabelle als HTML-Datei speichern (UTF-8)", OptionValue::File,
     modeBits(Mode::Single), 0, 0, SingleOnly},
    {"--png", "DATEI", "das Diagramm als PNG speichern (Endung wird .png,\nWeiß ist transparent)",
     OptionValue::File, modeBits(Mode::Single) | FitMode, 0, 0, SingleOnly, true},
    {"--karte", "DATEI",
     "die Karte der Bevölkerung in der letzten Woche als\nPNG speichern (ein Pixel je 16 × 16 "
     "Personen)",
     OptionValue::File, modeBits(Mode::Single), 0, 0, SingleOnly, true},
    {"--karten", "ORDNER",
     "die Karte jeder Woche als PNG in den Ordner speichern\n(woche-01.png, woche-02.png, ...; er "
     "wird angelegt)",
     OptionValue::File, modeBits(Mode::Single), 0, 0, SingleOnly, true},
    {"--help", "", "diese Hilfe", OptionValue::None},
    {"--version", "", "Programmversion", OptionValue::None},
    {"--variiere", "NAME=VON:BIS:SCHRITT",
     "eine Eingabe variieren (ein- oder zweimal, im Hyper-\nwürfel bis achtmal); NAME ist "
     "infizierte,\nneu-infizierte, impfungen, steigt-auf, reproduktions-\nrate, wochen oder "
     "massnahmeN.FELD; z. B. 1,5:3,5:0,5;\nauch einzelne Werte: NAME=WERT;WERT;...",
     OptionValue::Range, SweepModes, 0, 0, SweepOnly, false, true},
    {"--laeufe", "N",
     "Läufe je Szenario mit den Startwerten --seed, --seed+1, ...\n(eine Anpassung: je Versuch, "
     "Vorgabe 3)",
     OptionValue::Count, SweepModes | FitMode, 1, MaxRunsPerScenario, SweepOnly, false, true},
    {"--hyperwuerfel", "N",
     "statt aller Kombinationen N Punkte eines lateinischen\nHyperwürfels über die Bereiche "
     "von bis zu acht\nvariierten Größen: jeder Bereich in N Schichten, in\njeder genau ein "
     "Punkt; dieselben für denselben --seed",
     OptionValue::Count, SweepModes, 2, MaxRunsPerScenario, SweepOnly, false, true},
    {"--reihe", "DATEI",
     "die Reihe aus einer Experimentdatei (SCHLÜSSEL = WERT\nje Zeile, die Schlüssel wie die "
     "Optionen ohne --;\nsiehe README); Optionen dahinter ergänzen sie",
     OptionValue::Experiment, SweepModes, 0, 0, SweepOnly},
    {"--uebersicht", "DATEI", "eine Größe über der ersten variierten Eingabe als PNG",
     OptionValue::File, SweepModes, 0, 0, SweepOnly, true},
    {"--empfindlichkeit", "DATEI",
     "die partielle Rangkorrelation jeder variierten Größe\nmit der Größe von --groesse als "
     "CSV-Datei",
     OptionValue::File, SweepModes, 0, 0, SweepOnly},
    {"--wochen-csv", "DATEI",
     "die Wochen jedes Laufs als eine lange CSV-Tabelle\n(Szenario, variierte Werte, Lauf, "
     "Woche, ...)",
     OptionValue::File, SweepModes, 0, 0, SweepOnly},
    {"--groesse", "NAME",
     "die Größe der Übersicht und der Empfindlichkeit:\nneuinfektionen (Spitze), spitzenwoche, "
     "infizierte,\ngeimpfte, unbelastet, letzte-woche",
     OptionValue::Measure, SweepModes, 0, 0, SweepOnly, false, true},
    {"--ja", "", "auch mehr als 10.000 Läufe rechnen", OptionValue::None, SweepModes, 0, 0,
     SweepOnly},
    {"--tabelle", "DATEI",
     "die Tabelle in diese Datei statt auf die Standard-\nausgabe: unter mpirun sieht nur mpirun, "
     "ob die\nStandardausgabe ankommt, ein Fehler in der Datei\nwird gemeldet (Rückgabewert 2)",
     OptionValue::File, modeBits(Mode::Mpi), 0, 0, MpiOnly},
    {"--anpassen", "DATEN",
     "freie Eingaben an eine Wochenreihe anpassen: CSV oder\nTabulatoren mit den Spalten Woche "
     "und Neuinfektionen\n(auch die Tabellen des Programms)",
     OptionValue::File, FitMode, 0, 0, FitOnly, false, false, true},
    {"--frei", "NAME=VON:BIS[:START]",
     "eine Eingabe zwischen VON und BIS frei geben (mehrmals),\nz. B. reproduktionsrate=1:6:3",
     OptionValue::Free, FitMode, 0, 0, FitOnly},
    {"--fehlermass", "NAME",
     "log-quadrat (Vorgabe): mittleres Quadrat der Differenz\nvon ln(1 + Neuinfektionen); "
     "poisson: mittlere\nPoisson-Devianz",
     OptionValue::Loss, FitMode, 0, 0, FitOnly},
    {"--versuche", "N", "höchstens N Versuche (Vorgabe 200)", OptionValue::Count, FitMode, 1,
     1'000'000, FitOnly},
    {"--zeitlimit", "SEKUNDEN", "nach so vielen Sekunden mit dem Besten bis dahin enden",
     OptionValue::Count, FitMode, 1, 10'000'000, FitOnly},
    {"--datenwochen", "VON:BIS", "nur diese Wochen der Daten vergleichen", OptionValue::Weeks,
     FitMode, 0, 0, FitOnly},
    {"--zurueckhalten", "N",
     "die letzten N Wochen nicht anpassen, sondern danach\nzur Prüfung bewerten",
     OptionValue::Count, FitMode, 0, 100'000, FitOnly},
    {"--versuchstabelle", "DATEI", "jeden Versuch als CSV-Datei speichern", OptionValue::File,
     FitMode, 0, 0, FitOnly},
    // Tolerated everywhere: "vadaru --headless" is how the modes are chosen.
    {"--headless", "", nullptr, OptionValue::None},
}};

// Uses the default locale, group separators included: 10000 reads 10.000 in German. It is meant
// for messages; parseWholeNumber would not take the grouped form back.
QString whole(std::int64_t value)
{
    return QLocale().toString(static_cast<qlonglong>(value));
}

// Serves whole inputs and counting options alike, so that both name their ranges in the same
// words.
QString wholeRange(std::int64_t lowest, std::int64_t highest)
{
    return QStringLiteral("ganze Zahlen von %1 bis %2").arg(whole(lowest), whole(highest));
}

// An optional sign, at least one digit, and perhaps a point or comma with at least one more digit;
// the captures are sign, digits and fraction. ".5", "5." and "1e3" do not match. A separator is
// always the decimal one: "1.000" has the fraction "000" and is no whole number. Every parser
// below starts from this form, so a change here changes them all.
const QRegularExpression& numberForm()
{
    static const QRegularExpression form(QStringLiteral("^([+-]?)(\\d+)(?:[.,](\\d+))?$"));
    return form;
}

// Plain digits without grouping. Seventeen significant digits tell any two doubles apart, so a
// refused value just above a bound does not show as the bound itself; the price is that 0.1 reads
// 0.10000000000000001.
QString numberText(InputValue value)
{
    if (const auto* w = std::get_if<std::int64_t>(&value))
        return QString::number(*w);
    return QString::number(std::get<double>(value), 'g', 17);
}

} // namespace

// The order is given by positions in Inputs, not by names: a row inserted or moved there shifts
// what these indices mean. As it stands, the order is infizierte, impfungen, wochen,
// reproduktionsrate, steigt-auf, neu-infizierte.
std::span<const InputSpec* const> windowInputs()
{
    static const std::array<const InputSpec*, Inputs.size()> order{
        &Inputs[0], &Inputs[2], &Inputs[5], &Inputs[4], &Inputs[3], &Inputs[1]};
    return order;
}

std::span<const InputSpec> inputSpecs()
{
    return Inputs;
}

// Takes a name with or without the leading dashes, so the name of an option row finds its input as
// well: "--wochen" and "wochen" give the same row. Upper and lower case differ, and an unknown
// name gives null.
const InputSpec* findInput(QStringView name)
{
    if (name.startsWith(u"--"))
        name = name.mid(2);
    for (const InputSpec& input : Inputs)
        if (name == QLatin1String(input.name))
            return &input;
    return nullptr;
}

// A real input names just its upper end, as inRange tests no lower one; lowest and highest in its
// row are not used.
QString rangeText(const InputSpec& input)
{
    if (input.kind == InputKind::Whole)
        return wholeRange(input.lowest, input.highest);
    return QStringLiteral("Zahlen bis höchstens %1").arg(QLocale().toString(input.realHighest));
}

// The population size is filled in only where the text has a %1. Texts such as "0 bis 100" have
// none, and QString::arg would print a warning for them.
QString sensibleRangeText(const InputSpec& input)
{
    const QString text = QString::fromUtf8(input.sensible);
    return text.contains(u"%1") ? text.arg(QLocale().toString(PopulationSize)) : text;
}

QString acceptedText(const InputSpec& input)
{
    if (input.kind == InputKind::Whole)
        return rangeText(input);
    return rangeText(input) + QStringLiteral(", mit Punkt oder Komma");
}

QString invalidValueMessage(const InputSpec& input, const QString& given)
{
    // One arg call with all three texts replaces the markers in a single pass. Chained calls would
    // also replace a "%2" that stands in the given text.
    return QStringLiteral("Ungültiger Wert für --%1: \"%2\" (erlaubt: %3).")
        .arg(QLatin1String(input.name), given, acceptedText(input));
}

// The default is read from a freshly made TSimulationInputs, so the help follows the struct and no
// second list of defaults has to be kept. Reals are written with a comma: 3.5 becomes 3,5.
QString defaultText(const InputSpec& input)
{
    const InputValue value = input.get(TSimulationInputs{});
    if (const auto* w = std::get_if<std::int64_t>(&value))
        return QString::number(*w);
    return QString::number(std::get<double>(value)).replace(u'.', u',');
}

bool inRange(const InputSpec& input, double value)
{
    // The finite test is needed for minus infinity, which would pass the comparison with the upper
    // bound.
    if (input.kind == InputKind::Real)
        return std::isfinite(value) && value <= input.realHighest;
    // Compared as doubles: the int64 bounds round outward, which the
    // integral check of the caller settles.
    return value >= static_cast<double>(input.lowest) &&
           value <= static_cast<double>(input.highest);
}

// Keeps a decimal number exactly, as an integer and its count of decimals, where a double would
// round: "3,25" becomes digits 325 and decimals 2. Blanks around the text are allowed, and zeros
// count as digits, leading and trailing ones included.
std::optional<Decimal> parseDecimal(const QString& text)
{
    const QRegularExpressionMatch m = numberForm().match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString digits = m.captured(2);
    const QString fraction = m.captured(3);
    // Seventeen digits stay below 10^17 and so fit an int64, which is why the conversion below
    // needs no overflow check.
    if (digits.size() + fraction.size() > 17 || fraction.size() > 9)
        return std::nullopt;
    Decimal d;
    d.decimals = static_cast<int>(fraction.size());
    d.digits = (digits + fraction).toLongLong();
    // The sign is applied to the joined digits, so it also survives a whole part of zero: "-0,5"
    // gives "05", then 5, then -5 with one decimal.
    if (m.captured(1) == u"-")
        d.digits = -d.digits;
    return d;
}

// Both bounds belong to the range. The result is empty for text that is no number, for a fraction
// and for a value out of range alike; the caller words the message.
std::optional<std::int64_t> parseWholeNumber(const QString& text, std::int64_t lowest,
                                             std::int64_t highest)
{
    const QRegularExpressionMatch m = numberForm().match(text.trimmed());
    // Any fraction is refused, even one of zeros: "3,0" is not taken for 3.
    if (!m.hasMatch() || m.hasCaptured(3))
        return std::nullopt;
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    // The form does not limit the number of digits, so ok has to catch what no int64 holds, such
    // as 9223372036854775808.
    if (!ok || v < lowest || v > highest)
        return std::nullopt;
    return v;
}

// Takes the full unsigned 64-bit range, up to 18446744073709551615; one more fails in the
// conversion. The captured digits are converted without their sign, so "+5" is the seed 5, while
// "-0" is refused like every text with a minus.
std::optional<std::uint64_t> parseSeed(const QString& text)
{
    const QRegularExpressionMatch m = numberForm().match(text.trimmed());
    // toULongLong would take "-1" as 2^64 - 1.
    if (!m.hasMatch() || m.hasCaptured(3) || m.captured(1) == u"-")
        return std::nullopt;
    bool ok = false;
    const qulonglong v = m.captured(2).toULongLong(&ok, 10);
    return ok ? std::optional<std::uint64_t>(v) : std::nullopt;
}

std::optional<double> parseRealNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!numberForm().match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = QString(trimmed).replace(u',', u'.').toDouble(&ok);
    // A very long row of digits matches the form and can still exceed the largest double; it is
    // refused here.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Reads a text as the input's kind demands: "3,5" is 3.5 for reproduktionsrate but an error for
// wochen. Malformed text and a value out of range end in the same message, which quotes the text
// as given and names what is accepted.
std::variant<InputValue, QString> readInput(const InputSpec& input, const QString& text)
{
    if (input.kind == InputKind::Whole) {
        if (const auto v = parseWholeNumber(text, input.lowest, input.highest))
            return InputValue{*v};
    } else if (const auto v = parseRealNumber(text); v && inRange(input, *v)) {
        return InputValue{*v};
    }
    return invalidValueMessage(input, text);
}

std::variant<InputValue, QString> readInput(QStringView name, const QString& text)
{
    if (const InputSpec* input = findInput(name))
        return readInput(*input, text);
    return QStringLiteral("Unbekannte Eingabe \"%1\".").arg(name);
}

std::variant<InputValue, QString> checkInput(const InputSpec& input, InputValue value)
{
    if (input.kind == InputKind::Whole) {
        if (const auto* w = std::get_if<std::int64_t>(&value)) {
            if (*w >= input.lowest && *w <= input.highest)
                return value;
        } else {
            const double d = std::get<double>(value);
            // 2^63 is the first double above every int64.
            if (std::isfinite(d) && d == std::floor(d) && d >= -0x1p63 && d < 0x1p63) {
                // The tests above must come before this cast: converting a double beyond the int64
                // range, or one that is not finite, is undefined. The exact bounds are then
                // compared as integers.
                const auto integral = static_cast<std::int64_t>(d);
                if (integral >= input.lowest && integral <= input.highest)
                    return InputValue{integral};
            }
        }
    } else {
        const double d = std::holds_alternative<double>(value)
                             ? std::get<double>(value)
                             : static_cast<double>(std::get<std::int64_t>(value));
        if (inRange(input, d))
            return InputValue{d};
    }
    return invalidValueMessage(input, numberText(value));
}

std::variant<InputValue, QString> checkInput(QStringView name, InputValue value)
{
    if (const InputSpec* input = findInput(name))
        return checkInput(*input, value);
    return QStringLiteral("Unbekannte Eingabe \"%1\".").arg(name);
}

std::span<const OptionSpec> optionSpecs()
{
    return Options;
}

// Wants the name just as the table writes it, dashes included, unlike findInput. A name with a
// value attached, such as "--seed=5", finds nothing and gives null.
const OptionSpec* findOption(QStringView name)
{
    for (const OptionSpec& option : Options)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

QString acceptedText(const OptionSpec& option)
{
    switch (option.value) {
    case OptionValue::Input:
        // The pointer is not tested: every option row with OptionValue::Input needs a row in
        // Inputs whose name is the option's without the dashes. The same holds for the lookup in
        // optionHelpLines.
        return acceptedText(*findInput(QString::fromLatin1(option.name)));
    case OptionValue::Seed:
        return QStringLiteral("ganze Zahlen von 0 bis %1")
            .arg(QLocale().toString(std::numeric_limits<qulonglong>::max()));
    case OptionValue::Count:
        return wholeRange(option.lowest, option.highest);
    case OptionValue::Order:
        return QStringLiteral("standard oder gleichmaessig");
    case OptionValue::Rules:
        return QStringLiteral("standard oder epidemiologisch");
    case OptionValue::Loss:
        return QStringLiteral("log-quadrat oder poisson");
    // An empty text means that there is no short list to name; invalidOptionValue then leaves out
    // the bracket.
    default:
        return {};
    }
}

// With "0" for --versuche and a German locale this gives: Ungültiger Wert für --versuche: "0"
// (erlaubt: ganze Zahlen von 1 bis 1.000.000).
QString invalidOptionValue(const OptionSpec& option, const QString& given)
{
    const QString accepted = acceptedText(option);
    QString message =
        QStringLiteral("Ungültiger Wert für %1: \"%2\"").arg(QLatin1String(option.name), given);
    // The accepted range is appended, not filled into the finished message, where a "%1" from the
    // given text would be taken for the marker.
    if (!accepted.isEmpty())
        message += QStringLiteral(" (erlaubt: %1)").arg(accepted);
    return message + u'.';
}

// Lists the options of one mode in table order. sweepOnly picks one of two groups, options for
// sweeps alone or all others, so a full list for a mode that has both takes two calls.
QString optionHelpLines(Mode mode, bool sweepOnly)
{
    constexpr qsizetype HelpColumn = 26;
    QString text;
    for (const OptionSpec& option : Options) {
        if (!option.takes(mode) || option.sweepOnly() != sweepOnly)
            continue;
        QString help;
        if (option.value == OptionValue::Input) {
            const InputSpec& input = *findInput(QString::fromLatin1(option.name));
            help = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(input.help), defaultText(input));
        } else if (option.help) {
            help = QString::fromUtf8(option.help);
        } else {
            // An option without a help text that is no input, such as --headless, is accepted but
            // not listed.
            continue;
        }
        QString head = QStringLiteral("  ") + QLatin1String(option.name);
        // An option without a value has an empty argument text, not a null one; a null pointer in
        // the table would be read here.
        if (*option.argument)
            head += u' ' + QLatin1String(option.argument);
        const QStringList lines = help.split(u'\n');
        // A head that reaches the help column gets a line of its own, since no blank would be left
        // before the help. "  --versuchstabelle DATEI" has 25 characters and still fits with one
        // blank; "  --variiere NAME=VON:BIS:SCHRITT" has 33 and breaks.
        if (head.size() >= HelpColumn)
            text += head + u'\n' + QString(HelpColumn, u' ');
        else
            text += head.leftJustified(HelpColumn);
        // Line breaks in the table's help texts are kept, and each further line is indented to the
        // help column, so a text there needs no blanks of its own.
        text += lines.join(u'\n' + QString(HelpColumn, u' ')) + u'\n';
    }
    return text;
}

} // namespace vadaru
