// `vadaru --headless`: one simulation run from the shell, its table on
// stdout, its status texts on stderr. Touches no window, no settings.
#pragma once

#include <QStringList>

namespace vadaru {

// Runs the headless command with the program's arguments (without the program
// name); returns the process exit code: 0 done, 2 bad input or a failed run,
// LostOutputExitCode when the table or a text did not reach stdout.
int runHeadless(const QStringList& arguments);

inline constexpr int LostOutputExitCode = 3;

// Called first thing in main: puts /dev/null on a closed descriptor 0, 1 or 2
// so that no file opened later takes its number, and remembers a closed
// stdout for runHeadless to report.
void guardStandardStreams();

QString headlessHelpText();

} // namespace vadaru
