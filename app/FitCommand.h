// The fit as a command of `vadaru --headless --anpassen DATEN`: reads the
// options and the data, refuses what cannot be fitted before the first
// trial, shows its progress on a terminal, stops on Ctrl-C with the best
// trial found, and writes the answer, the best run's table and the files.
#pragma once

#include "fit/Fit.h"

#include <QStringList>

#include <variant>

namespace vadaru {

// A fit's options and its data, read and checked as a whole: the plan, or
// the German message; nothing has run then. Without --seed the plan has
// seedGiven false.
std::variant<FitPlan, QString> parseFitOptions(const QStringList& arguments);

// The process exit code (Console.h): ExitSuccess; ExitBadInput for bad
// input, a failed run or file; ExitLostOutput when stdout is lost;
// ExitInterrupted after Ctrl-C, once the best trial so far is reported and
// the files are written.
int runFitCommand(const QStringList& arguments, bool stdoutLost = false);

} // namespace vadaru
