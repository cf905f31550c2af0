#include "common/OutsideFile.h"

#include "common/ErrorText.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vadaru {

namespace {

constexpr char16_t replacement = u'\uFFFD';

// Characters that would act on a terminal or a text view instead of being
// shown: C0 controls but tab, DEL, C1 controls, the line and paragraph
// separators, and the bidirectional overrides that reorder what follows.
bool isControl(char16_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString kindName(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("ein Ordner");
    if (S_ISCHR(mode))
        return QStringLiteral("ein Gerät");
    if (S_ISBLK(mode))
        return QStringLiteral("ein Blockgerät");
    if (S_ISSOCK(mode))
        return QStringLiteral("ein Socket");
    return QStringLiteral("keine gewöhnliche Datei");
}

QString tooLarge(const QString& path, qint64 maxBytes)
{
    const QLocale locale;
    return QStringLiteral("Die Datei %1 ist zu groß: gelesen werden höchstens %2 Bytes.")
        .arg(quotedFileName(path), locale.toString(maxBytes));
}

QString unreadable(const QString& path, int error)
{
    return withReason(
        QStringLiteral("Die Datei %1 kann nicht gelesen werden").arg(quotedFileName(path)),
        errnoReason(error));
}

// Reads a regular file, at most maxBytes of it: the size is checked again on
// the open descriptor, and a file that grows while it is read is refused.
OutsideFileRead readRegular(const QString& path, int fd, qint64 maxBytes)
{
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {{}, unreadable(path, errno)};
    if (!S_ISREG(st.st_mode))
        return {{},
                QStringLiteral("%1 ist %2 und wird nicht gelesen.")
                    .arg(quotedFileName(path), kindName(st.st_mode))};
    if (st.st_size > maxBytes)
        return {{}, tooLarge(path, maxBytes)};
    bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxBytes)
                return {{}, tooLarge(path, maxBytes)};
            bytes.resize(std::min<qsizetype>(bytes.size() * 2 + 4096, maxBytes + 1));
        }
        const ssize_t n =
            ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {{}, unreadable(path, errno)};
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > maxBytes)
        return {{}, tooLarge(path, maxBytes)};
    bytes.resize(filled);
    return {bytes, {}};
}

// Reads a FIFO opened without blocking. Until a writer comes, and whenever
// the writer falls silent, at most fifoWaitMs pass before it is given up;
// the end is the last writer closing.
OutsideFileRead readFifo(const QString& path, int fd, qint64 maxBytes, int fifoWaitMs)
{
    QByteArray bytes;
    bool writerSeen = false;
    char buffer[65536];
    for (;;) {
        QDeadlineTimer deadline(fifoWaitMs);
        pollfd p{fd, POLLIN, 0};
        int ready = 0;
        do {
            p.revents = 0;
            ready = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        } while (ready < 0 && errno == EINTR && !deadline.hasExpired());
        if (ready < 0)
            return {{}, unreadable(path, errno)};
        if (ready == 0) {
            const int seconds = (fifoWaitMs + 999) / 1000;
            return {{},
                    (writerSeen ? QStringLiteral("In die FIFO %1 schreibt niemand mehr; nach %2 "
                                                 "Sekunden ohne Daten aufgegeben.")
                                : QStringLiteral("In die FIFO %1 schreibt niemand; nach %2 "
                                                 "Sekunden aufgegeben."))
                        .arg(quotedFileName(path))
                        .arg(seconds)};
        }
        writerSeen = true;
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break; // the writer is there but has nothing yet
            if (n < 0)
                return {{}, unreadable(path, errno)};
            if (n == 0)
                return {bytes, {}};
            if (bytes.size() + n > maxBytes)
                return {{}, tooLarge(path, maxBytes)};
            bytes.append(buffer, n);
        }
    }
}

} // namespace

OutsideFileRead readOutsideFile(const QString& path, qint64 maxBytes, int fifoWaitMs)
{
    if (path.isEmpty())
        return {{}, QStringLiteral("Es ist kein Dateiname angegeben.")};
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return {{}, unreadable(path, errno)};
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        return {{},
                QStringLiteral("%1 ist %2 und wird nicht gelesen.")
                    .arg(quotedFileName(path), kindName(st.st_mode))};
    if (S_ISREG(st.st_mode) && st.st_size > maxBytes)
        return {{}, tooLarge(path, maxBytes)};

    // Never blocking on the open: a FIFO opens at once, writer or not. What
    // was checked by name is checked again on the descriptor, as the name may
    // have been pointed elsewhere in between.
    const Descriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return {{}, unreadable(path, errno)};
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return {{}, unreadable(path, errno)};
    if (S_ISFIFO(opened.st_mode))
        return readFifo(path, fd.get(), maxBytes, fifoWaitMs);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return readRegular(path, fd.get(), maxBytes);
}

QString plainDisplayText(QStringView text, int maxChars)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), maxChars + 1));
    const qsizetype limit = std::max(maxChars, 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (out.size() >= limit) {
            // The last character gives way to the ellipsis, and a pair is
            // never cut in half.
            out.chop(1);
            if (!out.isEmpty() && out.back().isHighSurrogate())
                out.chop(1);
            out.append(u'…');
            return out;
        }
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (out.size() + 2 > limit) {
                out.append(u'…');
                return out;
            }
            out.append(c);
            out.append(text[++i]);
            continue;
        }
        if (c.isSurrogate() || isControl(c.unicode()))
            out.append(QChar(replacement));
        else
            out.append(c);
    }
    return out;
}

QString plainMessageText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
        } else if (c != u'\n' && (c.isSurrogate() || isControl(c.unicode()))) {
            out.append(QChar(replacement));
        } else {
            out.append(c);
        }
    }
    return out;
}

QString quotedFileName(const QString& path, int maxChars)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString plain = plainDisplayText(shown, static_cast<int>(shown.size()) + 1);
    if (plain.size() <= maxChars)
        return QStringLiteral("\u201E%1\u201C").arg(plain);
    // The end names the file; the beginning says where it lies.
    const int tail = maxChars * 2 / 3;
    const int head = maxChars - tail - 1;
    QStringView h = QStringView(plain).left(head);
    QStringView t = QStringView(plain).right(tail);
    if (!h.isEmpty() && h.back().isHighSurrogate())
        h.chop(1);
    if (!t.isEmpty() && t.front().isLowSurrogate())
        t = t.mid(1);
    return QStringLiteral("\u201E%1…%2\u201C").arg(h, t);
}

} // namespace vadaru
