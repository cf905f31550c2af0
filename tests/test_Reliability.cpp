// The built program under the conditions a user meets: odd output targets,
// a lost stdout, a file-size limit, hostile settings folders, names that are
// checked before the run. Every case runs the executable as a process through
// the shell, with its limits and redirections, and looks at the exit code, the
// language of the message and the files afterwards.
#include "tests/FileKinds.h"
#include "tests/QtPrinters.h"
#include "tests/SmallGrid.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <optional>
#include <unistd.h>

namespace {

// Exit code of a case's shell when the machine cannot lay out the case.
constexpr int CannotPrepare = 99;

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

QProcessEnvironment programEnvironment(const QString& folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_NUMERIC"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("V"), QStringLiteral(VADARU_EXE));
    env.insert(QStringLiteral("D"), folder);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    runOnSmallGrid(env);
    // Runs what follows as an ordinary user: root may write anywhere.
    env.insert(QStringLiteral("N"),
               QStringLiteral("setpriv --reuid=65534 --regid=65534 --clear-groups"));
    return env;
}

// Whether the cases that run as user nobody ("$N") can run here.
std::optional<QString> cannotActAsNobody()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to become user nobody");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("needs setpriv to become user nobody");
    return std::nullopt;
}

// Runs a shell command line in which $V is the program and $D a fresh folder.
Outcome runShell(const QString& folder, const QString& command)
{
    QProcess process;
    process.setProcessEnvironment(programEnvironment(folder));
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct ProgramCase {
    const char* name;
    // For /bin/sh; $V the program, $D the case's folder (open to everybody),
    // $N the prefix that runs a command as user nobody.
    const char* command;
    int exitCode;
    const char* message; // a part of the German message on stderr; "" for none
    std::function<void(const QDir&)> check = [](const QDir&) {};
    // With exit code 2, the weeks (or a sweep's runs) whose rows reached
    // stdout before the refusal; 0 means nothing at all was printed.
    int rowsBeforeTheEnd = 0;
};

void PrintTo(const ProgramCase& c, std::ostream* os)
{
    *os << c.name;
}

// A short run: one week is enough for every export.
#define RUN "\"$V\" --headless --quiet --seed 1 --wochen 1 " SMALL_GRID_INPUTS
#define RUN3 "\"$V\" --headless --quiet --seed 1 --wochen 3 " SMALL_GRID_INPUTS
#define SWEEP "\"$V\" --headless --quiet --seed 1 --variiere wochen=1:2:1 " SMALL_GRID_INPUTS
// A fit of two trials to a data file it writes itself.
#define FIT                                                                                        \
    "printf 'Woche;Neuinfektionen\\n1;30\\n2;40\\n' > \"$D/d.csv\" && \"$V\" --headless --quiet "  \
    "--seed 1 --wochen 2 --anpassen \"$D/d.csv\" --frei reproduktionsrate=2:4 --versuche 2 "       \
    "--laeufe 1 " SMALL_GRID_INPUTS

const ProgramCase programCases[] = {
    // Special files as targets: written in place or refused, never replaced.
    {"CsvIntoAFifoReachesItsReader",
     "mkfifo \"$D/rohr\" || exit 99; cat \"$D/rohr\" > \"$D/gelesen\" & " RUN
     " --csv \"$D/rohr\"; s=$?; wait; exit $s",
     0, "",
     [](const QDir& d) {
         EXPECT_EQ(kindOf(d.filePath("rohr")), "FIFO");
         EXPECT_TRUE(bytesOf(d.filePath("gelesen")).startsWith("\xEF\xBB\xBFWoche,"));
     }},
    {"CsvIntoANullDevice", "mknod \"$D/null\" c 1 3 || exit 99; " RUN " --csv \"$D/null\"", 0, "",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("null")), "Geraet"); }},
    {"CsvIntoAFullDevice",
     "mknod \"$D/full\" c 1 7 || exit 99; " RUN " --csv \"$D/full\" > /dev/null", 2, "vollständig",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("full")), "Geraet"); }},
    {"HtmlToStdout", RUN " --html /dev/stdout | grep -c '<table' > \"$D/zahl\"", 0, "",
     [](const QDir& d) { EXPECT_EQ(bytesOf(d.filePath("zahl")), "1\n"); }},
    {"CsvToStdoutRedirectedToAFile", RUN " --csv /dev/stdout > \"$D/aus\"", 0, "",
     [](const QDir& d) {
         const QByteArray both = bytesOf(d.filePath("aus"));
         EXPECT_TRUE(both.startsWith("Woche\t")) << "the table first";
         EXPECT_TRUE(both.contains("\xEF\xBB\xBFWoche,")) << "then the CSV";
     }},
    {"CsvIntoALinkLoop", "ln -s b \"$D/a\"; ln -s a \"$D/b\"; " RUN " --csv \"$D/a\"", 2,
     "im Kreis", [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("a")), "Link"); }},
    {"PngOntoAFolder", "mkdir \"$D/bild.png\"; " RUN " --png \"$D/bild\"", 2, "Ordner",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("bild.png")), "Ordner"); }},
    {"CsvOntoASocket",
     "python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "
     "\"$D/sock\" || exit 99; " RUN " --csv \"$D/sock\"",
     2, "keine gewöhnliche Datei",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("sock")), "Socket"); }},

    // Lost output on stdout is never a success.
    {"StdoutClosed", RUN " >&-", 3, "Standardausgabe"},
    {"StdoutFull", RUN " > /dev/full", 3, "Standardausgabe"},
    {"StdoutOverTheFileSizeLimit", "ulimit -f 0; exec " RUN " > \"$D/tabelle\"", 3,
     "Standardausgabe", [](const QDir& d) { EXPECT_EQ(bytesOf(d.filePath("tabelle")), ""); }},
    // A reader that has gone away (`| head -c 10` once it has its bytes):
    // lost output, not an end by SIGPIPE. The reader is gone before the
    // first row, so that no row can hide in the pipe's buffer.
    {"ReaderGoneAway",
     "{ sleep 0.3; \"$V\" --headless --quiet --seed 1 --wochen 300 " SMALL_GRID_INPUTS
     " 2> \"$D/fehler\"; echo $? > \"$D/code\"; } | true; "
     "cat \"$D/fehler\" >&2; exit $(cat \"$D/code\")",
     3, "Standardausgabe"},
    {"HelpIntoAFullDevice", "\"$V\" --help > /dev/full", 3, "Standardausgabe"},
    {"ClosedStdoutDoesNotLeakIntoAnExport", RUN " --csv \"$D/t.csv\" >&-", 3, "Standardausgabe",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("t.csv")), "fehlt"); }},

    // A file-size limit is a write error, not a kill; the old file stays.
    {"CsvOverTheFileSizeLimit",
     "echo alt > \"$D/t.csv\"; ulimit -f 0; exec " RUN " --csv \"$D/t.csv\" > /dev/null", 2,
     "t.csv\u201C konnte nicht vollständig geschrieben werden: Die Datei wird zu groß.",
     [](const QDir& d) {
         EXPECT_EQ(bytesOf(d.filePath("t.csv")), "alt\n");
         EXPECT_EQ(d.entryList(QDir::Files | QDir::Hidden), QStringList{"t.csv"});
     }},

    // Names are checked before the run: nothing on stdout, nothing written.
    {"EmptyCsvName", RUN " --csv ''", 2, "kein Dateiname"},
    {"EmptyHtmlName", RUN " --html ''", 2, "kein Dateiname"},
    {"EmptyPngName", RUN " --png ''", 2, "kein Dateiname"},
    {"OptionTakenAsName", "cd \"$D\" && " RUN " --csv --quiet", 2, "Option",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("--quiet")), "fehlt"); }},
    {"MissingFolder", RUN " --html \"$D/gibt/es/nicht.html\"", 2, "gibt es nicht",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("gibt")), "fehlt"); }},
    {"PathThroughAFile", "echo x > \"$D/datei\"; " RUN " --csv \"$D/datei/t.csv\"", 2,
     "kein Ordner", [](const QDir& d) { EXPECT_EQ(bytesOf(d.filePath("datei")), "x\n"); }},
    {"KennungGivenTwice",
     RUN " --kennung 148A5QP8J0JWR6ZEQ3D1CP7ERSZRJEHEXYSJANF73GC6J3Q45J8B2 --kennung "
         "148A5QP8J0JWR6ZEQ3D1CP7ERSZRJEHEXYSJANF73GC6J3Q45J8B2",
     2, "--kennung ist zweimal angegeben"},
    {"CsvGivenTwice", RUN " --csv \"$D/a.csv\" --csv \"$D/b.csv\"", 2,
     "--csv ist zweimal angegeben",
     [](const QDir& d) { EXPECT_EQ(d.entryList(QDir::Files), QStringList()); }},
    {"RepeatFromAnEmptyName", "\"$V\" --headless --quiet --wiederhole ''", 2,
     "--wiederhole: Es ist kein Dateiname angegeben."},
    {"WeeksOutOfRange", RUN " --wochen 99999999999", 2, "von 0 bis 2.147.483.647"},
    {"SeedNegative", RUN " --seed -1", 2, "von 0 bis"},
    {"RateAboveTheBound", RUN " --reproduktionsrate 100,5", 2, "höchstens 100"},
    {"NegativeNewlyInfected", RUN " --neu-infizierte -2147483648", 2, "negativ"},

    // Output names as an ordinary user: a folder or an existing file this
    // user may not write is refused before any week, in every mode.
    {"ReadOnlyCsvAsAnOrdinaryUser",
     "echo alt > \"$D/t.csv\"; chmod 444 \"$D/t.csv\"; $N " RUN " --csv \"$D/t.csv\"", 2,
     "schreibgeschützt", [](const QDir& d) { EXPECT_EQ(bytesOf(d.filePath("t.csv")), "alt\n"); }},
    {"CsvIntoAReadOnlyFolderAsAnOrdinaryUser",
     "mkdir \"$D/ro\"; chmod 555 \"$D/ro\"; $N " RUN " --csv \"$D/ro/t.csv\"", 2,
     "darf nicht geschrieben werden",
     [](const QDir& d) {
         EXPECT_EQ(QDir(d.filePath("ro")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                   QStringList());
     }},
    {"SweepCsvIntoAReadOnlyFolderAsAnOrdinaryUser",
     "mkdir \"$D/ro\"; chmod 555 \"$D/ro\"; $N " SWEEP " --csv \"$D/ro/t.csv\"", 2,
     "darf nicht geschrieben werden"},
    {"SweepOverviewIntoAReadOnlyFolderAsAnOrdinaryUser",
     "mkdir \"$D/ro\"; chmod 555 \"$D/ro\"; $N " SWEEP " --uebersicht \"$D/ro/u.png\"", 2,
     "darf nicht geschrieben werden"},
    {"SweepOntoAReadOnlyCsvAsAnOrdinaryUser",
     "echo alt > \"$D/t.csv\"; chmod 444 \"$D/t.csv\"; $N " SWEEP " --csv \"$D/t.csv\"", 2,
     "schreibgeschützt", [](const QDir& d) { EXPECT_EQ(bytesOf(d.filePath("t.csv")), "alt\n"); }},

    // A sweep's files are one result: a size limit that the overview does
    // not fit under leaves the older CSV as it was.
    {"SweepFilesAllOrNone",
     "echo alt > \"$D/t.csv\"; ulimit -f 4; exec " SWEEP
     " --csv \"$D/t.csv\" --uebersicht \"$D/u.png\" > /dev/null",
     2, "u.png",
     [](const QDir& d) {
         EXPECT_EQ(bytesOf(d.filePath("t.csv")), "alt\n");
         EXPECT_EQ(d.entryList(QDir::Files | QDir::Hidden), QStringList{"t.csv"});
     }},

    // --karten: every name a run may write is checked before the run.
    {"MapFolderHoldingAReadOnlyPicture",
     "mkdir -m 777 \"$D/k\"; echo alt > \"$D/k/woche-02.png\"; chmod 444 \"$D/k/woche-02.png\"; "
     "$N " RUN3 " --karten \"$D/k\"",
     2, "--karten: Die vorhandene Datei",
     [](const QDir& d) {
         EXPECT_EQ(QDir(d.filePath("k")).entryList(QDir::Files), QStringList{"woche-02.png"});
         EXPECT_EQ(bytesOf(d.filePath("k/woche-02.png")), "alt\n");
     }},
    {"ReadOnlyMapFolderAsAnOrdinaryUser",
     "mkdir \"$D/k\"; chmod 555 \"$D/k\"; $N " RUN3 " --karten \"$D/k\"", 2,
     "--karten: In den Ordner"},
    {"MapFolderToBeMadeInAReadOnlyFolder",
     "mkdir \"$D/ro\"; chmod 555 \"$D/ro\"; $N " RUN3 " --karten \"$D/ro/k\"", 2,
     "darf nicht geschrieben werden"},
    {"MapNameTakenByAFolder", "mkdir -p \"$D/k/woche-02.png\"; " RUN3 " --karten \"$D/k\"", 2,
     "--karten: \u201E",
     [](const QDir& d) {
         EXPECT_EQ(QDir(d.filePath("k")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                   QStringList{"woche-02.png"});
     }},
    // A picture that still fails while the run goes stops the run there and
    // says what was written.
    {"MapWriteFailsMidway",
     "mkdir \"$D/k\"; mknod \"$D/k/woche-02.png\" c 1 7 || exit 99; " RUN3
     " --karten \"$D/k\" --csv \"$D/t.csv\"",
     2, "Geschrieben ist nur woche-01.png; die Simulation hielt nach Woche 2 an",
     [](const QDir& d) {
         EXPECT_EQ(kindOf(d.filePath("k/woche-01.png")), "Datei");
         EXPECT_EQ(kindOf(d.filePath("k/woche-03.png")), "fehlt");
         EXPECT_EQ(kindOf(d.filePath("t.csv")), "fehlt");
     },
     2},
    {"MapFolderOfALongerRun", RUN3 " --karten \"$D/k\" > /dev/null && " RUN " --karten \"$D/k\"", 2,
     "Karten eines anderen Laufs (woche-02.png bis woche-03.png)",
     [](const QDir& d) {
         EXPECT_EQ(QDir(d.filePath("k")).entryList(QDir::Files),
                   (QStringList{"woche-01.png", "woche-02.png", "woche-03.png"}));
     }},
    {"MapOfZeroWeeks",
     "\"$V\" --headless --quiet --wochen 0 --karte \"$D/k.png\" " SMALL_GRID_INPUTS, 2,
     "--karte: Mit --wochen 0",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("k.png")), "fehlt"); }},

    // Two outputs that name one file, whatever the names look like, are
    // refused before the run in every mode; what was there stays.
    {"CsvAndHtmlOneFileByTwoNames", "cd \"$D\" && echo alt > x && " RUN " --csv x --html ./x", 2,
     "--csv und --html nennen dieselbe Datei",
     [](const QDir& d) { EXPECT_EQ(bytesOf(d.filePath("x")), "alt\n"); }},
    {"ChartAndMapOneFileByTheExtensionRule", RUN " --png \"$D/c\" --karte \"$D/c.png\"", 2,
     "--png und --karte nennen dieselbe Datei",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("c.png")), "fehlt"); }},
    {"CsvThroughALinkToTheHtml",
     "ln -s ziel.html \"$D/link.csv\"; " RUN " --csv \"$D/link.csv\" --html \"$D/ziel.html\"", 2,
     "nennen dieselbe Datei",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("ziel.html")), "fehlt"); }},
    {"MapPictureOverAWeekOfTheMapFolder",
     "mkdir \"$D/k\"; " RUN3 " --karten \"$D/k\" --karte \"$D/k/../k/woche-03.png\"", 2,
     "im Ordner von --karten",
     [](const QDir& d) {
         EXPECT_EQ(QDir(d.filePath("k")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                   QStringList());
     }},
    {"SweepCsvAndOverviewOneFile", "cd \"$D\" && " SWEEP " --csv ./r.png --uebersicht r", 2,
     "--csv und --uebersicht nennen dieselbe Datei",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("r.png")), "fehlt"); }},
    {"FitTableAndTrialsOneFileByTwoNames",
     "cd \"$D\" && " FIT " --csv f.csv --versuchstabelle ./f.csv", 2,
     "--versuchstabelle und --csv nennen dieselbe Datei",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("f.csv")), "fehlt"); }},
    {"FitChartAndTrialsOneFileByTheExtensionRule",
     FIT " --png \"$D/p\" --versuchstabelle \"$D/p.png\"", 2,
     "--versuchstabelle und --png nennen dieselbe Datei",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("p.png")), "fehlt"); }},
    // Nor may an output replace a file the run is made from.
    {"FitTableOverItsDataFile", FIT " --csv \"$D/d.csv\"", 2, "--csv nennt die Datei \u201E",
     [](const QDir& d) { EXPECT_TRUE(bytesOf(d.filePath("d.csv")).startsWith("Woche;")); }},
    {"SweepWeeksOverItsExperimentFile",
     "cd \"$D\" && printf 'variiere = wochen=1:2:1\\n' > e.txt && \"$V\" --headless --quiet "
     "--seed 1 --reihe e.txt " SMALL_GRID_INPUTS " --wochen-csv ./e.txt",
     2, "--wochen-csv nennt die Datei",
     [](const QDir& d) { EXPECT_EQ(bytesOf(d.filePath("e.txt")), "variiere = wochen=1:2:1\n"); }},
    {"MapOverThePictureItRepeats",
     RUN " --png \"$D/b\" > /dev/null && cp \"$D/b.png\" \"$D/vorher.png\" && \"$V\" --headless "
         "--quiet --wiederhole \"$D/b.png\" --karte \"$D/./b.png\"",
     2, "die --wiederhole liest",
     [](const QDir& d) {
         EXPECT_EQ(bytesOf(d.filePath("b.png")), bytesOf(d.filePath("vorher.png")));
     }},
    {"DevicesMayTakeSeveralOutputs",
     RUN " --csv /dev/null --html /dev/null --png /dev/null --karte /dev/null", 0, ""},
    // A device or FIFO takes a picture under the name it has.
    {"PngIntoAFullDeviceIsWrittenThere",
     "mknod \"$D/full\" c 1 7 || exit 99; " RUN " --png \"$D/full\" > /dev/null", 2,
     "Datenträger ist voll",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("full.png")), "fehlt"); }},
    {"PngIntoAFifoReachesItsReader",
     "mkfifo \"$D/rohr\" || exit 99; cat \"$D/rohr\" > \"$D/gelesen\" & " RUN
     " --png \"$D/rohr\"; s=$?; wait; exit $s",
     0, "",
     [](const QDir& d) {
         EXPECT_TRUE(bytesOf(d.filePath("gelesen")).startsWith("\x89PNG"));
         EXPECT_EQ(kindOf(d.filePath("rohr.png")), "fehlt");
     }},

    // A sweep whose stdout fails stops at once: under a CPU-time limit that
    // a few runs fit in and all of them do not, it still ends in its message.
    {"SweepIntoAFullStdoutStopsAtOnce",
     "ulimit -t 20; exec \"$V\" --headless --quiet --seed 1 --variiere wochen=1:40:1 "
     "--laeufe 5000 --ja --csv \"$D/t.csv\" " SMALL_GRID_INPUTS " > /dev/full",
     3, "hielt nach 0 von 200000 Läufen an",
     [](const QDir& d) { EXPECT_EQ(kindOf(d.filePath("t.csv")), "fehlt"); }},
};

#undef RUN
#undef RUN3
#undef SWEEP
#undef FIT

class Program : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Program, EndsWithItsExitCodeAGermanMessageAndTheFilesIntact)
{
    const ProgramCase& c = GetParam();
    if (QByteArray(c.command).contains("$N")) {
        if (auto reason = cannotActAsNobody())
            GTEST_SKIP() << reason->toStdString();
    }
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther);
    const Outcome r = runShell(tmp.path(), QString::fromUtf8(c.command));
    if (r.exitCode == CannotPrepare)
        GTEST_SKIP() << "this kind of file cannot be made here";
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    const QString message = QString::fromUtf8(c.message);
    if (message.isEmpty()) {
        EXPECT_EQ(r.err, QString());
    } else {
        EXPECT_TRUE(r.err.startsWith(u"vadaru: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
        for (const char* english : {"error", "No such", "denied", "directory", "cannot", "failed"})
            EXPECT_FALSE(r.err.contains(QString::fromLatin1(english), Qt::CaseInsensitive))
                << r.err.toStdString();
    }
    if (c.exitCode == 2 && c.rowsBeforeTheEnd == 0) {
        EXPECT_EQ(r.out, QString()) << "refused before the table was printed";
    } else if (c.exitCode == 2) {
        EXPECT_EQ(r.out.count(u'\n'), c.rowsBeforeTheEnd + 1) << "the header and the rows done";
    }
    c.check(QDir(tmp.path()));
}

INSTANTIATE_TEST_SUITE_P(Reliability, Program, ::testing::ValuesIn(programCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A settings folder that holds a file named like the program: the window's
// start moves the settings into the writable program folder, but never over
// the program itself.
TEST(ProgramStart, TheSettingsMoveLeavesTheProgramRunnable)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    ASSERT_TRUE(dir.mkpath("bin") && dir.mkpath("config/Raderuz/vadaru"));
    const QString program = dir.filePath("bin/vadaru");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VADARU_EXE), program));
    const QByteArray original = bytesOf(program);
    for (const char* name : {"vadaru", "vadaru.ini"}) {
        QFile f(dir.filePath(QStringLiteral("config/Raderuz/vadaru/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not: the program\n");
    }

    QProcess window;
    QProcessEnvironment env = programEnvironment(tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(env);
    window.start(program, {});
    ASSERT_TRUE(window.waitForStarted());
    // The move is done before the window exists; the INI file in the program
    // folder shows it has happened. Wait for it to appear (or the program to
    // end), at most two minutes.
    const QString movedIni = dir.filePath("bin/vadaru.ini");
    QFileSystemWatcher watcher({dir.filePath("bin")});
    QEventLoop waiting;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &waiting, [&] {
        if (QFile::exists(movedIni))
            waiting.quit();
    });
    QObject::connect(&window, &QProcess::finished, &waiting, &QEventLoop::quit);
    QTimer::singleShot(120000, &waiting, &QEventLoop::quit);
    if (!QFile::exists(movedIni))
        waiting.exec();
    window.waitForFinished(1000);
    window.kill();
    window.waitForFinished();

    EXPECT_TRUE(QFile::exists(dir.filePath("bin/vadaru.ini")));
    EXPECT_TRUE(bytesOf(program) == original) << "the program was replaced";
    QProcess again;
    again.start(program, {QStringLiteral("--version")});
    again.waitForFinished(-1);
    EXPECT_EQ(again.exitCode(), 0);
}

// Qt's image code waits for pool threads; as an ordinary user who may start
// no more threads, every mode still ends with a result or a German message.
TEST(ProgramStart, NoModeHangsWhenNoThreadCanBeStarted)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs root and setpriv to run as an ordinary user";
    struct Case {
        const char* name;
        int processes; // ulimit -u: the program itself counts
        const char* arguments;
    };
    const Case cases[] = {
        {"table, no thread", 1, "--headless --quiet --seed 1 --wochen 2 " SMALL_GRID_INPUTS},
        {"chart, no thread", 1,
         "--headless --quiet --seed 1 --wochen 2 --png \"$D/bild\" " SMALL_GRID_INPUTS},
        {"chart, one thread", 2,
         "--headless --quiet --seed 1 --wochen 2 --png \"$D/bild\" " SMALL_GRID_INPUTS},
        {"window, no thread", 1, ""},
        {"maps, no thread", 1,
         "--headless --quiet --seed 1 --wochen 2 --karte \"$D/k.png\" --karten "
         "\"$D/neu/k\" " SMALL_GRID_INPUTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::WriteOther | QFileDevice::ExeOther);
        QProcess process;
        QProcessEnvironment env = programEnvironment(tmp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The leak check at exit of a sanitizer build needs a thread of its own.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"), QStringLiteral("bash"),
                       QStringLiteral("-c"),
                       QStringLiteral("ulimit -u %1; exec \"$V\" %2")
                           .arg(c.processes)
                           .arg(QString::fromUtf8(c.arguments))});
        const bool ended = process.waitForFinished(120000);
        if (!ended)
            process.kill();
        ASSERT_TRUE(ended) << "still running after two minutes";
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        if (process.exitCode() == 0) {
            EXPECT_TRUE(QString::fromUtf8(c.arguments).contains(u"--headless"));
            if (QString::fromUtf8(c.arguments).contains(u"--png")) {
                EXPECT_EQ(kindOf(tmp.filePath("bild.png")), "Datei");
            }
        } else {
            EXPECT_EQ(process.exitCode(), 2);
            EXPECT_TRUE(err.contains(u"vadaru: Es kann kein Thread gestartet werden"))
                << err.toStdString();
            EXPECT_EQ(kindOf(tmp.filePath("bild.png")), "fehlt");
            // The message names what cannot be drawn; no folder is left behind.
            if (QString::fromUtf8(c.arguments).contains(u"--karte")) {
                EXPECT_TRUE(err.contains(u"die Karte kann nicht")) << err.toStdString();
                EXPECT_EQ(kindOf(tmp.filePath("neu")), "fehlt");
            }
        }
    }
}

} // namespace
