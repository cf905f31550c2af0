// The sweep as a command of `vadaru --headless`: reads the options, runs
// every run on this machine with a progress line on a terminal, stops on
// Ctrl-C after the runs in progress, and writes the results. vadaru-mpi
// shares settleSeed, the catching of Ctrl-C, the end of a stopped sweep and
// the exit codes.
#pragma once

#include "inputs/InputTable.h"
#include "sweep/Sweep.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

namespace vadaru {

// A sweep's options, read and checked as a whole (checkSweepPlan): the plan,
// or the German message; nothing has run then. Without --seed the plan has
// seedGiven false and the caller draws one.
std::variant<SweepPlan, QString> parseSweepOptions(const QStringList& arguments,
                                                   Mode mode = Mode::Sweep);

// Draws a seed from the clock for a plan without --seed and says it on
// stderr (unless quiet), so the sweep can be repeated.
void settleSeed(SweepPlan& plan);
// The same for any command with a seed: draws one when none was given.
void settleSeed(std::uint64_t& seed, bool& seedGiven, bool quiet);

// Ctrl-C during a sweep: while a SweepInterrupt lives, the first of its
// signals only sets stopped(), on which the sweep deals no further run; a
// second signal of the same kind ends the program at once. One at a time.
class SweepInterrupt {
public:
    explicit SweepInterrupt(std::initializer_list<int> caught);
    ~SweepInterrupt();
    SweepInterrupt(const SweepInterrupt&) = delete;
    SweepInterrupt& operator=(const SweepInterrupt&) = delete;

    static const std::atomic<bool>& stopped();

private:
    std::vector<std::pair<int, void (*)(int)>> m_previous;
};

class SweepOutput;

// The end of a sweep stopped before its last run: the rows written so far
// stay where they went (stdout, or with --tabelle nowhere, as the table is
// written whole or not at all), no file is written, and the message says how
// many runs were kept. ExitInterrupted, or ExitLostOutput when the rows did
// not reach stdout after all.
int endStoppedSweep(SweepOutput& output, const SweepPlan& plan);

// How the headless sweep uses two cores: one two-threaded run after the
// other, measured against two one-threaded runs side by side (bench_sweep)
// as about as fast in wall time, with less CPU time and half the memory.
inline constexpr int ParallelRuns = 1;

// The process exit code: ExitSuccess; ExitBadInput for bad input, a failed
// run or file; ExitLostOutput when stdout is closed (said before any run) or
// a write there fails; ExitInterrupted after Ctrl-C, when the rows done so
// far stay on stdout and no file is written.
int runSweepCommand(const QStringList& arguments, bool stdoutLost = false);

} // namespace vadaru
