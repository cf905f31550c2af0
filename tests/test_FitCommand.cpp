// The fit as a user runs it: `vadaru --headless --anpassen DATEN`, its
// refusals before the first trial, its answer, files and pictures, Ctrl-C.
#include "tests/CaseNames.h"
#include "chart/PngWriter.h"
#include "tests/SmallGrid.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

namespace {

using Result = ProgramOutput;

// The small grid's inputs, but for those the arguments set free.
QStringList fixedInputs(const QStringList& args)
{
    // Starts from every input of the small grid and takes out the ones that args sets free, so
    // that run does not hand the program an input both as a fixed value and as a free one. The bad
    // input table below expects that combination to be refused.
    QStringList inputs = smallGridInputs();
    // Stops one short of the end because args[i + 1] is read: a --frei as the last word has no
    // range after it and is left for the program to judge.
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != u"--frei")
            continue;
        // The name is what stands before the first equals sign: "reproduktionsrate=1:6" gives
        // "--reproduktionsrate". A word without an equals sign is taken whole.
        const qsizetype at = inputs.indexOf(QStringLiteral("--") + args[i + 1].section(u'=', 0, 0));
        // Removes the option and the value behind it, so the inputs have to be a flat list of name
        // and value in turn. A name that is not among them gives -1 and leaves the list as it is.
        if (at >= 0)
            inputs.remove(at, 2);
    }
    return inputs;
}

// Puts the command line together as --headless, then the small grid's inputs, then the caller's
// words. With smallGrid false no input is added and the environment is asked for without the small
// grid, so the data and the fit of one test must use the same setting.
Result run(const QStringList& args, bool smallGrid = true)
{
    return runProgram(QStringLiteral(VADARU_EXE),
                      QStringList{QStringLiteral("--headless")} +
                          (smallGrid ? fixedInputs(args) : QStringList()) + args,
                      headlessEnvironment(smallGrid));
}

// A series as the program writes it: a run's table exported as CSV, the
// grid's empty last row included.
QString writeSeries(const QTemporaryDir& dir, const QStringList& inputs, bool smallGrid = true)
{
    // The name is fixed, so a second series in the same folder would go to the same path.
    const QString file = dir.filePath(QStringLiteral("daten.csv"));
    const Result made = run(
        inputs + QStringList{QStringLiteral("--quiet"), QStringLiteral("--csv"), file}, smallGrid);
    // An EXPECT because ASSERT needs a function that returns void. After a failed run the path is
    // still returned, and the calling test goes on with it.
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    return file;
}

// A failed ASSERT leaves only this helper, not the test that called it. The file is flushed and
// closed when the QFile goes out of scope, so the program can read it as soon as this returns.
void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A value of the answer: the line "name\tvalue".
QString answer(const QByteArray& out, const QString& name)
{
    // Splitting the bytes before decoding is sound, since in UTF-8 a newline byte never occurs
    // inside a longer character.
    for (const QByteArray& line : out.split('\n')) {
        const QString text = QString::fromUtf8(line);
        // The tab belongs to the comparison: without it a name would also match a longer one that
        // begins the same way. The first matching line wins, and the value is what follows the
        // tab.
        if (text.startsWith(name + u'\t'))
            return text.mid(name.size() + 1);
    }
    // A missing line and a line with an empty value both come back as an empty string, so
    // isEmpty() in the tests covers both.
    return {};
}

// Reads a number written the German way. The grouping dots must go before the comma becomes a dot:
// "12.345,5" turns into "12345,5" and then "12345.5"; in the other order the decimal point would
// be lost as well. Text that is no number gives 0, so a missing answer fails the range checks of
// the tests.
double germanNumber(const QString& text)
{
    return QString(text).remove(u'.').replace(u',', u'.').toDouble();
}

} // namespace

// Each parameter holds the words that follow --anpassen: the data file first, then the options, if
// there are any.
class FitCommandBadInput : public ::testing::TestWithParam<std::vector<const char*>> {};

// Every refusal comes before the first trial: exit code 2, one German line,
// nothing on stdout, no file written.
TEST_P(FitCommandBadInput, ExitsWithTwoBeforeTheFirstTrial)
{
    QTemporaryDir dir;
    // All four series are written for every case, though a case names just one. This one is the
    // good series of three weeks; the next lacks week 2, the third has a word for a count, and the
    // last begins only at week 40. No fehlt.csv is written, so the case that names it meets a
    // missing file.
    writeFile(dir.filePath(QStringLiteral("gut.csv")), "Woche,Neuinfektionen\n1,5\n2,9\n3,20\n");
    writeFile(dir.filePath(QStringLiteral("luecke.csv")), "Woche,Neuinfektionen\n1,5\n3,20\n");
    writeFile(dir.filePath(QStringLiteral("text.csv")), "Woche,Neuinfektionen\n1,5\n2,neun\n");
    writeFile(dir.filePath(QStringLiteral("spaet.csv")), "Woche,Neuinfektionen\n40,5\n41,9\n");
    const QString trials = dir.filePath(QStringLiteral("versuche.csv"));
    // The table of trials is asked for in every case, so that its absence at the end shows that
    // the refusal came before the file was made.
    QStringList args{QStringLiteral("--versuchstabelle"), trials, QStringLiteral("--anpassen")};
    // Words ending in .csv become paths in the temporary folder; the others, k.png among them, are
    // passed as they stand.
    for (const char* a : GetParam())
        args << (QString::fromUtf8(a).endsWith(u".csv") ? dir.filePath(QString::fromUtf8(a))
                                                        : QString::fromUtf8(a));
    const Result r = run(args);
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.startsWith(u"vadaru: ")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(u"Versuch ")) << "no trial ran";
    EXPECT_FALSE(QFile::exists(trials));
}

// The cases go from the free inputs (an unknown name, a reversed range, bounds too far out,
// nothing set free) over unusable data files to options that do not fit a fit. --zurueckhalten 3
// would hold back all three weeks of gut.csv. Then come one input named twice, as fixed and free
// or free two times, and the measures: a factor without any --massnahme, a range that begins at 0,
// and a key the measure was not given.
INSTANTIATE_TEST_SUITE_P(
    Table, FitCommandBadInput,
    ::testing::Values(std::vector<const char*>{"gut.csv", "--frei", "ansteckung=1:3"},
                      std::vector<const char*>{"gut.csv", "--frei", "reproduktionsrate=5:1"},
                      std::vector<const char*>{"gut.csv", "--frei", "reproduktionsrate=1:500"},
                      std::vector<const char*>{"gut.csv", "--frei", "infizierte=10:99999999"},
                      std::vector<const char*>{"gut.csv"},
                      std::vector<const char*>{"luecke.csv", "--frei", "reproduktionsrate=1:6"},
                      std::vector<const char*>{"text.csv", "--frei", "reproduktionsrate=1:6"},
                      std::vector<const char*>{"spaet.csv", "--frei", "reproduktionsrate=1:6"},
                      std::vector<const char*>{"fehlt.csv", "--frei", "reproduktionsrate=1:6"},
                      std::vector<const char*>{"gut.csv", "--frei", "reproduktionsrate=1:6",
                                               "--fehlermass", "quadrat"},
                      std::vector<const char*>{"gut.csv", "--frei", "reproduktionsrate=1:6",
                                               "--zurueckhalten", "3"},
                      std::vector<const char*>{"gut.csv", "--frei", "reproduktionsrate=1:6",
                                               "--variiere", "wochen=1:2:1"},
                      std::vector<const char*>{"gut.csv", "--frei", "reproduktionsrate=1:6",
                                               "--karte", "k.png"},
                      std::vector<const char*>{"gut.csv", "--frei", "reproduktionsrate=1:6",
                                               "--reproduktionsrate", "3"},
                      std::vector<const char*>{"gut.csv", "--frei", "reproduktionsrate=1:6",
                                               "--frei", "reproduktionsrate=2:3"},
                      std::vector<const char*>{"gut.csv", "--frei", "massnahme1.rate=0,2:1"},
                      std::vector<const char*>{"gut.csv", "--massnahme", "beginn=2;rate=*0,5",
                                               "--frei", "massnahme1.rate=0:1"},
                      std::vector<const char*>{"gut.csv", "--massnahme", "beginn=2;rate=*0,5",
                                               "--frei", "massnahme1.dauer=1:3"}),
    [](const auto& c) {
        // GoogleTest takes only letters, digits and underscores in a test name and wants each name
        // once, so the raw words cannot serve; caseName gets the index along with them.
        std::string words;
        for (const char* a : c.param)
            words += std::string(a) + ' ';
        return caseName(c.index, words);
    });

TEST(FitCommand, RefusalsSayWhatIsWrongInGerman)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("luecke.csv")), "Woche,Neuinfektionen\n1,5\n2,6\n4,20\n");
    const Result gap =
        run({QStringLiteral("--anpassen"), dir.filePath(QStringLiteral("luecke.csv")),
             QStringLiteral("--frei"), QStringLiteral("reproduktionsrate=1:6")});
    EXPECT_TRUE(gap.err.contains(u"Zeile 4: Woche 3 fehlt")) << gap.err.toStdString();
    // The file still has its gap, yet the message has to be about the unknown name.
    const Result unknown =
        run({QStringLiteral("--anpassen"), dir.filePath(QStringLiteral("luecke.csv")),
             QStringLiteral("--frei"), QStringLiteral("ansteckung=1:2")});
    EXPECT_TRUE(unknown.err.contains(u"Unbekannte Eingabe \u201Eansteckung\u201C"))
        << unknown.err.toStdString();
    // Nothing is set free here and the data has its gap, but the user must be told about --karte.
    const Result map =
        run({QStringLiteral("--anpassen"), dir.filePath(QStringLiteral("luecke.csv")),
             QStringLiteral("--karte"), QStringLiteral("k.png")});
    EXPECT_TRUE(map.err.contains(u"--karte gibt es nicht für eine Anpassung"))
        << map.err.toStdString();
}

// A small fit from start to answer: the answer's lines, the best run's
// table, which its repeating command prints again, the trials, the CSV
// table and the picture with the run's text chunks.
TEST(FitCommand, AnswersWithTheBestRunItsTableAndFiles)
{
    QTemporaryDir dir;
    // The series comes from a known rate, 3.3, and seed 99. The fit below uses seed 5, so it
    // cannot simply replay the run that made its data.
    const QString data =
        writeSeries(dir, {QStringLiteral("--reproduktionsrate"), QStringLiteral("3,3"),
                          QStringLiteral("--wochen"), QStringLiteral("12"),
                          QStringLiteral("--seed"), QStringLiteral("99")});
    const QString trials = dir.filePath(QStringLiteral("versuche.csv"));
    const QString csv = dir.filePath(QStringLiteral("bester.csv"));
    const QString png = dir.filePath(QStringLiteral("anpassung.png"));
    // Twelve weeks of data with two held back leave weeks 1 to 10 for the error and weeks 11 to 12
    // for the check; both spans appear in the names of the answer's lines below.
    const Result r = run({QStringLiteral("--anpassen"),
                          data,
                          QStringLiteral("--frei"),
                          QStringLiteral("reproduktionsrate=2,6:6:5"),
                          QStringLiteral("--wochen"),
                          QStringLiteral("12"),
                          QStringLiteral("--versuche"),
                          QStringLiteral("15"),
                          QStringLiteral("--laeufe"),
                          QStringLiteral("2"),
                          QStringLiteral("--seed"),
                          QStringLiteral("5"),
                          QStringLiteral("--zurueckhalten"),
                          QStringLiteral("2"),
                          QStringLiteral("--versuchstabelle"),
                          trials,
                          QStringLiteral("--csv"),
                          csv,
                          QStringLiteral("--png"),
                          png});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const double rate = germanNumber(answer(r.out, QStringLiteral("reproduktionsrate")));
    // The lower limit is also the lower end of the free range and is excluded, so an answer stuck
    // there fails. The upper limit lies below 5, the third number of the range, so an answer that
    // stayed there fails too.
    EXPECT_GT(rate, 2.6);
    EXPECT_LT(rate, 4.5);
    EXPECT_FALSE(answer(r.out, QStringLiteral("Fehler (log-quadrat, Wochen 1 bis 10)")).isEmpty())
        << r.out.toStdString();
    EXPECT_FALSE(
        answer(r.out, QStringLiteral("Fehler zurückgehalten (Wochen 11 bis 12)")).isEmpty());
    EXPECT_TRUE(answer(r.out, QStringLiteral("Warnung")).contains(u"Standardregel"));
    const QString kennung = answer(r.out, QStringLiteral("Kennung des besten Laufs"));
    EXPECT_EQ(kennung.size(), 53);

    // The repeating command prints the table the answer ends with.
    const QString repeat = answer(r.out, QStringLiteral("Wiederholen"));
    // An ASSERT, since the next statement cuts this prefix off by its length and would otherwise
    // cut into some other text.
    ASSERT_TRUE(repeat.startsWith(u"vadaru --headless ")) << repeat.toStdString();
    // The prefix goes because run adds --headless itself. Splitting at blanks is enough here, as
    // this command carries no measure that would be quoted.
    const Result again = run(repeat.mid(QStringLiteral("vadaru --headless ").size()).split(u' ') +
                             QStringList{QStringLiteral("--quiet")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // Finds the table's header at the start of a line. The search gives -1 if there is no table.
    const qsizetype table = r.out.indexOf("\nWoche\t");
    ASSERT_GT(table, 0);
    // Skips the newline that was searched for and compares everything to the end, byte for byte:
    // the table must be the last thing in the answer, and the same seeds must give the same
    // counts.
    EXPECT_EQ(r.out.mid(table + 1), again.out);

    QFile trialFile(trials);
    ASSERT_TRUE(trialFile.open(QIODevice::ReadOnly));
    const QByteArray trialText = trialFile.readAll();
    // The file opens with the UTF-8 byte order mark. The escape \xBF ends at the V because V is no
    // hexadecimal digit; a header beginning with A to F would be swallowed by it.
    EXPECT_TRUE(trialText.startsWith("\xEF\xBB\xBFVersuch,Phase,reproduktionsrate,Fehler,"
                                     "Fehler zurückgehalten\r\n"))
        << trialText.toStdString();
    // One header and 15 trials make 16 line ends, so the last row is ended as well.
    EXPECT_EQ(trialText.count("\r\n"), 16);
    EXPECT_TRUE(QFile::exists(csv));
    const vadaru::TPngTextRead texts = vadaru::readPngTexts(png);
    // The optional is dereferenced below, so the test must stop here if the texts could not be
    // read.
    ASSERT_TRUE(texts.texts) << texts.error.toStdString();
    bool named = false;
    // One matching entry is enough. Comparing with the answer's own Kennung ties the picture to
    // the best run and not just to some run.
    for (const auto& [key, text] : *texts.texts)
        named |= key == u"Kennung" && text == kennung;
    EXPECT_TRUE(named);
    // A picture that cannot be decoded gives a null QImage of width 0, so this also checks that
    // the file is a readable image.
    EXPECT_GE(QImage(png).width(), 634);
}

// A measure's factor set free: the answer names it as sweeps do, and the
// repeating command carries the measure with the best factor, so that it
// prints the best run's table again.
TEST(FitCommand, AMeasuresFactorIsFittedAndRepeated)
{
    QTemporaryDir dir;
    // The series is made with the factor 0,5 from week 4 on; the fit below is handed the same
    // measure with 0,9, so the value in its command line is not the one behind the data.
    const QString data =
        writeSeries(dir, {QStringLiteral("--massnahme"), QStringLiteral("beginn=4;rate=*0,5"),
                          QStringLiteral("--wochen"), QStringLiteral("12"),
                          QStringLiteral("--seed"), QStringLiteral("8")});
    const Result r = run({QStringLiteral("--anpassen"), data, QStringLiteral("--massnahme"),
                          QStringLiteral("beginn=4;rate=*0,9"), QStringLiteral("--frei"),
                          QStringLiteral("massnahme1.rate=0,1:1"), QStringLiteral("--wochen"),
                          QStringLiteral("12"), QStringLiteral("--versuche"), QStringLiteral("10"),
                          QStringLiteral("--laeufe"), QStringLiteral("2"), QStringLiteral("--seed"),
                          QStringLiteral("2")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString factor = answer(r.out, QStringLiteral("massnahme1.rate"));
    ASSERT_FALSE(factor.isEmpty()) << r.out.toStdString();
    // Ten trials of two runs are few, so the test asks only that the factor lies within its free
    // range, 0.1 to 1.
    EXPECT_GE(germanNumber(factor), 0.1);
    EXPECT_LE(germanNumber(factor), 1.0);
    const QString repeat = answer(r.out, QStringLiteral("Wiederholen"));
    EXPECT_TRUE(repeat.contains(QStringLiteral("beginn=4;rate=*"))) << repeat.toStdString();
    // The measure's word is quoted for the shell; no word holds a blank.
    QStringList words;
    // run takes a list of finished words, so the quotes must come off here or they would become
    // part of the measure. The first and last characters are cut: a word of 20 characters keeps
    // the 18 in the middle.
    for (QString word : repeat.split(u' ').mid(2)) // after vadaru --headless
        words << (word.startsWith(u'\'') ? word.mid(1, word.size() - 2) : word);
    const Result again = run(words + QStringList{QStringLiteral("--quiet")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    const qsizetype table = r.out.indexOf("\nWoche\t");
    ASSERT_GT(table, 0);
    EXPECT_EQ(r.out.mid(table + 1), again.out);
}

TEST(FitCommand, CtrlCAnswersWithTheBestSoFar)
{
    QTemporaryDir dir;
    const QString data = writeSeries(dir, {QStringLiteral("--wochen"), QStringLiteral("30")});
    // Started directly and not through run, which returns only a finished result: the signal has
    // to reach the program while it works.
    QProcess process;
    QProcessEnvironment env = headlessEnvironment();
    // A grid big enough that the fit takes a while: 16.8 million persons,
    // a quarter of a second a trial, some six seconds for the whole fit.
    env.insert(QStringLiteral("VADARU_TEST_GRID_SIZE"), QStringLiteral("4096"));
    process.setProcessEnvironment(env);
    // At a quarter of a second a trial, six seconds make some 24 trials, far below the limit of
    // 100000, so that limit does not end the fit before the signal comes.
    const QStringList args{QStringLiteral("--anpassen"), data,
                           QStringLiteral("--frei"),     QStringLiteral("reproduktionsrate=3:6"),
                           QStringLiteral("--laeufe"),   QStringLiteral("2"),
                           QStringLiteral("--frei"),     QStringLiteral("impfungen=0:100000"),
                           QStringLiteral("--frei"),     QStringLiteral("steigt-auf=0:20000000"),
                           QStringLiteral("--wochen"),   QStringLiteral("60"),
                           QStringLiteral("--versuche"), QStringLiteral("100000"),
                           QStringLiteral("--seed"),     QStringLiteral("1")};
    process.start(QStringLiteral(VADARU_EXE),
                  QStringList{QStringLiteral("--headless")} + fixedInputs(args) + args);
    ASSERT_TRUE(process.waitForStarted());
    // Interrupted once the first trials are done (the progress line is not
    // there: stderr is no terminal).
    process.waitForFinished(1500);
    // The wait above serves as a pause that ends early if the program does. A program that is
    // already done could not be interrupted, so the test stops here and shows what it wrote to
    // stderr.
    ASSERT_EQ(process.state(), QProcess::Running)
        << QString::fromUtf8(process.readAllStandardError()).toStdString();
    const qint64 pid = process.processId();
    // Must be checked before the signal is sent: processId() is 0 when nothing runs, and kill with
    // 0 would signal the whole process group, this test included.
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // 130 is 128 plus 2, the number of SIGINT, as shells report a command ended by Ctrl-C. Here
    // the program has to return it itself, after it has printed its answer.
    EXPECT_EQ(process.exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(err.contains(u"Abgebrochen nach")) << err.toStdString();
    EXPECT_FALSE(answer(out, QStringLiteral("reproduktionsrate")).isEmpty()) << out.toStdString();
    // The table follows the values even after an interruption, as in a fit that ran to its end.
    EXPECT_TRUE(out.contains("\nWoche\t"));
}

// The program's own output on its whole grid, fitted from another start.
// The rate 3.8 lies where its fraction counts (above 0.5); on 82 million
// persons one run's randomness hardly moves the weekly counts, so what is
// left is the search's own tolerance.
TEST(FitCommand, RecoversTheRateOnTheFullGrid)
{
    QTemporaryDir dir;
    // Both this call and the fit pass false, so neither gets the small grid's inputs or its
    // environment. Seeds 42 and 7 keep the two apart.
    const QString data = writeSeries(dir,
                                     {QStringLiteral("--reproduktionsrate"), QStringLiteral("3,8"),
                                      QStringLiteral("--wochen"), QStringLiteral("16"),
                                      QStringLiteral("--seed"), QStringLiteral("42")},
                                     false);
    const Result r =
        run({QStringLiteral("--anpassen"), data, QStringLiteral("--frei"),
             QStringLiteral("reproduktionsrate=2,6:5:4,5"), QStringLiteral("--frei"),
             QStringLiteral("neu-infizierte=2000:40000:30000"), QStringLiteral("--wochen"),
             QStringLiteral("16"), QStringLiteral("--versuche"), QStringLiteral("40"),
             QStringLiteral("--laeufe"), QStringLiteral("1"), QStringLiteral("--seed"),
             QStringLiteral("7"), QStringLiteral("--quiet")},
            false);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The answer may lie between 3.65 and 3.95. The range's third number, 4.5, is outside that
    // band, so the search has to move to pass.
    EXPECT_NEAR(germanNumber(answer(r.out, QStringLiteral("reproduktionsrate"))), 3.8, 0.15)
        << r.out.toStdString();
    // The series was made without --neu-infizierte, so 12000 is the value the program takes by
    // itself. From 9000 to 15000 is accepted, while the range's third number is 30000.
    EXPECT_NEAR(germanNumber(answer(r.out, QStringLiteral("neu-infizierte"))), 12000, 3000)
        << r.out.toStdString();
    // Both true values lie well inside their ranges, 3.8 in 2.6 to 5 and 12000 in 2000 to 40000,
    // so the answer has no reason to speak of a limit.
    EXPECT_FALSE(r.out.contains("Grenze")) << r.out.toStdString();
}
