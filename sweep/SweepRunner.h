// Running a sweep and writing its results. SweepOutput takes the rows in
// whatever order the runs finish and writes them to stdout in sweep order,
// then the summary and the files; SweepDealer hands the runs out, to the
// threads of the headless command (runSweepLocally) and to the ranks of the
// MPI program alike, and feeds the same output.
#pragma once

#include "common/SaveFile.h"
#include "sweep/Sweep.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace vadaru {

class SweepOutput {
public:
    // Writes the header line at once.
    SweepOutput(const SweepPlan& plan, std::FILE* out);

    // A finished run; it is written as soon as all runs before it are.
    // `weeks`: its weekly rows, kept for --wochen-csv (plan.weeksFile).
    void add(std::int64_t run, const SweepOutcome& outcome, std::vector<TWeekResult> weeks = {});
    std::int64_t written() const { return static_cast<std::int64_t>(m_outcomes.size()); }
    std::int64_t finished() const
    {
        return written() + static_cast<std::int64_t>(m_waiting.size());
    }

    // After the last run: the summary on stdout, then (after a good
    // flush()) the CSV file, the overview, the weekly table, the
    // sensitivity and the table file given, written together: all or none. The German message when one cannot be
    // written.
    void writeSummary();
    [[nodiscard]] std::optional<QString> writeFiles(std::optional<FileToSave> table = {});
    // Whether everything written to stdout so far has arrived.
    [[nodiscard]] std::optional<QString> flush();
    // True once a write or flush of stdout failed: whoever runs the sweep
    // starts no further run then.
    bool lost() const { return m_failed; }

private:
    void write(const QString& text);
    void flushRows();

    const SweepPlan& m_plan;
    std::FILE* m_out;
    std::vector<SweepOutcome> m_outcomes;
    std::vector<std::vector<TWeekResult>> m_weeks; // with plan.weeksFile, in sweep order
    std::map<std::int64_t, std::pair<SweepOutcome, std::vector<TWeekResult>>> m_waiting;
    bool m_failed = false;
};

// The time a batch of runs still needs, estimated from the time its `done`
// runs of `total` took ("noch etwa 1:05 min", "noch etwa 2:03 h"); empty
// before the first run and after the last.
QString timeLeftText(std::int64_t done, std::int64_t total, std::chrono::seconds elapsed);

// The one-line progress display: a bar, runs done of all, and the time left
// estimated from the time taken so far ("noch etwa 1:05 min").
QString progressLine(std::int64_t done, std::int64_t total, std::chrono::seconds elapsed);

// Deals a plan's runs out to workers, threads of this process or ranks of
// an MPI job alike, and takes their outcomes into the output. The unit
// dealt is a list of runs of one seed that one worker runs one after the
// other on its population, so that only its first run shuffles
// (sweepUnitRuns; `workers` is how many take units). Every operation is
// safe to call from any thread.
class SweepDealer {
public:
    // `progress` is told the count of finished runs after each one.
    SweepDealer(const SweepPlan& plan, int workers, SweepOutput& output,
                const std::atomic<bool>& stop,
                std::function<void(std::int64_t finished)> progress = {});

    // The next unit to run; empty once every unit is out, the sweep has
    // failed or a stop was asked for.
    std::vector<std::int64_t> take();
    // A finished run, written in sweep order as soon as the runs before it
    // are; with its weekly rows when the plan keeps them (plan.weeksFile).
    void deliver(std::int64_t run, const SweepOutcome& outcome,
                 std::vector<TWeekResult> weeks = {});
    // A failed run: the first message is the sweep's error, and no unit is dealt after it.
    void fail(const QString& message);
    std::optional<QString> error() const;
    // Ends the sweep at once, while runs may still be going: no unit is
    // dealt and no row written after it, so that the caller alone has the
    // output from then on.
    void halt();

    // Runs units taken from here on one worker's population until none is
    // left, stopping between two runs of a unit when take() would deal no
    // more; the message of a failed run is prefixed with `who`.
    void work(Population& population, Random& random, const QString& who = {});

private:
    // No stop asked for, no run failed, no row lost; with m_mutex held.
    bool goingOn() const;

    const SweepPlan& m_plan;
    int m_workers;
    std::int64_t m_units;
    SweepOutput& m_output;
    const std::atomic<bool>& m_stop;
    std::function<void(std::int64_t)> m_progress;
    mutable std::mutex m_mutex;
    std::int64_t m_nextUnit = 0;
    std::optional<QString> m_error;
    bool m_halted = false;
};

// Runs every run of the plan on this machine into `output`, unit by unit
// (runs of one seed that share their reset, see sweepUnitRuns): with
// parallelRuns 1 one run after the other, each on the population's own
// threads; with 2 two runs side by side, each on one thread with its own
// population (twice the memory; one when the second cannot be had). Stops
// dealing runs once `stop` is set. The German message of a failed run.
[[nodiscard]] std::optional<QString>
runSweepLocally(const SweepPlan& plan, SweepOutput& output, int parallelRuns,
                const std::atomic<bool>& stop,
                std::function<void(std::int64_t finished)> progress = {});

} // namespace vadaru
