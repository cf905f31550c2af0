// Running a sweep and writing its results. SweepOutput takes the rows in
// whatever order the runs finish and writes them to stdout in sweep order,
// then the summary and the files; the headless command runs the plan on
// this machine through runSweepCommand, the MPI program deals the runs out
// over its ranks and feeds the same output.
#pragma once

#include "Sweep.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace vadaru {

class SweepOutput {
public:
    // Writes the header line at once.
    SweepOutput(const SweepPlan& plan, std::FILE* out);

    // A finished run; it is written as soon as all runs before it are.
    void add(std::int64_t run, const SweepOutcome& outcome);
    std::int64_t written() const { return static_cast<std::int64_t>(m_outcomes.size()); }
    std::int64_t finished() const
    {
        return written() + static_cast<std::int64_t>(m_waiting.size());
    }

    // After the last run: the summary on stdout, then (after a good
    // flush()) the CSV file and the overview, whose German message is
    // returned when one cannot be written.
    void writeSummary();
    [[nodiscard]] std::optional<QString> writeFiles();
    // Whether everything written to stdout so far has arrived.
    [[nodiscard]] std::optional<QString> flush();

private:
    void write(const QString& text);

    const SweepPlan& m_plan;
    std::FILE* m_out;
    std::vector<SweepOutcome> m_outcomes;
    std::map<std::int64_t, SweepOutcome> m_waiting;
    bool m_failed = false;
};

// The one-line progress display: a bar, runs done of all, and the time left
// estimated from the time taken so far ("noch etwa 1:05 min").
QString progressLine(std::int64_t done, std::int64_t total, std::chrono::seconds elapsed);

// Writes the text to stderr at once, in UTF-8.
void writeToStderr(const QString& text);

// Draws a seed from the clock for a plan without --seed and says it on
// stderr (unless quiet), so the sweep can be repeated.
void settleSeed(SweepPlan& plan, const char* program);

// Runs every run of the plan on this machine into `output`, unit by unit
// (runs of one seed that share their reset, see sweepUnitRuns): with
// parallelRuns 1 one run after the other, each on the population's own
// threads; with 2 two runs side by side, each on one thread with its own
// population (twice the memory; one when the second cannot be had). Stops
// starting runs once `stop` is set. The German message of a failed run.
[[nodiscard]] std::optional<QString> runSweepLocally(const SweepPlan& plan, SweepOutput& output,
                                                     int parallelRuns,
                                                     const std::atomic<bool>& stop,
                                                     bool showProgress);

// How the headless sweep uses two cores: one two-threaded run after the
// other, measured against two one-threaded runs side by side (bench_sweep)
// as about as fast in wall time, with less CPU time and half the memory.
inline constexpr int ParallelRuns = 1;

// The headless sweep: parses the options, runs every run on this machine
// and writes the results; the process exit code (0; 2 bad input or a failed
// run or file; SweepLostOutputExitCode when stdout is closed, which is said
// before any run, or a write there fails; 130 interrupted). Ctrl-C stops
// after the runs in progress: the rows done so far stay on stdout, no file
// is written.
inline constexpr int SweepLostOutputExitCode = 3;
int runSweepCommand(const QStringList& arguments, bool stdoutLost = false);

} // namespace vadaru
