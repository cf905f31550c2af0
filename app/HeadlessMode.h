// `vadaru --headless`: one simulation run from the shell, its table on
// stdout, its status texts on stderr. Touches no window, no settings.
#pragma once

#include "simulation/SimulationRun.h"

#include <QStringList>

namespace vadaru {

// Runs the headless command with the program's arguments (without the program
// name), a single run or a sweep (SweepCommand.h); returns the process exit
// code (Console.h): ExitSuccess, ExitBadInput for bad input or a failed run,
// ExitLostOutput when the table or a text did not reach stdout.
int runHeadless(const QStringList& arguments);

// One row of the table on stdout: the week, the four counts and the
// incidence with two decimals and a point, tab-separated, with its line end.
QString headlessTableLine(const TWeekResult& row);

} // namespace vadaru
