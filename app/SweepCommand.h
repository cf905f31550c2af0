// The sweep as a command of `vadaru --headless`: reads the options, runs
// every run on this machine with a progress line on a terminal, stops on
// Ctrl-C after the runs in progress, and writes the results. vadaru-mpi
// shares settleSeed and the exit codes.
#pragma once

#include "InputTable.h"
#include "Sweep.h"

#include <QStringList>

#include <variant>

namespace vadaru {

// A sweep's options, read and checked as a whole (checkSweepPlan): the plan,
// or the German message; nothing has run then. Without --seed the plan has
// seedGiven false and the caller draws one.
std::variant<SweepPlan, QString> parseSweepOptions(const QStringList& arguments,
                                                   Mode mode = Mode::Sweep);

// Draws a seed from the clock for a plan without --seed and says it on
// stderr (unless quiet), so the sweep can be repeated.
void settleSeed(SweepPlan& plan);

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
