#include "Sweep.h"

#include "NumberText.h"
#include "Population.h"
#include "SaveFile.h"
#include "XYGrafikUnit.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vadaru {

namespace {

struct InputInfo {
    SweepInput input;
    const char* name;
    bool whole;           // only whole numbers
    std::int64_t lowest;  // the range the run's input type holds
    std::int64_t highest; // (the rate is checked by the run's own rules)
};

constexpr std::int64_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();
// Bounds every value so that the arithmetic on multiples cannot overflow.
constexpr std::int64_t Huge = 1'000'000'000'000'000;

constexpr std::array<InputInfo, 6> Inputs{{
    {SweepInput::Infizierte, "infizierte", true, Int32Min, Int32Max},
    {SweepInput::NeuInfizierte, "neu-infizierte", true, Int32Min, Int32Max},
    {SweepInput::Impfungen, "impfungen", true, Int32Min, Int32Max},
    {SweepInput::SteigtAuf, "steigt-auf", true, -Huge, Huge},
    {SweepInput::Reproduktionsrate, "reproduktionsrate", false, -Huge, Huge},
    {SweepInput::Wochen, "wochen", true, Int32Min, Int32Max},
}};

const InputInfo& infoOf(SweepInput input)
{
    return Inputs[static_cast<std::size_t>(input)];
}

constexpr std::array<const char*, 6> MeasureNames{"spitzenwoche", "neuinfektionen", "infizierte",
                                                  "geimpfte",     "unbelastet",     "letzte-woche"};

// Column captions of a run's outcome, in the order of SweepOutcome::values().
const std::array<const char*, 6> OutcomeHeaders{
    "Spitzenwoche",       "Neuinfektionen in der Spitzenwoche",
    "Infizierte am Ende", "Geimpfte am Ende",
    "Unbelastet am Ende", "Letzte Woche"};

std::int64_t power10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// A decimal number as "-12", "3.5" or "3,5": its digits and its decimals.
struct Decimal {
    std::int64_t digits = 0;
    int decimals = 0;
};

std::optional<Decimal> parseDecimal(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([+-]?)(\\d+)(?:[.,](\\d+))?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString whole = m.captured(2);
    const QString fraction = m.captured(3);
    if (whole.size() + fraction.size() > 17 || fraction.size() > 9)
        return std::nullopt;
    Decimal d;
    d.decimals = static_cast<int>(fraction.size());
    d.digits = (whole + fraction).toLongLong();
    if (m.captured(1) == u"-")
        d.digits = -d.digits;
    return d;
}

std::optional<std::int64_t> parseWholeNumber(const QString& text)
{
    const auto d = parseDecimal(text);
    if (!d || d->decimals != 0)
        return std::nullopt;
    return d->digits;
}

void setInput(TSimulationInputs& inputs, SweepInput input, double value)
{
    switch (input) {
    case SweepInput::Infizierte:
        inputs.infizierteStart = static_cast<std::int32_t>(value);
        break;
    case SweepInput::NeuInfizierte:
        inputs.Neuinfizierte = static_cast<std::int32_t>(value);
        break;
    case SweepInput::Impfungen:
        inputs.Impfen = static_cast<std::int32_t>(value);
        break;
    case SweepInput::SteigtAuf:
        inputs.steigerung = static_cast<std::int64_t>(value);
        break;
    case SweepInput::Reproduktionsrate:
        inputs.Infektionsrate = value;
        break;
    case SweepInput::Wochen:
        inputs.Wochen = static_cast<std::int32_t>(value);
        break;
    }
}

// A run's reports reduced to what a sweep row needs.
class OutcomeSink : public TSimulationSink {
public:
    void ShowStatus(const QString&) override {}
    void BeginTable(const QStringList&) override {}
    void AddRow(const TWeekResult& row) override
    {
        m_weeks.push_back(row.Census.NewInfections);
        m_outcome.lastWeek = row.Week;
        m_outcome.infected = row.Census.Infected;
        m_outcome.vaccinated = row.Census.Vaccinated;
        m_outcome.unaffected = row.Census.Unaffected;
    }
    void WeekDone() override {}
    void EndTable(std::int32_t peakWeek) override
    {
        m_outcome.peakWeek = peakWeek;
        const auto index = static_cast<std::size_t>(peakWeek - 1);
        m_outcome.peakNewInfections = index < m_weeks.size() ? m_weeks[index] : 0;
    }
    void ShowCurves(const TRunCurves&) override {}

    const SweepOutcome& outcome() const { return m_outcome; }

private:
    std::vector<std::int32_t> m_weeks;
    SweepOutcome m_outcome;
};

std::optional<QString> checkScenario(const TSimulationInputs& inputs, int gridSize)
{
    Random random;
    const Population population(random, gridSize);
    if (auto error = checkInputs(inputs, population))
        return error;
    if (inputs.Wochen < 0)
        return QStringLiteral("Die Simulationsdauer darf nicht negativ sein.");
    return std::nullopt;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

SweepCell numberCell(double value, int decimals = 0)
{
    return {value, decimals, {}};
}

SweepCell textCell(const QString& text)
{
    return {0.0, 0, text};
}

// The leading cells of a row: the varied inputs' values of a scenario.
SweepTableRow scenarioCells(const SweepPlan& plan, std::int64_t scenario)
{
    SweepTableRow row;
    for (std::size_t k = 0; k < plan.ranges.size(); ++k) {
        const SweepRange& range = plan.ranges[k];
        row.push_back(numberCell(range.value(plan.valueIndex(scenario, k)), range.decimals));
    }
    return row;
}

QString csvField(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("\"\"");
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
        text.contains(u'\r')) {
        QString doubled = text;
        doubled.replace(u'"', QStringLiteral("\"\""));
        return u'"' + doubled + u'"';
    }
    return text;
}

} // namespace

QString sweepInputName(SweepInput input)
{
    return QString::fromLatin1(infoOf(input).name);
}

std::optional<SweepInput> sweepInputByName(const QString& name)
{
    for (const InputInfo& info : Inputs)
        if (name == QLatin1String(info.name))
            return info.input;
    return std::nullopt;
}

std::int64_t SweepRange::count() const
{
    if (step == 0 || (to - from) / step < 0)
        return 0;
    return (to - from) / step + 1;
}

double SweepRange::value(std::int64_t i) const
{
    // One division of exact integers: the nearest double to the decimal value.
    return static_cast<double>(from + i * step) / static_cast<double>(power10(decimals));
}

QString SweepRange::text(std::int64_t i) const
{
    return QString::number(value(i), 'f', decimals);
}

std::variant<SweepRange, QString> parseSweepRange(const QString& text)
{
    const qsizetype equals = text.indexOf(u'=');
    const QString name = text.left(equals);
    const auto input = sweepInputByName(name.trimmed());
    if (equals < 0 || !input) {
        QStringList names;
        for (const InputInfo& info : Inputs)
            names << QString::fromLatin1(info.name);
        return QStringLiteral("Unbekannte Größe \"%1\" bei --variiere; möglich sind: %2.")
            .arg(name, names.join(QStringLiteral(", ")));
    }
    const InputInfo& info = infoOf(*input);
    const QStringList parts = text.mid(equals + 1).split(u':');
    const QString form = QStringLiteral("--variiere %1=VON:BIS:SCHRITT").arg(info.name);
    if (parts.size() != 3)
        return QStringLiteral("Der Bereich \"%1\" hat nicht die Form %2.").arg(text, form);

    std::array<Decimal, 3> numbers;
    int decimals = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto d = parseDecimal(parts[static_cast<qsizetype>(i)]);
        if (!d || (info.whole && d->decimals > 0)) {
            return QStringLiteral("Ungültige Zahl \"%1\" im Bereich \"%2\"%3.")
                .arg(parts[static_cast<qsizetype>(i)], text,
                     info.whole ? QStringLiteral(" (nur ganze Zahlen)") : QString());
        }
        numbers[i] = *d;
        decimals = std::max(decimals, d->decimals);
    }
    SweepRange range;
    range.input = *input;
    range.decimals = decimals;
    std::array<std::int64_t*, 3> targets{&range.from, &range.to, &range.step};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::int64_t scale = power10(decimals - numbers[i].decimals);
        if (std::abs(numbers[i].digits) > Huge / scale)
            return QStringLiteral("Die Zahl \"%1\" im Bereich \"%2\" ist zu groß.")
                .arg(parts[static_cast<qsizetype>(i)], text);
        *targets[i] = numbers[i].digits * scale;
    }
    if (range.step == 0)
        return QStringLiteral("Die Schrittweite im Bereich \"%1\" ist 0.").arg(text);
    if (range.count() == 0)
        return QStringLiteral("Der Bereich \"%1\" ist leer: Der Schritt führt von %2 nicht "
                              "zu %3.")
            .arg(text, parts[0], parts[1]);
    for (const std::int64_t end : {range.from, range.from + (range.count() - 1) * range.step}) {
        const std::int64_t whole = end / power10(decimals);
        if (whole < info.lowest || whole > info.highest)
            return QStringLiteral("Der Bereich \"%1\" verlässt die möglichen Werte von %2.")
                .arg(text, QLatin1String(info.name));
    }
    return range;
}

QString sweepMeasureName(SweepMeasure measure)
{
    return QString::fromLatin1(MeasureNames[static_cast<std::size_t>(measure)]);
}

std::optional<SweepMeasure> sweepMeasureByName(const QString& name)
{
    for (std::size_t i = 0; i < MeasureNames.size(); ++i)
        if (name == QLatin1String(MeasureNames[i]))
            return static_cast<SweepMeasure>(i);
    return std::nullopt;
}

std::int64_t SweepPlan::scenarioCount() const
{
    std::int64_t n = 1;
    for (const SweepRange& range : ranges)
        n *= range.count();
    return n;
}

std::int64_t SweepPlan::runCount() const
{
    return scenarioCount() * runsPerScenario;
}

std::int64_t SweepPlan::valueIndex(std::int64_t scenario, std::size_t k) const
{
    // The first range varies slowest.
    std::int64_t inner = 1;
    for (std::size_t j = k + 1; j < ranges.size(); ++j)
        inner *= ranges[j].count();
    return scenario / inner % ranges[k].count();
}

TSimulationInputs SweepPlan::inputsOf(std::int64_t scenario) const
{
    TSimulationInputs inputs = fixed;
    for (std::size_t k = 0; k < ranges.size(); ++k)
        setInput(inputs, ranges[k].input, ranges[k].value(valueIndex(scenario, k)));
    return inputs;
}

bool isSweepCommand(const QStringList& arguments)
{
    static const QStringList sweepOnly = {QStringLiteral("--variiere"), QStringLiteral("--laeufe"),
                                          QStringLiteral("--uebersicht"),
                                          QStringLiteral("--groesse"), QStringLiteral("--ja")};
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const QString& a) { return sweepOnly.contains(a); });
}

std::variant<SweepPlan, QString> parseSweepOptions(const QStringList& arguments)
{
    SweepPlan plan;
    std::vector<SweepInput> fixedGiven;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == u"--headless")
            continue;
        if (arg == u"--quiet") {
            plan.quiet = true;
            continue;
        }
        if (arg == u"--ja") {
            plan.confirmed = true;
            continue;
        }
        static const QStringList valued = {
            QStringLiteral("--variiere"),   QStringLiteral("--laeufe"),
            QStringLiteral("--seed"),       QStringLiteral("--csv"),
            QStringLiteral("--uebersicht"), QStringLiteral("--groesse")};
        const bool inputOption =
            arg.startsWith(QStringLiteral("--")) && sweepInputByName(arg.mid(2)).has_value();
        if (!valued.contains(arg) && !inputOption) {
            if (arg == u"--html" || arg == u"--png")
                return QStringLiteral("%1 gibt es nur für einen einzelnen Lauf; eine Reihe "
                                      "schreibt --csv und --uebersicht.")
                    .arg(arg);
            return QStringLiteral("Unbekannte Option \"%1\" (siehe --help).").arg(arg);
        }
        if (i + 1 >= arguments.size())
            return QStringLiteral("Bei %1 fehlt der Wert.").arg(arg);
        const QString value = arguments[++i];
        const QString bad = QStringLiteral("Ungültiger Wert für %1: \"%2\"").arg(arg, value);

        if (arg == u"--variiere") {
            auto parsed = parseSweepRange(value);
            if (auto* error = std::get_if<QString>(&parsed))
                return *error;
            const SweepRange range = std::get<SweepRange>(parsed);
            for (const SweepRange& other : plan.ranges)
                if (other.input == range.input)
                    return QStringLiteral("%1 wird zweimal variiert.")
                        .arg(sweepInputName(range.input));
            if (plan.ranges.size() == 2)
                return QStringLiteral("Höchstens zwei Größen können variiert werden.");
            plan.ranges.push_back(range);
        } else if (arg == u"--laeufe") {
            const auto n = parseWholeNumber(value);
            if (!n || *n < 1 || *n > MaxRunsUnconfirmed)
                return QStringLiteral("%1 (1 bis %2 Läufe je Szenario)")
                    .arg(bad, QString::number(MaxRunsUnconfirmed));
            plan.runsPerScenario = *n;
        } else if (arg == u"--seed") {
            bool ok = false;
            plan.seed = value.trimmed().toULongLong(&ok);
            if (!ok)
                return bad;
            plan.seedGiven = true;
        } else if (arg == u"--csv") {
            plan.csvFile = value;
        } else if (arg == u"--uebersicht") {
            plan.overviewFile = value;
        } else if (arg == u"--groesse") {
            const auto measure = sweepMeasureByName(value);
            if (!measure) {
                QStringList names;
                for (const char* name : MeasureNames)
                    names << QString::fromLatin1(name);
                return QStringLiteral("%1; möglich sind: %2.")
                    .arg(bad, names.join(QStringLiteral(", ")));
            }
            plan.measure = *measure;
        } else {
            const SweepInput input = *sweepInputByName(arg.mid(2));
            const InputInfo& info = infoOf(input);
            const auto d = parseDecimal(value);
            if (!d || (info.whole && d->decimals > 0))
                return bad;
            const double v =
                static_cast<double>(d->digits) / static_cast<double>(power10(d->decimals));
            if (info.whole && (d->digits < info.lowest || d->digits > info.highest))
                return bad;
            setInput(plan.fixed, input, v);
            fixedGiven.push_back(input);
        }
    }

    if (plan.ranges.empty())
        return QStringLiteral("Eine Reihe braucht --variiere NAME=VON:BIS:SCHRITT.");
    for (const SweepRange& range : plan.ranges)
        if (std::find(fixedGiven.begin(), fixedGiven.end(), range.input) != fixedGiven.end())
            return QStringLiteral("--%1 ist fest angegeben und wird zugleich variiert.")
                .arg(sweepInputName(range.input));

    // Counted in 128 bits: two ranges and the runs can exceed 64.
    __extension__ using Wide = __int128;
    Wide runs = plan.runsPerScenario;
    for (const SweepRange& range : plan.ranges)
        runs *= range.count();
    constexpr std::int64_t MaxRuns = 10'000'000;
    if (runs > MaxRuns)
        return QStringLiteral("Die Reihe hätte mehr als %1 Läufe.")
            .arg(formatNumber(u"%.0n", static_cast<double>(MaxRuns)));
    if (runs > MaxRunsUnconfirmed && !plan.confirmed)
        return QStringLiteral("Die Reihe hätte %1 Läufe, mehr als %2; mit --ja läuft sie "
                              "trotzdem.")
            .arg(formatNumber(u"%.0n", static_cast<double>(runs)),
                 formatNumber(u"%.0n", static_cast<double>(MaxRunsUnconfirmed)));

    // The run refuses inputs by bounds that grow one way along each input
    // (and a sum of clipped counts that is largest at a corner), so the
    // corners of the grid of scenarios are the ones to check.
    const std::size_t corners = std::size_t{1} << plan.ranges.size();
    for (std::size_t corner = 0; corner < corners; ++corner) {
        TSimulationInputs inputs = plan.fixed;
        for (std::size_t k = 0; k < plan.ranges.size(); ++k) {
            const SweepRange& range = plan.ranges[k];
            setInput(inputs, range.input, range.value((corner >> k) & 1 ? range.count() - 1 : 0));
        }
        if (auto error = checkScenario(inputs, plan.gridSize))
            return QStringLiteral("Die Reihe enthält Eingaben, die nicht simuliert werden "
                                  "können: %1")
                .arg(*error);
    }

    if (plan.overviewFile && plan.ranges.front().count() < 2)
        return QStringLiteral("Die Übersicht braucht mindestens zwei Werte von %1.")
            .arg(sweepInputName(plan.ranges.front().input));
    // The names as they will be written: the overview's extension becomes .png.
    const std::optional<QString> overviewTarget =
        plan.overviewFile ? std::optional(pngFileName(*plan.overviewFile)) : std::nullopt;
    for (const auto* name : {&plan.csvFile, &plan.overviewFile}) {
        if (*name) {
            if (auto error = checkOutputTarget(**name))
                return *error;
        }
    }
    if (overviewTarget) {
        if (auto error = checkOutputTarget(*overviewTarget))
            return *error;
    }
    if (plan.csvFile && overviewTarget && *plan.csvFile == *overviewTarget)
        return QStringLiteral("--csv und --uebersicht nennen dieselbe Datei.");
    return plan;
}

QString sweepHelpText()
{
    return QStringLiteral(
        "\n"
        "Reihen von Läufen (Szenarien):\n"
        "  --variiere NAME=VON:BIS:SCHRITT\n"
        "                          eine Eingabe variieren (ein- oder zweimal); NAME ist\n"
        "                          infizierte, neu-infizierte, impfungen, steigt-auf,\n"
        "                          reproduktionsrate oder wochen; z. B. 1,5:3,5:0,5\n"
        "  --laeufe N              Läufe je Szenario mit den Startwerten --seed, --seed+1, ...\n"
        "  --csv DATEI             die Ergebnisse als CSV-Datei speichern\n"
        "  --uebersicht DATEI      eine Größe über der ersten variierten Eingabe als PNG\n"
        "  --groesse NAME          die Größe der Übersicht: neuinfektionen (Spitze),\n"
        "                          spitzenwoche, infizierte, geimpfte, unbelastet,\n"
        "                          letzte-woche\n"
        "  --ja                    auch mehr als 10.000 Läufe rechnen\n"
        "Die Ergebnisse stehen als Tabelle (Tabulatoren) auf der Standardausgabe, mit\n"
        "--laeufe > 1 gefolgt von Median, Minimum und Maximum je Szenario.\n");
}

std::variant<SweepOutcome, QString> runSweepRun(const SweepPlan& plan, std::int64_t run,
                                                Population& population, Random& random)
{
    random.setSeed(plan.seedOf(run));
    OutcomeSink sink;
    if (auto error = RunSimulation(plan.inputsOf(plan.scenarioOf(run)), sink, population))
        return *error;
    return sink.outcome();
}

namespace {

// Windows of scenarios the units are cut into.
std::int64_t unitWindows(const SweepPlan& plan, int workers)
{
    const std::int64_t scenarios = plan.scenarioCount();
    const std::int64_t byLength = (scenarios + MaxScenariosPerUnit - 1) / MaxScenariosPerUnit;
    const std::int64_t byWorkers =
        (std::max(workers, 1) + plan.runsPerScenario - 1) / plan.runsPerScenario;
    return std::min(scenarios, std::max(byLength, byWorkers));
}

} // namespace

std::int64_t sweepUnitCount(const SweepPlan& plan, int workers)
{
    return unitWindows(plan, workers) * plan.runsPerScenario;
}

std::vector<std::int64_t> sweepUnitRuns(const SweepPlan& plan, int workers, std::int64_t unit)
{
    __extension__ using Wide = __int128;
    const std::int64_t windows = unitWindows(plan, workers);
    const std::int64_t window = unit / plan.runsPerScenario;
    const std::int64_t repetition = unit % plan.runsPerScenario;
    const auto scenarioAt = [&](std::int64_t w) {
        return static_cast<std::int64_t>(Wide{plan.scenarioCount()} * w / windows);
    };
    std::vector<std::int64_t> runs;
    for (std::int64_t s = scenarioAt(window); s < scenarioAt(window + 1); ++s)
        runs.push_back(s * plan.runsPerScenario + repetition);
    return runs;
}

void runSweepUnit(
    const SweepPlan& plan, std::span<const std::int64_t> runs, Population& population,
    Random& random,
    const std::function<bool(std::int64_t, std::variant<SweepOutcome, QString>&&)>& done)
{
    for (const std::int64_t run : runs)
        if (!done(run, runSweepRun(plan, run, population, random)))
            return;
}

SweepSummary summarize(std::span<const SweepOutcome> runs)
{
    SweepSummary summary;
    for (std::size_t c = 0; c < summary.median.size(); ++c) {
        std::vector<double> column;
        column.reserve(runs.size());
        for (const SweepOutcome& run : runs)
            column.push_back(run.values()[c]);
        if (column.empty())
            continue;
        summary.median[c] = median(column);
        summary.minimum[c] = *std::min_element(column.begin(), column.end());
        summary.maximum[c] = *std::max_element(column.begin(), column.end());
    }
    return summary;
}

SweepTableRow sweepRunHeader(const SweepPlan& plan)
{
    SweepTableRow row;
    for (const SweepRange& range : plan.ranges)
        row.push_back(textCell(sweepInputName(range.input)));
    row.push_back(textCell(QStringLiteral("Seed")));
    for (const char* header : OutcomeHeaders)
        row.push_back(textCell(QString::fromUtf8(header)));
    return row;
}

SweepTableRow sweepRunRow(const SweepPlan& plan, std::int64_t run, const SweepOutcome& outcome)
{
    SweepTableRow row = scenarioCells(plan, plan.scenarioOf(run));
    // The seed as text: a 64-bit seed does not fit a double.
    row.push_back(textCell(QString::number(plan.seedOf(run))));
    for (const std::int32_t v : outcome.values())
        row.push_back(numberCell(v));
    return row;
}

std::vector<SweepTableRow> sweepSummaryRows(const SweepPlan& plan,
                                            std::span<const SweepOutcome> outcomes)
{
    std::vector<SweepTableRow> rows;
    if (plan.runsPerScenario < 2)
        return rows;
    rows.emplace_back();
    SweepTableRow header;
    for (const SweepRange& range : plan.ranges)
        header.push_back(textCell(sweepInputName(range.input)));
    header.push_back(textCell(QStringLiteral("Kennwert")));
    for (const char* caption : OutcomeHeaders)
        header.push_back(textCell(QString::fromUtf8(caption)));
    rows.push_back(header);

    const auto perScenario = static_cast<std::size_t>(plan.runsPerScenario);
    for (std::int64_t s = 0; s < plan.scenarioCount(); ++s) {
        const SweepSummary summary =
            summarize(outcomes.subspan(static_cast<std::size_t>(s) * perScenario, perScenario));
        const std::array<std::pair<const char*, const std::array<double, 6>*>, 3> kinds{
            {{"Median", &summary.median},
             {"Minimum", &summary.minimum},
             {"Maximum", &summary.maximum}}};
        for (const auto& [name, values] : kinds) {
            SweepTableRow row = scenarioCells(plan, s);
            row.push_back(textCell(QString::fromLatin1(name)));
            for (const double v : *values)
                row.push_back(numberCell(v, v == std::floor(v) ? 0 : 1));
            rows.push_back(row);
        }
    }
    return rows;
}

QString tsvLine(const SweepTableRow& row)
{
    QStringList cells;
    for (const SweepCell& cell : row)
        cells << (cell.text.isEmpty() ? QString::number(cell.number, 'f', cell.decimals)
                                      : cell.text);
    return cells.join(u'\t') + u'\n';
}

QString csvLine(const SweepTableRow& row, const QLocale& locale)
{
    QStringList cells;
    for (const SweepCell& cell : row) {
        cells << csvField(cell.text.isEmpty()
                              ? formatNumber(NumberFormat{cell.decimals, true}, cell.number, locale)
                              : cell.text);
    }
    return cells.join(u',') + QStringLiteral("\r\n");
}

QString sweepCsvText(const SweepPlan& plan, std::span<const SweepOutcome> outcomes,
                     const QLocale& locale)
{
    QString text = csvLine(sweepRunHeader(plan), locale);
    for (std::size_t run = 0; run < outcomes.size(); ++run)
        text += csvLine(sweepRunRow(plan, static_cast<std::int64_t>(run), outcomes[run]), locale);
    for (const SweepTableRow& row : sweepSummaryRows(plan, outcomes))
        text += row.empty() ? QStringLiteral("\r\n") : csvLine(row, locale);
    return text;
}

} // namespace vadaru
