// The headless command end to end, through the built executable.
#include "tests/QtPrinters.h"
#include "tests/SmallGrid.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <optional>

namespace {

// Starts the built program as a child process and judges it from outside, by its exit code, its
// two output streams and the files it leaves. run() sets up the environment, waits for the end and
// hands back a Result, which a test checks against fixed texts or against the Result of another
// run. repeatArgumentsIn() closes the circle: it takes the command a run printed on stderr, and
// run() has to get the same table from it. Tests that send a signal or go through a shell start a
// QProcess themselves. Files go into a QTemporaryDir of the test's own, so the tests can run in
// any order.
struct Result {
    // The tests expect 0, 2 or 130, so a Result that keeps -1 fails any of these comparisons.
    int exitCode = -1;
    // Both streams are decoded as UTF-8 whatever LANG the child had. They are kept apart because
    // the table goes to stdout and the messages to stderr, and tests compare the table byte for
    // byte.
    QString out;
    QString err;
};

// The program's own grid.
constexpr const char* FullGrid = nullptr;

// Runs the program; with `addressSpaceKB` under that limit of its memory.
Result run(const QStringList& args, const QString& lang = QStringLiteral("C.UTF-8"),
           const char* gridSize = SmallGridSize, std::optional<int> addressSpaceKB = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value inherited from the caller's environment has to go first: with a null gridSize the
    // variable must be unset, so that the program takes its own grid. An empty string is another
    // case, since the pointer is not null and the variable is then set to nothing.
    env.remove(QStringLiteral("VADARU_TEST_GRID_SIZE"));
    if (gridSize)
        env.insert(QStringLiteral("VADARU_TEST_GRID_SIZE"), QString::fromLatin1(gridSize));
    // LC_ALL outranks LANG, and LC_NUMERIC outranks it for numbers. Left in place, either one
    // could hide the locale that `lang` asks for.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_NUMERIC"));
    env.insert(QStringLiteral("LANG"), lang);
    // With neither display variable set the child has no X11 or Wayland display to find, so a run
    // that needed one would show up as a failure here.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    // ulimit works on the shell itself, and exec then puts the program in the shell's place, so
    // the limit holds for the program and the exit code is the program's own. The first argument
    // after the script becomes $0, here the executable, and the rest become "$@", which passes
    // them on without splitting them again. The unit is KB: 300 MB is passed as 307200.
    if (addressSpaceKB)
        process.start(
            QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("ulimit -v %1; exec \"$0\" \"$@\"").arg(*addressSpaceKB),
                        QStringLiteral(VADARU_EXE)} +
                args);
    else
        process.start(QStringLiteral(VADARU_EXE), args);
    // Waits without a time limit. QProcess goes on collecting both pipes meanwhile, so a long
    // table cannot fill a pipe and stall the child; the output is read only after the end.
    process.waitForFinished(-1);
    // exitCode() means something only after a normal exit. A child killed by a signal is reported
    // as -1, so that a crash cannot pass for an exit code of the program.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// A seeded run with inputs that fit the small grid.
const QStringList seeded =
    QStringList{QStringLiteral("--headless"), QStringLiteral("--seed"), QStringLiteral("7")} +
    smallGridInputs();

// The program's default run on its own grid.
TEST(HeadlessMode, DefaultRunPrintsTheTableAndIsDeterministicBySeed)
{
    // Nothing but the seed is given; the inputs for the small grid would replace the defaults that
    // this test is about.
    const QStringList defaults{QStringLiteral("--headless"), QStringLiteral("--seed"),
                               QStringLiteral("7")};
    const Result a = run(defaults, QStringLiteral("C.UTF-8"), FullGrid);
    ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();
    const QStringList lines = a.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0],
              QStringLiteral(
                  "Woche\tNeuinfektionen\tInfizierte\tGeimpfte\tUnbelastet\t7 Tages Inzidenz"));
    // Counts on stdout are bare digits without grouping, and the incidence has a point and two
    // decimals. The five captures are the week and the four counts of persons.
    const QRegularExpression row(
        QStringLiteral("^(\\d+)\\t(\\d+)\\t(\\d+)\\t(\\d+)\\t(\\d+)\\t\\d+\\.\\d\\d$"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto m = row.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(1).toInt(), i);
        const qlonglong sum = m.captured(2).toLongLong() + m.captured(3).toLongLong() +
                              m.captured(4).toLongLong() + m.captured(5).toLongLong();
        // A person is counted in exactly one of the four columns, so their sum is the whole
        // population in any week: 9056 × 9056 = 82011136.
        EXPECT_EQ(sum, 82011136);
    }
    // A run ends with a week without new infections or at the limit of weeks; 31 lines are the
    // captions and 30 weeks.
    EXPECT_TRUE(lines.last().split(u'\t')[1] == u"0" || lines.size() == 31);
    EXPECT_TRUE(a.err.startsWith(u"Initialisierung...\nWoche 1, "));
    // The command spells out inputs that were not given, such as --infizierte 2414000, so it does
    // not depend on the defaults. The dot does not match a line break, which keeps the command on
    // one line, and the closing \n$ makes it the last line of stderr.
    EXPECT_TRUE(a.err.contains(QRegularExpression(
        QStringLiteral("\nBerechnung in \\d+\\.\\d{3} Sekunden\nWiederholen: vadaru --headless "
                       "--infizierte 2414000 .* --kennung [0-9A-Z]{53}\n$"))))
        << a.err.toStdString();

    // Same seed, another locale: the same table, byte for byte; the status
    // texts follow the locale.
    const Result b = run(defaults, QStringLiteral("de_DE.UTF-8"), FullGrid);
    EXPECT_EQ(b.out, a.out);
    // The exact count is not the point: the second pattern takes any number in the millions, as
    // long as points group its digits.
    EXPECT_TRUE(
        b.err.contains(u"2.402.000 Infizierte") ||
        b.err.contains(QRegularExpression(QStringLiteral("\\d\\.\\d{3}\\.\\d{3} Infizierte"))))
        << b.err.toStdString();
    EXPECT_TRUE(b.err.contains(
        QRegularExpression(QStringLiteral("\nBerechnung in \\d+,\\d{3} Sekunden\nWiederholen: "))))
        << "the decimal separator of the locale";

    // Without a second seed the comparison above would also hold for a program that ignores
    // --seed.
    const Result other = run({QStringLiteral("--headless"), QStringLiteral("--seed"),
                              QStringLiteral("8"), QStringLiteral("--quiet")},
                             QStringLiteral("C.UTF-8"), FullGrid);
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_NE(other.out, a.out);
    EXPECT_TRUE(other.err.isEmpty()) << "--quiet keeps stderr silent";
}

// The expected row adds up to the small grid: 0 + 1000 + 0 + 64536 = 65536 = 256 × 256. The 100
// newly infected are thus part of the 1000 and not added to them. value(1) gives an empty string
// if there is no such row, so the comparison fails instead of reading past the list.
TEST(HeadlessMode, OptionsChangeTheRun)
{
    // The rate is written with a decimal comma although the locale is C.UTF-8, so the comma has to
    // be understood outside a German locale too.
    const Result r = run({QStringLiteral("--headless"), QStringLiteral("--quiet"),
                          QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--wochen"),
                          QStringLiteral("2"), QStringLiteral("--reproduktionsrate"),
                          QStringLiteral("0,4"), QStringLiteral("--infizierte"),
                          QStringLiteral("1000"), QStringLiteral("--neu-infizierte"),
                          QStringLiteral("100"), QStringLiteral("--impfungen"), QStringLiteral("0"),
                          QStringLiteral("--steigt-auf"), QStringLiteral("0")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A rate of 0.4 infects nobody: week 1 turns the 100 infectious into infected.
    EXPECT_EQ(r.out.split(u'\n', Qt::SkipEmptyParts).value(1),
              QStringLiteral("1\t0\t1000\t0\t64536\t0.00"));
}

// Covers values of the wrong form, values out of range, an unknown option, a missing value and
// options that exclude each other. All have to end with the same exit code and a message that
// begins with the program's name.
TEST(HeadlessMode, BadInputExitsWithTwo)
{
    // Some entries are less plain than they look. "nan" converts to a double without an error, so
    // checking the conversion alone would let it through. 2000000000 and -2000000000 each fit into
    // 32 bits, but their difference of 4000000000 does not. --seed stands last on the command
    // line, so there is no further argument to take as its value. The sweep and --abbrechen-nach 2
    // are refused for being given together.
    const QStringList bad[] = {
        {QStringLiteral("--wochen"), QStringLiteral("zehn")},
        {QStringLiteral("--wochen"), QStringLiteral("99999999999")},
        {QStringLiteral("--infizierte"), QStringLiteral("1,5")},
        {QStringLiteral("--reproduktionsrate"), QStringLiteral("nan")},
        {QStringLiteral("--reproduktionsrate"), QStringLiteral("100.5")},
        {QStringLiteral("--infizierte"), QStringLiteral("2000000000"),
         QStringLiteral("--neu-infizierte"), QStringLiteral("-2000000000")},
        {QStringLiteral("--farbe"), QStringLiteral("rot")},
        {QStringLiteral("--seed")},
        {QStringLiteral("--wochen"), QStringLiteral("-1")},
        {QStringLiteral("--abbrechen-nach"), QStringLiteral("0")},
        {QStringLiteral("--variiere"), QStringLiteral("wochen=1:2:1"),
         QStringLiteral("--abbrechen-nach"), QStringLiteral("2")},
    };
    for (const QStringList& args : bad) {
        const Result r =
            run(QStringList{QStringLiteral("--headless"), QStringLiteral("--quiet")} + args);
        EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString();
        // --quiet is among the arguments and the message still has to come: it silences the status
        // texts, not the errors.
        EXPECT_TRUE(r.err.startsWith(u"vadaru: ")) << r.err.toStdString();
    }
}

// The tests' grid size is refused outside its range, before anything runs;
// --help does not name it.
TEST(HeadlessMode, TheTestGridSizeIsCheckedAndHidden)
{
    // 15 and 9057 lie one step outside the range from 16 to 9056. "256x" begins with a valid
    // number, so the whole text has to be checked, and "" stands for a variable that is set but
    // empty, which must not count as unset.
    for (const char* size : {"15", "9057", "256x", ""}) {
        const Result r = run({QStringLiteral("--headless")}, QStringLiteral("de_DE.UTF-8"), size);
        EXPECT_EQ(r.exitCode, 2) << size;
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err, QStringLiteral("vadaru: Ungültiger Wert für VADARU_TEST_GRID_SIZE: \"%1\" "
                                        "(erlaubt: ganze Zahlen von 16 bis 9.056).\n")
                             .arg(QString::fromLatin1(size)));
    }
    // The smallest grid holds 256 persons in every week.
    const Result smallest =
        run({QStringLiteral("--headless"), QStringLiteral("--quiet"), QStringLiteral("--seed"),
             QStringLiteral("3"), QStringLiteral("--infizierte"), QStringLiteral("20"),
             QStringLiteral("--neu-infizierte"), QStringLiteral("2"), QStringLiteral("--wochen"),
             QStringLiteral("2")},
            QStringLiteral("C.UTF-8"), "16");
    ASSERT_EQ(smallest.exitCode, 0) << smallest.err.toStdString();
    const QStringList lines = smallest.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    // Skips the captions. --wochen 2 is an upper limit, so there may be one row or two, and the
    // sum has to hold in whatever rows there are.
    for (const QString& line : lines.mid(1)) {
        const QStringList cells = line.split(u'\t');
        // The four counts of persons; the week in cell 0 and the incidence in cell 5 stay out of
        // the sum. 16 × 16 = 256.
        EXPECT_EQ(cells[2].toInt() + cells[3].toInt() + cells[4].toInt() + cells[1].toInt(), 256)
            << line.toStdString();
    }
    // The capitals matter: contains() is case-sensitive and looks for a part of the variable's
    // name.
    EXPECT_FALSE(run({QStringLiteral("--help")}).out.contains(u"GRID"));
}

// Both options are given without --headless, while run() leaves the child no display. They have to
// answer and end with 0 all the same.
TEST(HeadlessMode, HelpAndVersion)
{
    const Result help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(u"--reproduktionsrate"));
    const Result version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // The version and the commit the program was built from.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^vadaru \\d+\\.\\d+\\.\\d+ \\(Quelltext-Stand "
                                                  "[0-9a-f]{12}( mit Änderungen)?\\)\n$"))
                    .match(version.out)
                    .hasMatch())
        << version.out.toStdString();
}

// Gives an empty array if the file cannot be opened, so a missing file and an empty one look
// alike. The callers expect some content, and a missing file therefore fails their checks. The
// file is opened without QIODevice::Text, which leaves \r\n as it stands on disk.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares the exports with the table on stdout of the same run, then checks that a refused or
// failed export leaves the files in the folder as they were.
TEST(HeadlessMode, CsvAndHtmlHoldTheTableOfTheTableWindow)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    const QString html = dir.filePath(QStringLiteral("t.html"));
    const Result r =
        run(seeded + QStringList{"--quiet", "--wochen", "4", "--csv", csv, "--html", html},
            QStringLiteral("de_DE.UTF-8"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QByteArray csvBytes = fileBytes(csv);
    ASSERT_TRUE(csvBytes.startsWith("\xEF\xBB\xBF"));
    // Equal counts mean that no line ends with a bare \n.
    EXPECT_EQ(csvBytes.count("\n"), csvBytes.count("\r\n"));
    // mid(3) drops the three bytes of the byte order mark, which would otherwise stick to the
    // first caption.
    const QStringList lines = QString::fromUtf8(csvBytes.mid(3)).split(QStringLiteral("\r\n"));
    // Header, four weeks, the open empty row, and the end of the last line.
    ASSERT_EQ(lines.size(), 7) << csvBytes.toStdString();
    EXPECT_EQ(
        lines[0],
        QStringLiteral("Woche,Neuinfektionen,Infizierte,Geimpfte,Unbelastet,7 Tages Inzidenz"));
    // Index 1 is week 1 in both, but the forms differ: stdout separates by tabs and prints bare
    // digits, while the file separates by commas and groups the digits with points, 62884 becoming
    // 62.884. The loop below puts the printed number into the German form before it compares.
    const QStringList printed = r.out.split(u'\n')[1].split(u'\t');
    const QStringList cells = lines[1].split(u',');
    ASSERT_EQ(cells.size(), 6);
    EXPECT_EQ(cells[0], QStringLiteral("1:"));
    const QLocale german(QLocale::German, QLocale::Germany);
    for (int c = 1; c < 5; ++c)
        EXPECT_EQ(cells[c], german.toString(printed[c].toLongLong())) << "grouped as shown";
    // The empty row follows the four weeks, and its six cells are written as quoted empty texts.
    EXPECT_EQ(lines[5], QStringLiteral("\"\",\"\",\"\",\"\",\"\",\"\""));

    const QByteArray htmlBytes = fileBytes(html);
    ASSERT_TRUE(htmlBytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(htmlBytes.count("\n"), htmlBytes.count("\r\n"));
    // One row of captions, four weeks and the empty row make six; all six begin with a header
    // cell, as the next count shows.
    EXPECT_EQ(htmlBytes.count("<tr>"), 6);
    EXPECT_EQ(htmlBytes.count("<tr><th>"), 6) << "the label column is fixed";
    EXPECT_EQ(htmlBytes.count("background-color:#ffff00"), 5) << "the peak week's five data cells";

    // A path that cannot be written: exit code 2, the old file stays.
    ASSERT_TRUE(QFile::remove(html));
    // The CSV file stands where the path needs a folder, so the name fails for any user, root
    // included.
    const QStringList unwritable = {"--quiet", "--wochen", "1", "--html", csv + "/x.html"};
    const Result bad = run(seeded + unwritable);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.startsWith(u"vadaru: --html: Der Pfad")) << bad.err.toStdString();
    EXPECT_TRUE(bad.out.isEmpty()) << "refused before the run";
    // The immutable flag stops root as well, which permission bits would not. Setting it takes
    // privileges and a file system that knows it, hence the skip.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), csv}) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    const Result locked = run(seeded + QStringList{"--quiet", "--wochen", "1", "--csv", csv});
    // The flag has to come off before the checks and before `dir` goes out of scope, as an
    // immutable file cannot be deleted with its folder.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), csv});
    EXPECT_EQ(locked.exitCode, 2);
    EXPECT_EQ(fileBytes(csv), csvBytes);
    // t.csv alone is left: t.html was removed above and the refused run did not create another
    // file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"t.csv"})
        << "no temporary file is left";
}

// The command printed at the end, as arguments without the program name.
QStringList repeatArgumentsIn(const QString& err)
{
    // The last occurrence counts, as the command stands at the end of stderr. Without one the list
    // is empty.
    const qsizetype at = err.lastIndexOf(u"Wiederholen: vadaru ");
    if (at < 0)
        return {};
    // 20 is the length of "Wiederholen: vadaru ", so the rest begins with the first argument.
    QString line = err.mid(at + 20);
    line.truncate(line.indexOf(u'\n'));
    // Splits at single spaces and does not undo shell quoting. It fits commands whose values hold
    // neither spaces nor quotes; the test with measures hands its command to a real shell instead.
    return line.split(u' ');
}

// A run stopped after some weeks prints a command that stops there too: the
// same rows, not the whole run's.
TEST(HeadlessMode, AStoppedRunsCommandStopsWhereItStopped)
{
    // No seed is given, so the repeated run can only get the same rows from the Kennung in the
    // printed command.
    const Result first =
        run(QStringList{"--headless", "--abbrechen-nach", "2"} + smallGridInputs());
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // The captions and two weeks. The next check wants the stop as the last two arguments, so here
    // the Kennung is not at the end.
    EXPECT_EQ(first.out.count('\n'), 3) << first.out.toStdString();
    const QStringList repeat = repeatArgumentsIn(first.err);
    ASSERT_EQ(repeat.mid(repeat.size() - 2), (QStringList{"--abbrechen-nach", "2"}))
        << first.err.toStdString();
    EXPECT_EQ(run(repeat).out, first.out);
}

// A run, seeded or not, in either order, is repeated to the identical table
// from the command it prints, from its Kennung and from its pictures.
TEST(HeadlessMode, RunsRepeatFromTheirKennungAndTheirPictures)
{
    // One unquiet run provides everything that is repeated below: the command on stderr, the chart
    // and the map. Only the tables on stdout are compared, so it does not matter that some of the
    // repeats are quiet.
    QTemporaryDir dir;
    const QString chart = dir.filePath(QStringLiteral("diagramm.png"));
    const QString map = dir.filePath(QStringLiteral("karte.png"));
    const QStringList uniform{QStringLiteral("--impfreihenfolge"), QStringLiteral("gleichmaessig")};
    const Result first = run(seeded + uniform + QStringList{"--png", chart, "--karte", map});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QStringList repeat = repeatArgumentsIn(first.err);
    ASSERT_TRUE(repeat.contains(u"gleichmaessig")) << first.err.toStdString();
    // Without a stop the Kennung is the last argument of the command.
    const QString kennung = repeat.last();
    ASSERT_EQ(kennung.size(), 53);

    EXPECT_EQ(run(repeat).out, first.out);
    // The picture is enough by itself: neither the inputs nor the order of vaccination is given
    // again.
    EXPECT_EQ(run({"--headless", "--quiet", "--wiederhole", chart}).out, first.out);
    EXPECT_EQ(run({"--headless", "--quiet", "--wiederhole", map}).out, first.out);
    // The Kennung is read in lower case too. It stands for the random start only, so the inputs
    // and the order have to be given along with it.
    EXPECT_EQ(run(QStringList{"--headless", "--quiet", "--kennung", kennung.toLower()} +
                  smallGridInputs() + uniform)
                  .out,
              first.out);
    // The seed's Kennung is the seed's start: the standard order from it is
    // the seeded run's, and differs from the uniform one.
    const Result standard = run(seeded + QStringList{"--quiet"});
    EXPECT_EQ(
        run(QStringList{"--headless", "--quiet", "--kennung", kennung} + smallGridInputs()).out,
        standard.out);
    EXPECT_NE(standard.out, first.out);

    // Without --seed the clock's draws are named all the same.
    const Result clock = run(QStringList{"--headless"} + smallGridInputs());
    ASSERT_EQ(clock.exitCode, 0);
    EXPECT_EQ(run(repeatArgumentsIn(clock.err)).out, clock.out);

    // Refused, with a German reason and exit code 2.
    QString wrongCheck = kennung;
    // Alters the last of the 53 characters. Choosing between A and B makes sure that it really
    // changes, whatever it was.
    wrongCheck[52] = wrongCheck[52] == u'A' ? u'B' : u'A';
    const QString foreign = dir.filePath(QStringLiteral("fremd.png"));
    // A valid picture that simply carries no data of a run, so the refusal must come from the
    // missing data and not from an unreadable file.
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(foreign));
    // `says` is a piece of the expected message. It ties a case to its own reason, since the exit
    // code is 2 for all of them.
    const struct {
        QStringList args;
        const char* says;
    } refused[] = {
        {QStringList{"--kennung", wrongCheck}, "Prüfzeichen"},
        {QStringList{"--kennung", kennung, "--seed", "3"}, "schließen einander aus"},
        {QStringList{"--wiederhole", foreign}, "keine Laufdaten"},
        {QStringList{"--wiederhole", dir.filePath("fehlt.png")}, "kann nicht gelesen werden"},
        {QStringList{"--wiederhole", chart, "--wochen", "3"}, "aus dem Bild"},
        {QStringList{"--impfreihenfolge", "zufall"}, "standard oder gleichmaessig"},
        {QStringList{"--variiere", "wochen=1:2:1", "--kennung", kennung}, "Kennung jedes Laufs"},
    };
    for (const auto& c : refused) {
        const Result r = run(QStringList{"--headless", "--quiet"} + c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// Without --regeln, or with the standard rules named, the table is the one
// the program printed before the rules were a choice, byte for byte, and
// neither the command that repeats the run nor its picture names them.
TEST(HeadlessMode, TheStandardRulesPrintTheTableAsBefore)
{
    // The rows can be checked by hand. In week 1, 54 + 2000 + 598 + 62884 = 65536 persons. Under
    // the standard rules the incidence is the week's new infections times 7 per 100,000 persons:
    // 54 × 7 × 100000 / 65536 = 576.78. The run ends in week 20, the first without new infections.
    // A change in the order of the random draws shows up here even if all sums still hold.
    const QString before = QStringLiteral(
        "Woche\tNeuinfektionen\tInfizierte\tGeimpfte\tUnbelastet\t7 Tages Inzidenz\n"
        "1\t54\t2000\t598\t62884\t576.78\n2\t84\t2029\t1493\t61930\t897.22\n"
        "3\t128\t2091\t2684\t60633\t1367.19\n4\t147\t2174\t4169\t59046\t1570.13\n"
        "5\t170\t2288\t5944\t57134\t1815.80\n6\t166\t2403\t8005\t54962\t1773.07\n"
        "7\t170\t2520\t10347\t52499\t1815.80\n8\t184\t2643\t12965\t49744\t1965.33\n"
        "9\t186\t2768\t15852\t46730\t1986.69\n10\t167\t2908\t19001\t43460\t1783.75\n"
        "11\t149\t3031\t22405\t39951\t1591.49\n12\t121\t3140\t26055\t36220\t1292.42\n"
        "13\t94\t3228\t29942\t32272\t1004.03\n14\t64\t3304\t34056\t28112\t683.59\n"
        "15\t50\t3348\t38386\t23752\t534.06\n16\t34\t3389\t42921\t19192\t363.16\n"
        "17\t14\t3413\t47650\t14459\t149.54\n18\t8\t3426\t52561\t9541\t85.45\n"
        "19\t6\t3429\t57641\t4460\t64.09\n20\t0\t3435\t62101\t0\t0.00\n");
    QTemporaryDir dir;
    const QString chart = dir.filePath(QStringLiteral("diagramm.png"));
    const Result plain = run(seeded + QStringList{"--png", chart});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_EQ(plain.out, before);
    EXPECT_FALSE(plain.err.contains(u"Regeln")) << plain.err.toStdString();
    EXPECT_FALSE(plain.err.contains(u"Maßnahmen")) << plain.err.toStdString();
    // Makes sure that the command was printed at all; otherwise the two checks for missing words
    // would hold for an empty stderr too.
    EXPECT_FALSE(repeatArgumentsIn(plain.err).isEmpty());
    const Result named = run(seeded + QStringList{"--quiet", "--regeln", "standard"});
    EXPECT_EQ(named.out, before);

    // The picture carries the texts it carried before rules and measures
    // existed, and no more: their chunks and lines come only with them.
    const QImage picture(chart);
    // The keys are sorted so that their order in the file does not matter, and compared as a whole
    // list, so that one key too many fails as well as one missing.
    QStringList keys = picture.textKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"Comment", "Creation Time", "Eingaben", "Impfreihenfolge",
                                 "Kennung", "Software"}));
    EXPECT_TRUE(picture.text(QStringLiteral("Eingaben")).endsWith(u"\nImpfreihenfolge: Standard"))
        << picture.text(QStringLiteral("Eingaben")).toStdString();
    EXPECT_FALSE(picture.text(QStringLiteral("Comment")).contains(u'\''))
        << picture.text(QStringLiteral("Comment")).toStdString();
}

// --regeln epidemiologisch: the incidence column holds the week's new
// infections per 100,000, the fraction of the rate adds attempts, the
// caption says so, and the run repeats from its command and its picture.
TEST(HeadlessMode, TheEpidemiologicalRulesChangeTheRunAndRepeatWithIt)
{
    QTemporaryDir dir;
    const QString chart = dir.filePath(QStringLiteral("diagramm.png"));
    const QStringList rules{QStringLiteral("--regeln"), QStringLiteral("epidemiologisch")};
    // The same seed and inputs as the standard run below, so a difference between the two tables
    // comes from the rules alone.
    const Result first = run(seeded + rules + QStringList{"--png", chart});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const Result standard = run(seeded + QStringList{"--quiet"});
    EXPECT_NE(first.out, standard.out) << "3,5 makes three attempts under the standard rule";

    const QStringList lines = first.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 3);
    EXPECT_EQ(lines[0], standard.out.section(u'\n', 0, 0)) << "the captions stay";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u'\t');
        ASSERT_EQ(cells.size(), 6);
        // Here the factor 7 of the standard rules is gone: 54 new infections among 65536 persons
        // would give 82.40 and not 576.78.
        EXPECT_EQ(cells[5], QString::number(cells[1].toInt() * 100000.0 / (256 * 256), 'f', 2))
            << lines[i].toStdString();
    }
    EXPECT_TRUE(first.err.contains(QRegularExpression(
        QStringLiteral("\nBerechnung in \\d+\\.\\d{3} Sekunden; Regeln epidemiologisch\n"))))
        << first.err.toStdString();

    // The rules have to stand in the command, directly before the Kennung, because the Kennung
    // alone would repeat the run under the standard rules.
    const QStringList repeat = repeatArgumentsIn(first.err);
    ASSERT_TRUE(repeat.join(u' ').contains(u"--regeln epidemiologisch --kennung "))
        << first.err.toStdString();
    EXPECT_EQ(run(repeat).out, first.out);
    EXPECT_EQ(run({"--headless", "--quiet", "--wiederhole", chart}).out, first.out);
    const QImage picture(chart);
    EXPECT_EQ(picture.text(QStringLiteral("Regeln")), QStringLiteral("epidemiologisch"));
    EXPECT_TRUE(picture.text(QStringLiteral("Eingaben")).endsWith(u"\nRegeln: epidemiologisch"));

    // The names of the rules are case-sensitive, as "Epidemiologisch" shows, and they are checked
    // for a sweep too. With --wiederhole the rules come from the picture, so naming them again is
    // refused.
    const struct {
        QStringList args;
        const char* says;
    } refused[] = {
        {QStringList{"--regeln", "mittel"}, "(erlaubt: standard oder epidemiologisch)"},
        {QStringList{"--regeln"}, "fehlt der Wert"},
        {QStringList{"--wiederhole", chart, "--regeln", "standard"}, "aus dem Bild"},
        {QStringList{"--variiere", "wochen=1:2:1", "--regeln", "Epidemiologisch"},
         "Ungültiger Wert für --regeln"},
    };
    for (const auto& c : refused) {
        const Result r = run(QStringList{"--headless", "--quiet"} + c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// A run with a schedule of measures repeats exactly from the command it
// prints (quoted for a shell), from its picture and through a shell.
TEST(HeadlessMode, RunsWithMeasuresRepeatFromTheCommandAndThePicture)
{
    // Two measures are used, one from the command line and one from a file, to see both end up in
    // the same printed form.
    QTemporaryDir dir;
    const QString chart = dir.filePath(QStringLiteral("diagramm.png"));
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    QFile file(plan);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("beginn;ende;rate;impfungen;wiederholen\n"
               "inzidenz>100;inzidenz<50;*0,5;;ja\n");
    // Closing writes out what QFile still holds in its buffer; the child started below has to find
    // the whole plan.
    file.close();
    const QStringList measures{"--massnahme", "beginn=2;dauer=2;rate=1,5;impfungen=0",
                               "--massnahmen", plan};
    const Result plain = run(seeded + QStringList{"--quiet"});
    const Result first = run(seeded + measures + QStringList{"--png", chart});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // Guards the rest of the test: if the measures had no effect, a command that lost them would
    // still give the same table.
    EXPECT_NE(first.out, plain.out);
    // Week 1 is before any measure.
    EXPECT_EQ(first.out.section(u'\n', 0, 1), plain.out.section(u'\n', 0, 1));

    const qsizetype at = first.err.lastIndexOf(u"Wiederholen: vadaru ");
    ASSERT_GE(at, 0) << first.err.toStdString();
    // 13 is the length of "Wiederholen: ", so the program's name stays in the command and the
    // shell can run it as it is.
    const QString command = first.err.mid(at + 13).section(u'\n', 0, 0);
    // The row of the file has become a --massnahme, so the command works without plan.csv. Decimal
    // commas are now points, and the empty field for impfungen is left out. The quotes are needed
    // because a shell would take ;, < and > for itself.
    EXPECT_TRUE(command.contains(QStringLiteral(
        " --massnahme 'beginn=2;dauer=2;rate=1.5;impfungen=0' --massnahme "
        "'beginn=inzidenz>100;ende=inzidenz<50;rate=*0.5;wiederholen=ja' --kennung ")))
        << command.toStdString();
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The command does not name the grid size, so the shell has to inherit the size that run()
    // gave the first run.
    env.insert(QStringLiteral("VADARU_TEST_GRID_SIZE"), QString::fromLatin1(SmallGridSize));
    // The command calls the program by its bare name. Putting the folder of the built executable
    // first in PATH keeps an installed one from being found instead.
    env.insert(QStringLiteral("PATH"),
               QFileInfo(QStringLiteral(VADARU_EXE)).absolutePath() + u':' + env.value("PATH"));
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command + " --quiet"});
    ASSERT_TRUE(shell.waitForFinished(-1));
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), first.out);
    EXPECT_EQ(run({"--headless", "--quiet", "--wiederhole", chart}).out, first.out);
    const Result both =
        run({"--headless", "--wiederhole", chart, "--massnahme", "beginn=1;rate=1"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_TRUE(both.err.contains(u"Maßnahmen")) << both.err.toStdString();
}

// A measure that cannot be, or a schedule file that cannot be read, is
// refused before any work, for a single run and a sweep alike.
TEST(HeadlessMode, BadMeasuresExitWithTwoBeforeAnyWork)
{
    QTemporaryDir dir;
    // The QFile closes when the lambda returns, so the bytes are on disk before a child reads
    // them. EXPECT is used because ASSERT returns without a value, which a function returning a
    // path cannot do.
    const auto fileWith = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString huge = dir.filePath(QStringLiteral("riesig.csv"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the size to 100 × 1024 × 1024 = 104857600 bytes without writing that much data.
        ASSERT_TRUE(f.resize(100LL * 1024 * 1024));
    }
    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    // The length 10 in bin.csv is needed because of its two null bytes: taken from the literal
    // alone, the array would end before the first of them.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--massnahme", "beginn=3;ziel=1"},
         "vadaru: Ungültige Maßnahme \"beginn=3;ziel=1\": unbekanntes Ziel \"ziel\""},
        {{"--massnahme", "beginn=-3;rate=1"}, "beginn darf nicht negativ sein"},
        {{"--massnahme", "beginn=5;ende=3;rate=1"}, "liegt vor dem Beginn"},
        {{"--massnahme", "beginn=1;rate=*0"}, "der Faktor bei rate"},
        {{"--massnahme", "beginn=inzidenz>viel;rate=1"}, "die Schwelle \"viel\" ist keine Zahl"},
        {{"--massnahmen", fileWith("leer.csv", "")}, "enthält keine Maßnahme"},
        {{"--massnahmen", fileWith("bin.csv", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10))},
         "keine Textdatei"},
        {{"--massnahmen", huge}, "zu groß"},
        {{"--massnahmen", dir.filePath("fehlt.csv")}, "fehlt.csv"},
        {{"--massnahme", "beginn=2;rate=1", "--variiere", "massnahme2.rate=1:2:1"},
         "Es gibt nur 1 Maßnahmen"},
    };
    for (const auto& c : cases) {
        // Runs a case once by itself and once within a sweep. The case that brings its own
        // --variiere gets no second one and is simply run twice.
        for (const bool sweep : {false, true}) {
            QStringList args = seeded + c.args + QStringList{"--csv", csv};
            if (sweep && !c.args.contains(u"--variiere"))
                args << "--variiere"
                     << "wochen=1:2:1";
            const Result r = run(args);
            EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString();
            EXPECT_TRUE(r.err.startsWith(u"vadaru: ")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            // The CSV path is given in all cases, so the file would give away a run that went on
            // to its export after the refusal.
            EXPECT_FALSE(QFile::exists(csv));
        }
    }
}

// Reads the header of the PNG byte by byte instead of loading the picture, since a QImage would
// not show how the file stores its colours.
TEST(HeadlessMode, PngHoldsTheChartOfTheRun)
{
    QTemporaryDir dir;
    // The name has no ending; the file is looked for below as diagramm.png, so the program has to
    // add it.
    const Result r = run(seeded + QStringList{"--quiet", "--png", dir.filePath("diagramm")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    // Signature, then IHDR: width, height, bit depth 8, colour type 2 (RGB).
    const QByteArray png = fileBytes(dir.filePath(QStringLiteral("diagramm.png")));
    // 33 bytes are the signature of 8 and the whole IHDR chunk of 25: length 4, type 4, data 13
    // and checksum 4. The fixed offsets below stay within them.
    ASSERT_GT(png.size(), 33);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(png.mid(12, 4), QByteArray("IHDR"));
    // PNG stores its numbers with the highest byte first. The casts to uchar come before the
    // shifts because a plain char may be signed, and a byte from 0x80 on would then turn negative
    // and spoil the sum. The width stands at byte 16, the height at byte 20.
    auto bigEndian = [&png](int at) {
        return (uchar(png[at]) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8) |
               uchar(png[at + 3]);
    };
    // 634 wide less the right margin plus the last week's label; 453 high
    // plus one legend row of the 16-pixel caption font and 10 pixels.
    EXPECT_GT(bigEndian(16), 634 - 25 + 20);
    // The width depends on the label of the last week and is therefore only bounded, between 629
    // and 674; the height is fixed at 479.
    EXPECT_LT(bigEndian(16), 634 + 40);
    EXPECT_EQ(bigEndian(20), 453 + 16 + 10);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 2);
    // Colour type 2 has no alpha channel. The tRNS chunk names one colour that viewers show as
    // transparent.
    EXPECT_TRUE(png.contains("tRNS"));

    // A path through a regular file: exit code 2, the file stays as it was.
    const QString plain = dir.filePath(QStringLiteral("datei"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("inhalt");
    }
    const Result bad =
        run(seeded + QStringList{"--quiet", "--wochen", "2", "--png", plain + "/x.png"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.startsWith(u"vadaru: --png: Der Pfad")) << bad.err.toStdString();
    EXPECT_EQ(fileBytes(plain), QByteArray("inhalt"));
}

// --karten writes one picture per week into the folder it creates, --karte
// the picture of the last week.
TEST(HeadlessMode, MapsOfEveryWeekAndOfTheLast)
{
    QTemporaryDir dir;
    // Neither neu nor karten exists yet, so both levels have to be created.
    const QString folder = dir.filePath(QStringLiteral("neu/karten"));
    const QString last = dir.filePath(QStringLiteral("letzte.png"));
    const Result r =
        run(seeded + QStringList{"--quiet", "--wochen", "3", "--karten", folder, "--karte", last});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The line of captions is no week. The map count is compared with the weeks actually run, as
    // --wochen is only an upper limit.
    const int weeks = static_cast<int>(r.out.split(u'\n', Qt::SkipEmptyParts).size()) - 1;
    ASSERT_EQ(weeks, 3);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{"woche-01.png", "woche-02.png", "woche-03.png"}));
    QSize size;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const QImage picture(QDir(folder).filePath(name));
        ASSERT_FALSE(picture.isNull()) << name.toStdString();
        // One pixel per 16 × 16 persons, with title and legend around it.
        EXPECT_GT(picture.width(), 256 / 16);
        EXPECT_GT(picture.height(), 256 / 16);
        // A default QSize is invalid, so the first picture only sets the size that the others must
        // have. Equal sizes are what lets the parts below be compared.
        if (size.isValid()) {
            EXPECT_EQ(picture.size(), size);
        }
        size = picture.size();
    }
    // The weekly pictures are drawn as each week ends, before the run's
    // length is known: "Woche 3" where the last week's picture says
    // "Woche 3 von 3". Below the title they are the same picture.
    const QImage lastWeek(last);
    const QImage third(QDir(folder).filePath("woche-03.png"));
    const QImage first(QDir(folder).filePath("woche-01.png"));
    ASSERT_EQ(lastWeek.size(), third.size());
    // The top 40 rows hold the title and are compared apart from the rest.
    const int belowTitle = 40;
    const QRect body(0, belowTitle, third.width(), third.height() - belowTitle);
    EXPECT_EQ(lastWeek.copy(body), third.copy(body));
    // Week 1 has to differ from the last week below the title, or the equality above could come
    // from maps that show nothing of the run.
    EXPECT_NE(lastWeek.copy(body), first.copy(body));
    EXPECT_NE(lastWeek.copy(0, 0, third.width(), belowTitle),
              third.copy(0, 0, third.width(), belowTitle));
}

// Ctrl-C during a run with --karten: the week in progress ends with its
// picture whole, no temporary file stays beside them, and no other file is
// written. Without a handler the program died wherever it stood, between
// making the folder and its first picture among others.
TEST(HeadlessMode, CtrlCEndsAMapRunWithWholePicturesOnly)
{
    // Drives its own QProcess, because run() returns only after the end and leaves no moment to
    // send the signal.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("neu/karten"));
    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    runOnSmallGrid(env);
    QProcess process;
    process.setProcessEnvironment(env);
    // Without vaccinations the epidemic takes hundreds of weeks on the small grid.
    process.start(QStringLiteral(VADARU_EXE), {"--headless",
                                               "--quiet",
                                               "--seed",
                                               "1",
                                               "--infizierte",
                                               "2000",
                                               "--neu-infizierte",
                                               "20",
                                               "--impfungen",
                                               "0",
                                               "--steigt-auf",
                                               "0",
                                               "--reproduktionsrate",
                                               "2",
                                               "--wochen",
                                               "2000",
                                               "--karten",
                                               folder,
                                               "--csv",
                                               csv});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    // Waits until the captions and one full week are there, at most 60 times one second, and stops
    // early if the program ends by itself. What is read is added to `out`, since reading takes it
    // out of the buffer of QProcess.
    for (int wait = 0; wait < 60 && out.count('\n') < 2 && process.state() == QProcess::Running;
         ++wait) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    ASSERT_GE(out.count('\n'), 2) << "the header and a week before Ctrl-C";
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    // Rows printed after the loop are still in the buffer. Without them the count of weeks would
    // be lower than the number of pictures.
    out += process.readAllStandardOutput();
    const QString err = QString::fromUtf8(process.readAllStandardError());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // 130 is 128 + 2, the shell's convention for an end by SIGINT. The program returns it itself,
    // which is why the exit status above is normal; killed by the signal, it would count as a
    // crash.
    EXPECT_EQ(process.exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(err.contains(u"Abgebrochen nach Woche")) << err.toStdString();
    // One line less than printed, for the captions. The upper bound below shows that the signal
    // ended the run and not --wochen.
    const qsizetype weeks = out.count('\n') - 1;
    EXPECT_LT(weeks, 2000);
    // Each week printed has its picture, each picture is whole, nothing else is there.
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // QDir::Hidden is part of the listing so that a temporary file with a leading dot would be
    // counted too.
    ASSERT_EQ(entries.size(), weeks) << entries.join(u' ').toStdString();
    for (const QString& name : entries) {
        // Four digits for a limit of 2000 weeks, where the run with a limit of 3 has two.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^woche-\\d{4}\\.png$")).match(name).hasMatch())
            << name.toStdString();
        EXPECT_FALSE(QImage(QDir(folder).filePath(name)).isNull()) << name.toStdString();
    }
    // The list is sorted by name, and the leading zeros make that the order of the weeks, so the
    // last entry is the latest picture.
    EXPECT_TRUE(err.contains(entries.back())) << "names the last picture: " << err.toStdString();
    EXPECT_FALSE(QFile::exists(csv));
}

// Names that cannot work are refused before the run (nothing on stdout),
// with exit code 2 and a German message, and nothing is written.
TEST(HeadlessMode, MapNamesAreCheckedBeforeTheRun)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("datei"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("inhalt");
    }
    // Several cases use the regular file where a folder is needed, which fails whoever runs the
    // test. "--karte --quiet" must not take the next option for a file name, and --karte at the
    // very end has nothing left to take.
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"--karte", dir.filePath("fehlt/k.png")}, "--karte: Den Ordner"},
        {{"--karte", dir.path()}, "--karte: "},
        {{"--karte", ""}, "--karte: "},
        {{"--karte", "--quiet"}, "--karte: "},
        {{"--karte", plain + "/k.png"}, "--karte: "},
        {{"--karten", ""}, "--karten: Es ist kein Ordnername"},
        {{"--karten", "-x"}, "--karten: \u201E-x\u201C sieht aus wie eine Option"},
        {{"--karten", plain}, "--karten: \u201E"},
        {{"--karten", plain + "/unter"}, "kann nicht angelegt werden"},
        {{"--karte"}, "fehlt der Wert"},
    };
    for (const auto& c : cases) {
        const Result r = run(seeded + c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.args.join(u' ').toStdString();
        // The message names the option at fault, so a case cannot pass because something else was
        // refused.
        EXPECT_TRUE(r.err.startsWith(u"vadaru: ") && r.err.contains(QString::fromUtf8(c.message)))
            << r.err.toStdString();
    }
    EXPECT_EQ(fileBytes(plain), QByteArray("inhalt"));
    // `datei` is still the only entry: the missing folder of --karte was not created on the way,
    // unlike the one --karten makes for itself.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"datei"});
}

// A picture that cannot be replaced: exit code 2, the older file intact.
TEST(HeadlessMode, AMapThatCannotBeWrittenLeavesTheOlderFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("karten"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString older = QDir(folder).filePath(QStringLiteral("woche-01.png"));
    {
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The content is no picture at all, so any attempt to replace it would show in the
        // comparison at the end.
        f.write("alte Karte");
    }
    // On a folder the flag forbids adding, removing and renaming entries, for root as well, while
    // the contents of a file already in it could still be changed.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    const Result single = run(seeded + QStringList{"--quiet", "--wochen", "1", "--karte", older});
    const Result every = run(seeded + QStringList{"--quiet", "--wochen", "1", "--karten", folder});
    // Taken off before the checks, so that the temporary folder can be deleted whatever they find.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    // Both are refused before the run: the picture by its name, the folder
    // because nothing may be written into it.
    for (const Result* r : {&single, &every}) {
        EXPECT_EQ(r->exitCode, 2);
        EXPECT_EQ(r->out, QString());
    }
    EXPECT_TRUE(single.err.startsWith(u"vadaru: --karte: ") && single.err.contains(u"woche-01.png"))
        << single.err.toStdString();
    EXPECT_TRUE(every.err.startsWith(u"vadaru: --karten: In den Ordner"))
        << every.err.toStdString();
    EXPECT_EQ(fileBytes(older), QByteArray("alte Karte"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"woche-01.png"});
}

} // namespace

TEST(HeadlessMode, TooLittleMemoryIsAMessageNotACrash)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves far more address space at its start than the limit leaves, so the
    // program would not get as far as its own message.
    GTEST_SKIP() << "the address sanitizer cannot start under a memory limit";
#else
    // 300 MB of address space: the program starts, the population's 420 MB
    // cannot be had.
    QProcess process;
    // The limit is in KB and set in the shell, which exec then replaces with the program, passed
    // as $0. No grid size is set here, as the small grid would fit into the limit.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("ulimit -v 300000; exec \"$0\" --headless --quiet"),
                   QStringLiteral(VADARU_EXE)});
    process.waitForFinished(-1);
    // An allocation failure that nobody catches would abort the program and count as a crash, so
    // the normal exit shows that it was handled.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 2);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(err.startsWith(u"vadaru: Nicht genug Arbeitsspeicher")) << err.toStdString();
#endif
}

// Between the memory the simulation needs and the map's on top of it lies a
// limit where only the map's cannot be had. Found by halving: the run stops
// there with a message that names the map, not the simulation, and leaves
// the older picture and no export behind.
TEST(HeadlessMode, TooLittleMemoryForTheMapNamesTheMap)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot start under a memory limit";
#else
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString picture = tmp.filePath(QStringLiteral("karte.png"));
    const QString csv = tmp.filePath(QStringLiteral("t.csv"));
    // Puts the folder back to its starting state before a run: the probe at the upper end
    // succeeds, so it replaces the picture and writes the CSV file. The limit comes in MB and is
    // passed on in KB.
    const auto probe = [&](int megabytes) {
        QFile older(picture);
        EXPECT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("alte Karte");
        older.close();
        QFile::remove(csv);
        return run({QStringLiteral("--headless"), QStringLiteral("--quiet"),
                    QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--wochen"),
                    QStringLiteral("1"), QStringLiteral("--karte"), picture,
                    QStringLiteral("--csv"), csv},
                   QStringLiteral("de_DE.UTF-8"), FullGrid, megabytes * 1024);
    };
    // Tells the two shortages apart. Both end with exit code 2, so only the text shows whether the
    // simulation or the map lacked the memory.
    const auto simulationShort = [](const Result& r) {
        return r.exitCode == 2 && r.err.contains(u"für die Simulation");
    };
    // 300 MB cannot hold the population; 2 GB holds everything.
    int low = 300;
    int high = 2000;
    // The search relies on this: at `low` the simulation does not fit, at `high` it does. Both
    // ends are tried first, since the halving would settle on a meaningless value if one of them
    // were wrong.
    ASSERT_TRUE(simulationShort(probe(low))) << "the limit's lower end";
    Result atHigh = probe(high);
    ASSERT_EQ(atHigh.exitCode, 0) << atHigh.err.toStdString();
    // Ends with neighbouring values, `high` being the smallest limit in MB at which the simulation
    // fits. From 300 and 2000 the first middle is 1150, and the distance of 1700 is down to 1
    // after at most 11 halvings.
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        Result r = probe(middle);
        if (simulationShort(r)) {
            low = middle;
        } else {
            high = middle;
            // The result moves together with `high`, so after the loop `atHigh` belongs to the
            // limit that was found and needs no further run.
            atHigh = std::move(r);
        }
    }
    // The least memory in which the simulation runs: the map is what is short.
    EXPECT_EQ(atHigh.exitCode, 2) << high << " MB";
    EXPECT_TRUE(atHigh.err.startsWith(u"vadaru: Nicht genug Arbeitsspeicher für die Karte (etwa "))
        << high << " MB: " << atHigh.err.toStdString();
    EXPECT_FALSE(atHigh.err.contains(u"Simulation")) << atHigh.err.toStdString();
    // The folder shows what the last probe left, and that one may have been at `low` or at `high`.
    // It makes no difference to the checks: a shortage of either kind has to keep the older
    // picture and write no CSV file.
    QFile older(picture);
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("alte Karte"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("karte.png")});
#endif
}
