// The one rule for every file the program reads but did not write itself
// (pictures to repeat a run from, schedules, experiment files, data series):
// its size is bounded before a byte is read, only regular files and FIFOs are
// read, a FIFO nobody writes into is given up after a while, and whatever of
// it reaches a message is made printable first. Such a file may come from
// anyone; nothing in it may cost minutes, gigabytes or the user's terminal.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace vadaru {

// Reads a whole file the program did not write itself: refuses before reading when it is larger
// than maxBytes, not a regular file or FIFO, or unreadable; a FIFO without a writer is given up
// after `fifoWaitMs`. The bytes, or a German message naming the file (shortened, control
// characters replaced) and the reason.
struct OutsideFileRead {
    QByteArray bytes;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
OutsideFileRead readOutsideFile(const QString& path, qint64 maxBytes, int fifoWaitMs = 5000);

// Text from outside made safe to print or show: control characters (C0 but tab, DEL, C1, and
// lone surrogates) replaced by U+FFFD or a visible escape, cut to maxChars with "…".
QString plainDisplayText(QStringView text, int maxChars = 200);

// A file name from outside as messages quote it: „name“, made printable and
// shortened in the middle so that both its folder and its own name show.
QString quotedFileName(const QString& path, int maxChars = 120);

} // namespace vadaru
