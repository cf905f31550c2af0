// The headless sweep as a user runs it: the built program, its exit codes,
// its streams and files, and Ctrl-C.
#include "tests/QtPrinters.h"
#include "tests/SmallGrid.h"
#include "tests/CaseNames.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

namespace {

// The runs of a sweep here are small-grid runs, except where a run must
// take long enough to be interrupted (headlessEnvironment(false)).
using Result = ProgramOutput;

// Puts --headless and the small-grid inputs before args, so a test names just its own options and
// two runs compared with each other share the same grid.
Result run(const QStringList& args)
{
    return runProgram(QStringLiteral(VADARU_EXE),
                      QStringList{QStringLiteral("--headless")} + smallGridInputs() + args);
}

// Every row of a sweep, in either order and under either rules, is the run
// its Kennung repeats: the single run's last week has the row's counts.
TEST(SweepCommand, ARowIsRepeatedFromItsKennung)
{
    // The first two choices differ in the order alone; the third sets the rules and passes no
    // order.
    const QStringList choices[] = {{"--impfreihenfolge", "standard"},
                                   {"--impfreihenfolge", "gleichmaessig"},
                                   {"--regeln", "epidemiologisch"}};
    for (const QStringList& choice : choices) {
        const std::string order = choice.join(u' ').toStdString();
        // Two values of wochen with two runs each give four rows, scenario after scenario: (2,
        // seed 5), (2, seed 6), (3, seed 5), (3, seed 6). The last of them is lines[4], after the
        // header.
        const Result sweep =
            run(QStringList{"--variiere", "wochen=2:3:1", "--laeufe", "2", "--seed", "5"} + choice +
                QStringList{"--quiet"});
        ASSERT_EQ(sweep.exitCode, 0) << sweep.err.toStdString();
        const QList<QByteArray> lines = sweep.out.split('\n');
        // An ASSERT, since lines[4] below would be out of range on shorter output.
        ASSERT_GE(lines.size(), 5);
        EXPECT_EQ(lines[0].split('\t')[2], QByteArray("Kennung"));
        // Wochen 3, seed 6: infected, vaccinated, unaffected after its last week.
        const QList<QByteArray> row = lines[4].split('\t');
        ASSERT_EQ(row.size(), 9) << lines[4].toStdString();
        ASSERT_EQ(row[0], QByteArray("3"));
        // No --seed is passed here: the weeks, the Kennung and the same choice must be enough to
        // repeat the row.
        const Result single =
            run(QStringList{"--wochen", "3", "--kennung", QString::fromLatin1(row[2])} + choice +
                QStringList{"--quiet"});
        ASSERT_EQ(single.exitCode, 0) << single.err.toStdString();
        // Without trimmed() the newline at the end would leave an empty last piece instead of the
        // last week's row.
        const QList<QByteArray> last = single.out.trimmed().split('\n').last().split('\t');
        ASSERT_EQ(last.size(), 6);
        // The two tables differ in width, so cells 2 to 4 of the single run's six stand against
        // cells 5 to 7 of the sweep's nine.
        EXPECT_EQ(last[2], row[5]) << order;
        EXPECT_EQ(last[3], row[6]) << order;
        EXPECT_EQ(last[4], row[7]) << order;
    }
}

// The parameter is the list of arguments that makes the command line wrong; a vector, since the
// cases differ in length.
class SweepCommandBadInput : public ::testing::TestWithParam<std::vector<const char*>> {};

TEST_P(SweepCommandBadInput, ExitsWithTwoBeforeAnyRunAndWritesNothing)
{
    QTemporaryDir dir;
    // The path lies in a new, empty directory, so a file found there at the end can only come from
    // this run.
    const QString csv = dir.filePath(QStringLiteral("reihe.csv"));
    QStringList args{QStringLiteral("--csv"), csv};
    for (const char* a : GetParam())
        args << QString::fromUtf8(a);
    const Result r = run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty()) << "not even the header: " << r.out.toStdString();
    EXPECT_TRUE(r.err.startsWith(u"vadaru: ")) << r.err.toStdString();
    // Exactly one newline: the reason is a single line, with no help text after it.
    EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(csv));
}

// In turn: a name that cannot be varied, a range whose start is above its end, a step of zero, a
// range of 20001 values, values too large for the rate, an overview in a directory that does not
// exist, and --laeufe with nothing to vary.
INSTANTIATE_TEST_SUITE_P(
    Table, SweepCommandBadInput,
    ::testing::Values(std::vector<const char*>{"--variiere", "impfung=1:2:1"},
                      std::vector<const char*>{"--variiere", "impfungen=2:1:1"},
                      std::vector<const char*>{"--variiere", "impfungen=1:2:0"},
                      std::vector<const char*>{"--variiere", "impfungen=0:20000:1"},
                      std::vector<const char*>{"--variiere", "reproduktionsrate=90:110:10"},
                      std::vector<const char*>{"--variiere", "wochen=1:2:1", "--uebersicht",
                                               "/nirgends/bild.png"},
                      std::vector<const char*>{"--laeufe", "2"}),
    [](const auto& c) {
        // GoogleTest wants a unique name without characters such as '=' or ':' for each case, so
        // the joined arguments go through caseName together with the index.
        std::string words;
        for (const char* a : c.param)
            words += std::string(a) + ' ';
        return caseName(c.index, words);
    });

// The overview of a sweep under the epidemiological rules names them in its
// text chunks, and its repeating command gives the same rows again; under
// the standard rules neither names them.
TEST(SweepCommand, TheOverviewNamesTheRulesAndRepeatsTheSweep)
{
    QTemporaryDir dir;
    for (const bool mean : {false, true}) {
        // Each turn has its own picture, so the second cannot read the texts of the first.
        const QString png = dir.filePath(QStringLiteral("reihe%1.png").arg(mean));
        QStringList args{
            "--variiere", "reproduktionsrate=2:3:0,5", "--seed", "3", "--quiet", "--uebersicht",
            png};
        if (mean)
            args << "--regeln"
                 << "epidemiologisch";
        const Result r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The texts come from the written PNG itself. A key that is not there reads as an empty
        // string, which is what the standard rules expect for Regeln.
        const QImage overview(png);
        const QString command = overview.text(QStringLiteral("Comment"));
        EXPECT_EQ(overview.text(QStringLiteral("Regeln")),
                  mean ? QStringLiteral("epidemiologisch") : QString());
        // The spaces on both sides make this match the whole option and value, with more of the
        // command following.
        EXPECT_EQ(command.contains(u" --regeln epidemiologisch "), mean) << command.toStdString();

        // The command names the overview's measure, which goes only with an overview.
        QProcess again;
        // Started directly and not through run(), which would put --headless and the grid inputs
        // in front of a command that must be complete by itself. mid(1) drops the command's
        // program name, and splitting at spaces holds only while no argument contains one.
        again.setProcessEnvironment(headlessEnvironment());
        again.start(QStringLiteral(VADARU_EXE),
                    command.split(u' ').mid(1) +
                        QStringList{QStringLiteral("--quiet"), QStringLiteral("--uebersicht"),
                                    dir.filePath(QStringLiteral("wieder.png"))});
        again.waitForFinished(-1);
        EXPECT_EQ(again.readAllStandardOutput(), r.out) << command.toStdString();
    }
}

TEST(SweepCommand, WritesRowsSummaryCsvAndOverviewAndSaysTheClockSeed)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("reihe.csv"));
    const QString png = dir.filePath(QStringLiteral("reihe.png"));
    // Neither --seed nor --quiet is given, so the program has to choose a seed and say it on
    // stderr.
    const Result r = run({QStringLiteral("--variiere"), QStringLiteral("wochen=1:2:1"),
                          QStringLiteral("--laeufe"), QStringLiteral("2"), QStringLiteral("--csv"),
                          csv, QStringLiteral("--uebersicht"), png});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The \1 refers back to the first number, so the seed and the one in the --seed hint must be
    // the same.
    const QRegularExpression said(
        QStringLiteral("Startwert (\\d+) \\(mit --seed \\1 wiederholbar\\)"));
    const auto m = said.match(r.err);
    ASSERT_TRUE(m.hasMatch()) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.split('\n');
    // Header, four rows, an empty line, the summary's header, its six lines, and the empty piece
    // after the last newline: 14 in all. So lines[5] is the empty line and lines[7] the first line
    // of the summary.
    ASSERT_EQ(lines.size(), 1 + 4 + 1 + 1 + 6 + 1);
    EXPECT_EQ(lines[1].split('\t')[1], m.captured(1).toUtf8());
    // The second run of a scenario takes the seed after the first's.
    EXPECT_EQ(lines[2].split('\t')[1], QByteArray::number(m.captured(1).toULongLong() + 1));
    EXPECT_EQ(lines[5], QByteArray());
    EXPECT_TRUE(lines[7].startsWith("1\tMedian\t1\t")) << lines[7].toStdString();

    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file begins with the UTF-8 byte order mark and separates its cells with commas, where
    // stdout uses tabs.
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"
                                "wochen,Seed,Kennung,Spitzenwoche,"));
    // The same 13 lines as on stdout (1 + 4 + 1 + 1 + 6), each ended by CR LF.
    EXPECT_EQ(text.count("\r\n"), 13);
    EXPECT_TRUE(text.contains(".")) << "counts grouped in the user's locale";
    // A picture that is missing or cannot be read has width 0 and fails here too.
    EXPECT_GE(QImage(png).width(), 634);
}

// An experiment file runs as the command line it stands for, byte for byte
// (a grid and a hypercube, a value list, a comma decimal); a wrong one is
// refused with its line before any run, and no file is written.
TEST(SweepCommand, AnExperimentFileGivesTheRowsOfItsCommandLine)
{
    QTemporaryDir dir;
    const QString experiment = dir.filePath(QStringLiteral("reihe.txt"));
    // Replaces the experiment file's text. The QFile closes when the lambda returns, so the bytes
    // are on disk before the program starts. A failed ASSERT leaves the lambda only, not the test.
    const auto write = [&](const QByteArray& text) {
        QFile file(experiment);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    struct Case {
        QByteArray file;
        QStringList options;
    };
    // The first case makes 3 · 3 · 2 = 18 rows and writes the rates with a comma in the file but a
    // point in the options. In the second, values contain '=' themselves, so a key has to end at
    // the first one.
    const Case cases[] = {
        {"# zwei Eingaben\nvariiere = wochen=2;4;3\nvariiere = reproduktionsrate=2,5:3,5:0,5\n"
         "laeufe = 2\nseed = 8\nregeln = epidemiologisch\n",
         {"--variiere", "wochen=2;4;3", "--variiere", "reproduktionsrate=2.5:3.5:0.5", "--laeufe",
          "2", "--seed", "8", "--regeln", "epidemiologisch"}},
        {"variiere = reproduktionsrate=1:6:0,1\nvariiere = wochen=3:20:1\n"
         "hyperwuerfel = 6\nseed = 2\nmassnahme = beginn=2;rate=*0,5\n",
         {"--variiere", "reproduktionsrate=1:6:0,1", "--variiere", "wochen=3:20:1",
          "--hyperwuerfel", "6", "--seed", "2", "--massnahme", "beginn=2;rate=*0,5"}},
    };
    for (const Case& c : cases) {
        write(c.file);
        const Result fromFile =
            run({QStringLiteral("--reihe"), experiment, QStringLiteral("--quiet")});
        ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
        const Result fromOptions = run(c.options + QStringList{QStringLiteral("--quiet")});
        ASSERT_EQ(fromOptions.exitCode, 0) << fromOptions.err.toStdString();
        EXPECT_EQ(fromFile.out, fromOptions.out);
        // Two empty outputs would be equal as well; the smaller case, six hypercube points,
        // already has seven lines with its header.
        EXPECT_GT(fromFile.out.count('\n'), 6);
    }

    write("variiere = wochen=2:3:1\nseed = 1\nimpfreihenfolge = zufaellig\n");
    const QString csv = dir.filePath(QStringLiteral("reihe.csv"));
    const Result refused =
        run({QStringLiteral("--reihe"), experiment, QStringLiteral("--csv"), csv});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.out.isEmpty());
    // Checked in two parts, since the temporary directory's path stands between them.
    EXPECT_TRUE(refused.err.startsWith(u"vadaru: --reihe „"));
    EXPECT_TRUE(refused.err.contains(u"reihe.txt“, Zeile 3: Ungültiger Wert für --impfreihenfolge"))
        << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(csv));
}

TEST(SweepCommand, AClosedStdoutIsLostOutputBeforeAnyRun)
{
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment());
    // The shell is there to close stdout with >&- before the program starts. The program's path is
    // passed as $0, which keeps it one word, and exec puts the program in the shell's place, so
    // the exit code is its own.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --headless --variiere "
                                  "wochen=1:2:1 " SMALL_GRID_INPUTS " >&-"),
                   QStringLiteral(VADARU_EXE)});
    process.waitForFinished(-1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Lost output has its own code, apart from the 2 for a wrong command line.
    EXPECT_EQ(process.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(err.contains(u"Standardausgabe")) << err.toStdString();
    EXPECT_FALSE(err.contains(u"Startwert")) << "refused before the seed was drawn";
}

TEST(SweepCommand, CtrlCKeepsTheFinishedRowsAndWritesNoFile)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("reihe.csv"));
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment(false));
    process.start(QStringLiteral(VADARU_EXE),
                  {QStringLiteral("--headless"), QStringLiteral("--variiere"),
                   QStringLiteral("wochen=1:60:1"), QStringLiteral("--seed"), QStringLiteral("1"),
                   QStringLiteral("--csv"), csv});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    // Two newlines mean the header and one finished row, so the signal arrives in the middle of
    // the sweep. The state check ends the loop if the program stops early; the 1000 ms only limit
    // one wait.
    while (out.count('\n') < 2 && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    process.waitForFinished(-1);
    // Rows written after the loop's last read are still in the pipe, and the checks below need
    // them.
    out += process.readAllStandardOutput();
    const QString err = QString::fromUtf8(process.readAllStandardError());

    // Dying of the signal would be a CrashExit. A normal exit with 130, which is 128 + 2 for
    // SIGINT, shows that the program caught it and ended by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_TRUE(err.contains(u"Abgebrochen nach")) << err.toStdString();
    // No row is cut off in the middle.
    ASSERT_TRUE(out.endsWith('\n'));
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_GE(lines.size(), 2);
    // The whole sweep would be 61 lines, a header and 60 rows; fewer prove that it was
    // interrupted.
    EXPECT_LT(lines.size(), 61);
    // wochen starts at 1 and rises by 1, so row i must hold the value i. Nine cells in each line
    // also mean that no summary follows the rows.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].split('\t');
        ASSERT_EQ(cells.size(), 9) << lines[i].toStdString();
        EXPECT_EQ(cells[0].toInt(), i) << "rows in sweep order, none missing";
    }
    EXPECT_FALSE(QFile::exists(csv));
}

} // namespace
