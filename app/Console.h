// What every command-line front end shares: the exit codes, the one way a
// German message reaches stderr, the filter that keeps Qt's start-up notes
// out of it, and the guard against closed standard streams.
#pragma once

#include <QString>
#include <QtGlobal>

namespace vadaru {

enum ExitCode : int {
    ExitSuccess = 0,
    ExitNoDisplay = 1,    // the window was asked for without a display
    ExitBadInput = 2,     // bad input, a file that cannot be written, a failed run
    ExitLostOutput = 3,   // the table or a text did not reach stdout
    ExitInterrupted = 130 // Ctrl-C during a sweep
};

// Writes the text to stderr at once, in UTF-8.
void writeToStderr(const QString& text);

// Says "<program>: message" on stderr (the application's name) and returns
// the exit code.
int fail(const QString& message, ExitCode code = ExitBadInput);

// Keeps only Qt's errors on stderr; the offscreen platform's start-up notes
// (such as a missing XDG_RUNTIME_DIR in a container) would mix into the
// status lines. Install it before the application object exists.
void severeMessagesOnly(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Called first thing in main: puts /dev/null on a closed descriptor 0, 1 or
// 2 so that no file opened later takes its number, and remembers a closed
// stdout (standardOutputWasClosed) for the commands to report.
void guardStandardStreams();
bool standardOutputWasClosed();

} // namespace vadaru
