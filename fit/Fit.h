// Fitting runs to an observed weekly series: some inputs of the one table of
// inputs are set free between bounds, the others stay as given, and a
// bounded, derivative-free search (NLopt: a space-filling start, then Sbplx)
// looks for the values whose runs come closest to the data. Every trial runs
// the same k seeds (common random numbers), so that two trials differ only by
// their inputs; each seed keeps a population of its own, whose reset the
// next trial with that seed takes over unchanged (see
// Population::ResetPopulation), as a sweep's runs of one seed do. The result
// depends only on the plan: not on the threads, not on the time taken
// (unless a time budget ends the search). No windows.
#pragma once

#include "common/SameFile.h"
#include "fit/FitData.h"
#include "inputs/InputTable.h"
#include "simulation/Kennung.h"
#include "inputs/MeasureText.h"
#include "simulation/Population.h"
#include "simulation/SimulationRun.h"
#include "simulation/UniformOrder.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace vadaru {

// How far a trial's runs are from the data, per compared week:
// LogSquared the mean of (ln(1 + observed) - ln(1 + simulated))², Poisson
// the mean Poisson deviance 2 (y ln(y/μ) - (y - μ)), with μ the simulated
// mean taken at least 0.5. The simulated value of a week is the mean of the
// new infections of the trial's k runs.
enum class FitLoss { LogSquared, Poisson };
QString fitLossName(FitLoss loss); // "log-quadrat", "poisson"
std::optional<FitLoss> fitLossByName(const QString& name);
double fitLoss(FitLoss loss, const ObservedSeries& series, std::int32_t first, std::int32_t last,
               std::span<const double> simulated);

// A value set free: an input of the table, or a value of a measure of the
// schedule ("massnahme1.rate", named as sweeps name it); its bounds and,
// when given, the value the search starts from.
struct FreeValue {
    const InputSpec* input = nullptr; // nullptr: a measure's value
    int measure = -1;                 // from 0, the measure of the schedule
    MeasureField field = MeasureField::Rate;
    double lower = 0.0;
    double upper = 0.0;
    std::optional<double> start;

    // "reproduktionsrate", "massnahme1.rate": as --frei and the answer name it.
    QString name() const;
    // Whether the runs take it as a whole number, in the schedule `measures`.
    bool isWhole(std::span<const TMeasure> measures) const;
};

// Reads "NAME=VON:BIS" or "NAME=VON:BIS:START" (decimals with point or
// comma). Refuses an unknown name, an input a fit cannot free (the weeks,
// which decide what is compared), bounds the input does not take, reversed
// or equal bounds and a start outside them, with a German message. A
// measure's value is checked against the schedule by checkFitPlan.
std::variant<FreeValue, QString> parseFreeValue(const QString& text);

struct FitPlan {
    QString dataFile;
    ObservedSeries series;
    std::optional<std::int32_t> firstWeek; // of the data to compare
    std::optional<std::int32_t> lastWeek;
    std::int32_t heldBack = 0; // last weeks scored, not fitted
    TSimulationInputs fixed;
    std::vector<FreeValue> free;
    std::int64_t runsPerTrial = 3; // k, the seeds seed, seed + 1, ...
    std::uint64_t seed = 0;
    bool seedGiven = false;
    FitLoss loss = FitLoss::LogSquared;
    std::int64_t maxTrials = 200;
    std::optional<std::int64_t> maxSeconds;
    Impfreihenfolge order = Impfreihenfolge::Standard;
    Regeln rules = Regeln::Standard;
    int gridSize = GridSize;
    int threads = 0; // of each population; 0 keeps its default
    // Each seed keeps its own population, whose reset later trials take
    // over; false runs every seed on one population, resetting anew
    // whenever the seed changes (for comparing the cost).
    bool sharedResets = true;
    bool quiet = false;
    std::optional<QString> trialsFile; // every trial as CSV
    std::optional<QString> csvFile;    // the best run's table
    std::optional<QString> pngFile;    // the data over the best runs
    // The data file and a schedule: no output may replace one.
    std::vector<NamedOutput> readFiles;
};

// The free values put into the fixed inputs (a measure's value into its
// measure); whole values rounded.
TSimulationInputs fitInputs(const FitPlan& plan, std::span<const double> values);

// What must hold before the first trial: data weeks that overlap the run's,
// free values given once each and not also fixed, measures' values the
// schedule has and whose bounds make sound measures, corners of the free
// box a run can simulate, trial and run counts, output names that can be
// written. The weeks to compare, or the German message.
std::variant<FitWeeks, QString> checkFitPlan(const FitPlan& plan);

struct FitTrial {
    std::vector<double> values; // as the runs had them
    double loss = 0.0;
    double heldBackLoss = 0.0; // NaN without held-back weeks
    // The space-filling start, the local search, or the probes around the
    // best point that look for values trading off (beyond the budget).
    enum class Phase { Start, Local, Probe };
    Phase phase = Phase::Start;
};
// "Start", "lokal", "Prüfung", as the trials' table writes the phase.
QString phaseName(FitTrial::Phase phase);

struct FitResult {
    FitWeeks weeks;
    std::vector<FitTrial> trials;
    std::size_t best = 0; // index into trials
    // The best trial's runs: new infections of every week, one list per seed.
    std::vector<std::vector<std::int32_t>> bestRuns;
    std::size_t bestRun = 0;            // the seed (from 0) whose run alone is closest
    std::vector<TWeekResult> bestTable; // that run's rows
    std::int32_t bestPeakWeek = 1;
    TSimulationInputs bestInputs;   // fitInputs of the best trial
    TGeneratorState bestRunStart{}; // the Kennung of that run
    bool stopped = false;           // Ctrl-C or the time budget ended the search
    bool timedOut = false;
    QStringList warnings; // plain German, with what to do
};

struct FitProgress {
    std::int64_t trial = 0; // done
    std::int64_t maxTrials = 0;
    double bestLoss = 0.0;
    std::chrono::seconds elapsed{0};
    // Trials after the budget that probe whether two values trade off.
    bool probing = false;
};

// Runs the search. `stop` is looked at between trials; a stopped search
// still answers with the best trial found. The German message when a run
// fails (no memory).
std::variant<FitResult, QString>
runFit(const FitPlan& plan, const std::atomic<bool>& stop,
       const std::function<void(const FitProgress&)>& progress = {});

// "Versuch 57 von 300 · bisher bester Fehler 0,0123 · noch etwa 1:20 min".
QString fitProgressLine(const FitProgress& progress);

// The command line that repeats the best run: vadaru --headless with its inputs and Kennung.
QString fitRepeatCommand(const FitPlan& plan, const FitResult& result);

// The answer as text: the best values, the losses, the best run's Kennung
// and repeating command, the warnings; one "Name\tWert" line each, then the
// warnings. The user's locale writes the numbers.
QString fitAnswerText(const FitPlan& plan, const FitResult& result);

// Every trial as CSV (the table's conventions: numbers in the user's
// locale, CR LF): Versuch, Phase, the free values, Fehler and, with
// held-back weeks, Fehler zurückgehalten.
QString fitTrialsCsv(const FitPlan& plan, const FitResult& result);

} // namespace vadaru
