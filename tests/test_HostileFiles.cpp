// Files from outside, as a hostile or careless user hands them to the
// program: one table of them, given to every reader the program has (the
// picture a run is repeated from, without a window and in the main window;
// the schedule, the experiment file and the fit's data series).
// Each must be refused at once, in German, with a message that is plain,
// printable and short, and without a file written.
#include "app/MainWindow.h"

#include "app/Desktop.h"
#include "settings/Formpos.h"
#include "simulation/Kennung.h"
#include "widgets/PlainMessage.h"
#include "simulation/Population.h"
#include "chart/PngWriter.h"
#include "simulation/RunIdentity.h"
#include "chart/XYGrafikUnit.h"

#include "tests/QtPrinters.h"
#include "tests/SmallGrid.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <tuple>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

using namespace vadaru;

namespace {

// CPU seconds a refusal may cost, the program's start included; reading a
// picture whole cost minutes.
constexpr double RefusalCpuSeconds = 1.0;

QByteArray be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type) + data;
    const auto crc = static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
    return be32(quint32(data.size())) + typed + be32(crc);
}

QByteArray header(quint32 width, quint32 height, char depth, char colour)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(width) + be32(height) + depth + colour + QByteArray(3, '\0'));
}

QByteArray compressed(const QByteArray& bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.constData()), uLong(bytes.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

// A one-pixel picture with the given text chunks before its image data.
QByteArray pictureWith(const QByteArray& textChunks)
{
    return header(1, 1, 8, 2) + textChunks + chunk("IDAT", compressed(QByteArray(4, '\0'))) +
           chunk("IEND", {});
}

QByteArray textChunk(const char* key, const QByteArray& text)
{
    return chunk("tEXt", QByteArray(key) + '\0' + text);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The text chunks of a real run on the small grid, as our pictures hold them.
TPngTexts runTexts(int infizierte, TGeneratorState start)
{
    TRunIdentity run;
    run.inputs.infizierteStart = infizierte;
    run.inputs.Neuinfizierte = 20;
    run.inputs.Impfen = 300;
    run.inputs.steigerung = 6000;
    run.inputs.Wochen = 2;
    run.start = start;
    return runPngTexts(run);
}

QByteArray chunksOf(const TPngTexts& texts)
{
    QByteArray out;
    for (const auto& [key, text] : texts)
        out += chunk("iTXt", key.toLatin1() + QByteArray("\0\0\0\0\0", 5) + text.toUtf8());
    return out;
}

struct HostileFile {
    const char* name;
    // Lays out the file in the folder; its name.
    std::function<QString(const QDir&)> make;
    const char* says; // a part of the German message
};

void PrintTo(const HostileFile& f, std::ostream* os)
{
    *os << f.name;
}

const TGeneratorState someStart{1, 2, 3, 4};

// A file of 5 GB that takes no room: a reader must refuse it by its size.
std::function<QString(const QDir&)> sparseFiveGigabytes(const char* name)
{
    return [name](const QDir& d) {
        const QString path = d.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(5) << 30));
        return path;
    };
}

const HostileFile hostilePictures[] = {
    {"HugeDeclaredSize",
     [](const QDir& d) {
         // 1,000,000 × 1,000,000 pixels of 16-bit RGBA, with 100 bytes of data.
         const QString path = d.filePath("riesig.png");
         writeFile(path, header(1000000, 1000000, 16, 6) +
                             chunk("IDAT", compressed(QByteArray(100000, '\0')).left(100)) +
                             chunk("IEND", {}));
         return path;
     },
     "keine Laufdaten"},
    {"Zeros", [](const QDir&) { return QStringLiteral("/dev/zero"); }, "ein Gerät"},
    {"SparseFiveGigabytes", sparseFiveGigabytes("duenn.png"), "zu groß"},
    {"HundredMegabyteTextChunk",
     [](const QDir& d) {
         // The chunk's header claims 100 MB, and the file holds them (sparse).
         const QString path = d.filePath("text.png");
         QFile f(path);
         EXPECT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(header(1, 1, 8, 2) + be32(100'000'000) + "tEXtComment");
         EXPECT_TRUE(f.resize(f.size() + 100'000'000 + 4));
         return path;
     },
     "zu groß"},
    {"CompressedTextBomb",
     [](const QDir& d) {
         const QString path = d.filePath("bombe.png");
         writeFile(path, pictureWith(chunk("zTXt", QByteArray("Comment\0\0", 9) +
                                                       compressed(QByteArray(100'000'000, 'v')))));
         return path;
     },
     "zu groß"},
    {"EscapeSequencesInTheCommand",
     [](const QDir& d) {
         const QString path = d.filePath("escape.png");
         writeFile(path, pictureWith(textChunk("Comment", "vadaru --headless --kennung "
                                                          "\x1b]2;gekapert\x07\x1b[2J\x9b"
                                                          "31m")));
         return path;
     },
     "Laufdaten"},
    {"MarkupInTheCommand",
     [](const QDir& d) {
         const QString path = d.filePath("markup.png");
         writeFile(path, pictureWith(textChunk("Comment", "vadaru --headless --kennung "
                                                          "<b>fett</b><img src=/etc/x.png "
                                                          "width=40000>")));
         return path;
     },
     "<b>fett</b><img"},
    {"HugeValueInTheCommand",
     [](const QDir& d) {
         const QString path = d.filePath("lang.png");
         writeFile(path, pictureWith(textChunk("Comment", "vadaru --headless --wochen " +
                                                              QByteArray(3'000'000, '9') +
                                                              " --kennung x")));
         return path;
     },
     "zu lang"},
    {"FifoWithoutWriter",
     [](const QDir& d) {
         const QString path = d.filePath("rohr.png");
         EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         return path;
     },
     "schreibt niemand"},
    {"KennungChunkDisagreesWithTheCommand",
     [](const QDir& d) {
         TPngTexts texts = runTexts(2000, someStart);
         for (auto& [key, text] : texts)
             if (key == u"Kennung")
                 text = QString::fromLatin1(kennungText({5, 6, 7, 8}));
         const QString path = d.filePath("verändert.png");
         writeFile(path, pictureWith(chunksOf(texts)));
         return path;
     },
     "beschädigt"},
    {"TwoCommandsThatDisagree",
     [](const QDir& d) {
         const QString path = d.filePath("doppelt.png");
         writeFile(path, pictureWith(chunksOf(runTexts(2000, someStart)) +
                                     chunksOf({runTexts(2000, {5, 6, 7, 8})[1]})));
         return path;
     },
     "beschädigt"},
    {"ImageDataCutShort",
     [](const QDir& d) {
         const QString path = d.filePath("kurz.png");
         const QByteArray whole = pictureWith(chunksOf(runTexts(2000, someStart)));
         writeFile(path, whole.left(whole.size() - 20));
         return path;
     },
     "beschädigt"},
    {"ChunkChecksumWrong",
     [](const QDir& d) {
         const QString path = d.filePath("pruefsumme.png");
         QByteArray bytes = pictureWith(chunksOf(runTexts(2000, someStart)));
         bytes[60] = char(bytes[60] ^ 1);
         writeFile(path, bytes);
         return path;
     },
     "Prüfsumme"},
    {"TooManyInfectedForThePopulation",
     [](const QDir& d) {
         const QString path = d.filePath("zuviele.png");
         writeFile(path, pictureWith(chunksOf(runTexts(70000, someStart))));
         return path;
     },
     "--wiederhole: Zu viele Infizierte"},
};

class HostilePicture : public ::testing::TestWithParam<HostileFile> {};

bool printable(const QString& text)
{
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != u'\n' && c != u'\t') ||
            (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return false;
    return true;
}

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the headless program on a small grid in German with the arguments
// and checks what every refusal of a hostile file shares: exit code 2, a
// short printable message saying `says`, nothing on stdout, little CPU and
// no file written into the folder. The message, for further checks.
QString expectQuickPlainRefusal(const QTemporaryDir& dir, const QStringList& arguments,
                                const char* says)
{
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    runOnSmallGrid(env);
    QProcess program;
    program.setProcessEnvironment(env);
    const double cpu = childCpuSeconds();
    program.start(QStringLiteral(VADARU_EXE),
                  QStringList{QStringLiteral("--headless")} + arguments);
    EXPECT_TRUE(program.waitForFinished(60000));
    const double spent = childCpuSeconds() - cpu;
    const QByteArray err = program.readAllStandardError();
    const QString message = QString::fromUtf8(err);

    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8(says))) << message.toStdString();
    EXPECT_TRUE(printable(message)) << message.toStdString();
    EXPECT_FALSE(err.contains('\x1b'));
    EXPECT_LT(err.size(), 1000) << message.toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    EXPECT_LT(spent, RefusalCpuSeconds);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before)
        << "no file written";
    return message;
}

TEST_P(HostilePicture, IsRefusedQuicklyWithoutAWindow)
{
    QTemporaryDir dir;
    const QString input = GetParam().make(QDir(dir.path()));
    expectQuickPlainRefusal(dir,
                            {QStringLiteral("--wiederhole"), input, QStringLiteral("--csv"),
                             dir.filePath(QStringLiteral("aus.csv")), QStringLiteral("--png"),
                             dir.filePath(QStringLiteral("aus.png"))},
                            GetParam().says);
}

// The main window, as "Lauf wiederholen…" hands it the picture.
TEST_P(HostilePicture, IsRefusedQuicklyInTheWindowAsPlainText)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    QDir(dir.path()).mkpath(QStringLiteral("program"));
    Formpos formpos(dir.filePath(QStringLiteral("program/vadaru")));
    XYGrafikUnit chart;
    Random random;
    Population population(random, 256);
    Desktop desktop(chart, formpos, random, population);
    MainWindow& window = desktop.mainWindow();
    QStringList errors;
    window.setErrorReport([&](const QString& message) { errors << message; });
    int runs = 0;
    QObject::connect(&window, &MainWindow::runStarted, [&] { ++runs; });
    window.infizierteStart->setText(QStringLiteral("123"));

    const QString input = GetParam().make(QDir(dir.path()));
    const std::clock_t cpu = std::clock();
    window.repeatRun(input);
    const double spent = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    qunsetenv("XDG_CONFIG_HOME");

    ASSERT_EQ(errors.size(), 1);
    QString says = QString::fromUtf8(GetParam().says);
    if (says.startsWith(u"--wiederhole: "))
        says = says.mid(14); // the command line's prefix means nothing in the window
    EXPECT_TRUE(errors[0].contains(says)) << errors[0].toStdString();
    EXPECT_LT(errors[0].size(), 1000) << errors[0].toStdString();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(window.infizierteStart->text(), QStringLiteral("123"));
    EXPECT_LT(spent, RefusalCpuSeconds);

    // The box that shows it: plain text, never markup, nothing unprintable.
    const auto box = plainErrorBox(&window, QStringLiteral("Vadaru"), errors[0]);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(printable(box->text())) << box->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Reader, HostilePicture, ::testing::ValuesIn(hostilePictures),
                         [](const auto& param) { return std::string(param.param.name); });

// The other files a run reads from outside go through the same reader: a
// schedule, an experiment file and a fit's data series, each handed the
// same hostile files. The message starts with the option that read it.
struct OutsideReader {
    const char* option;
    const char* rest; // what else the command line needs, blank-separated
};
void PrintTo(const OutsideReader& r, std::ostream* os)
{
    *os << r.option;
}

const OutsideReader outsideReaders[] = {
    {"--massnahmen", ""},
    {"--reihe", ""},
    {"--anpassen", "--frei reproduktionsrate=2:4"},
};

const HostileFile hostileTexts[] = {
    {"Zeros", [](const QDir&) { return QStringLiteral("/dev/zero"); }, "ein Gerät"},
    {"SparseFiveGigabytes", sparseFiveGigabytes("duenn.txt"), "zu groß"},
    {"FifoWithoutWriter",
     [](const QDir& d) {
         const QString path = d.filePath("rohr.txt");
         EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         return path;
     },
     "schreibt niemand"},
    {"EscapeSequencesAndMarkup",
     [](const QDir& d) {
         const QString path = d.filePath("escape.txt");
         writeFile(path, "beginn;dauer\x1b]2;gekapert\x07\x1b[2J<b>fett</b>\n1;2\n");
         return path;
     },
     ""},
};

class HostileOutsideFile : public ::testing::TestWithParam<std::tuple<OutsideReader, HostileFile>> {
};

TEST_P(HostileOutsideFile, IsRefusedQuicklyWithItsOptionNamed)
{
    const auto& [reader, file] = GetParam();
    QTemporaryDir dir;
    const QString input = file.make(QDir(dir.path()));
    QStringList arguments{QString::fromLatin1(reader.option), input, QStringLiteral("--csv"),
                          dir.filePath(QStringLiteral("aus.csv"))};
    arguments += QString::fromLatin1(reader.rest).split(u' ', Qt::SkipEmptyParts);
    const QString message = expectQuickPlainRefusal(dir, arguments, file.says);
    EXPECT_TRUE(message.startsWith(QStringLiteral("vadaru: %1").arg(reader.option)))
        << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Reader, HostileOutsideFile,
                         ::testing::Combine(::testing::ValuesIn(outsideReaders),
                                            ::testing::ValuesIn(hostileTexts)),
                         [](const auto& param) {
                             std::string option = std::get<0>(param.param).option + 2;
                             return option + "_" + std::get<1>(param.param).name;
                         });

// The other side of the rule: a picture that claims an enormous size but
// carries a run's texts repeats that run, since its pixels are never looked
// at; and our own pictures read back as before.
TEST(HostilePictureReader, DeclaredSizeCostsNothingWhereTheTextsAreGood)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("riesig-gut.png"));
    writeFile(path, header(1000000, 1000000, 16, 6) + chunksOf(runTexts(2000, someStart)) +
                        chunk("IDAT", QByteArray(100, 'x')) + chunk("IEND", {}));
    const std::clock_t cpu = std::clock();
    const TPngTextRead read = readPngTexts(path);
    EXPECT_LT(double(std::clock() - cpu) / CLOCKS_PER_SEC, 0.05);
    ASSERT_TRUE(read.texts) << read.error.toStdString();
    EXPECT_EQ(*read.texts, runTexts(2000, someStart));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    runOnSmallGrid(env);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VADARU_EXE),
                  {QStringLiteral("--headless"), QStringLiteral("--quiet"),
                   QStringLiteral("--wiederhole"), path});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.readAllStandardOutput().count('\n'), 3) << "the header and two weeks";
}

} // namespace
