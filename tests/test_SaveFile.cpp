/*
 * Checks how output files are replaced and which targets are taken at all. Both savers and
 * checkOutputTarget hand back an optional message, so an empty optional means success and the
 * tests read "true" as a refusal. The first two tests provoke failures with a size limit and with
 * impossible paths, then look for the old contents and for leftovers. The parameterised test lays
 * out one kind of target per case in a fresh temporary folder, runs the check and then the write
 * on it, and compares both answers with the table. The last two cover option-like names and a FIFO
 * with a live reader.
 */
#include "common/SaveFile.h"

#include "tests/FileKinds.h"
#include "tests/FileSizeLimit.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vadaru;

namespace {

// An unreadable or missing file yields the marker "<fehlt>", so a comparison can tell it from a
// file that exists but is empty.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

TEST(SaveFile, ReplacesWholeOrLeavesTheOldFileAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tabelle.csv"));
    EXPECT_FALSE(saveFileAtomically(path, "alt"));
    EXPECT_FALSE(saveFileAtomically(path, "neu"));
    EXPECT_EQ(contents(path), QByteArray("neu"));

    // Declared outside the block so that the message outlives the limit, which must be gone before
    // the files are looked at and saved again.
    std::optional<QString> error;
    {
        const FileSizeLimit limit(1000); // a write cut short, as on a full disk
        error = saveFileAtomically(path, QByteArray(5000, 'x'));
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(u"tabelle.csv")) << error->toStdString();
    EXPECT_EQ(contents(path), QByteArray("neu"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("tabelle.csv")})
        << "no temporary file left";

    // A folder that cannot exist: a path through a regular file.
    EXPECT_TRUE(saveFileAtomically(path + QStringLiteral("/x.csv"), "x"));
}

// A sweep's files are one result: when one of them cannot be written, every
// older file stays, and nothing is left beside them.
TEST(SaveFile, FilesSavedTogetherAreAllWrittenOrNone)
{
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("t.tsv"));
    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    const QString png = dir.filePath(QStringLiteral("u.png"));
    ASSERT_FALSE(saveFileAtomically(table, "alte Tabelle"));
    ASSERT_FALSE(saveFileAtomically(csv, "alte CSV"));
    // 0640 is neither the 0600 usual for temporary files nor the 0644 of a common umask, so the
    // mode check at the end notices if the new file does not take over the old one's permissions.
    ASSERT_TRUE(QFile::setPermissions(csv, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup));
    // The picture, the only one over the limit, stands last: a saver that replaced the files one
    // after another would already have overwritten the table and the CSV when it fails.
    const std::vector<FileToSave> files = {{QStringLiteral("--tabelle"), table, "neue Tabelle"},
                                           {QString(), csv, "neue CSV"},
                                           {QString(), png, QByteArray(5000, 'p')}};
    std::optional<QString> error;
    {
        const FileSizeLimit limit(1000); // the picture does not fit, the others do
        error = saveFilesTogether(files);
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(u"u.png")) << error->toStdString();
    EXPECT_TRUE(error->contains(u"Keine der Dateien")) << error->toStdString();
    EXPECT_EQ(contents(table), QByteArray("alte Tabelle"));
    EXPECT_EQ(contents(csv), QByteArray("alte CSV"));
    // Hidden files are listed too, so a temporary file with a leading dot would show up. The
    // picture had no older version and must be absent.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("t.csv"), QStringLiteral("t.tsv")}));

    // A name that cannot be written at all: refused before anything is.
    std::vector<FileToSave> throughAFile = files;
    // No size limit is active here; the save can fail only because a regular file stands where a
    // folder is needed.
    throughAFile[2].path = csv + QStringLiteral("/u.png");
    error = saveFilesTogether(throughAFile);
    ASSERT_TRUE(error);
    EXPECT_EQ(contents(table), QByteArray("alte Tabelle"));

    // All fit: all are replaced, each keeping its permissions.
    ASSERT_EQ(saveFilesTogether(files), std::nullopt);
    EXPECT_EQ(contents(table), QByteArray("neue Tabelle"));
    EXPECT_EQ(contents(csv), QByteArray("neue CSV"));
    EXPECT_EQ(contents(png), QByteArray(5000, 'p'));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(csv).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Returns void because ASSERT_TRUE needs that; a failed assertion leaves only this helper, not the
// calling test. The bytes are flushed when f is destroyed on return.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One row of the table below. The two flags are separate because a target can pass the check and
// still fail the write: a full device is accepted, yet takes no bytes.
struct TargetCase {
    const char* name;
    // Lays out the case in the folder and returns the target's name.
    std::function<QString(const QDir&)> make;
    bool accepted;    // by checkOutputTarget
    bool written;     // by saveFileAtomically
    const char* kind; // of the target afterwards, by lstat
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a byte
// dump.
void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutputTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(OutputTarget, IsCheckedAndWrittenByTheSameRules)
{
    const TargetCase& c = GetParam();
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // A null name means the case could not be laid out and is skipped. EmptyName returns
    // QString(""), which is empty but not null, so it does run.
    const QString path = c.make(dir);
    if (path.isNull())
        GTEST_SKIP() << "this kind of file cannot be made here";
    // Taken after the case is laid out, so its own files count as present. QDir::System is needed
    // for FIFOs, sockets, devices and dangling links to be listed.
    const QStringList before =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    const std::optional<QString> refusal = checkOutputTarget(path);
    EXPECT_EQ(!refusal, c.accepted) << refusal.value_or(QString()).toStdString();
    const std::optional<QString> error = saveFileAtomically(path, "neu");
    EXPECT_EQ(!error, c.written) << error.value_or(QString()).toStdString();
    for (const auto& message : {refusal, error}) {
        if (message) {
            EXPECT_TRUE(message->contains(u'\u201E') || message->startsWith(u"Es ist kein"))
                << "a German message that names the file: " << message->toStdString();
        }
    }
    // Checked after failed writes as well. A link must still be a link: renaming a new file over
    // it would turn it into "Datei".
    EXPECT_EQ(kindOf(path), QString::fromLatin1(c.kind));
    if (!c.written) {
        EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before)
            << "a refused write creates and removes nothing";
    } else if (QString::fromLatin1(c.kind) != u"Geraet") {
        // Reading follows a link, so for link cases this checks the target's contents. Devices are
        // left out because the null device gives nothing back.
        EXPECT_EQ(contents(path), QByteArray("neu"));
    }
}

QString makeFifo(const QDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("rohr"));
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

// A copy of a kernel device node; null for "/dev/null", full for "/dev/full".
QString makeDevice(const QDir& dir, unsigned minor)
{
    // Making a device node normally needs privileges; without them mknod fails and the null name
    // skips the case.
    const QString path = dir.filePath(QStringLiteral("gerät"));
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, minor)) == 0
               ? path
               : QString();
}

QString makeLink(const QDir& dir, const QString& to, const QString& name = QStringLiteral("link"))
{
    // The target need not exist when the link is made, which is what the dangling link and the
    // loop rely on.
    const QString path = dir.filePath(name);
    return QFile::link(to, path) ? path : QString();
}

const TargetCase targetCases[] = {
    {"NewFile", [](const QDir& d) { return d.filePath("neu.csv"); }, true, true, "Datei"},
    {"RegularFile",
     [](const QDir& d) {
         writeFile(d.filePath("alt.csv"), "alt");
         return d.filePath("alt.csv");
     },
     true, true, "Datei"},
    {"LinkToAFileStaysALink",
     [](const QDir& d) {
         writeFile(d.filePath("ziel.csv"), "alt");
         return makeLink(d, d.filePath("ziel.csv"));
     },
     true, true, "Link"},
    {"DanglingLinkCreatesItsTarget",
     [](const QDir& d) { return makeLink(d, d.filePath("ziel.csv")); }, true, true, "Link"},
    {"EmptyName", [](const QDir&) { return QString(""); }, false, false, "fehlt"},
    {"Folder", [](const QDir& d) { return d.path(); }, false, false, "Ordner"},
    {"NameEndingInASlash", [](const QDir& d) { return d.filePath("neu/"); }, false, false, "fehlt"},
    {"MissingFolder", [](const QDir& d) { return d.filePath("gibts/nicht.csv"); }, false, false,
     "fehlt"},
    {"PathThroughAFile",
     [](const QDir& d) {
         writeFile(d.filePath("datei"), "x");
         return d.filePath("datei/x.csv");
     },
     false, false, "fehlt"},
    {"LinkLoop",
     [](const QDir& d) {
         // "a" points to "b" before "b" exists; the second link closes the loop.
         makeLink(d, d.filePath("b"), "a");
         return makeLink(d, d.filePath("a"), "b");
     },
     false, false, "Link"},
    {"Socket",
     [](const QDir& d) {
         const QByteArray path = QFile::encodeName(d.filePath("sock"));
         // Zero-initialised, so the name copied in below is already terminated. The length test
         // uses >= to keep room for that last zero byte; a temporary path that is too long skips
         // the case.
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (path.size() >= qsizetype(sizeof address.sun_path))
             return QString();
         std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         // Binding creates the socket's entry in the folder, and it stays there after the
         // descriptor is closed.
         const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound ? d.filePath("sock") : QString();
     },
     false, false, "Socket"},
    {"NullDevice", [](const QDir& d) { return makeDevice(d, 3); }, true, true, "Geraet"},
    {"FullDevice", [](const QDir& d) { return makeDevice(d, 7); }, true, false, "Geraet"},
    {"LinkToAFullDevice",
     [](const QDir& d) {
         const QString device = makeDevice(d, 7);
         // Passes the null name on, so the case is skipped rather than run on a link to nothing.
         return device.isNull() ? device : makeLink(d, device);
     },
     true, false, "Link"},
    {"FifoWithoutAReader", makeFifo, true, false, "FIFO"},
};

// The case's name becomes the test's suffix, so names in the table must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Targets, OutputTarget, ::testing::ValuesIn(targetCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(OutputTarget, OptionLikeNamesAreRefusedBeforeAnything)
{
    for (const char* name : {"--quiet", "-", "-x.csv"}) {
        const auto refusal = checkOutputTarget(QString::fromUtf8(name));
        ASSERT_TRUE(refusal) << name;
        EXPECT_TRUE(refusal->contains(u"Option")) << refusal->toStdString();
    }
}

TEST(OutputTarget, FifoIsWrittenInPlaceForItsReader)
{
    QTemporaryDir tmp;
    const QString fifo = makeFifo(QDir(tmp.path()));
    ASSERT_FALSE(fifo.isNull());
    // The check must not open the FIFO: a reader would see its end early.
    EXPECT_FALSE(checkOutputTarget(fifo));
    // Filled by the reader thread and looked at only after join, which orders the two accesses.
    QByteArray received;
    std::thread reader([&] {
        QFile f(fifo);
        if (f.open(QIODevice::ReadOnly))
            received = f.readAll();
    });
    const QByteArray table(200000, 't'); // more than a pipe holds at once
    const auto error = saveFileAtomically(fifo, table);
    reader.join();
    EXPECT_FALSE(error) << error.value_or(QString()).toStdString();
    EXPECT_EQ(received, table);
    // Still a FIFO: the bytes went through it, and no regular file took its place.
    EXPECT_EQ(kindOf(fifo), QStringLiteral("FIFO"));
}

} // namespace
