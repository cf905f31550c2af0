/*
 * Checks a sweep plan, runs its simulations and turns their outcomes into tables and text.
 * checkSweepPlan belongs before the rest, which relies on what it refuses. sweepUnitRuns gives the
 * run numbers of a unit, runSweepUnit simulates them and hands each outcome to a callback, and the
 * table functions build rows of cells that csvLine and tsvLine write out. Run numbers tie it
 * together: a run's scenario and seed follow from the plan and the number. Captions, rows,
 * summaries and sensitivity all rely on the one column order of SweepOutcome::values().
 */
#include "sweep/Sweep.h"

#include "table/GridExport.h"
#include "common/NumberText.h"
#include "simulation/Population.h"
#include "sweep/RankCorrelation.h"
#include "common/SameFile.h"
#include "common/SaveFile.h"
#include "simulation/SharedWeeks.h"
#include "chart/XYGrafikUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vadaru {

namespace {

// Column captions of a run's outcome, in the order of SweepOutcome::values().
const std::array<const char*, 6> OutcomeHeaders{
    "Spitzenwoche",       "Neuinfektionen in der Spitzenwoche",
    "Infizierte am Ende", "Geimpfte am Ende",
    "Unbelastet am Ende", "Letzte Woche"};

// A run's reports reduced to what a sweep row needs.
class OutcomeSink : public TSimulationSink {
public:
    // With a null `rows` only the outcome is gathered. The sink does not own the vector, which
    // must outlive the run.
    explicit OutcomeSink(std::vector<TWeekResult>* rows) : m_rows(rows) {}

    void ShowStatus(const QString&) override {}
    void BeginTable(const QStringList&) override {}
    // Each row overwrites the closing figures, so after the run they are those of the last week
    // reported. The new infections are kept for every week, because the peak week is known only in
    // EndTable.
    void AddRow(const TWeekResult& row) override
    {
        if (m_rows)
            m_rows->push_back(row);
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
        // Weeks count from 1, the vector from 0: peak week 5 reads m_weeks[4]. A peak week of 0
        // becomes -1 and, cast to an unsigned type, a huge index, so the bounds test turns it into
        // 0 new infections.
        const auto index = static_cast<std::size_t>(peakWeek - 1);
        m_outcome.peakNewInfections = index < m_weeks.size() ? m_weeks[index] : 0;
    }
    void ShowCurves(const TRunCurves&) override {}

    const SweepOutcome& outcome() const { return m_outcome; }

private:
    std::vector<TWeekResult>* m_rows;
    std::vector<std::int32_t> m_weeks;
    SweepOutcome m_outcome;
};

std::optional<QString> checkScenario(const TSimulationInputs& inputs, int gridSize)
{
    // The population is built only for checkInputs to measure the inputs against; nothing is
    // simulated with it, so the generator needs no seed.
    Random random;
    const Population population(random, gridSize);
    if (auto error = checkInputs(inputs, population))
        return error;
    if (inputs.Wochen < 0)
        return QStringLiteral("Die Simulationsdauer darf nicht negativ sein.");
    return std::nullopt;
}

// Takes its values by copy, since it sorts them. They must not be empty, which summarize sees to.
// An even count gives the mean of the middle two: 3, 8, 4, 10 sorts to 3, 4, 8, 10 and yields 6.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The empty text is what marks a cell as a number; tsvLine and csvLine decide by it.
SweepCell numberCell(double value, int decimals = 0)
{
    return {value, decimals, {}};
}

// The text must not be empty, or the line writers would take the cell for a number and print its
// 0.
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

} // namespace

QString sweepMeasureCaption(SweepMeasure measure)
{
    // The measure's value is used as an index, so the enumerators must keep the order of
    // OutcomeHeaders. sweepSensitivity picks its column of values() in the same way.
    return QString::fromUtf8(OutcomeHeaders[static_cast<std::size_t>(measure)]);
}

// The first objection found is returned, and the order matters: later checks call ranges.front(),
// which needs the list not to be empty, and the corner loop doubles with each range, so their
// number is limited first. The output names come last.
std::optional<QString> checkSweepPlan(const SweepPlan& plan)
{
    if (plan.ranges.empty())
        return QStringLiteral("Eine Reihe braucht --variiere NAME=VON:BIS:SCHRITT.");
    const std::size_t maxRanges = plan.isHypercube() ? MaxHypercubeRanges : MaxGridRanges;
    if (plan.ranges.size() > maxRanges)
        return plan.isHypercube()
                   ? QStringLiteral("Ein Hyperwürfel variiert höchstens %1 Größen.")
                         .arg(MaxHypercubeRanges)
                   : QStringLiteral("Höchstens zwei Größen können variiert werden (mehr mit "
                                    "--hyperwuerfel N).");
    if (plan.isHypercube()) {
        for (const SweepRange& range : plan.ranges)
            if (range.count() < plan.hypercubePoints)
                return QStringLiteral("--hyperwuerfel %1: %2 hat nur %3 Werte; jede der %1 "
                                      "Schichten braucht mindestens einen (kleinerer Schritt "
                                      "oder weniger Punkte).")
                    .arg(plan.hypercubePoints)
                    .arg(range.name())
                    .arg(range.count());
    }
    // Counted in 128 bits: two ranges and the runs can exceed 64.
    __extension__ using Wide = __int128;
    // A grid multiplies the runs by the count of every range: 3 runs over 11 and 4 values make
    // 132. A hypercube multiplies by its points alone, however many ranges it has: 3 runs at 20
    // points make 60.
    Wide runs = plan.runsPerScenario;
    if (plan.isHypercube())
        runs *= plan.hypercubePoints;
    else
        for (const SweepRange& range : plan.ranges)
            runs *= range.count();
    constexpr std::int64_t MaxRuns = 10'000'000;
    // This limit holds even for a confirmed plan; confirmation lifts only the lower one below it.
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
    // corners of the grid of scenarios (each input at its smallest or its
    // largest value) are the ones to check.
    const std::size_t corners = std::size_t{1} << plan.ranges.size();
    // Bit k of `corner` chooses the end of range k: with two ranges, corner 2 (binary 10) sets the
    // first to its lowest and the second to its highest value. Each corner starts from a fresh
    // copy of the fixed inputs.
    for (std::size_t corner = 0; corner < corners; ++corner) {
        TSimulationInputs inputs = plan.fixed;
        for (std::size_t k = 0; k < plan.ranges.size(); ++k) {
            const SweepRange& range = plan.ranges[k];
            const auto [lowest, highest] = range.extremes();
            range.apply(inputs, (corner >> k) & 1 ? highest : lowest);
        }
        if (auto error = checkScenario(inputs, plan.gridSize))
            return QStringLiteral("Die Reihe enthält Eingaben, die nicht simuliert werden "
                                  "können: %1")
                .arg(*error);
    }

    if (plan.overviewFile && plan.isHypercube())
        return QStringLiteral("--uebersicht zeichnet das volle Gitter; für einen Hyperwürfel "
                              "gibt es --empfindlichkeit.");
    if (plan.overviewFile && plan.ranges.front().count() < 2)
        return QStringLiteral("Die Übersicht braucht mindestens zwei Werte von %1.")
            .arg(plan.ranges.front().name());
    // partialRankCorrelations has no coefficients to give unless there are more runs than inputs +
    // 1, so too short a sweep is refused here and not after its runs.
    if (plan.sensitivityFile &&
        runs < static_cast<Wide>(plan.ranges.size()) + MinSensitivityRunsBeyondInputs)
        return QStringLiteral("--empfindlichkeit braucht mindestens %1 Läufe bei %2 variierten "
                              "Größen.")
            .arg(plan.ranges.size() + MinSensitivityRunsBeyondInputs)
            .arg(plan.ranges.size());
    // The names as they will be written: the overview's extension becomes .png.
    const std::optional<QString> overviewTarget =
        plan.overviewFile ? std::optional(pngFileName(*plan.overviewFile)) : std::nullopt;
    for (const auto* name : {&plan.csvFile, &plan.overviewFile, &plan.tableFile, &plan.weeksFile,
                             &plan.sensitivityFile}) {
        if (*name) {
            if (auto error = checkOutputTarget(**name))
                return *error;
        }
    }
    // The loop above tested the overview's name as it was given; the file that gets written bears
    // this one, so it must pass as well.
    if (overviewTarget) {
        if (auto error = checkOutputTarget(*overviewTarget))
            return *error;
    }
    // Compared with the name as written: "--csv a.png" collides with "--uebersicht a.txt", whose
    // file becomes a.png.
    if (plan.csvFile && overviewTarget && *plan.csvFile == *overviewTarget)
        return QStringLiteral("--csv und --uebersicht nennen dieselbe Datei.");
    // Two empty optionals compare equal, so the test that the table has a name must come first, or
    // a plan with neither a table nor a CSV file would be refused.
    if (plan.tableFile && (plan.tableFile == plan.csvFile || plan.tableFile == overviewTarget))
        return QStringLiteral("--tabelle nennt dieselbe Datei wie --csv oder --uebersicht.");
    // Names that differ as text may still resolve to one file (or are the same text).
    std::vector<NamedOutput> outputs;
    if (plan.csvFile)
        outputs.push_back({QStringLiteral("--csv"), *plan.csvFile});
    if (overviewTarget)
        outputs.push_back({QStringLiteral("--uebersicht"), *overviewTarget});
    if (plan.tableFile)
        outputs.push_back({QStringLiteral("--tabelle"), *plan.tableFile});
    if (plan.weeksFile)
        outputs.push_back({QStringLiteral("--wochen-csv"), *plan.weeksFile});
    if (plan.sensitivityFile)
        outputs.push_back({QStringLiteral("--empfindlichkeit"), *plan.sensitivityFile});
    if (auto error = sameFileMessage(outputs))
        return error;
    return overReadFileMessage(outputs, plan.readFiles);
}

// The text comes from the generator's state right after seeding, before any draw, so it can be had
// for any run without simulating it.
QString SweepPlan::kennungOf(std::int64_t run) const
{
    return QString::fromLatin1(kennungText(Random(seedOf(run)).state()));
}

std::variant<SweepOutcome, QString> runSweepRun(const SweepPlan& plan, std::int64_t run,
                                                Population& population, Random& random,
                                                std::vector<TWeekResult>* weeks)
{
    // Seed, order and rules are set anew for each run, because the population and the generator
    // are used for many runs in turn and would otherwise carry over the settings of the one
    // before.
    random.setSeed(plan.seedOf(run));
    population.setImpfreihenfolge(plan.order);
    population.setRegeln(plan.rules);
    OutcomeSink sink(weeks);
    if (auto error = RunSimulation(plan.inputsOf(plan.scenarioOf(run)), sink, population))
        return *error;
    return sink.outcome();
}

// Gathers the runs of a unit that have the same seed and seeding, simulates each such group with
// its first weeks shared, and runs the rest one by one. Outcomes are therefore not always
// delivered in the unit's order, and the callback must go by the run number. An empty result means
// finished or stopped by `goOn`; the caller has to tell these apart. After an error the runs
// already delivered stay delivered.
std::optional<QString> runSweepUnit(const SweepPlan& plan, std::span<const std::int64_t> unit,
                                    Population& population, Random& random, bool keepWeeks,
                                    const SweepRunDelivery& deliver,
                                    const std::function<bool()>& goOn)
{
    // Simulates one run from its first week and delivers it. Without keepWeeks the callback
    // receives an empty vector of weeks.
    const auto runAlone = [&](std::int64_t run) -> std::optional<QString> {
        std::vector<TWeekResult> weeks;
        auto result = runSweepRun(plan, run, population, random, keepWeeks ? &weeks : nullptr);
        if (auto* message = std::get_if<QString>(&result))
            return *message;
        deliver(run, std::get<SweepOutcome>(result), std::move(weeks));
        return std::nullopt;
    };
    // Marks the runs already put into a group. If the first and third of three runs are alike, the
    // first pass takes both, the second starts at the middle run, and the third is passed over.
    std::vector<bool> taken(unit.size(), false);
    for (std::size_t first = 0; first < unit.size(); ++first) {
        if (taken[first])
            continue;
        if (goOn && !goOn())
            return std::nullopt;
        // The runs of the unit from here on with this one's seed and seeding.
        const std::uint64_t seed = plan.seedOf(unit[first]);
        std::vector<std::int64_t> runs;
        std::vector<TSimulationInputs> inputs;
        // The search starts at `first` itself, which matches its own seed and meets an empty
        // `inputs`, so a group always has at least one run. Later candidates are compared with
        // that first member only.
        for (std::size_t k = first; k < unit.size(); ++k) {
            if (taken[k] || plan.seedOf(unit[k]) != seed)
                continue;
            TSimulationInputs scenario = plan.inputsOf(plan.scenarioOf(unit[k]));
            if (!inputs.empty() && !seedAlike(inputs.front(), scenario))
                continue;
            taken[k] = true;
            runs.push_back(unit[k]);
            inputs.push_back(std::move(scenario));
        }
        // A run with no partner has no weeks to share and takes the plain way.
        if (runs.size() == 1) {
            if (auto error = runAlone(runs.front()))
                return error;
            continue;
        }
        std::vector<std::vector<TWeekResult>> weeks(runs.size());
        std::vector<OutcomeSink> sinks;
        sinks.reserve(runs.size());
        for (std::size_t k = 0; k < runs.size(); ++k)
            sinks.emplace_back(keepWeeks ? &weeks[k] : nullptr);
        // Takes pointers into `inputs` and `sinks`, as the sinks hold pointers into `weeks`. All
        // three have their full length by now and must not grow any more, since a reallocation
        // would leave these pointers dangling.
        std::vector<TSharedRun> shared;
        for (std::size_t k = 0; k < runs.size(); ++k)
            shared.push_back({&inputs[k], &sinks[k]});
        // One seed serves the whole group, since only runs with this seed were let in.
        random.setSeed(seed);
        population.setImpfreihenfolge(plan.order);
        population.setRegeln(plan.rules);
        // The callback's k is a place in the group, not a run number; runs, sinks and weeks are
        // indexed by it alike. The weeks are moved out, so each k can be delivered with its rows
        // only once.
        auto result = RunSimulationsSharingWeeks(
            shared, population,
            [&](std::size_t k) { deliver(runs[k], sinks[k].outcome(), std::move(weeks[k])); },
            goOn);
        if (auto* message = std::get_if<QString>(&result))
            return *message;
        // The places returned are those still to be simulated alone. runAlone does so with a sink
        // and rows of its own, so nothing the shared pass left in sinks[k] or weeks[k] gets into
        // their outcome.
        for (const std::size_t k : std::get<std::vector<std::size_t>>(result)) {
            if (goOn && !goOn())
                return std::nullopt;
            if (auto error = runAlone(runs[k]))
                return error;
        }
    }
    return std::nullopt;
}

namespace {

// Windows of scenarios the units are cut into.
std::int64_t unitWindows(const SweepPlan& plan, int workers)
{
    // Two needs set the number, both rounded up: no window longer than MaxScenariosPerUnit, and at
    // least one unit per worker. With 8 workers and 3 runs per scenario the second asks for (8 +
    // 2) / 3 = 3 windows, thus 9 units. The cap at the number of scenarios keeps windows from
    // being empty, even if some workers then get no unit.
    const std::int64_t scenarios = plan.scenarioCount();
    const std::int64_t byLength = (scenarios + MaxScenariosPerUnit - 1) / MaxScenariosPerUnit;
    const std::int64_t byWorkers =
        (std::max(workers, 1) + plan.runsPerScenario - 1) / plan.runsPerScenario;
    return std::min(scenarios, std::max(byLength, byWorkers));
}

} // namespace

// A unit is one repetition of every scenario in one window, hence the product.
std::int64_t sweepUnitCount(const SweepPlan& plan, int workers)
{
    return unitWindows(plan, workers) * plan.runsPerScenario;
}

// `workers` must be the number given to sweepUnitCount, because it decides the windows; with
// another the units would overlap or leave runs out.
std::vector<std::int64_t> sweepUnitRuns(const SweepPlan& plan, int workers, std::int64_t unit)
{
    __extension__ using Wide = __int128;
    const std::int64_t windows = unitWindows(plan, workers);
    // With 10 scenarios, 3 windows and 3 runs per scenario, unit 4 is window 1, repetition 1. The
    // window spans scenarios 10 * 1 / 3 = 3 up to 10 * 2 / 3 = 6, exclusive, so the runs are 10,
    // 13 and 16.
    const std::int64_t window = unit / plan.runsPerScenario;
    const std::int64_t repetition = unit % plan.runsPerScenario;
    // A window ends where the next begins and the last ends at the scenario count, so the rounding
    // neither drops nor repeats a scenario.
    const auto scenarioAt = [&](std::int64_t w) {
        return static_cast<std::int64_t>(Wide{plan.scenarioCount()} * w / windows);
    };
    std::vector<std::int64_t> runs;
    for (std::int64_t s = scenarioAt(window); s < scenarioAt(window + 1); ++s)
        runs.push_back(s * plan.runsPerScenario + repetition);
    return runs;
}

SweepSummary summarize(std::span<const SweepOutcome> runs)
{
    SweepSummary summary;
    // Each column is summarised by itself, so the figures in one summary row may come from
    // different runs. Without runs the summary keeps its initial values.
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

// sweepRunRow fills its cells in this order and sweepRunColumns counts on it: a column added here
// has to be added in both.
SweepTableRow sweepRunHeader(const SweepPlan& plan)
{
    SweepTableRow row;
    for (const SweepRange& range : plan.ranges)
        row.push_back(textCell(range.name()));
    row.push_back(textCell(QStringLiteral("Seed")));
    row.push_back(textCell(QStringLiteral("Kennung")));
    for (const char* header : OutcomeHeaders)
        row.push_back(textCell(QString::fromUtf8(header)));
    return row;
}

SweepRunColumns sweepRunColumns(const SweepPlan& plan)
{
    const std::size_t inputs = plan.ranges.size();
    // The positions of seed, Kennung and first outcome after the varied inputs: with two ranges
    // they are 2, 3 and 4.
    return {inputs, inputs + 1, inputs + 2};
}

SweepTableRow sweepRunRow(const SweepPlan& plan, std::int64_t run, const SweepOutcome& outcome)
{
    SweepTableRow row = scenarioCells(plan, plan.scenarioOf(run));
    // The seed as text: a 64-bit seed does not fit a double.
    row.push_back(textCell(QString::number(plan.seedOf(run))));
    row.push_back(textCell(plan.kennungOf(run)));
    for (const std::int32_t v : outcome.values())
        row.push_back(numberCell(v));
    return row;
}

std::vector<SweepTableRow> sweepSummaryRows(const SweepPlan& plan,
                                            std::span<const SweepOutcome> outcomes)
{
    std::vector<SweepTableRow> rows;
    // With a single run per scenario median, minimum and maximum would only repeat its row.
    if (plan.runsPerScenario < 2)
        return rows;
    // An empty row sets the summary apart from the runs; sweepCsvText writes it as a blank line.
    rows.emplace_back();
    for (SweepTableRow& row : sweepSummaryTable(plan, outcomes))
        rows.push_back(std::move(row));
    return rows;
}

std::vector<SweepTableRow> sweepSummaryTable(const SweepPlan& plan,
                                             std::span<const SweepOutcome> outcomes)
{
    // Wraps the outcomes as finished runs, so that complete and interrupted sweeps go through the
    // same code.
    const std::vector<std::optional<SweepOutcome>> done(outcomes.begin(), outcomes.end());
    return sweepSummaryTable(plan, done);
}

std::vector<std::int64_t> finishedScenarios(const SweepPlan& plan,
                                            std::span<const std::optional<SweepOutcome>> done)
{
    std::vector<std::int64_t> scenarios;
    const std::int64_t perScenario = plan.runsPerScenario;
    const auto known = static_cast<std::int64_t>(done.size());
    // `done` is indexed by run number and may be shorter than the plan. With 3 runs per scenario
    // and 8 entries, scenario 2 would need 9 and is not looked at, which keeps the iterators below
    // within the span.
    for (std::int64_t s = 0; s < plan.scenarioCount() && (s + 1) * perScenario <= known; ++s) {
        const auto first = done.begin() + s * perScenario;
        if (std::all_of(first, first + perScenario,
                        [](const auto& run) { return run.has_value(); }))
            scenarios.push_back(s);
    }
    return scenarios;
}

std::vector<SweepTableRow> sweepSummaryTable(const SweepPlan& plan,
                                             std::span<const std::optional<SweepOutcome>> done)
{
    std::vector<SweepTableRow> rows;
    SweepTableRow header;
    for (const SweepRange& range : plan.ranges)
        header.push_back(textCell(range.name()));
    header.push_back(textCell(QStringLiteral("Kennwert")));
    for (const char* caption : OutcomeHeaders)
        header.push_back(textCell(QString::fromUtf8(caption)));
    rows.push_back(header);

    // Scenarios whose runs are all there: a sweep stopped early has the
    // summary of those it finished.
    const auto perScenario = static_cast<std::size_t>(plan.runsPerScenario);
    for (const std::int64_t s : finishedScenarios(plan, done)) {
        std::vector<SweepOutcome> runs;
        // The optionals can be dereferenced unchecked because finishedScenarios lists only
        // scenarios whose runs all have a value.
        for (std::size_t r = 0; r < perScenario; ++r)
            runs.push_back(*done[static_cast<std::size_t>(s) * perScenario + r]);
        const SweepSummary summary = summarize(runs);
        const std::array<std::pair<const char*, const std::array<double, SweepOutcome::Count>*>,
                         SummaryRowsPerScenario>
            kinds{{{"Median", &summary.median},
                   {"Minimum", &summary.minimum},
                   {"Maximum", &summary.maximum}}};
        for (const auto& [name, values] : kinds) {
            SweepTableRow row = scenarioCells(plan, s);
            row.push_back(textCell(QString::fromLatin1(name)));
            // The outcomes are whole numbers, so a median is whole or ends in a half: one decimal
            // is enough, and 6 is written as "6", 6.5 as "6.5".
            for (const double v : *values)
                row.push_back(numberCell(v, v == std::floor(v) ? 0 : 1));
            rows.push_back(row);
        }
    }
    return rows;
}

// QString::number writes a decimal point whatever the locale, unlike csvLine, which formats by the
// locale it is given.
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
        // Numbers go through csvCell just as texts do, since a locale may put a comma into them,
        // and the comma separates the cells.
        cells << csvCell(cell.text.isEmpty()
                             ? formatNumber(NumberFormat{cell.decimals, true}, cell.number, locale)
                             : cell.text);
    }
    return cells.join(u',') + QStringLiteral("\r\n");
}

QString sweepCsvText(const SweepPlan& plan, std::span<const SweepOutcome> outcomes,
                     const QLocale& locale)
{
    QString text = csvLine(sweepRunHeader(plan), locale);
    // An outcome's place in the span is taken as its run number, which decides the inputs and seed
    // written beside it; the outcomes must therefore be complete and in run order.
    for (std::size_t run = 0; run < outcomes.size(); ++run)
        text += csvLine(sweepRunRow(plan, static_cast<std::int64_t>(run), outcomes[run]), locale);
    for (const SweepTableRow& row : sweepSummaryRows(plan, outcomes))
        text += row.empty() ? QStringLiteral("\r\n") : csvLine(row, locale);
    return text;
}

std::vector<double> sweepSensitivity(const SweepPlan& plan, std::span<const SweepOutcome> outcomes)
{
    const std::vector<std::optional<SweepOutcome>> all(outcomes.begin(), outcomes.end());
    return sweepSensitivity(plan, std::span<const std::optional<SweepOutcome>>(all));
}

std::vector<double> sweepSensitivity(const SweepPlan& plan,
                                     std::span<const std::optional<SweepOutcome>> outcomes)
{
    std::vector<std::vector<double>> inputs(plan.ranges.size());
    std::vector<double> outcome;
    const auto column = static_cast<std::size_t>(plan.measure);
    for (std::size_t run = 0; run < outcomes.size(); ++run) {
        // A run not done is passed over before either side is touched. Inputs and outcome must
        // stay equally long and in step, or partialRankCorrelations would return NaN for every
        // input.
        if (!outcomes[run])
            continue;
        const std::int64_t scenario = plan.scenarioOf(static_cast<std::int64_t>(run));
        for (std::size_t k = 0; k < plan.ranges.size(); ++k)
            inputs[k].push_back(plan.ranges[k].value(plan.valueIndex(scenario, k)));
        outcome.push_back(outcomes[run]->values()[column]);
    }
    return partialRankCorrelations(inputs, outcome);
}

std::vector<SweepTableRow> sweepSensitivityTable(const SweepPlan& plan,
                                                 std::span<const SweepOutcome> outcomes)
{
    std::vector<SweepTableRow> rows{{textCell(QStringLiteral("Eingabe")),
                                     textCell(QStringLiteral("Größe")),
                                     textCell(QStringLiteral("Partielle Rangkorrelation"))}};
    const std::vector<double> coefficients = sweepSensitivity(plan, outcomes);
    // Coefficient k belongs to range k. A NaN, as for an input that did not vary, is written as
    // words instead of a number.
    for (std::size_t k = 0; k < plan.ranges.size(); ++k)
        rows.push_back({textCell(plan.ranges[k].name()),
                        textCell(sweepMeasureCaption(plan.measure)),
                        std::isnan(coefficients[k]) ? textCell(QStringLiteral("nicht bestimmbar"))
                                                    : numberCell(coefficients[k], 4)});
    return rows;
}

QString sweepSensitivityCsvText(const SweepPlan& plan, std::span<const SweepOutcome> outcomes,
                                const QLocale& locale)
{
    QString text;
    for (const SweepTableRow& row : sweepSensitivityTable(plan, outcomes))
        text += csvLine(row, locale);
    return text;
}

// The captions must match the cells sweepWeeksCsvText writes: scenario, varied inputs, run, then
// the week's figures under tableHeaders().
SweepTableRow sweepWeeksHeader(const SweepPlan& plan)
{
    SweepTableRow row{textCell(QStringLiteral("Szenario"))};
    for (const SweepRange& range : plan.ranges)
        row.push_back(textCell(range.name()));
    row.push_back(textCell(QStringLiteral("Lauf")));
    for (const QString& header : tableHeaders())
        row.push_back(textCell(header));
    return row;
}

QString sweepWeeksCsvText(const SweepPlan& plan, std::span<const std::vector<TWeekResult>> weeks,
                          const QLocale& locale)
{
    QString text = csvLine(sweepWeeksHeader(plan), locale);
    // The place in the span is the run number; a run without kept weeks adds no lines.
    for (std::size_t run = 0; run < weeks.size(); ++run) {
        const auto r = static_cast<std::int64_t>(run);
        const std::int64_t scenario = plan.scenarioOf(r);
        // Scenario and run are counted from 1 for the reader: with 3 runs per scenario, run 7 is
        // shown as scenario 3, run 2. These leading cells are the same for all weeks of a run, so
        // they are built once and copied per week.
        SweepTableRow lead{numberCell(static_cast<double>(scenario + 1))};
        for (SweepCell& cell : scenarioCells(plan, scenario))
            lead.push_back(std::move(cell));
        lead.push_back(numberCell(static_cast<double>(r % plan.runsPerScenario + 1)));
        for (const TWeekResult& week : weeks[run]) {
            SweepTableRow row = lead;
            const TCensus& c = week.Census;
            // The order of these figures, with the incidence after them, has to follow
            // tableHeaders(), as nothing else links a value to its caption.
            for (const double v :
                 {static_cast<double>(week.Week), static_cast<double>(c.NewInfections),
                  static_cast<double>(c.Infected), static_cast<double>(c.Vaccinated),
                  static_cast<double>(c.Unaffected)})
                row.push_back(numberCell(v));
            row.push_back(numberCell(week.Incidence, 2));
            text += csvLine(row, locale);
        }
    }
    return text;
}

} // namespace vadaru
