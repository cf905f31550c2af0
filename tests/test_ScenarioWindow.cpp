// The "Szenarien" window under the offscreen platform, on a small
// population grid: its form refuses what the command line refuses with the
// same message, a sweep started there gives the command line's rows,
// "Anhalten" keeps the finished runs and a new start begins anew, and the
// main window takes no run meanwhile.
#include "app/ScenarioWindow.h"
#include "inputs/MeasureText.h"

#include "app/Desktop.h"
#include "sweep/Experiment.h"
#include "settings/Formpos.h"
#include "tests/SettingsFiles.h"
#include "tests/SmallGrid.h"
#include "app/MainWindow.h"
#include "simulation/Kennung.h"
#include "simulation/Population.h"
#include "chart/XYGrafikUnit.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vadaru;

namespace {

constexpr int SmallGrid = 100; // 10,000 persons

struct Program {
    explicit Program(Formpos& formpos)
        : population(random, SmallGrid), desktop(chart, formpos, random, population),
          window(desktop.mainWindow()), scenarios(desktop.scenarios())
    {
        window.setErrorReport([this](const QString& message) { errors << message; });
        scenarios.setErrorReport([this](const QString& message) { errors << message; });
        QObject::connect(&window, &MainWindow::runStarted, [this] { ++runs; });
        QObject::connect(&scenarios, &ScenarioWindow::sweepEnded, [this] { ++ended; });
    }

    XYGrafikUnit chart;
    Random random;
    Population population;
    QStringList errors;
    int runs = 0;
    int ended = 0;
    Desktop desktop;
    MainWindow& window;
    ScenarioWindow& scenarios;
};

// The inputs of the small grid, by the command line's names, as the tests
// type them into the window and give them to the program.
const std::vector<std::pair<QString, QString>> SmallInputs = {
    {QStringLiteral("infizierte"), QStringLiteral("300")},
    {QStringLiteral("neu-infizierte"), QStringLiteral("30")},
    {QStringLiteral("impfungen"), QStringLiteral("50")},
    {QStringLiteral("steigt-auf"), QStringLiteral("800")},
    {QStringLiteral("reproduktionsrate"), QStringLiteral("3,5")},
    {QStringLiteral("wochen"), QStringLiteral("12")},
};

class ScenarioWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    // With `measure`, the main window takes it as its schedule first, as
    // "Maßnahmen…" gives it.
    std::unique_ptr<Program> open(const QString& measure = {})
    {
        auto p = std::make_unique<Program>(formpos);
        if (!measure.isEmpty()) {
            const auto parsed = parseMeasure(measure);
            EXPECT_TRUE(std::holds_alternative<TMeasure>(parsed));
            const TMeasureList schedule{std::get<TMeasure>(parsed)};
            p->window.setMeasuresEditor([schedule](const TMeasureList&) { return schedule; });
            p->window.measuresAction()->trigger();
        }
        p->window.show();
        QApplication::setActiveWindow(&p->window);
        // Strg+R from a field of the main window, which keeps Strg+E for itself.
        QTest::keyClick(p->window.Wochen, Qt::Key_R, Qt::ControlModifier);
        EXPECT_TRUE(p->scenarios.isVisible());
        if (!p->scenarios.isVisible())
            p->desktop.scenariosAction()->trigger();
        for (const auto& [name, value] : SmallInputs)
            p->scenarios.fixedField(name)->setText(value);
        return p;
    }

    QTemporaryDir dir;
    Formpos formpos{programIn(dir)};
};

// The program on the same grid: its exit code, stdout and stderr.
ProgramOutput headless(const QStringList& args)
{
    QProcessEnvironment env = headlessEnvironment(false);
    env.insert(QStringLiteral("VADARU_TEST_GRID_SIZE"), QString::number(SmallGrid));
    return runProgram(QStringLiteral(VADARU_EXE), QStringList{QStringLiteral("--headless")} + args,
                      env);
}

// The fixed inputs as options, without those varied.
QStringList fixedOptions(const QStringList& varied)
{
    QStringList args;
    for (const auto& [name, value] : SmallInputs)
        if (!varied.contains(name))
            args << QStringLiteral("--") + name << value;
    return args;
}

// A cell as a number where it reads as one (the headless table writes
// numbers plainly with a point), else its text.
QString normalCell(const QString& cell)
{
    bool isNumber = false;
    const double number = cell.toDouble(&isNumber);
    return isNumber ? QString::number(number, 'g', 17) : cell;
}

QStringList normalRows(const QStringList& rows)
{
    QStringList normal;
    for (const QString& row : rows) {
        QStringList cells = row.split(u'\t');
        for (QString& cell : cells)
            cell = normalCell(cell);
        normal << cells.join(u'\t');
    }
    return normal;
}

// The run rows of a headless sweep's table, without its header and summary.
QStringList runRows(const QString& out)
{
    const QStringList lines = out.split(u'\n');
    QStringList rows;
    for (qsizetype i = 1; i < lines.size() && !lines[i].isEmpty(); ++i)
        rows << lines[i];
    return normalRows(rows);
}

// The window's table, row by row as shown, cells as normalCell reads the
// headless table's: the number a cell holds, else its text; without the
// window's own run column.
QStringList tableRows(const QTableWidget& table)
{
    QStringList rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        for (int c = 1; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            const QVariant number = item->data(Qt::UserRole);
            cells << (number.isValid() ? QString::number(number.toDouble(), 'g', 17)
                                       : item->text());
        }
        rows << cells.join(u'\t');
    }
    return rows;
}

bool waitForEnd(Program& p, int ended)
{
    return QTest::qWaitFor([&] { return p.ended >= ended && !p.scenarios.running(); }, 120000);
}

struct RefusedCase {
    const char* what;
    QStringList names; // one or two varied quantities
    QStringList ranges;
    QString seed;                      // typed with the clock off, when not empty
    std::pair<QString, QString> fixed; // a fixed input typed otherwise
};

TEST_F(ScenarioWindowTest, TheFormRefusesWhatTheCommandLineRefusesWithItsMessage)
{
    const RefusedCase cases[] = {
        {"start past the end", {"impfungen"}, {"1000:100:100"}, {}, {}},
        {"step zero", {"impfungen"}, {"100:1000:0"}, {}, {}},
        {"no number", {"impfungen"}, {"abc:1000:100"}, {}, {}},
        {"empty fields", {"impfungen"}, {"::"}, {}, {}},
        {"rate above its range", {"reproduktionsrate"}, {"1:200:1"}, {}, {}},
        {"one input twice", {"impfungen", "impfungen"}, {"50:100:50", "50:150:50"}, {}, {}},
        {"too many runs", {"infizierte"}, {"0:20000:1"}, {}, {}},
        {"scenario the grid cannot hold", {"infizierte"}, {"100:20000:1000"}, {}, {}},
        {"bad seed", {"impfungen"}, {"50:100:50"}, "zwölf", {}},
        {"bad fixed input", {"impfungen"}, {"50:100:50"}, {}, {"neu-infizierte", "12a"}},
    };
    auto p = open();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScenarioWindow& w = p->scenarios;
        for (const auto& [name, value] : SmallInputs)
            w.fixedField(name)->setText(value);
        w.useSecond(false);
        w.clockSeed()->setChecked(c.seed.isEmpty());
        w.seedField()->setText(c.seed);
        QStringList args;
        for (qsizetype k = 0; k < c.names.size(); ++k) {
            const QStringList ends = c.ranges[k].split(u':');
            w.setRange(static_cast<int>(k), c.names[k], ends[0], ends[1], ends[2]);
            args << QStringLiteral("--variiere") << c.names[k] + u'=' + c.ranges[k];
        }
        args << fixedOptions(c.names);
        if (!c.fixed.first.isEmpty()) {
            w.fixedField(c.fixed.first)->setText(c.fixed.second);
            args[args.indexOf(QStringLiteral("--") + c.fixed.first) + 1] = c.fixed.second;
        }
        args << QStringLiteral("--laeufe") << QString::number(w.runsField()->value());
        if (!c.seed.isEmpty())
            args << QStringLiteral("--seed") << c.seed;
        const ProgramOutput refused = headless(args);
        ASSERT_EQ(refused.exitCode, 2) << refused.err.toStdString();
        const QString expected = refused.err.section(QStringLiteral(": "), 1, -1).trimmed();
        EXPECT_EQ(w.problem(), expected);
        EXPECT_FALSE(w.startButton()->isEnabled());
    }
}

TEST_F(ScenarioWindowTest, ASweepFromTheWindowGivesTheCommandLineRowsAndLocksTheMainWindow)
{
    auto p = open();
    ScenarioWindow& w = p->scenarios;
    w.setRange(0, QStringLiteral("impfungen"), QStringLiteral("0"), QStringLiteral("100"),
               QStringLiteral("50"));
    w.setRange(1, QStringLiteral("reproduktionsrate"), QStringLiteral("2"), QStringLiteral("3"),
               QStringLiteral("0,5"));
    w.runsField()->setValue(2);
    w.clockSeed()->setChecked(false);
    w.seedField()->setText(QStringLiteral("11"));
    ASSERT_TRUE(w.problem().isEmpty()) << w.problem().toStdString();
    const auto before = p->random.state();

    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    ASSERT_TRUE(w.running());
    // The main window takes no run while the sweep goes: "Simulieren" is
    // greyed out and says why; a click or Enter starts nothing.
    EXPECT_TRUE(p->window.lent());
    EXPECT_FALSE(p->window.Berechnenbutton->isEnabled());
    EXPECT_FALSE(p->window.Berechnenbutton->toolTip().isEmpty());
    p->window.BerechnenbuttonClick();
    QTest::keyClick(p->window.infizierteStart, Qt::Key_Return);
    EXPECT_FALSE(w.startButton()->isEnabled());
    ASSERT_TRUE(waitForEnd(*p, 1));
    EXPECT_EQ(p->runs, 0);
    EXPECT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();

    // Given back: the main window runs again, its generator where it stood.
    EXPECT_FALSE(p->window.lent());
    EXPECT_TRUE(p->window.Berechnenbutton->isEnabled());
    EXPECT_EQ(p->random.state(), before);

    const QStringList varied{QStringLiteral("impfungen"), QStringLiteral("reproduktionsrate")};
    const ProgramOutput cli = headless(
        QStringList{QStringLiteral("--variiere"), QStringLiteral("impfungen=0:100:50"),
                    QStringLiteral("--variiere"), QStringLiteral("reproduktionsrate=2:3:0,5"),
                    QStringLiteral("--laeufe"), QStringLiteral("2"), QStringLiteral("--seed"),
                    QStringLiteral("11")} +
        fixedOptions(varied));
    ASSERT_EQ(cli.exitCode, 0) << cli.err.toStdString();
    const QStringList expected = runRows(QString::fromUtf8(cli.out));
    ASSERT_EQ(expected.size(), 18);
    EXPECT_EQ(tableRows(*w.table()), expected);
    EXPECT_FALSE(w.overviewImage().isNull());
    EXPECT_FALSE(w.weeklyImage().isNull());

    // A double click repeats the run in the main window: its table's last
    // week is the row's, and its Kennung the row's.
    const int row = 7;
    const QString kennung = w.table()->item(row, 4)->text();
    const QPoint at = w.table()->visualItemRect(w.table()->item(row, 1)).center();
    QTest::mouseClick(w.table()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w.table()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(p->runs, 1);
    ASSERT_TRUE(p->window.lastRun());
    EXPECT_EQ(QString::fromLatin1(kennungText(p->window.lastRun()->start)), kennung);
}

// A measure's strength varied in the form gives the command line's rows for
// the same schedule: the window hands the main window's measures to every run.
TEST_F(ScenarioWindowTest, AMeasuresValueVariedGivesTheCommandLineRows)
{
    auto p = open(QStringLiteral("beginn=3;rate=*0,5"));
    ScenarioWindow& w = p->scenarios;
    w.setRange(0, QStringLiteral("massnahme1.rate"), QStringLiteral("0,3"), QStringLiteral("0,7"),
               QStringLiteral("0,2"));
    w.useSecond(false);
    w.runsField()->setValue(2);
    w.clockSeed()->setChecked(false);
    w.seedField()->setText(QStringLiteral("5"));
    ASSERT_TRUE(w.problem().isEmpty()) << w.problem().toStdString();
    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEnd(*p, 1));
    EXPECT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();

    const ProgramOutput cli = headless(
        QStringList{QStringLiteral("--massnahme"), QStringLiteral("beginn=3;rate=*0,5"),
                    QStringLiteral("--variiere"), QStringLiteral("massnahme1.rate=0,3:0,7:0,2"),
                    QStringLiteral("--laeufe"), QStringLiteral("2"), QStringLiteral("--seed"),
                    QStringLiteral("5")} +
        fixedOptions({}));
    ASSERT_EQ(cli.exitCode, 0) << cli.err.toStdString();
    const QStringList expected = runRows(QString::fromUtf8(cli.out));
    ASSERT_EQ(expected.size(), 6);
    EXPECT_EQ(tableRows(*w.table()), expected);
    // The runs differ: the strength acts.
    EXPECT_NE(expected[0].section(u'\t', 3), expected[4].section(u'\t', 3));
}

TEST_F(ScenarioWindowTest, StoppingKeepsTheFinishedRunsAndASecondStartBeginsAnew)
{
    auto p = open();
    ScenarioWindow& w = p->scenarios;
    // 11 × 11 scenarios of one run each: long enough to be stopped midway.
    w.setRange(0, QStringLiteral("impfungen"), QStringLiteral("0"), QStringLiteral("200"),
               QStringLiteral("20"));
    w.setRange(1, QStringLiteral("reproduktionsrate"), QStringLiteral("2"), QStringLiteral("4"),
               QStringLiteral("0,2"));
    w.runsField()->setValue(1);
    w.clockSeed()->setChecked(false);
    w.seedField()->setText(QStringLiteral("5"));
    ASSERT_TRUE(w.problem().isEmpty()) << w.problem().toStdString();

    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    // The window follows the runs while they go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.table()->rowCount() >= 5; }, 60000));
    EXPECT_GT(w.progressBar()->value(), 0);
    QTest::mouseClick(w.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEnd(*p, 1));
    const int kept = w.table()->rowCount();
    EXPECT_LT(kept, 121);
    EXPECT_EQ(w.progressBar()->value(), kept);
    EXPECT_TRUE(
        w.progressText()->text().startsWith(QStringLiteral("Angehalten nach %1 von 121").arg(kept)))
        << w.progressText()->text().toStdString();
    EXPECT_FALSE(p->window.lent());

    // The kept runs are the full sweep's rows of those runs, in sweep
    // order, and they spread over the space: both ends of each range.
    const QStringList varied{QStringLiteral("impfungen"), QStringLiteral("reproduktionsrate")};
    const ProgramOutput cli = headless(
        QStringList{QStringLiteral("--variiere"), QStringLiteral("impfungen=0:200:20"),
                    QStringLiteral("--variiere"), QStringLiteral("reproduktionsrate=2:4:0,2"),
                    QStringLiteral("--seed"), QStringLiteral("5")} +
        fixedOptions(varied));
    ASSERT_EQ(cli.exitCode, 0) << cli.err.toStdString();
    const QStringList all = runRows(QString::fromUtf8(cli.out));
    ASSERT_EQ(all.size(), 121);
    QStringList expected;
    for (int r = 0; r < w.table()->rowCount(); ++r)
        expected << all[w.table()->item(r, 0)->text().toInt() - 1];
    EXPECT_EQ(tableRows(*w.table()), expected);
    const auto& outcomes = w.outcomes();
    for (const std::size_t corner : {0u, 10u, 110u, 120u})
        EXPECT_TRUE(outcomes[corner].has_value()) << corner;
    EXPECT_FALSE(w.overviewImage().isNull());

    // Anew: the table is empty at the start and ends with every run.
    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    EXPECT_EQ(w.table()->rowCount(), 0);
    ASSERT_TRUE(waitForEnd(*p, 2));
    EXPECT_EQ(tableRows(*w.table()), all);
    EXPECT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();
}

TEST_F(ScenarioWindowTest, AHypercubeSavedAsAnExperimentFileRunsToTheSameRowsAndOpensAgain)
{
    auto p = open();
    ScenarioWindow& w = p->scenarios;
    w.designChoice()->setCurrentIndex(1);
    w.pointsField()->setValue(6);
    w.setRange(0, QStringLiteral("impfungen"), QStringLiteral("0"), QStringLiteral("100"),
               QStringLiteral("10"));
    w.setRange(1, QStringLiteral("reproduktionsrate"), QStringLiteral("2"), QStringLiteral("4"),
               QStringLiteral("0,1"));
    w.setList(2, QStringLiteral("infizierte"), QStringLiteral("200; 240 280 320;360;400"));
    w.runsField()->setValue(1);
    w.clockSeed()->setChecked(false);
    w.seedField()->setText(QStringLiteral("3"));
    ASSERT_TRUE(w.problem().isEmpty()) << w.problem().toStdString();
    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEnd(*p, 1));
    EXPECT_EQ(w.table()->rowCount(), 6);
    EXPECT_FALSE(w.sensitivityImage().isNull());
    EXPECT_TRUE(w.overviewImage().isNull()) << "the overview is drawn over all combinations only";

    const QString base = dir.filePath(QStringLiteral("versuch"));
    w.setFileQuestion([&](bool saving) -> std::optional<QString> {
        EXPECT_TRUE(saving);
        return base + QStringLiteral(".reihe");
    });
    QTest::mouseClick(w.saveButton(), Qt::LeftButton);
    EXPECT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();
    for (const char* ending : {".csv", ".reihe", "-wochen.png", "-empfindlichkeit.png"})
        EXPECT_TRUE(QFileInfo::exists(base + QString::fromLatin1(ending))) << ending;
    // The pictures name the experiment.
    const QImage sensitivity(base + QStringLiteral("-empfindlichkeit.png"));
    EXPECT_TRUE(sensitivity.text(QStringLiteral("Reihe")).contains(QStringLiteral("hyperwuerfel")))
        << sensitivity.text().toStdString();

    // The file runs on the command line to the window's rows.
    const ProgramOutput cli =
        headless({QStringLiteral("--reihe"), base + QStringLiteral(".reihe")});
    ASSERT_EQ(cli.exitCode, 0) << cli.err.toStdString();
    EXPECT_EQ(tableRows(*w.table()), runRows(QString::fromUtf8(cli.out)));

    // Opened again after the form was changed, it gives the same experiment.
    QFile file(base + QStringLiteral(".reihe"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    w.designChoice()->setCurrentIndex(0);
    w.runsField()->setValue(4);
    w.openExperiment(base + QStringLiteral(".reihe"));
    const auto reopened = w.formPlan();
    ASSERT_TRUE(std::holds_alternative<SweepPlan>(reopened))
        << std::get<QString>(reopened).toStdString();
    EXPECT_EQ(experimentFileText(std::get<SweepPlan>(reopened)), saved);

    // A wrong file is refused with the command line's message and changes nothing.
    const QString wrong = dir.filePath(QStringLiteral("falsch.reihe"));
    QFile bad(wrong);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("variiere = impfungen=0:100:10\nlaeufe = viele\n");
    bad.close();
    const ProgramOutput refused = headless({QStringLiteral("--reihe"), wrong});
    ASSERT_EQ(refused.exitCode, 2);
    w.openExperiment(wrong);
    ASSERT_EQ(p->errors.size(), 1);
    EXPECT_EQ(p->errors.front(), refused.err.section(QStringLiteral(": "), 1, -1).trimmed());
    EXPECT_EQ(experimentFileText(std::get<SweepPlan>(w.formPlan())), saved);
}

TEST_F(ScenarioWindowTest, ClosingTheMainWindowDuringASweepWaitsForTheRunInProgress)
{
    auto p = open();
    ScenarioWindow& w = p->scenarios;
    w.setRange(0, QStringLiteral("impfungen"), QStringLiteral("0"), QStringLiteral("200"),
               QStringLiteral("1"));
    w.runsField()->setValue(1);
    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.table()->rowCount() >= 1; }, 60000));
    EXPECT_FALSE(p->window.close());
    ASSERT_TRUE(waitForEnd(*p, 1));
    EXPECT_LT(w.table()->rowCount(), 201);
    EXPECT_FALSE(p->window.isVisible());
    EXPECT_FALSE(w.isVisible());
}

} // namespace
