// A sweep: many runs of the simulation over one or two varied inputs, with
// several runs (seeds) per scenario. This module owns what every caller of a
// sweep shares: the parsed plan, the list of runs, the outcome of a run as a
// row, the summary per scenario and the texts of both tables. The headless
// mode and the MPI program only run the plan and hand rows back here, so the
// output does not depend on who ran a run. No windows, no MPI.
#pragma once

#include "common/SameFile.h"
#include "inputs/InputTable.h"
#include "inputs/MeasureText.h"
#include "simulation/Kennung.h"
#include "simulation/Population.h"
#include "simulation/SimulationRun.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace vadaru {

// The inputs a sweep can vary, in the order of the input table.
enum class SweepInput {
    Infizierte,
    NeuInfizierte,
    Impfungen,
    SteigtAuf,
    Reproduktionsrate,
    Wochen
};

// The option name of an input ("impfungen"), as --variiere and the headers use it.
QString sweepInputName(SweepInput input);
std::optional<SweepInput> sweepInputByName(const QString& name);
const InputSpec& specOf(SweepInput input);

// VON:BIS:SCHRITT held as whole multiples of 10^-decimals, so that a decimal
// step such as 0,5 gives its values without drift and the end is hit exactly.
struct SweepRange {
    SweepInput input = SweepInput::Impfungen;
    // A value of the schedule's measure number `measure` (from 0) instead of
    // an input: "massnahme2.rate" on the command line.
    int measure = -1;
    MeasureField field = MeasureField::Beginn;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t step = 1;
    int decimals = 0;
    // Values given one by one (scripts name them as a list), in their order,
    // as whole multiples of 10^-decimals; when there are any, they are the
    // range's values instead of from, to and step.
    std::vector<std::int64_t> values;

    // "impfungen", "massnahme2.rate": as --variiere and the tables name it.
    QString name() const;
    // Whether its values are whole numbers, in the schedule `measures`.
    bool isWhole(std::span<const TMeasure> measures) const;
    // Sets value i in the inputs.
    void apply(TSimulationInputs& inputs, std::int64_t i) const;

    // The values from `from` toward `to` that do not pass it; `to` included
    // when hit. Or the values given one by one.
    std::int64_t count() const;
    // The indices of the smallest and of the largest value.
    std::pair<std::int64_t, std::int64_t> extremes() const;
    // Value i in whole multiples of 10^-decimals.
    std::int64_t units(std::int64_t i) const
    {
        return values.empty() ? from + i * step : values[static_cast<std::size_t>(i)];
    }
    double value(std::int64_t i) const;
    // The value as the input holds it: exact for a whole input.
    InputValue inputValue(std::int64_t i) const;
    // The value with '.' as decimal point and exactly `decimals` decimals.
    QString text(std::int64_t i) const;
};

// Parses "NAME=VON:BIS:SCHRITT", or an input's values one by one
// "NAME=WERT;WERT;..." (sweepValueList); the German message when it cannot
// be a range or when a value lies outside what the input takes. A measure's range
// is checked against the schedule by checkMeasureRanges.
std::variant<SweepRange, QString> parseSweepRange(const QString& text);
// Whether every range over a measure's value names a measure of the
// schedule and a value it has, with whole numbers where it takes only
// those, and both ends make a sound measure. The German message, or nothing.
std::optional<QString> checkMeasureRanges(std::span<const SweepRange> ranges,
                                          std::span<const TMeasure> measures);
// A range of the values given one by one, each written as the command line
// writes a number (parseDecimal); the German message when there are none or
// one is no number the input takes.
std::variant<SweepRange, QString> sweepValueList(SweepInput input, const QStringList& values);
// The range as --variiere takes it back: "impfungen=200000:1200000:100000",
// "reproduktionsrate=2.5;3;3.5" (numbers with '.').
QString sweepRangeText(const SweepRange& range);

// What the overview chart draws over the first varied input.
enum class SweepMeasure { PeakWeek, PeakNewInfections, Infected, Vaccinated, Unaffected, LastWeek };

QString sweepMeasureName(SweepMeasure measure);
std::optional<SweepMeasure> sweepMeasureByName(const QString& name);
// The measure's column caption in the run table ("Neuinfektionen in der Spitzenwoche").
QString sweepMeasureCaption(SweepMeasure measure);

// How many ranges a sweep may vary: two on the full grid of combinations,
// more in a Latin hypercube (every input and some measures' values).
inline constexpr std::size_t MaxGridRanges = 2;
inline constexpr std::size_t MaxHypercubeRanges = 8;

// Everything a sweep command asked for (the command line reads it, see
// app/CommandLine.h). Runs are numbered in sweep order:
// scenario after scenario (the first varied input outermost), and within a
// scenario repetition 0 .. runsPerScenario - 1.
//
// The scenarios are the full grid of combinations of the ranges' values, or
// with hypercubePoints N > 0 a Latin hypercube of N points (Hypercube.h):
// each range's values cut into N strata of consecutive values, every
// stratum holding exactly one point, the points decided by the seed alone.
struct SweepPlan {
    TSimulationInputs fixed;
    std::vector<SweepRange> ranges;   // one or two; up to MaxHypercubeRanges in a hypercube
    std::int64_t hypercubePoints = 0; // 0: the full grid
    std::int64_t runsPerScenario = 1;
    std::uint64_t seed = 0;
    bool seedGiven = false;
    bool quiet = false;
    bool confirmed = false; // --ja: more than MaxRunsUnconfirmed runs are fine
    std::optional<QString> csvFile;
    std::optional<QString> overviewFile;
    // vadaru-mpi --tabelle: the table into this file instead of stdout.
    std::optional<QString> tableFile;
    // --wochen-csv: every run's weekly table in one long CSV file.
    std::optional<QString> weeksFile;
    // --empfindlichkeit: the partial rank correlations of the varied
    // inputs with `measure` as a CSV file.
    std::optional<QString> sensitivityFile;
    // The files the sweep is made from (an experiment file, a schedule): no
    // output may replace one.
    std::vector<NamedOutput> readFiles;
    SweepMeasure measure = SweepMeasure::PeakNewInfections;
    int gridSize = GridSize;                           // the program's grid; tests run small ones
    Impfreihenfolge order = Impfreihenfolge::Standard; // the same for every run
    Regeln rules = Regeln::Standard;                   // the same for every run

    std::int64_t scenarioCount() const;
    std::int64_t runCount() const;
    std::int64_t scenarioOf(std::int64_t run) const { return run / runsPerScenario; }
    // The index into ranges[k]'s values of a scenario (of a hypercube's
    // point: depends on the seed).
    std::int64_t valueIndex(std::int64_t scenario, std::size_t k) const;
    bool isHypercube() const { return hypercubePoints > 0; }
    TSimulationInputs inputsOf(std::int64_t scenario) const;
    // A run's seed depends only on its place in its scenario: every
    // scenario sees the same seeds, and no matter which process ran it.
    std::uint64_t seedOf(std::int64_t run) const
    {
        return seed + static_cast<std::uint64_t>(run % runsPerScenario);
    }
    // The run's Kennung: the generator's state its seed starts from.
    QString kennungOf(std::int64_t run) const;
};

inline constexpr std::int64_t MaxRunsUnconfirmed = 10000;

// The command line that repeats the sweep: its fixed inputs, ranges, runs,
// seed, order, rules (where not the standard ones) and measure ("vadaru
// --headless --infizierte ...").
// The fixed inputs, order, rules and measures as a single run's command
// names them (option, value, option, value, …), less the varied inputs and
// the Kennung: what a sweep's command and its experiment file repeat.
QStringList sweepFixedArguments(const SweepPlan& plan);
QString sweepRepeatCommand(const SweepPlan& plan);

// What a plan read from a command line must hold before its first run: a
// range, a run count within bounds (more than MaxRunsUnconfirmed only when
// confirmed), scenarios the run can simulate, files that can be written.
// The German message, or nothing.
std::optional<QString> checkSweepPlan(const SweepPlan& plan);

// What one run yields; the numbers of one table row after the inputs.
struct SweepOutcome {
    std::int32_t peakWeek = 0;
    std::int32_t peakNewInfections = 0;
    std::int32_t infected = 0;
    std::int32_t vaccinated = 0;
    std::int32_t unaffected = 0;
    std::int32_t lastWeek = 0; // 0 when the run simulated no week

    static constexpr std::size_t Count = 6;
    std::array<std::int32_t, Count> values() const
    {
        return {peakWeek, peakNewInfections, infected, vaccinated, unaffected, lastWeek};
    }
    bool operator==(const SweepOutcome&) const = default;
};

// Runs one run of the plan on the population, reseeding its generator with
// the run's seed. The German message when the run fails (no memory). With
// `weeks`, the run's weekly rows are added to it, for a sweep's long table
// of every run's weeks.
std::variant<SweepOutcome, QString> runSweepRun(const SweepPlan& plan, std::int64_t run,
                                                Population& population, Random& random,
                                                std::vector<TWeekResult>* weeks = nullptr);

// A finished run of a sweep: its number, its outcome and, when the plan
// keeps every run's weeks (--wochen-csv), its weekly rows (else empty).
using SweepRunDelivery =
    std::function<void(std::int64_t, const SweepOutcome&, std::vector<TWeekResult>&&)>;

// Runs the runs of a unit (below) on the population, one after the other,
// where they share their first weeks (a measure's start or strength varied,
// SharedWeeks.h) the common weeks once. Each finished run goes to
// deliver(run, outcome, weeks), in the order the runs end, with its weekly
// rows where keepWeeks asks for them; goOn, asked before every week, ends
// the unit where it stands when false. The German message of a failed run,
// prefixed with nothing; the runs delivered before stand.
[[nodiscard]] std::optional<QString> runSweepUnit(const SweepPlan& plan,
                                                  std::span<const std::int64_t> unit,
                                                  Population& population, Random& random,
                                                  bool keepWeeks, const SweepRunDelivery& deliver,
                                                  const std::function<bool()>& goOn);

// Runs with the same seed share their reset (see Population::ResetPopulation):
// the sweep is dealt to its workers in units, each a list of runs of one
// repetition (one seed) over a window of consecutive scenarios, which one
// worker runs one after the other on one population, so that only the first
// run of a unit shuffles. Windows hold at most MaxScenariosPerUnit
// scenarios, so that the rows still reach stdout steadily in sweep order,
// and fewer where `workers` would otherwise wait for a unit. Units are
// numbered window by window, repetition by repetition within a window.
inline constexpr std::int64_t MaxScenariosPerUnit = 64;
std::int64_t sweepUnitCount(const SweepPlan& plan, int workers);
std::vector<std::int64_t> sweepUnitRuns(const SweepPlan& plan, int workers, std::int64_t unit);

// Median, minimum and maximum of each outcome over the runs of a scenario.
struct SweepSummary {
    std::array<double, 6> median{};
    std::array<double, 6> minimum{};
    std::array<double, 6> maximum{};
};
SweepSummary summarize(std::span<const SweepOutcome> runs);

// The tables as text. A cell is a text or a number with its decimals; TSV
// writes numbers plainly with '.', CSV as the results table does (grouped in
// the user's locale, quoted where needed, CR LF).
struct SweepCell {
    double number = 0.0;
    int decimals = 0;
    QString text; // used when not empty
};
using SweepTableRow = std::vector<SweepCell>;

SweepTableRow sweepRunHeader(const SweepPlan& plan);
// Where a run row's columns after the varied inputs stand.
struct SweepRunColumns {
    std::size_t seed;
    std::size_t kennung;
    std::size_t firstOutcome; // SweepOutcome::Count of them
};
SweepRunColumns sweepRunColumns(const SweepPlan& plan);
SweepTableRow sweepRunRow(const SweepPlan& plan, std::int64_t run, const SweepOutcome& outcome);
// The summary header and three rows (Median, Minimum, Maximum) per
// scenario, each with the kind in the column after the varied inputs and
// the outcomes after it. `outcomes` holds the runs of the plan in sweep order: all of
// them, or those of a sweep stopped early, whose finished scenarios are
// summarised.
inline constexpr std::size_t SummaryRowsPerScenario = 3;
std::vector<SweepTableRow> sweepSummaryTable(const SweepPlan& plan,
                                             std::span<const SweepOutcome> outcomes);
// The same with `done` holding every run of the plan at its place in sweep
// order, empty where the run is not done: any runs of a stopped sweep.
std::vector<SweepTableRow> sweepSummaryTable(const SweepPlan& plan,
                                             std::span<const std::optional<SweepOutcome>> done);
// The scenarios whose runs are all done, in sweep order.
std::vector<std::int64_t> finishedScenarios(const SweepPlan& plan,
                                            std::span<const std::optional<SweepOutcome>> done);
// As the tables print it: empty when runsPerScenario is 1; otherwise a blank
// line, then sweepSummaryTable.
std::vector<SweepTableRow> sweepSummaryRows(const SweepPlan& plan,
                                            std::span<const SweepOutcome> outcomes);

QString tsvLine(const SweepTableRow& row);
QString csvLine(const SweepTableRow& row, const QLocale& locale);

// The whole CSV file's text (header, run rows, summary), without the byte-order mark.
QString sweepCsvText(const SweepPlan& plan, std::span<const SweepOutcome> outcomes,
                     const QLocale& locale);

// The sensitivity of the plan's measure to each varied range: the partial
// rank correlation (RankCorrelation.h) over every run, one observation
// each, in the order of the ranges; NaN where it cannot be told (an outcome
// that never changes). It needs this many runs more than ranges.
inline constexpr std::int64_t MinSensitivityRunsBeyondInputs = 3;
std::vector<double> sweepSensitivity(const SweepPlan& plan, std::span<const SweepOutcome> outcomes);
// The same over the runs finished so far (a stopped sweep), in sweep order.
std::vector<double> sweepSensitivity(const SweepPlan& plan,
                                     std::span<const std::optional<SweepOutcome>> outcomes);
// As a table: the header (Eingabe, Größe, Partielle Rangkorrelation) and a
// row per range, the coefficient with 4 decimals or "nicht bestimmbar".
std::vector<SweepTableRow> sweepSensitivityTable(const SweepPlan& plan,
                                                 std::span<const SweepOutcome> outcomes);
// The CSV file's text of that table, without the byte-order mark.
QString sweepSensitivityCsvText(const SweepPlan& plan, std::span<const SweepOutcome> outcomes,
                                const QLocale& locale);

// Every run's weekly table in one long table: Szenario (from 1), the varied
// values, Lauf (the repetition, from 1), then the run table's columns
// (Woche, Neuinfektionen, ..., 7 Tages Inzidenz with 2 decimals). weeks[r]
// holds run r's weeks, in sweep order. The CSV text without the byte-order mark.
SweepTableRow sweepWeeksHeader(const SweepPlan& plan);
QString sweepWeeksCsvText(const SweepPlan& plan, std::span<const std::vector<TWeekResult>> weeks,
                          const QLocale& locale);

} // namespace vadaru
