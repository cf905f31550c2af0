// `vadaru --headless`: one simulation run from the shell, its table on
// stdout, its status texts on stderr. Touches no window, no settings.
#pragma once

#include <QStringList>

namespace vadaru {

// Runs the headless command with the program's arguments (without the program
// name); returns the process exit code: 0 done, 2 bad input or a failed run.
int runHeadless(const QStringList& arguments);

QString headlessHelpText();

} // namespace vadaru
