// The fit window "An Daten anpassen" under the offscreen platform, opened
// from the main window on a small grid: its fit is the command line's, the
// main window takes no run while it searches, "Anhalten" keeps the best so
// far, "Übernehmen" fills the main window, and what cannot be fitted is
// refused in the window before anything runs.
#include "app/Anpassungsdialog.h"

#include "app/Desktop.h"
#include "settings/Formpos.h"
#include "tests/SettingsFiles.h"
#include "simulation/Kennung.h"
#include "app/MainWindow.h"
#include "inputs/MeasureText.h"
#include "simulation/Population.h"
#include "tests/SmallGrid.h"
#include "chart/XYGrafikUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vadaru;

namespace {

// The grid the command line's tests run on, so that both fits see the same persons.
const int Grid = QString::fromLatin1(SmallGridSize).toInt();

struct Program {
    explicit Program(Formpos& formpos)
        : population(random, Grid), desktop(chart, formpos, random, population),
          window(desktop.mainWindow())
    {
        window.setErrorReport([this](const QString& message) { errors << message; });
        QObject::connect(&window, &MainWindow::runStarted, [this] { ++runs; });
    }
    XYGrafikUnit chart;
    Random random;
    Population population;
    Desktop desktop;
    MainWindow& window;
    QStringList errors;
    int runs = 0;
};

// What a headless run of the program printed.
ProgramOutput runHeadless(const QStringList& args)
{
    return runProgram(QStringLiteral(VADARU_EXE), QStringList{QStringLiteral("--headless")} + args);
}

// A value of the fit's answer: the line "name\tvalue".
QString answerLine(const QString& text, const QString& name)
{
    for (const QString& line : text.split(u'\n'))
        if (line.startsWith(name + u'\t'))
            return line.mid(name.size() + 1);
    return {};
}

class FitWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    // The main window with the small grid's inputs over 12 weeks, and its
    // fit window opened by the chart's menu item.
    std::unique_ptr<Program> open()
    {
        auto p = std::make_unique<Program>(formpos);
        MainWindow& w = p->window;
        const QStringList inputs = smallGridInputs();
        for (qsizetype i = 0; i + 1 < inputs.size(); i += 2)
            w.findChild<NumericEdit*>(fieldOf(inputs[i]))->setText(inputs[i + 1]);
        w.Wochen->setText(QStringLiteral("12"));
        w.Infektionsrate->setText(QStringLiteral("3,5"));
        w.show();
        w.fitAction()->trigger();
        return p;
    }

    static QString fieldOf(const QString& option)
    {
        if (option == u"--infizierte")
            return QStringLiteral("infizierteStart");
        if (option == u"--neu-infizierte")
            return QStringLiteral("Neuinfizierte");
        if (option == u"--impfungen")
            return QStringLiteral("Impfen");
        return QStringLiteral("steigerung");
    }

    // The new infections of one run of the program, as it prints its table.
    QString writeData(const QStringList& args)
    {
        const ProgramOutput made =
            runHeadless(smallGridInputs() +
                        QStringList{QStringLiteral("--wochen"), QStringLiteral("12"),
                                    QStringLiteral("--quiet")} +
                        args);
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
        const QString name = dir.filePath(QStringLiteral("daten.tsv"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(made.out);
        return name;
    }

    static bool waitForEnd(Anpassungsdialog& fit)
    {
        return QTest::qWaitFor([&] { return !fit.running(); }, 300'000);
    }

    QTemporaryDir dir;
    Formpos formpos{programIn(dir)};
};

} // namespace

// The window's fit and the command line's with the same data, values,
// options and seed find the same best trial and run; meanwhile the main
// window takes no run, and "Übernehmen" puts the best rate into its field.
TEST_F(FitWindowTest, FitsAsTheCommandLineAndFillsTheMainWindow)
{
    const QString data = writeData({QStringLiteral("--reproduktionsrate"), QStringLiteral("3,3"),
                                    QStringLiteral("--seed"), QStringLiteral("99")});
    auto p = open();
    Anpassungsdialog* fit = p->window.fitWindow();
    ASSERT_TRUE(fit);
    EXPECT_TRUE(fit->isVisible());
    fit->setDataFile(data);
    EXPECT_EQ(fit->dataStatus()->text(), QStringLiteral("Wochen 1 bis 12 gelesen."));
    ASSERT_TRUE(fit->setFree(QStringLiteral("reproduktionsrate"), QStringLiteral("2,6"),
                             QStringLiteral("6"), QStringLiteral("5")));
    fit->trialsBox()->setValue(12);
    fit->runsBox()->setValue(2);
    fit->seedField()->setText(QStringLiteral("5"));
    EXPECT_FALSE(fit->applyButton()->isEnabled());

    QTest::mouseClick(fit->startButton(), Qt::LeftButton);
    ASSERT_TRUE(fit->running()) << fit->message().toStdString();
    EXPECT_FALSE(p->window.Berechnenbutton->isEnabled());
    EXPECT_FALSE(p->window.Infektionsrate->isEnabled());
    EXPECT_FALSE(p->window.measuresAction()->isEnabled());
    EXPECT_TRUE(fit->stopButton()->isEnabled());
    EXPECT_FALSE(fit->startButton()->isEnabled());
    p->window.BerechnenbuttonClick();
    QTest::keyClick(p->window.Wochen, Qt::Key_Return);
    ASSERT_TRUE(waitForEnd(*fit));
    EXPECT_EQ(p->runs, 0) << "no run during the fit";
    EXPECT_TRUE(p->window.Berechnenbutton->isEnabled());
    EXPECT_TRUE(p->window.Infektionsrate->isEnabled());
    ASSERT_TRUE(fit->hasResult()) << fit->message().toStdString();
    EXPECT_TRUE(fit->progressLabel()->text().startsWith(u"Versuch 12 von 12 · bisher bester "
                                                        u"Fehler "))
        << fit->progressLabel()->text().toStdString();
    EXPECT_EQ(fit->message(), QStringLiteral("Fertig nach 12 Versuchen."));
    ASSERT_FALSE(fit->picture()->pixmap().isNull());
    EXPECT_GE(fit->picture()->pixmap().width(), 634);

    const ProgramOutput line = runHeadless(
        smallGridInputs() +
        QStringList{QStringLiteral("--wochen"), QStringLiteral("12"), QStringLiteral("--anpassen"),
                    data, QStringLiteral("--frei"), QStringLiteral("reproduktionsrate=2,6:6:5"),
                    QStringLiteral("--versuche"), QStringLiteral("12"), QStringLiteral("--laeufe"),
                    QStringLiteral("2"), QStringLiteral("--seed"), QStringLiteral("5")});
    ASSERT_EQ(line.exitCode, 0) << line.err.toStdString();
    const QString out = QString::fromUtf8(line.out);
    const QString shown = fit->answerBox()->toPlainText();
    for (const char* name : {"Kennung des besten Laufs", "Versuche"})
        EXPECT_EQ(answerLine(shown, QString::fromUtf8(name)),
                  answerLine(out, QString::fromUtf8(name)))
            << name;
    const double best = fit->result()->trials[fit->result()->best].values[0];
    EXPECT_EQ(answerLine(out, QStringLiteral("reproduktionsrate")),
              QLocale(QLocale::German).toString(best, 'g', 6));

    ASSERT_TRUE(fit->applyButton()->isEnabled());
    p->window.Infektionsrate->setText(QStringLiteral("9"));
    QTest::mouseClick(fit->applyButton(), Qt::LeftButton);
    EXPECT_EQ(p->window.Infektionsrate->realValue(), best);
    EXPECT_EQ(p->window.Wochen->text(), QStringLiteral("12")) << "the fixed inputs as they were";
}

// A measure's factor is one of the values the window lists; "Anhalten"
// ends the search after the trial in progress with the best so far, which
// "Übernehmen" writes into the main window's measure.
TEST_F(FitWindowTest, AMeasuresValueIsFreeAndAStopKeepsTheBestSoFar)
{
    const QString data =
        writeData({QStringLiteral("--massnahme"), QStringLiteral("beginn=5;rate=*0,4"),
                   QStringLiteral("--seed"), QStringLiteral("3")});
    auto p = open();
    p->window.setMeasuresEditor([](const TMeasureList&) {
        return TMeasureList{std::get<TMeasure>(parseMeasure(QStringLiteral("beginn=5;rate=*0,9")))};
    });
    p->window.measuresAction()->trigger();
    p->window.fitAction()->trigger();
    Anpassungsdialog* fit = p->window.fitWindow();
    fit->setDataFile(data);
    ASSERT_TRUE(fit->setFree(QStringLiteral("massnahme1.rate"), QStringLiteral("0,1"),
                             QStringLiteral("1")));
    EXPECT_TRUE(
        fit->freeTable()->findItems(QStringLiteral("massnahme1.beginn"), Qt::MatchExactly).size() ==
        1);
    // Three free values and twenty runs a trial: the search is far from its
    // end when Escape reaches it, however fast the machine.
    ASSERT_TRUE(fit->setFree(QStringLiteral("reproduktionsrate"), QStringLiteral("2"),
                             QStringLiteral("6")));
    ASSERT_TRUE(
        fit->setFree(QStringLiteral("neu-infizierte"), QStringLiteral("5"), QStringLiteral("100")));
    fit->trialsBox()->setValue(200);
    fit->runsBox()->setValue(20);
    fit->seedField()->setText(QStringLiteral("1"));
    bool stopped = false;
    QObject::connect(fit, &Anpassungsdialog::fitEnded, [&] { stopped = true; });
    fit->start();
    ASSERT_TRUE(fit->running()) << fit->message().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fit->progressLabel()->text().contains(u"bisher bester Fehler"); }, 60'000));
    QTest::keyClick(fit, Qt::Key_Escape);
    EXPECT_TRUE(fit->isVisible()) << "Escape stops the search before it closes the window";
    ASSERT_TRUE(waitForEnd(*fit));
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(fit->hasResult());
    EXPECT_TRUE(fit->result()->stopped);
    EXPECT_LT(fit->result()->trials.size(), 200u);
    EXPECT_TRUE(fit->message().startsWith(u"Angehalten nach ")) << fit->message().toStdString();
    const double best = fit->result()->trials[fit->result()->best].values[0];
    fit->apply();
    ASSERT_EQ(p->window.measures().size(), 1u);
    EXPECT_EQ(p->window.measures()[0].rate->amount, best);
    EXPECT_TRUE(p->window.measures()[0].rate->factor);
    EXPECT_EQ(p->window.measures()[0].start.week, 5);
}

// A file that cannot be read shows its line and reason under its name;
// starting then, or with bounds the fit refuses, says why in the window,
// and nothing runs.
TEST_F(FitWindowTest, RefusalsShowInTheWindowAndNothingRuns)
{
    const QString gap = dir.filePath(QStringLiteral("luecke.csv"));
    QFile file(gap);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Woche,Neuinfektionen\n1,5\n2,6\n4,20\n");
    file.close();
    auto p = open();
    Anpassungsdialog* fit = p->window.fitWindow();
    fit->setFree(QStringLiteral("reproduktionsrate"), QStringLiteral("1"), QStringLiteral("6"));

    fit->start();
    EXPECT_EQ(fit->message(), QStringLiteral("Bitte zuerst die Daten wählen."));
    fit->dataField()->setText(gap);
    fit->start();
    EXPECT_TRUE(fit->dataStatus()->text().contains(u"Zeile 4: Woche 3 fehlt"))
        << fit->dataStatus()->text().toStdString();
    EXPECT_TRUE(fit->message().contains(u"Zeile 4: Woche 3 fehlt")) << fit->message().toStdString();
    EXPECT_FALSE(fit->running());

    const QString good = dir.filePath(QStringLiteral("gut.csv"));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::WriteOnly));
    goodFile.write("Woche,Neuinfektionen\n1,5\n2,6\n3,20\n");
    goodFile.close();
    fit->setDataFile(good);
    const struct {
        const char* name;
        const char* lower;
        const char* upper;
        const char* expected;
    } refused[] = {
        {"reproduktionsrate", "6", "1",
         "reproduktionsrate: Die Untergrenze 6 muss unter der "
         "Obergrenze 1 liegen."},
        {"reproduktionsrate", "1", "500", "Ungültiger Wert für --reproduktionsrate: \"500\""},
        {"infizierte", "10", "99999999", "nicht simuliert werden"},
    };
    for (const auto& c : refused) {
        fit->refresh();
        fit->setFree(QString::fromLatin1(c.name), QString::fromLatin1(c.lower),
                     QString::fromLatin1(c.upper));
        fit->start();
        EXPECT_FALSE(fit->running()) << c.name;
        EXPECT_TRUE(fit->message().contains(QString::fromUtf8(c.expected)))
            << fit->message().toStdString();
        EXPECT_TRUE(p->window.Berechnenbutton->isEnabled());
        fit->setFree(QString::fromLatin1(c.name), QStringLiteral("1"), QStringLiteral("2"));
        fit->freeTable()->item(0, 0)->setCheckState(Qt::Unchecked);
    }
}
