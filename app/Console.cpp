#include "app/Console.h"

#include "common/OutsideFile.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vadaru {

namespace {

bool stdoutClosed = false;

} // namespace

void writeToStderr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

int fail(const QString& message, ExitCode code)
{
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty())
        program = QStringLiteral("vadaru");
    // A message may quote a file's contents or name: nothing in it may act
    // on the terminal.
    writeToStderr(QStringLiteral("%1: %2\n").arg(program, plainMessageText(message)));
    return code;
}

void severeMessagesOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        writeToStderr(message + u'\n');
}

void guardStandardStreams()
{
    // A closed descriptor 0, 1 or 2 would be handed to the next file opened,
    // and the table would be written into an export. /dev/null takes its
    // place; a closed stdout is still reported as lost output.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            stdoutClosed = true;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

bool standardOutputWasClosed()
{
    return stdoutClosed;
}

} // namespace vadaru
