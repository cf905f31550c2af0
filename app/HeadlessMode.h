// `vadaru --headless`: one simulation run from the shell, its table on
// stdout, its status texts on stderr. Touches no window, no settings.
#pragma once

#include <QStringList>

namespace vadaru {

// Runs the headless command with the program's arguments (without the program
// name), a single run or a sweep (SweepCommand.h); returns the process exit
// code (Console.h): ExitSuccess, ExitBadInput for bad input or a failed run,
// ExitLostOutput when the table or a text did not reach stdout.
int runHeadless(const QStringList& arguments);

} // namespace vadaru
