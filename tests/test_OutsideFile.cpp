/*
 * Checks the guarded reading of files that come from outside, and the cleaning of text for
 * display. readOutsideFile gets a size limit and, for FIFOs, a waiting time in milliseconds; it
 * returns the bytes or a German message that can be shown as it is. The tests build the awkward
 * cases themselves with POSIX calls: sparse files, sockets, devices and pipes with slow, silent or
 * excessive writers. plainDisplayText is then tested directly on control characters and on cuts at
 * its length limit.
 */
#include "common/OutsideFile.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vadaru;

namespace {

// The assertions end only this function, not the test that called it. The file is closed, and so
// completely written, when f goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Looks for C0 controls except the tab, for DEL and for the C1 range up to 0x9F. A line break
// counts as a control too.
bool hasControl(const QString& text)
{
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != u'\t') || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return true;
    return false;
}

TEST(OutsideFile, ReadsUpToTheLimitAndRefusesOneByteMoreBeforeReading)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bild.png"));
    writeFile(path, QByteArray(1000, 'x'));
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and fail with 999. On failure
    // no partial content is handed out.
    const OutsideFileRead exact = readOutsideFile(path, 1000);
    EXPECT_TRUE(exact.ok()) << exact.error.toStdString();
    EXPECT_EQ(exact.bytes, QByteArray(1000, 'x'));

    const OutsideFileRead over = readOutsideFile(path, 999);
    EXPECT_FALSE(over.ok());
    EXPECT_TRUE(over.bytes.isEmpty());
    EXPECT_TRUE(over.error.contains(u"bild.png")) << over.error.toStdString();
    EXPECT_TRUE(over.error.contains(u"zu groß")) << over.error.toStdString();

    // An empty file is a success with no bytes, so callers have to tell failure by ok() and not by
    // empty bytes.
    const QString empty = dir.filePath(QStringLiteral("leer"));
    writeFile(empty, {});
    const OutsideFileRead none = readOutsideFile(empty, 10);
    EXPECT_TRUE(none.ok()) << none.error.toStdString();
    EXPECT_TRUE(none.bytes.isEmpty());
}

// Every kind of file nobody should read whole: each is refused with a German
// message at once, without the CPU time that reading it would cost.
TEST(OutsideFile, RefusesWhatCannotOrShouldNotBeReadWithinMilliseconds)
{
    QTemporaryDir dir;
    const QString sparse = dir.filePath(QStringLiteral("riesig.png"));
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The cast comes before the shift, since 5 << 30 is 5368709120 and does not fit an int.
        ASSERT_TRUE(f.resize(qint64(5) << 30)); // 5 GB, sparse: costs no disk
    }
    const QString socketPath = dir.filePath(QStringLiteral("sock"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed above, so copying at most one byte less than the array holds keeps
    // the path terminated.
    std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(),
                 sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the directory; nobody needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // riesig.png/x uses an ordinary file as if it were a folder, which must give another reason
    // than a missing file.
    const struct {
        QString path;
        const char16_t* reason;
    } cases[] = {
        {sparse, u"zu groß"},
        {QStringLiteral("/dev/zero"), u"ein Gerät"},
        {QStringLiteral("/dev/urandom"), u"ein Gerät"},
        {dir.path(), u"ein Ordner"},
        {socketPath, u"ein Socket"},
        {dir.filePath(QStringLiteral("fehlt.png")), u"gibt es nicht"},
        {dir.filePath(QStringLiteral("riesig.png/x")), u"kein Ordner"},
        {QString(), u"kein Dateiname"},
    };
    for (const auto& c : cases) {
        // std::clock counts the processor time of the process, not elapsed time, so a busy machine
        // does not spoil the bound. Reading on through /dev/zero or the sparse file would show up
        // here.
        const std::clock_t cpu = std::clock();
        const OutsideFileRead read = readOutsideFile(c.path, 1 << 20);
        const double seconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
        EXPECT_FALSE(read.ok()) << c.path.toStdString();
        EXPECT_TRUE(read.error.contains(QStringView(c.reason))) << read.error.toStdString();
        EXPECT_LT(seconds, 0.05) << c.path.toStdString();
    }
    ::close(sock);
}

TEST(OutsideFile, AFifoIsReadToItsEndAndGivenUpWhenNobodyWrites)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("rohr"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // No writer at all: given up after the wait, with the FIFO named.
    QElapsedTimer clock;
    clock.start();
    // The 300 is the waiting time. The lower bound of 290 leaves a little room for timer
    // granularity, the upper one of 3000 for a slow machine.
    OutsideFileRead read = readOutsideFile(fifo, 1000, 300);
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.error.contains(u"schreibt niemand")) << read.error.toStdString();
    EXPECT_TRUE(read.error.contains(u"rohr")) << read.error.toStdString();

    // A writer that comes late and writes in pieces: everything arrives.
    std::thread writer([&fifo] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Opening a FIFO for writing blocks until a reader has opened it, so this thread needs the
        // read below to be under way.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            (void)!::write(fd, "abc", 3);
        }
        ::close(fd);
    });
    // The pieces arrive about 150, 200 and 250 milliseconds after the start, well within the wait.
    // The pauses between them must not be mistaken for the end, which comes only when the writer
    // closes.
    read = readOutsideFile(fifo, 1000, 2000);
    // Joined before the checks; a std::thread destroyed while still joinable ends the whole
    // program.
    writer.join();
    EXPECT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.bytes, QByteArray("abcabcabc"));

    // A writer that stays but falls silent, and one that sends too much.
    std::thread silent([&fifo] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        (void)!::write(fd, "abc", 3);
        // Holding the descriptor open for 800 milliseconds withholds the end of file, so the
        // reader's 200 run out first. The three bytes already received do not make it a success,
        // and the reason differs from that for a FIFO without any writer.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        ::close(fd);
    });
    read = readOutsideFile(fifo, 1000, 200);
    silent.join();
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.error.contains(u"niemand mehr")) << read.error.toStdString();

    // Sends up to 4 * 4096 = 16384 bytes against a limit of 5000. SIGPIPE has to be ignored, or
    // writing after the reader has left would kill the process instead of returning an error.
    // Setting that after the thread starts is early enough, because the open here waits for the
    // reader, which comes later still.
    std::thread flood([&fifo] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        const QByteArray block(4096, 'x');
        for (int i = 0; i < 4; ++i)
            if (::write(fd, block.constData(), block.size()) < 0)
                break; // the reader gave up: EPIPE
        ::close(fd);
    });
    ::signal(SIGPIPE, SIG_IGN);
    read = readOutsideFile(fifo, 5000, 2000);
    flood.join();
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.error.contains(u"zu groß")) << read.error.toStdString();
}

TEST(OutsideFile, MessagesQuoteTheNameShortenedAndPrintable)
{
    QTemporaryDir dir;
    // No file of this name is created, so the read fails and the message has to quote a name with
    // escape sequences and 500 filler letters.
    const QString name = dir.filePath(QStringLiteral("a\x1b]2;titel\x07\x1b[2J") +
                                      QString(500, u'n') + QStringLiteral("ende.png"));
    const OutsideFileRead read = readOutsideFile(name, 100);
    ASSERT_FALSE(read.ok());
    EXPECT_FALSE(hasControl(read.error)) << read.error.toStdString();
    EXPECT_LT(read.error.size(), 250) << read.error.toStdString();
    // The end of the name survives right up to the closing quotation mark, so the extension stays
    // visible although the name is shortened.
    EXPECT_TRUE(read.error.contains(u"ende.png\u201C")) << read.error.toStdString();
    EXPECT_TRUE(read.error.contains(u'…')) << read.error.toStdString();
}

TEST(OutsideFile, PlainDisplayTextReplacesControlsAndCutsWholeCharacters)
{
    const QString pair = QStringLiteral("\U0001F600"); // one character, two UTF-16 units
    // The limit counts UTF-16 units and includes the ellipsis: abcdefg at 6 keeps five letters. A
    // pair is never split: abcd, the pair and xyz at 6 leave room for one unit after abcd, so the
    // pair goes entirely and the result has five units. Each control, the direction override
    // U+202E and each unpaired surrogate becomes one replacement character. Markup stays as it is.
    const struct {
        QString in;
        int max;
        QString out;
    } cases[] = {
        {QStringLiteral("Kommentar\tmit Tab"), 200, QStringLiteral("Kommentar\tmit Tab")},
        {QStringLiteral("\x1b]2;T\x07\x1b[2J"), 200, QStringLiteral("\uFFFD]2;T\uFFFD\uFFFD[2J")},
        {QStringLiteral("a\nb\rc\x7f"), 200, QStringLiteral("a\uFFFDb\uFFFDc\uFFFD")},
        {QStringLiteral("a\u0085b\u009bc"), 200, QStringLiteral("a\uFFFDb\uFFFDc")},
        {QStringLiteral("rechts\u202Eexe.png"), 200, QStringLiteral("rechts\uFFFDexe.png")},
        {QString(QChar(0xD800)) + u'x' + QChar(0xDC00), 200, QStringLiteral("\uFFFDx\uFFFD")},
        {QStringLiteral("<b>fett</b>"), 200, QStringLiteral("<b>fett</b>")},
        {QStringLiteral("abcdef"), 6, QStringLiteral("abcdef")},
        {QStringLiteral("abcdefg"), 6, QStringLiteral("abcde…")},
        {QStringLiteral("abcd") + pair + QStringLiteral("xyz"), 6, QStringLiteral("abcd…")},
        {QStringLiteral("abcde") + pair, 6, QStringLiteral("abcde…")},
        {QStringLiteral("abcd") + pair, 6, QStringLiteral("abcd") + pair},
        {QStringLiteral("abc") + pair + QStringLiteral("xy"), 6,
         QStringLiteral("abc") + pair + u'…'},
    };
    for (const auto& c : cases) {
        const QString shown = plainDisplayText(c.in, c.max);
        EXPECT_EQ(shown, c.out) << c.in.toStdString();
        EXPECT_LE(shown.size(), c.max) << c.in.toStdString();
    }
    // 12.5 million escape characters, shown with the default limit of 200. The result has to be
    // cut to that length and still contain no control.
    const QString huge(100'000'000 / 8, u'\x1b');
    const QString shown = plainDisplayText(huge);
    EXPECT_EQ(shown.size(), 200);
    EXPECT_FALSE(hasControl(shown));
}

} // namespace
