// The main window under the offscreen platform, driven by Qt Test's clicks
// and keys, on a small population grid, with the save dialog and the error
// box answered by the test and its settings in a temporary folder.
#include "app/MainWindow.h"

#include "app/Desktop.h"
#include "common/BuildInfo.h"
#include "settings/Formpos.h"
#include "tests/SettingsFiles.h"
#include "app/Hilfe.h"
#include "inputs/InputTable.h"
#include "app/Kartenfenster.h"
#include "app/Massnahmendialog.h"
#include "inputs/MeasureText.h"
#include "simulation/Population.h"
#include "chart/SimulationChart.h"
#include "app/Tabellenformular.h"
#include "chart/XYGrafikUnit.h"
#include "common/NumberText.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QDialog>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

#include <functional>
#include <memory>

using namespace vadaru;

namespace {

// The refused input 10001 further down is one more than this grid holds, and headlessWeeks hands
// the same size to the child process. Both depend on this number, the second so that the child's
// tables can equal the window's.
constexpr int SmallGrid = 100; // 10,000 persons

// The windows with everything the program start gives them.
struct Program {
    // Members are initialised in the order of their declaration, not of this list: chart, random
    // and population must stand before desktop, which is built from them, and window, table and
    // map refer into desktop. The callbacks set below capture this, so a Program must stay at its
    // address; open() therefore hands it out in a unique_ptr.
    explicit Program(Formpos& formpos)
        : population(random, SmallGrid), desktop(chart, formpos, random, population),
          window(desktop.mainWindow()), table(desktop.table()), map(desktop.map())
    {
        // The messages are collected instead of shown, as a modal box would wait for a user and
        // hang the test.
        window.setErrorReport([this](const QString& message) { errors << message; });
        window.setInformationReport([this](const QString& message) { notices << message; });
        // Each dialog is copied as it was when the name was asked for, so a test can count the
        // questions and look at the title. An empty answer stands for a cancelled dialog.
        window.setFileNameQuestion([this](TFileSaveDialog& dialog) {
            dialogs.push_back(dialog);
            return answer;
        });
        window.setReplaceQuestion([this](const QString& question) {
            questions << question;
            return replace;
        });
        // Counts runs that really began. A refused input leaves the count as it was, which the
        // tests use to tell a refusal from a run.
        QObject::connect(&window, &MainWindow::runStarted, [this] { ++runs; });
    }

    XYGrafikUnit chart;
    Random random;
    Population population;
    QStringList errors;
    QStringList notices;
    std::vector<TFileSaveDialog> dialogs;
    std::optional<QString> answer;
    QStringList questions;
    bool replace = true;
    int runs = 0;
    Desktop desktop;
    MainWindow& window;
    TTabellenform& table;
    Kartenfenster& map;
};

// The folder and the settings object belong to the fixture and not to Program. Several programs
// opened in one test therefore use the same INI file, and opening a second one after closing the
// first plays the next program start.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The environment belongs to the whole process, so the variable is removed after each test and
    // cannot carry over into the next one.
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    // Opens the window as the program does and gives it inputs that suit
    // the small grid, an epidemic of a few weeks, whatever the last window
    // stored.
    std::unique_ptr<Program> open(bool smallInputs = true)
    {
        auto p = std::make_unique<Program>(formpos);
        // Seeded after the program has been built, so that the fixed seed replaces the one given
        // at the start. Every window from open() thus begins with the same sequence: two of them
        // with equal inputs compute equal runs, which the comparison and schedule tests rely on.
        p->random.setSeed(7);
        // With false the fields keep the defaults or what the INI file brought back, which the
        // tests about storing and restoring need to see.
        if (smallInputs) {
            MainWindow& w = p->window;
            w.infizierteStart->setText(QStringLiteral("300"));
            w.Neuinfizierte->setText(QStringLiteral("30"));
            w.Impfen->setText(QStringLiteral("50"));
            w.steigerung->setText(QStringLiteral("800"));
            w.Wochen->setText(QStringLiteral("30"));
            w.Infektionsrate->setText(QStringLiteral("3,5"));
        }
        // Shown last, because the window resets its population ahead of the first run once it is
        // visible, and that has to happen with the seed set above.
        p->window.show();
        return p;
    }

    QString file(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    // Declared after dir because its initialiser uses the folder; swapping the two would hand over
    // a folder that does not exist yet.
    Formpos formpos{programIn(dir)};
};

void simulate(Program& p)
{
    // The click returns when the run is over, so callers can look at the table, the chart and the
    // caption on the next line. Whatever has to happen during a run must be queued before or
    // hooked in with atWeek.
    QTest::mouseClick(p.window.Berechnenbutton, Qt::LeftButton);
}

bool isTimingText(const QString& caption)
{
    // The locale's decimal separator; a run that ended before its last week
    // says why after the time.
    static const QRegularExpression timing(
        QStringLiteral("^Berechnung in \\d+,\\d{3} Sekunden( – .+)?$"));
    // "Berechnung in 0,123 Sekunden" matches, also with " – " and a reason behind it. A point
    // instead of the comma, or fewer than three decimals, does not match, nor does text that
    // follows "Sekunden" directly with a comma, as after a run with measures in force.
    return timing.match(caption).hasMatch();
}

bool isPng(const QString& path, QSize size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.read(8).startsWith("\x89PNG"))
        return false;
    // The signature alone would accept a truncated file, so the picture is decoded as well. One
    // that cannot be decoded gives a null image of size 0 × 0 and fails the comparison with the
    // chart's size.
    return QImage(path).size() == size;
}

// A file that is missing or cannot be opened gives an empty array, so a contains() on the result
// is simply false. The tests use this for files that must not have been written and for the INI
// file before the first close.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(MainWindowTest, ControlsAsDesigned)
{
    auto p = open(false);
    MainWindow& w = p->window;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vadaru Simulator"));
    EXPECT_EQ(w.size(), QSize(634, 533));
    EXPECT_EQ(w.font().pixelSize(), 11);
    EXPECT_EQ(w.Panel1->geometry(), QRect(0, 0, 634, 80));
    EXPECT_EQ(w.Image1->geometry(), QRect(0, 80, 634, 453));

    struct Field {
        NumericEdit* field;
        QRect geometry;
        const char* text;
    };
    // These are the texts of a start without a stored INI file, hence open(false) above; the small
    // inputs would overwrite them.
    const Field fields[] = {
        {w.infizierteStart, {84, 9, 65, 21}, "2414000"},
        {w.Neuinfizierte, {84, 45, 65, 21}, "12000"},
        {w.Impfen, {262, 9, 63, 21}, "600000"},
        {w.steigerung, {262, 45, 66, 21}, "10000000"},
        {w.Wochen, {481, 9, 42, 21}, "30"},
        {w.Infektionsrate, {481, 45, 42, 21}, "3,5"},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(f.field->parentWidget(), w.Panel1) << f.text;
        EXPECT_EQ(f.field->geometry(), f.geometry) << f.text;
        EXPECT_EQ(f.field->text(), QString::fromUtf8(f.text));
    }

    struct Label {
        QLabel* label;
        QRect designed;
        const char* text;
    };
    const Label labels[] = {
        {w.Label1, {6, 12, 47, 13}, "Infizierte:"},
        {w.Label6, {6, 48, 72, 13}, " Neu Infizierte:"},
        {w.Label2, {163, 12, 93, 13}, "Impfungen/Woche:"},
        {w.Label5, {203, 48, 50, 13}, "steigt auf:"},
        {w.Label3, {348, 12, 116, 13}, "Dauer in Wochen:"},
        {w.Label4, {348, 48, 93, 13}, "Reproduktionsrate:"},
    };
    for (const Label& l : labels) {
        EXPECT_EQ(l.label->text(), QString::fromUtf8(l.text));
        EXPECT_EQ(l.label->pos(), l.designed.topLeft()) << l.text;
        EXPECT_EQ(l.label->height(), l.designed.height()) << l.text;
        // At least as wide as designed and never cutting its text.
        EXPECT_GE(l.label->width(), l.designed.width()) << l.text;
        EXPECT_GE(l.label->width(), l.label->fontMetrics().horizontalAdvance(l.label->text()))
            << l.text;
    }

    // Every label ends before the field it names.
    const std::pair<QLabel*, NumericEdit*> named[] = {
        {w.Label1, w.infizierteStart}, {w.Label6, w.Neuinfizierte}, {w.Label2, w.Impfen},
        {w.Label5, w.steigerung},      {w.Label3, w.Wochen},        {w.Label4, w.Infektionsrate}};
    // QRect::right() is the last column inside the label, so at least two free columns are
    // required. Label1 as designed ends at 6 + 47 - 1 = 52, and 52 + 2 lies below the field's 84.
    // The check matters because labels may grow wider than designed to fit their text.
    for (const auto& [label, field] : named)
        EXPECT_LT(label->geometry().right() + 2, field->x()) << label->text().toStdString();

    EXPECT_EQ(w.Berechnenbutton->geometry(), QRect(548, 7, 65, 25));
    EXPECT_EQ(w.Berechnenbutton->text(), QStringLiteral("Simulieren"));
    EXPECT_TRUE(w.Berechnenbutton->isDefault());
    EXPECT_EQ(w.SaveButton->geometry(), QRect(548, 43, 65, 25));
    EXPECT_EQ(w.SaveButton->text(), QStringLiteral("Speichern"));

    const TFileSaveDialog& d = w.FileSaveDialog1;
    EXPECT_EQ(d.title, QStringLiteral("Tabelle und Bild speichern"));
    EXPECT_EQ(d.okCaption, QStringLiteral("Speichern"));
    ASSERT_EQ(d.fileTypes.size(), 3);
    EXPECT_EQ(d.fileTypes[0].name + d.fileTypes[0].mask, QStringLiteral("Alle Dateien*.*"));
    EXPECT_EQ(d.fileTypes[1].name + d.fileTypes[1].mask, QStringLiteral("HTML*.htm?;*.shtm*"));
    EXPECT_EQ(d.fileTypes[2].name + d.fileTypes[2].mask, QStringLiteral("PNG Grafiken*.png"));
    EXPECT_EQ(d.FilterIndex, 2);
    EXPECT_EQ(d.DefaultExt, QStringLiteral("html"));

    // The field holds "30" at this point. The minus, the letter and the comma are dropped and the
    // 5 is appended, which makes "305".
    QTest::keyClicks(w.Wochen, QStringLiteral("-x,5"));
    EXPECT_EQ(w.Wochen->text(), QStringLiteral("305")) << "digits only";
    EXPECT_FALSE(p->table.isVisible()) << "the table window waits for the first run";
}

TEST_F(MainWindowTest, TabOrder)
{
    auto p = open(false);
    MainWindow& w = p->window;
    // Reading order: the top row, the bottom row, the buttons.
    const QList<QWidget*> expected = {w.infizierteStart, w.Impfen,     w.Wochen,
                                      w.Neuinfizierte,   w.steigerung, w.Infektionsrate,
                                      w.Berechnenbutton, w.SaveButton};
    QList<QWidget*> chain;
    QWidget* next = w.infizierteStart;
    // The focus chain is a ring, so the walk ends when it comes back to the first field. The
    // condition has to stand at the end, as it is false on the first widget. Widgets that Tab does
    // not stop at, such as labels, are in the ring too and are passed over.
    do {
        if (next->focusPolicy() & Qt::TabFocus)
            chain << next;
        next = next->nextInFocusChain();
    } while (next != w.infizierteStart);
    EXPECT_EQ(chain, expected);
}

TEST_F(MainWindowTest, EnterInAnyFieldRuns)
{
    auto p = open();
    MainWindow& w = p->window;
    for (NumericEdit* field :
         {w.infizierteStart, w.Neuinfizierte, w.Impfen, w.steigerung, w.Wochen, w.Infektionsrate}) {
        // The caption is overwritten before each key, since the timing text of the previous
        // field's run would otherwise satisfy the check even if Enter did nothing.
        w.setWindowTitle(QStringLiteral("vorher"));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(isTimingText(w.windowTitle())) << field->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, SimulierenStaysTheDefaultButtonWhereverTheFocusWent)
{
    auto p = open();
    MainWindow& w = p->window;
    // A widget gets the keyboard focus only in an active window, and no window manager activates
    // one here.
    QApplication::setActiveWindow(&w);
    for (QWidget* focus : std::initializer_list<QWidget*>{w.Berechnenbutton, w.SaveButton,
                                                          w.Neuinfizierte, w.infizierteStart}) {
        // In Qt a focused push button can take over as the default button. The list goes through
        // both buttons and then back to fields, so a default that was lost on the way, or not
        // given back, would show.
        focus->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(w.Berechnenbutton->isDefault()) << focus->objectName().toStdString();
    }
    w.setWindowTitle(QStringLiteral("vorher"));
    QTest::keyClick(w.infizierteStart, Qt::Key_Return);
    EXPECT_TRUE(isTimingText(w.windowTitle())) << "Enter still runs";
}

TEST_F(MainWindowTest, APastedPointRateIsReadAsTheDecimalSeparatorWhenTheFieldIsLeft)
{
    // The field is finished in two ways: by a click on the button, and by Enter while the cursor
    // is still in it. The text must be converted before the inputs are read in both.
    for (const bool byMouse : {true, false}) {
        auto p = open();
        MainWindow& w = p->window;
        QApplication::setActiveWindow(&w);
        w.Infektionsrate->setFocus();
        w.Infektionsrate->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("2.5"));
        w.Infektionsrate->paste();
        // Pasting leaves the point as it is; the conversion waits until the field is finished, so
        // that the text does not change under the user's hands.
        EXPECT_EQ(w.Infektionsrate->text(), QStringLiteral("2.5"));
        if (byMouse)
            simulate(*p);
        else
            QTest::keyClick(w.Infektionsrate, Qt::Key_Return);
        EXPECT_EQ(w.Infektionsrate->text(), QStringLiteral("2,5")) << byMouse;
        EXPECT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();
        EXPECT_TRUE(isTimingText(w.windowTitle())) << byMouse;
        TSimulationInputs inputs;
        // An empty result means that all fields could be read. Going on from the "2,5" shown to
        // the number 2.5 proves that the converted text is also what a run would use. The value is
        // exact in binary, so it can be compared with ==.
        ASSERT_EQ(w.readInputs(inputs), std::nullopt);
        EXPECT_EQ(inputs.Infektionsrate, 2.5);
    }
}

TEST_F(MainWindowTest, ARunFillsCaptionTableAndChart)
{
    auto p = open();
    MainWindow& w = p->window;
    simulate(*p);
    ASSERT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();
    EXPECT_TRUE(isTimingText(w.windowTitle())) << w.windowTitle().toStdString();

    const ResultsGridModel& table = p->table.model();
    EXPECT_TRUE(p->table.isVisible());
    // Row 0 is the header and one more row follows the weeks, so a run of 3 weeks has 5 rows and a
    // table without weeks still has 2. The same 2 appears in the other tests of this file wherever
    // weeks are counted.
    const int weeks = table.RowCount() - 2;
    ASSERT_GT(weeks, 2);
    EXPECT_EQ(table.Cells(0, 0), QStringLiteral("Woche"));
    int peak = 1;
    for (int r = 1; r <= weeks; ++r) {
        EXPECT_EQ(table.Cells(0, r), QString::number(r) + u':');
        // The strict comparison keeps the first of several equal weeks as the peak, which is the
        // row expected to be yellow below.
        if (table.Cells(1, r).toInt() > table.Cells(1, peak).toInt())
            peak = r;
    }
    // The loop goes one row past the weeks, so the row after them is checked for a stray highlight
    // as well.
    for (int r = 1; r <= weeks + 1; ++r)
        EXPECT_EQ(table.rowColor(r), r == peak ? clYellow : table.Color()) << "row " << r;
    EXPECT_EQ(p->table.ZahlenFormat, QStringLiteral("%.0n"));

    // The chart fills the image area as designed, and the window's client
    // area grows by the legend below it.
    EXPECT_EQ(p->chart.State().PlotWidth, 634);
    EXPECT_EQ(p->chart.State().PlotHeight, 453);
    EXPECT_GT(p->chart.GraphHeight(), 453);
    // Both sides are brought to the same pixel format first, because QImage's comparison would
    // otherwise depend on how each one stores its pixels.
    EXPECT_EQ(w.Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              p->chart.GraphBitmap().convertToFormat(QImage::Format_RGB32));
    // The control panel takes the top 80 pixels; everything below belongs to the chart with its
    // legend. Adding the two must give the window's height without a gap or a cut-off row.
    EXPECT_EQ(w.height(), 80 + p->chart.GraphHeight());
    EXPECT_EQ(w.width(), 634);
}

// "Karte anzeigen" on the chart opens the map window; a run records into it
// only while it is open, one map week per table row.
TEST_F(MainWindowTest, TheChartsContextMenuOpensTheMapThatRecordsTheRun)
{
    auto p = open();
    Kartenfenster& map = p->map;
    EXPECT_EQ(p->window.Image1->contextMenuPolicy(), Qt::CustomContextMenu);
    QAction* show = nullptr;
    for (QAction* action : p->window.Image1->actions())
        if (action->text() == u"Karte anzeigen")
            show = action;
    // The action is looked up by its visible text, so a changed caption ends the test here instead
    // of dereferencing a null pointer below.
    ASSERT_TRUE(show);

    simulate(*p);
    // This first run is made with the map still closed; the same window then runs again with the
    // map open, so the difference comes from the open window alone.
    EXPECT_EQ(map.map().weekCount(), 0) << "a closed map costs nothing";
    EXPECT_TRUE(map.isHidden());
    show->trigger();
    EXPECT_TRUE(map.isVisible());
    simulate(*p);
    ASSERT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();
    const int weeks = p->table.model().RowCount() - 2;
    EXPECT_EQ(map.map().weekCount(), weeks);
    EXPECT_EQ(map.shownWeek(), weeks - 1);
    EXPECT_EQ(map.map().personsWeekIndex(), weeks - 1);
}

TEST_F(MainWindowTest, RepeatedRunsDrawTheSameChartSize)
{
    auto p = open();
    std::vector<QSize> charts;
    std::vector<int> heights;
    for (int i = 0; i < 3; ++i) {
        simulate(*p);
        // The size of the drawn chart and the window's height are compared from run to run,
        // because a window that makes room for the legend after each run would grow step by step.
        charts.push_back(p->chart.GraphBitmap().size());
        heights.push_back(p->window.height());
    }
    EXPECT_EQ(charts[1], charts[0]);
    EXPECT_EQ(charts[2], charts[0]);
    EXPECT_EQ(heights[2], heights[0]);
    EXPECT_EQ(p->chart.State().PlotHeight, 453);

    // A taller window draws a taller plot, with the same legend below it.
    p->window.resize(700, p->window.height() + 50);
    simulate(*p);
    EXPECT_EQ(p->chart.State().PlotWidth, 700);
    // The window became 50 pixels taller and the legend did not change, so the plot takes all of
    // the difference: 453 + 50 = 503.
    EXPECT_EQ(p->chart.State().PlotHeight, 503);
    EXPECT_EQ(p->window.height(), 80 + p->chart.GraphHeight());
}

TEST_F(MainWindowTest, TheChartFollowsTheWindowSizeAndIsSavedAsShown)
{
    auto p = open();
    MainWindow& w = p->window;
    // Before any run there is nothing to redraw.
    w.resize(700, 600);
    // A resize before the first run must not draw an empty chart; the null bitmap is what
    // SaveButton's test below also relies on as "nothing yet".
    EXPECT_TRUE(p->chart.GraphBitmap().isNull());

    simulate(*p);
    // Copied by value on purpose: the resizes below redraw the chart and change its state, and the
    // curves from before are needed for the comparison. The later redrawn is a reference to the
    // current state.
    const TChartState drawn = p->chart.State();
    ASSERT_EQ(drawn.Curves.size(), 4U);
    // Wider and taller, as narrow as the fields allow, and back: the chart
    // always fills the image area exactly.
    for (const QSize size : {QSize(900, 700), QSize(w.minimumWidth(), 500), QSize(634, 533)}) {
        w.resize(size);
        EXPECT_EQ(p->chart.State().PlotWidth, w.Image1->width()) << size.width();
        // GraphHeight includes the legend while PlotHeight does not, so it is the graph that has
        // to equal the image area.
        EXPECT_EQ(p->chart.GraphHeight(), w.Image1->height()) << size.width();
        EXPECT_EQ(w.Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                  p->chart.GraphBitmap().convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(w.size(), size) << "the user's size stays";
    }
    const TChartState& redrawn = p->chart.State();
    EXPECT_EQ(redrawn.CurveCaptions, drawn.CurveCaptions) << "the same curves";
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(redrawn.Curves[i].size(), drawn.Curves[i].size());
        // Comparing the last value of each curve shows that the resize drew the old results again;
        // a new simulation would have moved the generator on and given other numbers.
        EXPECT_EQ(redrawn.Curves[i].back().Y, drawn.Curves[i].back().Y);
    }

    w.resize(820, 640);
    p->answer = file(QStringLiteral("gross.html"));
    w.SaveButton->click();
    EXPECT_TRUE(isPng(file(QStringLiteral("gross.png")), p->chart.GraphBitmap().size()));
    // Of the window's 640 pixels the panel takes 80, which leaves 560 for plot and legend
    // together.
    EXPECT_EQ(p->chart.GraphHeight(), 560);
    EXPECT_TRUE(p->errors.isEmpty());
}

// The window resets the population ahead once shown and after each run;
// two runs in a row give the tables and the generator state of runs that
// reset for themselves.
TEST_F(MainWindowTest, TheResetAheadChangesNoResult)
{
    // Collects every cell, header and closing row included, so that two whole runs can be compared
    // with a single ==.
    auto tables = [](Program& p) {
        QStringList cells;
        const ResultsGridModel& table = p.table.model();
        for (int r = 0; r < table.RowCount(); ++r)
            for (int c = 0; c < 6; ++c)
                cells << table.Cells(c, r);
        return cells;
    };
    QStringList results[2];
    Random after[2];
    // Round 0 cancels the prepared reset so that the run has to reset the population itself; round
    // 1 lets the run use it. Both start from the seed set in open(), so any difference comes from
    // the way of resetting.
    for (int ahead : {0, 1}) {
        auto p = open();
        for (int run = 0; run < 2; ++run) {
            // Without a pending reset both rounds would take the same path and the comparison
            // would prove nothing.
            ASSERT_TRUE(p->population.resetAheadPending());
            if (!ahead)
                p->population.cancelResetAhead();
            simulate(*p);
            ASSERT_TRUE(p->errors.isEmpty());
            results[ahead] << tables(*p);
        }
        // After the second run another reset is pending in both rounds. It is cancelled before the
        // generator is copied, so that the two copies are taken at the same point, after two runs
        // and no more.
        p->population.cancelResetAhead();
        after[ahead] = p->random;
    }
    // Guards against comparing empty lists: 2 × 6 × 4 = 48 cells would be two tables of just four
    // rows, that is a header, two weeks and the closing row.
    EXPECT_GT(results[0].size(), 2 * 6 * 4);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(after[1], after[0]);
}

TEST_F(MainWindowTest, AClickIntoAFieldRestoresTheCaptionAClickElsewhereDoesNot)
{
    auto p = open();
    MainWindow& w = p->window;
    simulate(*p);
    const QString timing = w.windowTitle();
    ASSERT_TRUE(isTimingText(timing));
    for (QWidget* elsewhere :
         std::initializer_list<QWidget*>{w.Panel1, w.Label1, w.Label3, w.Image1}) {
        // In the panel the point (2, 2) lies left of the first label, which starts at x = 6, so
        // the click lands on bare panel.
        QTest::mouseClick(elsewhere, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(w.windowTitle(), timing) << elsewhere->metaObject()->className();
    }
    for (NumericEdit* field :
         {w.infizierteStart, w.Neuinfizierte, w.Impfen, w.steigerung, w.Wochen, w.Infektionsrate}) {
        // The click on the previous field has restored the normal caption, so the timing is put
        // back to give each field something to undo.
        w.setWindowTitle(timing);
        QTest::mouseClick(field, Qt::LeftButton);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Vadaru Simulator"))
            << field->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, ASecondRunEmptiesTheTableAndReplacesTheChart)
{
    auto p = open();
    MainWindow& w = p->window;
    simulate(*p);
    const ResultsGridModel& table = p->table.model();
    int firstPeak = 0;
    for (int r = 1; r < table.RowCount(); ++r)
        if (table.rowColor(r) == clYellow)
            firstPeak = r;
    const QImage firstChart = w.Image1->pixmap().toImage();

    // Many newly infected and a low rate: the peak is week 1, the run long.
    w.Neuinfizierte->setText(QStringLiteral("300"));
    w.Infektionsrate->setText(QStringLiteral("1,2"));
    simulate(*p);
    // Both conditions are needed for the colour check to mean anything. If the first peak had been
    // week 1, old and new highlight would share a row; and if the second table were shorter, the
    // old yellow row would be gone without anyone having cleared it.
    ASSERT_GT(firstPeak, 1);
    ASSERT_GT(table.RowCount(), firstPeak + 1) << "the old peak row must still exist";
    for (int r = 1; r < table.RowCount(); ++r)
        EXPECT_EQ(table.rowColor(r), r == 1 ? clYellow : table.Color()) << "row " << r;
    EXPECT_NE(w.Image1->pixmap().toImage(), firstChart);
}

TEST_F(MainWindowTest, SaveWritesTheChartThenTheTable)
{
    // The name typed into the dialog on the left, and the picture and table files expected from
    // it. The picture gets the ending .png in each case, while the table keeps .htm and .html and
    // otherwise becomes .html.
    struct Case {
        const char* chosen;
        const char* png;
        const char* html;
    };
    const Case cases[] = {
        {"a.html", "a.png", "a.html"},
        {"b.png", "b.png", "b.html"}, // the table must not overwrite the chart
        {"c", "c.png", "c.html"},
        {"d.htm", "d.png", "d.htm"},
        {"e.csv", "e.png", "e.html"}, // the table file is HTML, and named so
    };
    auto p = open();
    simulate(*p);
    const QSize chartSize = p->chart.GraphBitmap().size();
    for (const Case& c : cases) {
        p->answer = file(QString::fromUtf8(c.chosen));
        p->window.SaveButton->click();
        EXPECT_TRUE(isPng(file(QString::fromUtf8(c.png)), chartSize)) << c.chosen;
        const QByteArray html = readAll(file(QString::fromUtf8(c.html)));
        EXPECT_TRUE(html.contains("Neuinfektionen") && html.contains("<table")) << c.chosen;
    }
    EXPECT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();
    // One dialog per save: the second file's name is derived from the first and not asked for.
    ASSERT_EQ(p->dialogs.size(), std::size(cases));
    EXPECT_EQ(p->dialogs.front().title, QStringLiteral("Tabelle und Bild speichern"));
}

TEST_F(MainWindowTest, SaveCancelledOrFailing)
{
    auto p = open();
    simulate(*p);
    // The list is taken after the run, so only files that the cancelled save itself would create
    // can make a difference.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);

    p->answer.reset();
    p->window.SaveButton->click();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before) << "cancel writes nothing";
    EXPECT_TRUE(p->errors.isEmpty());

    // The PNG fails: reported, and the table is not written.
    QDir(dir.path()).mkdir(QStringLiteral("x.png"));
    // A directory of the same name stands where the picture should go, which makes writing fail
    // regardless of the user's rights. As the picture is written first, its failure ends the save
    // before the table is begun.
    p->answer = file(QStringLiteral("x.html"));
    p->window.SaveButton->click();
    EXPECT_EQ(p->errors.size(), 1);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("x.html"))));

    // The table fails: reported, and the chart stays.
    QDir(dir.path()).mkdir(QStringLiteral("y.html"));
    p->answer = file(QStringLiteral("y.html"));
    p->window.SaveButton->click();
    EXPECT_EQ(p->errors.size(), 2);
    // The other way round the picture has already been written when the table fails, and it is not
    // taken back.
    EXPECT_TRUE(isPng(file(QStringLiteral("y.png")), p->chart.GraphBitmap().size()));
}

TEST_F(MainWindowTest, SaveBeforeTheFirstRunSaysSoAndWritesNothing)
{
    auto p = open();
    p->answer = file(QStringLiteral("leer.html"));
    p->window.SaveButton->click();
    // A notice, not an error: nothing went wrong.
    EXPECT_TRUE(p->errors.isEmpty());
    ASSERT_EQ(p->notices.size(), 1);
    EXPECT_TRUE(p->notices[0].contains(QStringLiteral("noch nichts zu speichern")));
    EXPECT_TRUE(p->dialogs.empty()) << "no file name asked for";
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(MainWindowTest, SaveAsksOnceNamingBothFilesBeforeReplacingEither)
{
    auto p = open();
    simulate(*p);
    struct Case {
        const char* existing; // files there before
        bool replace;
        const char* question; // empty: no question
    };
    const Case cases[] = {
        {"", true, ""},
        {"a.png", false,
         "Die Datei \"a.png\" gibt es schon. Ersetzen? Gespeichert werden "
         "\"a.png\" und \"a.html\"."},
        {"a.html", true, "Die Datei \"a.html\" gibt es schon."},
        {"a.png a.html", true,
         "Die Dateien \"a.png\" und \"a.html\" gibt es schon. Beide "
         "ersetzen?"},
    };
    for (const Case& c : cases) {
        // The folder is emptied and created again for each case, since the files saved in the
        // previous case would raise a question the next one does not expect.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        // The names are separated by a space. An empty text gives no part at all, thanks to
        // SkipEmptyParts, instead of one file without a name.
        for (const QString& name : QString::fromUtf8(c.existing).split(u' ', Qt::SkipEmptyParts)) {
            QFile f(file(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // This content is neither a PNG signature nor a table, so the checks below can tell an
            // untouched old file from a replaced one.
            f.write("alt");
        }
        p->questions.clear();
        p->replace = c.replace;
        p->answer = file(QStringLiteral("a.html"));
        p->window.SaveButton->click();
        const QString question = QString::fromUtf8(c.question);
        if (question.isEmpty()) {
            EXPECT_TRUE(p->questions.isEmpty()) << c.existing;
        } else {
            ASSERT_EQ(p->questions.size(), 1) << c.existing;
            EXPECT_TRUE(p->questions[0].startsWith(question)) << p->questions[0].toStdString();
        }
        // In the first case no question is asked and replace is true, so this one flag covers both
        // "no file in the way" and "agreed to replace". After a refusal neither file may be
        // written, not even the one that did not exist.
        const bool written = c.replace;
        EXPECT_EQ(readAll(file(QStringLiteral("a.png"))).startsWith("\x89PNG"), written)
            << c.existing;
        EXPECT_EQ(readAll(file(QStringLiteral("a.html"))).contains("<table"), written)
            << c.existing;
        if (written) {
            EXPECT_EQ(p->window.windowTitle(), QStringLiteral("Gespeichert: a.png und a.html"));
        }
    }
    EXPECT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();
}

TEST_F(MainWindowTest, InputsThatCannotBeRunAreReportedAndChangeNothing)
{
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    // Several values lie just outside a limit: 2147483648 and -2147483649 are one beyond the
    // 32-bit range, 9223372036854775808 is one beyond the 64-bit range, 10001 is one more than the
    // persons of the small grid, and 101 is one above the highest rate. The others are texts that
    // are no number of the kind the field wants. The messages are compared in part, so an entry
    // may give just the decisive words.
    const Case cases[] = {
        {"infizierteStart", "2147483648",
         "\"Infizierte\" liegt außerhalb des Bereichs von -2.147.483.648 bis 2.147.483.647"},
        {"Neuinfizierte", "-2147483649", "außerhalb des Bereichs"},
        {"Wochen", "99999999999",
         "Die Zahl 99999999999 im Feld \"Dauer in Wochen\" liegt außerhalb des Bereichs "
         "von 0 bis 2.147.483.647."},
        {"Impfen", "3.5", "Im Feld \"Impfungen/Woche\" steht keine ganze Zahl: \"3.5\"."},
        {"steigerung", "1.00", "Im Feld \"steigt auf\" steht keine ganze Zahl"},
        {"Neuinfizierte", "12x", "keine ganze Zahl"},
        {"Infektionsrate", "abc", "Im Feld \"Reproduktionsrate\" steht keine Zahl: \"abc\"."},
        {"steigerung", "9223372036854775808", "bis 9.223.372.036.854.775.807"},
        {"infizierteStart", "10001", "Zu viele Infizierte"},
        {"Infektionsrate", "101",
         "Die Zahl 101 im Feld \"Reproduktionsrate\" ist zu groß (erlaubt: Zahlen bis höchstens "
         "100)."},
    };
    for (const Case& c : cases) {
        // A new window for each case: the caption, the hidden table and the empty chart checked
        // below are those of a program that has not run yet.
        auto p = open();
        // The field is found by its object name, which is also its key in the INI file. setText
        // then puts in text that typing would not let through.
        auto* field = p->window.findChild<NumericEdit*>(QString::fromUtf8(c.field));
        ASSERT_TRUE(field) << c.field;
        field->setText(QString::fromUtf8(c.text));
        simulate(*p);
        ASSERT_EQ(p->errors.size(), 1) << c.field << " " << c.text;
        EXPECT_TRUE(p->errors[0].contains(QString::fromUtf8(c.message)))
            << p->errors[0].toStdString();
        EXPECT_EQ(p->window.windowTitle(), QStringLiteral("Vadaru Simulator")) << c.text;
        EXPECT_FALSE(p->table.isVisible()) << c.text;
        EXPECT_TRUE(p->chart.GraphBitmap().isNull()) << c.text;
    }
}

TEST_F(MainWindowTest, NegativeWeeksLeaveTheHeaderAndThePreviousChart)
{
    auto p = open();
    MainWindow& w = p->window;
    simulate(*p);
    // The picture and the height are kept from a successful run, since the point is what survives
    // the failing one.
    const QImage chart = w.Image1->pixmap().toImage();
    const int height = w.height();

    w.Wochen->setText(QStringLiteral("-1")); // as a stored value can bring it
    simulate(*p);
    ASSERT_EQ(p->errors.size(), 1);
    EXPECT_TRUE(p->errors[0].contains(QStringLiteral("Simulationsdauer")));
    // Unlike the inputs refused above, this one fails after the run has been set up: the caption
    // has changed already and the table is reduced to its header and one row, while the chart,
    // drawn at the end of a run, stays the previous one.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Initialisierung..."));
    const ResultsGridModel& table = p->table.model();
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.Cells(5, 0), QStringLiteral("7 Tages Inzidenz"));
    EXPECT_EQ(w.Image1->pixmap().toImage(), chart);
    EXPECT_EQ(w.height(), height);
}

TEST_F(MainWindowTest, ACloseDuringARunStopsItAndTakesEffectAfterIt)
{
    auto p = open();
    MainWindow& w = p->window;
    // Delivered while the run lets the windows repaint between weeks.
    QCoreApplication::postEvent(&w, new QCloseEvent);
    // The posted close event waits in the queue until the run first processes events, which is
    // after week 1; hence "nach 1 Woche", in the singular. The close must not take the window away
    // under the running simulation, so the run ends first, draws its chart, and then the window
    // disappears and stores its settings.
    simulate(*p);
    EXPECT_TRUE(isTimingText(w.windowTitle()));
    EXPECT_TRUE(w.windowTitle().contains(QStringLiteral("abgebrochen nach 1 Woche von 30")))
        << w.windowTitle().toStdString();
    EXPECT_FALSE(w.Image1->pixmap().isNull()) << "the run ended with its chart";
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(readAll(formpos.IniFile).contains("SektionVorhanden=1"));
}

TEST_F(MainWindowTest, TheFirstCloseStoresValuesAndOuterBounds)
{
    auto p = open(false);
    MainWindow& w = p->window;
    w.close();
    // The file holds the outer size and position including the frame, so frameGeometry() and not
    // geometry() is the source of the expected numbers.
    const QRect frame = w.frameGeometry();
    // Compared byte by byte: the order of the keys, the CRLF line ends, the blank lines and the
    // closing [Check] section are all part of what is written. A new key that appears at the
    // defaults would make this fail.
    const QByteArray expected =
        QStringLiteral(
            "[Ziduduvazuzariri]\r\nSektionVorhanden=1\r\ninfizierteStart=2414000\r\nImpfen="
            "600000\r\n"
            "Wochen=30\r\nInfektionsrate=3,5\r\nsteigerung=10000000\r\nNeuinfizierte=12000\r\n"
            "Width=%1\r\nHeight=%2\r\nLeft=%3\r\nTop=%4\r\n\r\n[Check]\r\nWroteSuccesful=1\r\n\r\n")
            .arg(frame.width())
            .arg(frame.height())
            .arg(frame.left())
            .arg(frame.top())
            .toLatin1();
    EXPECT_EQ(readAll(formpos.IniFile), expected);
    EXPECT_EQ(formpos.IniFile, file(QStringLiteral("program/vadaru.ini")));
}

// The six fields are the input table's: each given name holds the field of
// its input, named as its INI key, with the input's caption and help; a
// value typed into it is read as that input and stored under that key, the
// keys in the order of windowInputs().
TEST_F(MainWindowTest, TheFieldsTheirKeysAndTheInputTableAgree)
{
    auto p = open(false);
    MainWindow& w = p->window;
    const struct {
        NumericEdit* field;
        QLabel* label;
        const char* input;
        const char* typed;
        InputValue read;
    } cases[] = {
        {w.infizierteStart, w.Label1, "infizierte", "301", std::int64_t{301}},
        {w.Neuinfizierte, w.Label6, "neu-infizierte", "31", std::int64_t{31}},
        {w.Impfen, w.Label2, "impfungen", "51", std::int64_t{51}},
        {w.steigerung, w.Label5, "steigt-auf", "801", std::int64_t{801}},
        {w.Infektionsrate, w.Label4, "reproduktionsrate", "2,5", 2.5},
        {w.Wochen, w.Label3, "wochen", "7", std::int64_t{7}},
    };
    // With equal counts, a new entry in the input table fails here until it gets a row above.
    ASSERT_EQ(std::size(cases), inputSpecs().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const InputSpec& input = *findInput(QString::fromLatin1(c.input));
        EXPECT_EQ(c.field->objectName(), QString::fromLatin1(input.field));
        // Settings and the refused-input test find fields by this name, so a second field with the
        // same name would make the lookup ambiguous.
        EXPECT_EQ(w.findChildren<NumericEdit*>(QString::fromLatin1(input.field)).size(), 1);
        // Label6 begins with a space, which trimmed() removes before the text is compared with the
        // caption from the table.
        EXPECT_EQ(c.label->text().trimmed(), QString::fromUtf8(input.caption) + u':');
        EXPECT_EQ(c.field->toolTip(), inputToolTip(input));
        // All fields are filled before anything is read. Each gets a different value, so two
        // inputs that were mixed up would show in the loop below.
        c.field->setText(QString::fromLatin1(c.typed));
    }
    TSimulationInputs read;
    ASSERT_FALSE(w.readInputs(read).has_value());
    for (const auto& c : cases)
        EXPECT_TRUE(findInput(QString::fromLatin1(c.input))->get(read) == c.read) << c.input;

    w.close();
    const QByteArray ini = readAll(formpos.IniFile);
    for (const auto& c : cases) {
        // For the weeks this gives "Wochen=7" with CRLF. The line end belongs to the search, or a
        // stored 70 would pass for a 7.
        const QByteArray line =
            QByteArray(findInput(QString::fromLatin1(c.input))->field) + '=' + c.typed + "\r\n";
        EXPECT_TRUE(ini.contains(line)) << line.toStdString();
    }
    qsizetype before = 0;
    for (const InputSpec* input : windowInputs()) {
        // indexOf returns -1 for a missing key, which fails against the previous position just as
        // a wrong order does. The start value 0 works because the section header comes before the
        // first key.
        const qsizetype at = ini.indexOf(QByteArray(input->field) + '=');
        EXPECT_GT(at, before) << input->name;
        before = at;
    }
}

TEST_F(MainWindowTest, TheNextStartRestoresWhatTheLastCloseStored)
{
    QRect frame;
    {
        auto p = open(false);
        MainWindow& w = p->window;
        w.infizierteStart->setText(QStringLiteral("1234"));
        w.Infektionsrate->setText(QStringLiteral("2,75"));
        w.Wochen->setText(QStringLiteral("12"));
        // A text that is no number is stored without an error and comes back as 0 at the next
        // start, as checked below.
        w.steigerung->setText(QStringLiteral("kaputt"));
        w.setGeometry(40, 30, 700, 500);
        frame = w.frameGeometry();
        // The close stores the values, and the end of the block then destroys the first program,
        // so the second one below starts from nothing but the file.
        w.close();
    }
    auto p = open(false);
    MainWindow& w = p->window;
    EXPECT_EQ(w.infizierteStart->text(), QStringLiteral("1234"));
    EXPECT_EQ(w.Infektionsrate->text(), QStringLiteral("2,75")) << "every decimal shown";
    EXPECT_EQ(w.Wochen->text(), QStringLiteral("12"));
    EXPECT_EQ(w.steigerung->text(), QStringLiteral("0")) << "a text that is no number was 0";
    EXPECT_EQ(w.Impfen->text(), QStringLiteral("600000"));
    EXPECT_EQ(w.frameGeometry(), frame);
    // The stored size is the outer one. Taking it for the inner size would make the window grow by
    // its frame at each start, so both the frame and the inner rectangle are compared.
    EXPECT_EQ(w.geometry(), QRect(40, 30, 700, 500)) << "the frame is not added twice";
    EXPECT_TRUE(p->errors.isEmpty());
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("program/vadaru.bak"))));
}

// The uniform order and the epidemiological rules are remembered between
// starts, each on its own; at the default the INI file holds no line for
// them, and going back to the default removes it.
TEST_F(MainWindowTest, TheModelChoicesAreRememberedWithoutALineAtTheDefault)
{
    const QString ini = file(QStringLiteral("program/vadaru.ini"));
    // The steps switch the first choice on, add the second, take the first away and return to the
    // default. Each choice is thus seen on with the other off, and both are seen going away again.
    const bool steps[][2] = {
        {false, false}, {true, false}, {true, true}, {false, true}, {false, false}};
    for (const auto& [uniform, mean] : steps) {
        auto p = open(false);
        // The file was written by the previous step, so this compares the restored menu items with
        // what that step stored. In the first step there is no file yet; readAll gives an empty
        // array and both items must be off.
        EXPECT_EQ(p->window.orderAction()->isChecked(), readAll(ini).contains("Impfreihenfolge"));
        EXPECT_EQ(p->window.rulesAction()->isChecked(), readAll(ini).contains("Regeln"));
        p->window.orderAction()->setChecked(uniform);
        p->window.rulesAction()->setChecked(mean);
        p->window.close();
        EXPECT_EQ(readAll(ini).contains("Impfreihenfolge=gleichmaessig"), uniform);
        // The line with its value and the bare key are checked separately: at the default not even
        // a key with another value may remain.
        EXPECT_EQ(readAll(ini).contains("Impfreihenfolge"), uniform);
        EXPECT_EQ(readAll(ini).contains("Regeln=epidemiologisch"), mean);
        EXPECT_EQ(readAll(ini).contains("Regeln"), mean);
    }
}

TEST_F(MainWindowTest, TheRateTypedIsTheRateRunStoredAndRestored)
{
    // The rate is typed once, in the first start, and then passes through the file twice. A value
    // that lost decimals or gained rounding digits on each pass would show by the third start.
    // 1.75 is exact in binary, so == is a fair comparison.
    for (int start = 0; start < 3; ++start) {
        // Later starts keep the small inputs the first one stored.
        auto p = open(start == 0);
        MainWindow& w = p->window;
        if (start == 0)
            w.Infektionsrate->setText(QStringLiteral("1,75"));
        else
            EXPECT_EQ(w.Infektionsrate->text(), QStringLiteral("1,75")) << "start " << start;
        TSimulationInputs inputs;
        ASSERT_EQ(w.readInputs(inputs), std::nullopt);
        EXPECT_EQ(inputs.Infektionsrate, 1.75) << "start " << start;
        simulate(*p);
        EXPECT_TRUE(p->errors.isEmpty());
        w.close();
        EXPECT_TRUE(readAll(formpos.IniFile).contains("Infektionsrate=1,75\r\n"))
            << "start " << start;
    }
}

TEST_F(MainWindowTest, AWindowStoredOffTheScreenComesBackWholeAndIsStoredSane)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The largest and smallest 32-bit numbers are included because position plus size no longer
    // fits in an int with them; -99999 is a plain position far outside the screen and at the same
    // time an impossible size.
    for (const char* value : {"2147483647", "-99999", "-2147483648"}) {
        SCOPED_TRACE(value);
        {
            // The block closes the file before the program is built, so that the text is on the
            // disk and not in a buffer when the settings are read.
            QFile ini(formpos.IniFile);
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QByteArray("[Ziduduvazuzariri]\r\nWidth=") + value + "\r\nHeight=" + value +
                      "\r\nLeft=" + value + "\r\nTop=" + value + "\r\n");
        }
        QRect restored;
        {
            auto p = open(false);
            restored = p->window.frameGeometry();
            EXPECT_TRUE(available.contains(restored))
                << restored.x() << "," << restored.y() << " " << restored.width() << "x"
                << restored.height();
            // Lying within the screen is not enough, as an invisible sliver would do that too; the
            // window must also be large enough to use.
            EXPECT_GE(restored.width(), 300);
            EXPECT_GE(restored.height(), 250);
            p->window.close();
        }
        // The corrected position has to be what is stored, or the bad numbers would have to be
        // repaired again at each start.
        const QByteArray stored = readAll(formpos.IniFile);
        EXPECT_TRUE(stored.contains(QStringLiteral("Left=%1\r\nTop=%2\r\n")
                                        .arg(restored.left())
                                        .arg(restored.top())
                                        .toLatin1()))
            << stored.toStdString();
    }
}

TEST_F(MainWindowTest, AnUnreadableSettingsFileIsReportedAndTheGeneratorSeededAnyway)
{
    // A directory at the path of the INI file makes reading it fail.
    QDir(dir.path()).mkpath(QStringLiteral("program/vadaru.ini"));
    // Built directly and not with open(), which would set the seed 7 and hide whether the program
    // seeded its generator in spite of the error.
    Program p(formpos);
    Random unseeded;
    EXPECT_NE(p.random.next(), unseeded.next());
    EXPECT_EQ(p.window.infizierteStart->text(), QStringLiteral("2414000"));
    // The report is taken from the event queue. Program sets its error callback after the desktop
    // has been built, so a message given during the construction could not have reached it.
    QCoreApplication::processEvents();
    ASSERT_EQ(p.errors.size(), 1);
    EXPECT_TRUE(p.errors[0].contains(QStringLiteral("vadaru.ini"))) << p.errors[0].toStdString();
}

TEST_F(MainWindowTest, ThePreviousRunIsComparedOnlyWhileTheMenuItemIsChecked)
{
    // Two programs with the same seed and inputs go through the same runs side by side. plain is
    // the reference, so each difference in compared comes from the menu item.
    auto plain = open();
    auto compared = open();
    QAction* item = compared->window.compareAction();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Vorherigen Lauf zum Vergleich zeigen"));
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked()) << "off at the start";
    EXPECT_TRUE(compared->window.Image1->actions().contains(item));
    EXPECT_EQ(compared->window.Image1->contextMenuPolicy(), Qt::CustomContextMenu);

    // Checked before the first run: nothing to compare with yet.
    item->setChecked(true);
    simulate(*plain);
    simulate(*compared);
    // Both have run once. With no earlier run to show, the ticked item must not change a single
    // pixel.
    EXPECT_EQ(compared->chart.GraphBitmap(), plain->chart.GraphBitmap());

    // The same second run in both; only the checked one shows the first.
    compared->window.Infektionsrate->setText(QStringLiteral("2,5"));
    plain->window.Infektionsrate->setText(QStringLiteral("2,5"));
    simulate(*plain);
    simulate(*compared);
    EXPECT_EQ(compared->chart.State().ComparisonCurves.size(), 4u);
    const auto& ours = compared->chart.State().Curves;
    const auto& theirs = plain->chart.State().Curves;
    // The sizes are asserted first, as the loops index both sides with the same numbers.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        ASSERT_EQ(ours[i].size(), theirs[i].size());
        for (std::size_t k = 0; k < ours[i].size(); ++k)
            EXPECT_EQ(ours[i][k].Y, theirs[i][k].Y) << "the same run in both";
    }
    EXPECT_EQ(compared->chart.GraphHeight(), plain->chart.GraphHeight())
        << "the legend row comes out of the plot";
    EXPECT_EQ(compared->window.height(), 80 + compared->chart.GraphHeight());
    EXPECT_EQ(compared->window.Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              compared->chart.GraphBitmap().convertToFormat(QImage::Format_RGB32));

    // Unchecked again: the next chart is the plain one, pixel for pixel.
    item->setChecked(false);
    simulate(*plain);
    simulate(*compared);
    EXPECT_EQ(compared->chart.GraphBitmap(), plain->chart.GraphBitmap());

    // Nothing of it is stored.
    plain->window.close();
    // Both windows write to the same file, one after the other, with equal fields and sizes. The
    // second writes while its item is ticked, so any trace of the choice would make the two
    // contents differ.
    const QByteArray plainIni = readAll(formpos.IniFile);
    item->setChecked(true);
    compared->window.close();
    EXPECT_EQ(readAll(formpos.IniFile), plainIni);
}

// Puts a press and a release into the queue instead of sending them. They arrive when the run next
// processes events, like a real user's click in the middle of it, whereas QTest::mouseClick would
// act at once inside the callback that calls this. postEvent takes ownership of the events.
void postClick(QWidget* widget)
{
    const QPoint at = widget->rect().center();
    const QPoint global = widget->mapToGlobal(at);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                        Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                        Qt::LeftButton, Qt::NoButton, {}));
}

// The same for a key. The text has to be given for keys that should type something, because a line
// edit inserts the event's text and not its key code.
void postKey(QWidget* widget, int key, const QString& text = {})
{
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, {}, text));
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, {}, text));
}

// Calls `act` once, when the run has added `weeks` rows to the table.
void atWeek(Program& p, int weeks, std::function<void()> act)
{
    // The flag is shared because the connected function is stored as a copy and outlives this
    // call. The connection also stays for later runs in the same program, which pass the same row
    // count again; without the flag they would be acted on, or stopped, as well.
    auto done = std::make_shared<bool>(false);
    QObject::connect(&p.table.model(), &QAbstractItemModel::rowsInserted, &p.window,
                     [&p, weeks, act, done] {
                         // The header and the closing row make the 2. For weeks = 3 the function
                         // fires when the table has 5 rows. The flag is set before the call, so a
                         // row added from within act() cannot call it a second time.
                         if (!*done && p.table.model().RowCount() == weeks + 2) {
                             *done = true;
                             act();
                         }
                     });
}

// Clicks and keys given during a run reach disabled controls: nothing is
// saved, typed or run, neither during the run nor after it.
TEST_F(MainWindowTest, InputDuringARunIsNeitherTakenNorReplayed)
{
    auto p = open();
    MainWindow& w = p->window;
    p->answer = file(QStringLiteral("x.html"));
    // Runs inside the simulation, after its first week. The expectations look at the disabled
    // controls first, and the clicks and keys are then queued for the weeks that follow.
    atWeek(*p, 1, [&] {
        EXPECT_FALSE(w.SaveButton->isEnabled());
        EXPECT_FALSE(w.Wochen->isEnabled());
        EXPECT_EQ(w.Berechnenbutton->text(), QStringLiteral("Abbrechen"));
        postClick(w.SaveButton);
        postKey(w.Wochen, Qt::Key_5, QStringLiteral("5"));
        postKey(w.Infektionsrate, Qt::Key_Return);
        postKey(&w, Qt::Key_Enter);
        postClick(w.Wochen);
    });
    simulate(*p);
    // Delivers whatever is left in the queue once the controls are enabled again. An event kept
    // back during the run would now open the save dialog, type a 5 or start a second run.
    QCoreApplication::processEvents();
    EXPECT_EQ(p->runs, 1);
    EXPECT_TRUE(p->dialogs.empty()) << "\"Speichern\" took no click";
    // A 5 that had got through would have made "305", and the click into the field would have
    // taken the timing out of the caption.
    EXPECT_EQ(w.Wochen->text(), QStringLiteral("30"));
    EXPECT_TRUE(isTimingText(w.windowTitle())) << w.windowTitle().toStdString();
    EXPECT_TRUE(w.SaveButton->isEnabled());
    EXPECT_TRUE(w.Wochen->isEnabled());
    EXPECT_EQ(w.Berechnenbutton->text(), QStringLiteral("Simulieren"));
}

// "Abbrechen" and Escape, from the main window or the map, end the run after
// the week in progress; its weeks stay in the table and the chart, and the
// caption says it was stopped.
TEST_F(MainWindowTest, AStoppedRunKeepsItsWeeksAndSaysSo)
{
    const std::vector<std::pair<const char*, std::function<void(Program&)>>> ways = {
        {"Abbrechen", [](Program& p) { postClick(p.window.Berechnenbutton); }},
        {"Escape", [](Program& p) { postKey(&p.window, Qt::Key_Escape); }},
        {"Escape in the map", [](Program& p) { postKey(&p.map, Qt::Key_Escape); }},
    };
    for (const auto& [way, stop] : ways) {
        auto p = open();
        MainWindow& w = p->window;
        // The map is opened in all three cases, as it has to record the stopped run as well, and
        // the third case sends its key there.
        p->map.open();
        atWeek(*p, 3, [&p, &stop] { stop(*p); });
        simulate(*p);
        EXPECT_EQ(p->runs, 1) << way;
        // Three weeks with the header and the closing row. The request is queued in week 3 and
        // handled before week 4 begins, so the table, the curves and the map all end at the same
        // week.
        EXPECT_EQ(p->table.model().RowCount(), 3 + 2) << way;
        EXPECT_EQ(p->chart.State().Curves.size(), 4u) << way;
        for (const TMesswerte& curve : p->chart.State().Curves)
            EXPECT_EQ(curve.size(), 3u) << way;
        EXPECT_EQ(p->map.map().weekCount(), 3) << way;
        EXPECT_TRUE(isTimingText(w.windowTitle())) << w.windowTitle().toStdString();
        EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" – abgebrochen nach 3 Wochen von 30")))
            << w.windowTitle().toStdString();
        EXPECT_EQ(w.Berechnenbutton->text(), QStringLiteral("Simulieren")) << way;

        // Ready for the next run, which goes to its end.
        simulate(*p);
        EXPECT_EQ(p->runs, 2) << way;
        // The callback from atWeek has done its work in the first run, so nothing stops this one
        // at week 3.
        EXPECT_GT(p->table.model().RowCount(), 3 + 2) << way;
        EXPECT_FALSE(w.windowTitle().contains(QStringLiteral("abgebrochen"))) << way;
    }
}

// Enter never stops a run, wherever the focus went: typed into a field (the
// second Enter of a quick pair), given to the button, or after the run was
// started by a click on it. "Abbrechen" is no default button and takes no
// focus during the run; afterwards it is "Simulieren" and the default again.
TEST_F(MainWindowTest, EnterDuringARunDoesNotStopIt)
{
    // Each way of starting leaves the focus somewhere else, and each is combined with three
    // targets for the keys, which makes six runs in fresh windows.
    const std::vector<std::pair<const char*, std::function<void(Program&)>>> ways = {
        {"Enter in a field, twice",
         [](Program& p) {
             p.window.infizierteStart->setFocus();
             QTest::keyClick(p.window.infizierteStart, Qt::Key_Return);
         }},
        {"a click on the button", [](Program& p) { simulate(p); }},
    };
    const std::vector<std::pair<const char*, std::function<QWidget*(Program&)>>> targets = {
        {"the focus",
         [](Program& p) -> QWidget* {
             QWidget* focus = QApplication::focusWidget();
             return focus ? focus : &p.window;
         }},
        {"the button", [](Program& p) -> QWidget* { return p.window.Berechnenbutton; }},
        {"a field", [](Program& p) -> QWidget* { return p.window.Wochen; }},
    };
    for (const auto& [way, start] : ways) {
        for (const auto& [target, where] : targets) {
            auto p = open();
            MainWindow& w = p->window;
            QApplication::setActiveWindow(&w);
            // where is copied into the function, while the program and the window are referred to;
            // both live until the run is over.
            atWeek(*p, 1, [&p, &w, where = where] {
                EXPECT_FALSE(w.Berechnenbutton->isDefault());
                EXPECT_FALSE(w.Berechnenbutton->hasFocus());
                EXPECT_EQ(w.Berechnenbutton->focusPolicy(), Qt::NoFocus);
                // The main Enter key and the one on the keypad have different codes in Qt, so both
                // are sent.
                for (int i = 0; i < 2; ++i)
                    postKey(where(*p), i == 0 ? Qt::Key_Return : Qt::Key_Enter);
            });
            start(*p);
            QCoreApplication::processEvents();
            EXPECT_EQ(p->runs, 1) << way << ", " << target;
            EXPECT_FALSE(w.windowTitle().contains(QStringLiteral("abgebrochen")))
                << way << ", " << target << ": " << w.windowTitle().toStdString();
            // More than three weeks have run, so the keys queued in week 1 did not end the run a
            // little later either.
            EXPECT_GT(p->table.model().RowCount(), 3 + 2) << way << ", " << target;
            EXPECT_TRUE(w.Berechnenbutton->isDefault());
            // The button gives up the focus policy for the run and must get it back, or Tab would
            // no longer reach it.
            EXPECT_EQ(w.Berechnenbutton->focusPolicy(), Qt::StrongFocus);
        }
    }
}

// The chart's context menu opened during a run does not hold it: the weeks
// go on while it is open, and the items that cannot act then are greyed.
TEST_F(MainWindowTest, AContextMenuDuringARunLetsItGoOn)
{
    auto p = open();
    MainWindow& w = p->window;
    // The menu may be deleted when it closes. A QPointer turns null then, so the check after the
    // run cannot touch a menu that is gone.
    QPointer<QMenu> menu;
    // Noted in the callback and checked after the run: if week 3 is not reached, the callback does
    // not run and the flag stays false, which fails the test instead of passing it in silence.
    bool openAtWeek3 = false;
    atWeek(*p, 1, [&] {
        // As a right click asks for it.
        QCoreApplication::postEvent(w.Image1,
                                    new QContextMenuEvent(QContextMenuEvent::Mouse, QPoint(30, 30),
                                                          w.Image1->mapToGlobal(QPoint(30, 30))));
    });
    atWeek(*p, 3, [&] {
        // The menu was asked for in week 1 and is looked up two weeks later. A menu that held up
        // the run would have kept this row from being added.
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        openAtWeek3 = menu && menu->isVisible();
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            // Showing the table, the map or the help acts; what runs or
            // changes a run waits.
            const bool acts = action != w.compareAction() && action != w.logAction() &&
                              action != w.orderAction() && action != w.rulesAction() &&
                              action != w.measuresAction() && action != w.repeatAction() &&
                              action != w.fitAction();
            EXPECT_EQ(action->isEnabled(), acts) << action->text().toStdString();
        }
    });
    simulate(*p);
    EXPECT_TRUE(openAtWeek3) << "the menu stayed open while the weeks went on";
    EXPECT_GT(p->table.model().RowCount(), 3 + 2);
    if (menu)
        menu->close();
    // The items greyed during the run must be usable again, whether or not the menu was still open
    // at its end.
    for (QAction* action : {w.compareAction(), w.logAction(), w.orderAction(), w.repeatAction()})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
}

// Started, run and closed three times, the window keeps the size the
// first run gave it (the designed image area and the legend below it).
TEST_F(MainWindowTest, TheWindowKeepsItsHeightFromStartToStart)
{
    std::vector<QSize> stored;
    for (int start = 0; start < 3; ++start) {
        auto p = open();
        MainWindow& w = p->window;
        const QSize before = w.size();
        simulate(*p);
        // The first run makes room for the legend and may enlarge the window. From the second
        // start on, the window comes back with that room already in it, so a run must leave the
        // size alone.
        if (start > 0) {
            EXPECT_EQ(w.size(), before) << "start " << start;
        }
        w.close();
        const QString ini = QString::fromLatin1(readAll(formpos.IniFile));
        const QRegularExpression width(QStringLiteral("Width=(\\d+)"));
        const QRegularExpression height(QStringLiteral("Height=(\\d+)"));
        // The sizes are read from the file, as that is what the next start uses; a difference
        // between two starts is growth that would go on with each further one.
        stored.emplace_back(width.match(ini).captured(1).toInt(),
                            height.match(ini).captured(1).toInt());
    }
    // 533 is the designed height without a legend. The stored one must be larger, or the
    // equalities below would hold for a window that made no room at all.
    EXPECT_GT(stored[0].height(), 533);
    EXPECT_EQ(stored[1], stored[0]);
    EXPECT_EQ(stored[2], stored[0]);
}

// Runs of a few weeks label whole weeks only, once each; one week shows its
// points with the legend; no week leaves nothing of an earlier chart, and no
// empty row is marked as the peak.
TEST_F(MainWindowTest, ShortRunsDrawWholeWeeks)
{
    auto p = open();
    MainWindow& w = p->window;
    // A full run comes first, so that the short ones have an earlier chart and an earlier yellow
    // row that they must not leave behind.
    simulate(*p);
    for (const int weeks : {3, 2, 1, 0}) {
        w.Wochen->setText(QString::number(weeks));
        simulate(*p);
        ASSERT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();
        const ResultsGridModel& table = p->table.model();
        // Starts at the row after the last week, which is empty. With 0 weeks that is row 1, the
        // place where a peak search over no data might put its mark.
        for (int r = weeks + 1; r < table.RowCount(); ++r)
            EXPECT_NE(table.rowColor(r), clYellow) << weeks << " weeks, row " << r;
        const TChartState& state = p->chart.State();
        const QImage image = p->chart.GraphBitmap().convertToFormat(QImage::Format_RGB32);
        if (weeks == 0) {
            // Only the background: no labels, lines or legend left over.
            const QImage blank = [&] {
                QImage i(image.size(), QImage::Format_RGB32);
                i.fill(Qt::white);
                return i;
            }();
            EXPECT_EQ(image, blank);
            continue;
        }
        QStringList labels;
        for (const double x : p->chart.XMarks()) {
            EXPECT_EQ(x, std::round(x)) << weeks << " weeks";
            labels << formatNumber(state.XFormat, x);
        }
        // The set drops repeated labels, so equal sizes mean that each one occurs once. Two marks
        // whose formatted numbers came out the same would make the set smaller.
        EXPECT_EQ(labels.size(), QSet<QString>(labels.begin(), labels.end()).size())
            << labels.join(u' ').toStdString();
        EXPECT_TRUE(labels.contains(QString::number(weeks))) << labels.join(u' ').toStdString();
        ASSERT_EQ(state.Curves.size(), 4u) << weeks << " weeks";
        EXPECT_GT(p->chart.GraphHeight(), state.PlotHeight) << "with its legend";
        // A single week gives a curve of one point, which no line can show; the pixel at its
        // position must therefore carry the mark in the curve's colour.
        if (weeks != 1)
            continue;
        // The first curve's point shows as a mark in its colour (red).
        const QPoint last =
            p->chart.WorldToPixel(state.Curves[0].back().X, state.Curves[0].back().Y);
        EXPECT_EQ(image.pixelColor(last), QColor(Qt::red)) << weeks << " weeks";
    }
}

// "Nein" to replacing the files saves nothing and says so.
TEST_F(MainWindowTest, DecliningToReplaceSaysNothingWasSaved)
{
    auto p = open();
    simulate(*p);
    p->answer = file(QStringLiteral("a.html"));
    p->window.SaveButton->click();
    ASSERT_EQ(p->window.windowTitle(), QStringLiteral("Gespeichert: a.png und a.html"));
    p->replace = false;
    // The first save has created both files, so the same name now leads to the question, which is
    // answered with no. That is also why exactly one question is expected.
    p->window.SaveButton->click();
    EXPECT_EQ(p->questions.size(), 1);
    EXPECT_EQ(p->window.windowTitle(), QStringLiteral("Nicht gespeichert"));
}

// Help where a desktop user looks for it: F1 and the chart's menu open the
// German page, each field's tooltip names its meaning, unit and range.
TEST_F(MainWindowTest, HelpIsAtHandInTheWindow)
{
    auto p = open(false);
    MainWindow& w = p->window;
    QApplication::setActiveWindow(&w);
    EXPECT_EQ(w.helpAction()->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(w.Image1->actions().contains(w.helpAction()));
    // The key goes to a field and not to the window, since that is where a user's focus is; the
    // shortcut has to work from there.
    QTest::keyClick(w.infizierteStart, Qt::Key_F1);
    auto* help = w.findChild<QTextBrowser*>(QStringLiteral("Hilfe"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    const QString page = help->toPlainText();
    // Each part is a heading or phrase the page must contain. They are searched for in the plain
    // text, so the page's formatting may change freely, but rewording one of these passages means
    // changing it here too.
    for (const char* part :
         {"Dauer in Wochen", "Impframpe", "Bruchteil", "Gleichmäßig gemischt", "Die Karte",
          "Lauf wiederholen", "Tastatur", "Personen", "Wochen", "3,5 im Mittel 3 Versuche",
          "das Siebenfache der Neuinfektionen", "im Mittel genau R Versuche", "Die Maßnahmen",
          "Regeln epidemiologisch"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(part))) << part;

    const std::pair<NumericEdit*, const char*> tips[] = {{w.infizierteStart, "Personen"},
                                                         {w.Neuinfizierte, "Personen"},
                                                         {w.Impfen, "Impfungen je Woche"},
                                                         {w.steigerung, "Impfungen je Woche"},
                                                         {w.Wochen, "Wochen"},
                                                         {w.Infektionsrate, "Ansteckungsversuche"}};
    for (const auto& [field, unit] : tips) {
        EXPECT_TRUE(field->toolTip().contains(QString::fromUtf8(unit)))
            << field->toolTip().toStdString();
        EXPECT_TRUE(field->toolTip().contains(QStringLiteral("Erlaubt: ")))
            << field->toolTip().toStdString();
    }
    EXPECT_TRUE(w.Wochen->toolTip().contains(QStringLiteral("von 0 bis 2.147.483.647")))
        << w.Wochen->toolTip().toStdString();
    // The field takes its type's whole range; the tip says first what makes sense.
    EXPECT_TRUE(w.infizierteStart->toolTip().contains(QStringLiteral("Sinnvoll: 0 bis zur "
                                                                     "Bevölkerung (82.011.136)")))
        << w.infizierteStart->toolTip().toStdString();
    EXPECT_TRUE(aboutText().contains(sourceRevision()));
    EXPECT_TRUE(aboutText().contains(programVersion()));
}

// The chart's menu by keyboard, from a field as from the window, and the
// chart's choices with their keys shown in it.
TEST_F(MainWindowTest, TheChartsMenuAndItsChoicesByKeyboard)
{
    auto p = open();
    MainWindow& w = p->window;
    QApplication::setActiveWindow(&w);
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)},
          std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}}) {
        for (QWidget* from : {static_cast<QWidget*>(w.Wochen), static_cast<QWidget*>(&w)}) {
            // The field and the window each get the key themselves, because a line edit has a
            // context menu of its own that could open in place of the chart's.
            from->setFocus();
            QTest::keyClick(from, key, modifiers);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu) << key;
            EXPECT_TRUE(menu->actions().contains(w.tableAction())) << "the chart's menu";
            // An open popup takes the keyboard, so it has to go before the next key is tried.
            menu->close();
        }
    }
    // The window system may send the Menu key as a context menu request to
    // the field with the focus: the chart's menu all the same, and only one.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              w.Wochen->mapToGlobal(QPoint(5, 5)));
    // One press of the Menu key can arrive twice, as a context menu request and as a key. Both are
    // given here, one after the other, and together they may open one menu.
    QCoreApplication::sendEvent(w.Wochen, &request);
    QTest::keyClick(w.Wochen, Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->actions().contains(w.tableAction()));
    const QList<QMenu*> menus = w.findChildren<QMenu*>();
    // Menus from the loop above may still exist as hidden children of the window, so the visible
    // ones are counted and not all of them.
    EXPECT_EQ(std::count_if(menus.begin(), menus.end(), [](QMenu* m) { return m->isVisible(); }),
              1);
    menu->close();
    // The menu was the active popup; the shortcuts tried next need the main window to be active
    // again.
    QApplication::setActiveWindow(&w);

    EXPECT_EQ(w.compareAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    EXPECT_EQ(w.logAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    EXPECT_EQ(w.orderAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
    QTest::keyClick(w.Wochen, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(w.logAction()->isChecked());
    QTest::keyClick(w.Wochen, Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(w.orderAction()->isChecked());
}

// A non-default choice is named after the run; "Laufdaten…" of a stopped
// run says after how many weeks.
TEST_F(MainWindowTest, TheCaptionAndTheRunDataSayWhatWasInForce)
{
    auto p = open();
    MainWindow& w = p->window;
    w.orderAction()->setChecked(true);
    simulate(*p);
    EXPECT_TRUE(isTimingText(w.windowTitle())) << w.windowTitle().toStdString();
    EXPECT_TRUE(w.windowTitle().contains(QStringLiteral("Impfreihenfolge gleichmäßig gemischt")))
        << w.windowTitle().toStdString();
    // A run that went to its end must not carry the remark, so the complete run is looked at
    // before the stopped one.
    EXPECT_FALSE(p->table.runDataText().contains(QStringLiteral("Abgebrochen")));

    w.orderAction()->setChecked(false);
    atWeek(*p, 3, [&p] { postClick(p->window.Berechnenbutton); });
    simulate(*p);
    // The order was set back before this run, so the caption has to follow the run just made and
    // not the one before.
    EXPECT_FALSE(w.windowTitle().contains(QStringLiteral("Impfreihenfolge")));
    EXPECT_TRUE(p->table.runDataText().contains(QStringLiteral("Abgebrochen nach 3 von 30 Wochen")))
        << p->table.runDataText().toStdString();
}

// "Lauf wiederholen…" opens where pictures were last saved or picked; the
// window cannot be made smaller than its fields and buttons.
TEST_F(MainWindowTest, RepeatOpensInThePictureFolderAndTheWindowKeepsItsFields)
{
    auto p = open();
    MainWindow& w = p->window;
    simulate(*p);
    QDir(dir.path()).mkpath(QStringLiteral("bilder"));
    p->answer = file(QStringLiteral("bilder/lauf.html"));
    w.SaveButton->click();
    EXPECT_EQ(w.pictureFolder(), file(QStringLiteral("bilder")));

    // Far below the minimum size, which Qt enforces on resize, so the window ends at the smallest
    // size it allows.
    w.resize(100, 50);
    // The rectangle spans from the weeks field to the save button. As designed its lower right
    // corner is (612, 67): 548 + 65 - 1 across and 43 + 25 - 1 down. With that point inside the
    // window, the rightmost button can still be reached.
    const QRect fields = w.SaveButton->geometry().united(w.Wochen->geometry());
    EXPECT_TRUE(w.rect().contains(w.Panel1->mapTo(&w, fields.bottomRight())))
        << w.width() << " x " << w.height();
}

TEST_F(MainWindowTest, ARunThatEndsEarlySaysWhy)
{
    auto p = open();
    simulate(*p);
    const int weeks = p->table.model().RowCount() - 2;
    // A precondition for the rest: only a run that stops before the 30 weeks asked for gives a
    // reason. Other inputs or another seed could change this.
    ASSERT_LT(weeks, 30) << "the small grid's epidemic ends early";
    EXPECT_TRUE(p->window.windowTitle().endsWith(
        QStringLiteral(" – nach %1 Wochen: niemand mehr ansteckend").arg(weeks)))
        << p->window.windowTitle().toStdString();

    // Two weeks are fewer than the epidemic lasts, so this run goes to its end and the caption
    // must have no dash and no reason.
    p->window.Wochen->setText(QStringLiteral("2"));
    simulate(*p);
    EXPECT_TRUE(isTimingText(p->window.windowTitle()));
    EXPECT_FALSE(p->window.windowTitle().contains(u'–')) << "all weeks asked for were run";
}

// A refused input changes nothing anywhere, the map included.
TEST_F(MainWindowTest, RefusedInputLeavesTheMapOfTheLastRun)
{
    auto p = open();
    p->map.open();
    simulate(*p);
    const int weeks = p->map.map().weekCount();
    ASSERT_GT(weeks, 1);
    // Far more infected than the small grid has persons. The refusal comes before the run starts,
    // so runStarted is not emitted and the map keeps its recorded weeks.
    p->window.infizierteStart->setText(QStringLiteral("90000000"));
    simulate(*p);
    ASSERT_EQ(p->errors.size(), 1);
    EXPECT_EQ(p->runs, 1);
    EXPECT_EQ(p->map.map().weekCount(), weeks);
    // The last week is still shown and the play button can still be used, so the map is not merely
    // filled but in working order.
    EXPECT_EQ(p->map.shownWeek(), weeks - 1);
    EXPECT_TRUE(p->map.Abspielen->isEnabled());
}

TEST_F(MainWindowTest, TheChartsContextMenuReachesTheTableAndTheMapAlsoByKeys)
{
    auto p = open();
    MainWindow& w = p->window;
    EXPECT_EQ(w.tableAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    EXPECT_EQ(w.mapAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
    EXPECT_TRUE(w.Image1->actions().contains(w.tableAction()));
    EXPECT_TRUE(w.Image1->actions().contains(w.mapAction()));
    simulate(*p);
    p->table.close();
    ASSERT_FALSE(p->table.isVisible());
    w.tableAction()->trigger();
    EXPECT_TRUE(p->table.isVisible()) << "a closed table comes back without a run";
    w.mapAction()->trigger();
    EXPECT_TRUE(p->map.isVisible());
}

// Ticking the comparison redraws at once, in the image area as it is: the
// window keeps its height, the plot gives the legend row room.
TEST_F(MainWindowTest, TheComparisonShowsAtOnceAndKeepsTheWindowsHeight)
{
    auto p = open();
    MainWindow& w = p->window;
    // Two runs are made before the item is ticked, so that there is a previous run to draw at
    // once.
    simulate(*p);
    simulate(*p);
    const int height = w.height();
    // Kept to compare with after ticking and unticking. The window's height must not change in
    // between, or the chart would be drawn at another size and could not match.
    const QImage plain = p->chart.GraphBitmap();
    w.compareAction()->setChecked(true);
    EXPECT_EQ(p->chart.State().ComparisonCurves.size(), 4u) << "drawn at once";
    EXPECT_EQ(w.height(), height);
    EXPECT_EQ(p->chart.GraphHeight(), w.Image1->height());
    w.compareAction()->setChecked(false);
    EXPECT_TRUE(p->chart.GraphBitmap() == plain) << "the plain chart again, pixel for pixel";
    w.compareAction()->setChecked(true);
    simulate(*p);
    EXPECT_EQ(w.height(), height) << "nor does the next run grow it";
    EXPECT_EQ(p->chart.State().ComparisonCurves.size(), 4u);
}

TEST_F(MainWindowTest, TheLogarithmicAxisIsOffAtStartAndRedrawsAtOnce)
{
    auto p = open();
    MainWindow& w = p->window;
    QAction* item = w.logAction();
    EXPECT_EQ(item->text(), QStringLiteral("Logarithmische Achse"));
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(w.Image1->actions().contains(item));
    simulate(*p);
    const QImage plain = p->chart.GraphBitmap();
    const int height = w.height();
    item->setChecked(true);
    EXPECT_TRUE(p->chart.State().LogY);
    EXPECT_EQ(w.height(), height);
    // The choice belongs to the window and not to one chart: a new run must draw with it, and it
    // also has to be possible to take it back without another run.
    simulate(*p);
    EXPECT_TRUE(p->chart.State().LogY) << "kept for the next run";
    item->setChecked(false);
    EXPECT_FALSE(p->chart.State().LogY);
    EXPECT_EQ(w.height(), height);
}

// The weeks of the table window as the headless run prints them: week and
// the four counts, tab-separated.
QStringList weeksOf(const ResultsGridModel& table)
{
    QStringList rows;
    for (int r = 1; r <= table.RowCount() - 2; ++r) {
        // The week cells read "3:" and the headless output has a plain 3, so the last character is
        // cut off.
        QStringList cells{table.Cells(0, r).chopped(1)};
        // Columns 1 to 4 are the counts. Column 5, the incidence, is left out here, and
        // headlessWeeks cuts its lines to the same five entries.
        for (int c = 1; c <= 4; ++c)
            cells << table.Cells(c, r);
        rows << cells.join(u'\t');
    }
    return rows;
}

// Runs the real program without a window and returns its weeks in the form weeksOf gives, so that
// the two can be compared directly.
QStringList headlessWeeks(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child would otherwise use its normal grid and could not arrive at the window's numbers.
    // The system environment is copied first, since setting an environment replaces the whole of
    // it.
    env.insert(QStringLiteral("VADARU_TEST_GRID_SIZE"), QString::number(SmallGrid));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VADARU_EXE), QStringList{QStringLiteral("--headless")} + args);
    // Waits without a time limit; the test's own time limit has to catch a child that does not
    // end.
    process.waitForFinished(-1);
    QStringList rows;
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        rows << lines[i].split(u'\t').mid(0, 5).join(u'\t');
    // With no rows, the child's error output is returned in their place. The comparison in the
    // caller then fails and prints the reason instead of an empty list.
    if (rows.isEmpty())
        rows << QString::fromUtf8(process.readAllStandardError());
    return rows;
}

// Three runs of one session, the second in the uniform order, the third
// under the epidemiological rules: each picture "Speichern" wrote repeats
// its run to the identical table, headless and in the window, with its order
// and rules; the window's own sequence goes on as if nothing was repeated.
TEST_F(MainWindowTest, EveryRunOfASessionIsRepeatedFromItsPicture)
{
    auto p = open();
    MainWindow& w = p->window;
    EXPECT_FALSE(w.orderAction()->isChecked()) << "the standard order at the start";
    EXPECT_FALSE(w.rulesAction()->isChecked()) << "the standard rules at the start";
    std::vector<QStringList> tables;
    QStringList pictures;
    for (int k = 0; k < 3; ++k) {
        // Run 0 uses the defaults, run 1 the uniform order and run 2 the epidemiological rules, so
        // no run has both choices and each one's way into the picture is tested by itself.
        w.orderAction()->setChecked(k == 1);
        w.rulesAction()->setChecked(k == 2);
        simulate(*p);
        // The caption after the run names rules other than the standard ones.
        EXPECT_EQ(w.windowTitle().contains(u"; Regeln epidemiologisch"), k == 2)
            << w.windowTitle().toStdString();
        tables.push_back(weeksOf(p->table.model()));
        // The name is given without an ending; the save adds .png for the picture, which is the
        // name kept in the list.
        p->answer = file(QStringLiteral("lauf%1").arg(k));
        w.SaveButton->click();
        pictures << file(QStringLiteral("lauf%1.png").arg(k));
    }
    ASSERT_TRUE(p->errors.isEmpty()) << p->errors.join(u'\n').toStdString();
    EXPECT_NE(tables[0], tables[2]) << "the generator runs on from run to run";
    // Repeated only after all three runs are done: the later runs have moved the generator on, so
    // a picture has to carry its own starting state.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(
            headlessWeeks({QStringLiteral("--quiet"), QStringLiteral("--wiederhole"), pictures[k]}),
            tables[static_cast<std::size_t>(k)])
            << "run " << k + 1;

    // In the window: the fields, the order and the table of the second run;
    // afterwards the generator stands where it stood.
    w.infizierteStart->setText(QStringLiteral("1"));
    w.orderAction()->setChecked(false);
    // A copy of the generator from before the repetition. Repeating puts the picture's state to
    // work, and the session's own state must be in place again afterwards, or the next new run
    // would depend on whether something had been repeated.
    const Random before = p->random;
    w.repeatRun(pictures[1]);
    EXPECT_EQ(weeksOf(p->table.model()), tables[1]);
    // The field was set to 1 above, so the 300 can only have come out of the picture.
    EXPECT_EQ(w.infizierteStart->text(), QStringLiteral("300"));
    EXPECT_TRUE(w.orderAction()->isChecked());
    EXPECT_FALSE(w.rulesAction()->isChecked()) << "the picture's standard rules";
    EXPECT_TRUE(p->random == before);

    // "Laufdaten": the Kennung and the command, which the button copies.
    const QString kennung = kennungOf(*w.lastRun());
    QDialog* data = p->table.showRunData();
    ASSERT_NE(data, nullptr);
    const QString shown = data->findChild<QPlainTextEdit*>()->toPlainText();
    EXPECT_TRUE(shown.contains(kennung)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"--impfreihenfolge gleichmaessig"));
    data->findChild<QPushButton*>(QStringLiteral("Befehlkopieren"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), repeatCommand(*w.lastRun()));
    // The command's first two words are cut off because headlessWeeks supplies the program and
    // --headless itself. --quiet is added to keep other output away. This runs exactly the text a
    // user would paste.
    EXPECT_EQ(headlessWeeks(QGuiApplication::clipboard()->text().split(u' ').mid(2) +
                            QStringList{QStringLiteral("--quiet")}),
              tables[1]);
    EXPECT_FALSE(shown.contains(u"Regeln")) << "the standard rules go unnamed";
    data->close();

    // The third run's picture brings back its rules, which "Laufdaten" name.
    w.repeatRun(pictures[2]);
    EXPECT_EQ(weeksOf(p->table.model()), tables[2]);
    EXPECT_TRUE(w.rulesAction()->isChecked());
    EXPECT_FALSE(w.orderAction()->isChecked());
    data = p->table.showRunData();
    ASSERT_NE(data, nullptr);
    const QString shownRules = data->findChild<QPlainTextEdit*>()->toPlainText();
    // The rules stand in front of the Kennung in the command, and once more as a readable line
    // below.
    EXPECT_TRUE(shownRules.contains(u"--regeln epidemiologisch --kennung"))
        << shownRules.toStdString();
    EXPECT_TRUE(shownRules.contains(u"Regeln: epidemiologisch")) << shownRules.toStdString();
    data->close();
    // Back to the standard rules, since the repetition has ticked the item and the runs further
    // down would inherit it.
    w.rulesAction()->setChecked(false);

    // A picture of someone else, or none: a German message, nothing changed.
    const QString foreign = file(QStringLiteral("fremd.png"));
    // A valid PNG without run data, while the second name in the loop does not exist. The first
    // tests the reading of the data, the second the reading of the file, and the two give
    // different messages.
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(foreign));
    const int runs = p->runs;
    w.infizierteStart->setText(QStringLiteral("123"));
    for (const QString& bad : {foreign, file(QStringLiteral("fehlt.png"))}) {
        p->errors.clear();
        w.repeatRun(bad);
        ASSERT_EQ(p->errors.size(), 1);
        EXPECT_TRUE(p->errors[0].contains(u"Laufdaten") || p->errors[0].contains(u"gelesen"))
            << p->errors[0].toStdString();
    }
    // Neither the run count nor the 123 typed above has changed, so a picture is read completely
    // before anything in the window is touched.
    EXPECT_EQ(p->runs, runs);
    EXPECT_EQ(w.infizierteStart->text(), QStringLiteral("123"));

    // The map window's picture of a run carries that run's data too.
    w.infizierteStart->setText(QStringLiteral("300"));
    w.mapAction()->trigger();
    simulate(*p);
    const QString mapFile = file(QStringLiteral("karte.png"));
    // The map has a save question of its own; the one Program set belongs to the main window and
    // does not answer it.
    p->map.setFileNameQuestion([&](TFileSaveDialog&) { return std::optional<QString>(mapFile); });
    p->map.KarteSpeichernClick();
    const TPngTextRead texts = readPngTexts(mapFile);
    ASSERT_TRUE(texts.texts) << texts.error.toStdString();
    // The Kennung is looked for as a pair of key and value among the picture's texts. The headless
    // repetition below then shows that the map's picture holds all the other inputs as well.
    EXPECT_TRUE(texts.texts->contains({QStringLiteral("Kennung"), kennungOf(*w.lastRun())}));
    EXPECT_EQ(headlessWeeks({QStringLiteral("--quiet"), QStringLiteral("--wiederhole"), mapFile}),
              weeksOf(p->table.model()));
}

// A stopped run's command, shown and copied by "Laufdaten…", computes the
// weeks the run did, with the ramp over all the weeks it was asked for.
TEST_F(MainWindowTest, AStoppedRunsCommandRepeatsItsWeeks)
{
    auto p = open();
    atWeek(*p, 3, [&p] { postClick(p->window.Berechnenbutton); });
    simulate(*p);
    ASSERT_EQ(p->table.model().RowCount(), 3 + 2);
    const QString command = p->table.runCommand();
    // The command names all 30 weeks and then the stop after 3. Asking for 3 weeks instead would
    // make the vaccinations climb to their final number within 3 weeks and give other results.
    EXPECT_TRUE(
        command.endsWith(QStringLiteral(" --wochen 30 --impfreihenfolge standard --kennung ") +
                         kennungOf(*p->window.lastRun()) + QStringLiteral(" --abbrechen-nach 3")))
        << command.toStdString();
    EXPECT_EQ(headlessWeeks(command.split(u' ').mid(2) + QStringList{QStringLiteral("--quiet")}),
              weeksOf(p->table.model()));
    QDialog* data = p->table.showRunData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->findChild<QPlainTextEdit*>()->toPlainText().contains(command));
    // The button has to copy the command alone, without the rest of the text shown in the dialog.
    data->findChild<QPushButton*>(QStringLiteral("Befehlkopieren"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
    data->close();
}

} // namespace

namespace {

TMeasure measureFrom(const char* text)
{
    // std::get throws if the text did not parse and the variant holds an error instead, so a
    // mistyped schedule in a test ends that test at once.
    return std::get<TMeasure>(parseMeasure(QString::fromUtf8(text)));
}

// A cell that has not been filled yet may have no item, which item() reports as null; it then gets
// a new one. Both ways change the table's content as leaving an edited cell does, and so set off
// the dialog's check.
void typeInto(Massnahmendialog& d, int row, int column, const QString& text)
{
    QTableWidgetItem* item = d.table()->item(row, column);
    if (!item)
        d.table()->setItem(row, column, new QTableWidgetItem(text));
    else
        item->setText(text);
}

// The cell is marked as wrong and its tooltip says why.
void expectCellSays(const Massnahmendialog& d, int row, int column, const char* says)
{
    const QTableWidgetItem* cell = d.table()->item(row, column);
    // In a helper, ASSERT returns from the helper only. It keeps the null pointer from being used
    // below, while the calling test records the failure and goes on.
    ASSERT_TRUE(cell) << "row " << row << " column " << column;
    EXPECT_TRUE(cell->toolTip().contains(QString::fromUtf8(says)))
        << "row " << row << " column " << column << ": " << cell->toolTip().toStdString();
    // A cell without a mark has an empty brush, so a solid one shows that the background was set;
    // the colour itself is left open.
    EXPECT_EQ(cell->background().style(), Qt::SolidPattern)
        << "row " << row << " column " << column;
}

} // namespace

// The dialog shows the schedule cell by cell, checks each cell as it is
// typed and says in the cell and below the table what is wrong.
TEST(Massnahmendialog, ChecksEveryCellAsTypedAndGivesBackTheSchedule)
{
    const TMeasureList schedule{measureFrom("beginn=10;dauer=6;rate=*0,5"),
                                measureFrom("beginn=inzidenz>200;ende=inzidenz<50;impfungen=0;"
                                            "wiederholen=ja")};
    Massnahmendialog d(schedule);
    // The columns are 0 for the start, 1 for the end, 2 for the duration, 3 for the rate and 4 for
    // the vaccinations; the tests address the cells by these numbers.
    ASSERT_EQ(d.table()->rowCount(), 2);
    EXPECT_EQ(d.table()->item(0, 0)->text(), QStringLiteral("10"));
    EXPECT_EQ(d.table()->item(0, 3)->text(), QStringLiteral("*0,5"));
    EXPECT_EQ(d.table()->item(1, 1)->text(), QStringLiteral("inzidenz<50"));
    EXPECT_EQ(d.measures(), std::optional(schedule));
    EXPECT_TRUE(d.okButton()->isEnabled());

    // The message below the table names the row and, for a fault of one cell, the column as well.
    // The cell's tooltip needs only the reason, so it is compared separately.
    const struct {
        int column;
        const char* typed;
        const char* says; // below the table
        const char* cellSays;
    } wrong[] = {
        {3, "*0", "Maßnahme 1: Rate: der Faktor bei rate ist \"0\"",
         "der Faktor bei rate ist \"0\""},
        {0, "-2", "Maßnahme 1: Beginn: beginn darf nicht negativ sein",
         "beginn darf nicht negativ sein"},
        {2, "zwei", "Maßnahme 1: Dauer: dauer ist \"zwei\", keine ganze Zahl",
         "dauer ist \"zwei\""},
        {0, "inzidenz>viel", "die Schwelle \"viel\" ist keine Zahl", "die Schwelle \"viel\""},
        // The row's fault: both cells at odds say so.
        {1, "5", "Maßnahme 1: dauer und ende schließen einander aus",
         "dauer und ende schließen einander aus"},
    };
    for (const auto& c : wrong) {
        // Each case starts from the valid schedule, so the old text is kept and put back at the
        // end. A cell without an item counts as empty.
        const QString before =
            d.table()->item(0, c.column) ? d.table()->item(0, c.column)->text() : QString();
        typeInto(d, 0, c.column, QString::fromUtf8(c.typed));
        EXPECT_TRUE(d.problem().contains(QString::fromUtf8(c.says))) << d.problem().toStdString();
        EXPECT_FALSE(d.okButton()->isEnabled());
        // No schedule is given out while anything is wrong, not even the rows that are right.
        EXPECT_EQ(d.measures(), std::nullopt);
        expectCellSays(d, 0, c.column, c.cellSays);
        typeInto(d, 0, c.column, before);
        EXPECT_TRUE(d.problem().isEmpty()) << d.problem().toStdString();
        EXPECT_TRUE(d.okButton()->isEnabled());
    }
    // An end before the start is the row's fault, named below the table
    // and in both cells it concerns.
    typeInto(d, 0, 2, QString());
    // The duration was cleared first, because a row with both a duration and an end is refused for
    // that reason and the order of the weeks would not be looked at.
    typeInto(d, 0, 1, QStringLiteral("4"));
    const char* endBeforeStart = "das Ende (Woche 4) liegt vor dem Beginn (Woche 10)";
    EXPECT_TRUE(d.problem().contains(QString::fromUtf8(endBeforeStart)))
        << d.problem().toStdString();
    expectCellSays(d, 0, 0, endBeforeStart);
    expectCellSays(d, 0, 1, endBeforeStart);
    EXPECT_TRUE(d.table()->item(0, 3)->toolTip().isEmpty()) << "the rate is not at fault";
    // The end 16 stays in the row from here on and comes back in the schedule expected at the end,
    // in place of the duration.
    typeInto(d, 0, 1, QStringLiteral("16"));
    EXPECT_TRUE(d.table()->item(0, 0)->toolTip().isEmpty());

    // While a cell is typed in, before it is left, its editor turns red and
    // the line below says why; leaving the cell with Escape drops the text.
    d.show();
    d.table()->editItem(d.table()->item(0, 3));
    // The editor exists as a child of the table while the cell is being edited, so it can be found
    // by its type.
    auto* editor = d.table()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("*0"));
    EXPECT_TRUE(d.problem().contains(u"Maßnahme 1: Rate: der Faktor bei rate ist \"0\""))
        << d.problem().toStdString();
    EXPECT_FALSE(d.okButton()->isEnabled());
    EXPECT_TRUE(editor->toolTip().contains(u"der Faktor bei rate"))
        << editor->toolTip().toStdString();
    // The text in the editor is checked although the item still holds the old value. The item
    // changes when the cell is left, so checking only the items would report the fault too late.
    EXPECT_EQ(d.table()->item(0, 3)->text(), QStringLiteral("*0,5")) << "not left yet";
    // Continues the text from "*0" to "*0,4". A factor of zero is refused, but it has to be
    // possible to type through it on the way to a valid one.
    QTest::keyClicks(editor, QStringLiteral(",4"));
    EXPECT_TRUE(d.problem().isEmpty()) << d.problem().toStdString();
    EXPECT_TRUE(editor->toolTip().isEmpty());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(d.table()->item(0, 3)->text(), QStringLiteral("*0,5"));
    EXPECT_TRUE(d.problem().isEmpty()) << d.problem().toStdString();
    EXPECT_TRUE(d.okButton()->isEnabled());

    // An empty row is dropped; one begun must become a measure.
    d.addRow();
    EXPECT_TRUE(d.okButton()->isEnabled());
    // A start alone makes the row count as begun, and a measure that changes nothing is refused.
    typeInto(d, 2, 0, QStringLiteral("3"));
    EXPECT_TRUE(d.problem().contains(u"Maßnahme 3: sie setzt nichts")) << d.problem().toStdString();
    // What is missing is marked in the empty cells that would hold it.
    expectCellSays(d, 2, 3, "sie setzt nichts");
    expectCellSays(d, 2, 4, "sie setzt nichts");
    typeInto(d, 2, 4, QStringLiteral("*2"));
    // The current cell decides which row goes. The second measure is removed, so the one typed
    // into row 2 moves up and is the second in the result.
    d.table()->setCurrentCell(1, 0);
    d.removeCurrentRow();
    EXPECT_EQ(d.measures(), std::optional(TMeasureList{measureFrom("beginn=10;ende=16;rate=*0,5"),
                                                       measureFrom("beginn=3;impfungen=*2")}));
}

// "Maßnahmen…" (Strg+M) sets the schedule of the next runs; it is kept in
// the INI file only while there is one, comes back with the window, goes
// into the run's data and pictures, and a picture brings it back.
TEST_F(MainWindowTest, TheScheduleOfMeasuresRunsIsStoredAndRepeated)
{
    const QString ini = file(QStringLiteral("program/vadaru.ini"));
    // The first measure takes effect in week 3. The second waits for an incidence that is not
    // reached in this run, so the caption later says one of two measures is in force.
    const TMeasureList schedule{measureFrom("beginn=3;dauer=2;rate=*0,3"),
                                measureFrom("beginn=inzidenz>1000000;impfungen=0")};
    QStringList plainTable;
    {
        auto p = open();
        MainWindow& w = p->window;
        EXPECT_TRUE(w.measuresAction()->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_M));
        EXPECT_TRUE(w.Image1->actions().contains(w.measuresAction()));
        simulate(*p);
        plainTable = weeksOf(p->table.model());
        ASSERT_TRUE(isTimingText(w.windowTitle())) << w.windowTitle().toStdString();

        std::optional<TMeasureList> answer = schedule;
        TMeasureList shown;
        // The editor stands in for the dialog. It notes which schedule it was given and returns
        // answer, both captured by reference, so changing answer between two triggers changes what
        // the next one does.
        w.setMeasuresEditor([&](const TMeasureList& current) {
            shown = current;
            return answer;
        });
        w.measuresAction()->trigger();
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(w.measures(), schedule);
        answer.reset(); // cancelled: the schedule stays
        w.measuresAction()->trigger();
        // The cancelled editor was still given the schedule set before, which shows that editing
        // starts from the current one.
        EXPECT_EQ(shown, schedule);
        EXPECT_EQ(w.measures(), schedule);

        simulate(*p);
        EXPECT_NE(weeksOf(p->table.model()), plainTable);
        EXPECT_TRUE(w.windowTitle().contains(u" Sekunden, 1 von 2 Maßnahmen in Kraft"))
            << w.windowTitle().toStdString();
        EXPECT_EQ(w.lastRun()->inputs.Massnahmen, schedule);
        EXPECT_TRUE(p->table.runDataText().contains(
            u"Maßnahmen:\n  1. ab Woche 3, 2 Wochen: Reproduktionsrate × 0,3\n"))
            << p->table.runDataText().toStdString();
        // Saved with the schedule in force; the picture mit.png is what the later blocks repeat.
        p->answer = file(QStringLiteral("mit"));
        w.SaveButton->click();
        w.close();
    }
    // The file uses a point, "*0.3", although the factor was written with a comma. The measures
    // stand on one line, separated by a space, with semicolons inside each.
    EXPECT_TRUE(readAll(ini).contains(
        "Massnahmen=beginn=3;dauer=2;rate=*0.3 beginn=inzidenz>1000000;impfungen=0"))
        << readAll(ini).toStdString();
    // The headless repetition is compared with one made in a new window. That window is opened
    // after the first has stored its settings, so it also shows whether the schedule comes back
    // from the file.
    EXPECT_EQ(headlessWeeks({QStringLiteral("--quiet"), QStringLiteral("--wiederhole"),
                             file(QStringLiteral("mit.png"))}),
              [&] {
                  auto p = open();
                  EXPECT_EQ(p->window.measures(), schedule) << "restored from the INI file";
                  p->window.repeatRun(file(QStringLiteral("mit.png")));
                  return weeksOf(p->table.model());
              }());
    {
        auto p = open();
        // An empty schedule differs from a cancelled editor: it replaces the current one, while an
        // empty optional would leave it as it is.
        p->window.setMeasuresEditor([](const TMeasureList&) { return TMeasureList{}; });
        p->window.measuresAction()->trigger();
        simulate(*p);
        // The seed and the inputs are those of the very first run, so without measures the table
        // must be the same again, row by row.
        EXPECT_EQ(weeksOf(p->table.model()), plainTable);
        EXPECT_TRUE(isTimingText(p->window.windowTitle()));
        // A picture with measures brings them back.
        p->window.repeatRun(file(QStringLiteral("mit.png")));
        EXPECT_EQ(p->window.measures(), schedule);
        // The repetition has brought the measures back, so they are removed once more before the
        // close; otherwise the line would rightly be in the file.
        p->window.setMeasuresEditor([](const TMeasureList&) { return TMeasureList{}; });
        p->window.measuresAction()->trigger();
        p->window.close();
    }
    EXPECT_FALSE(readAll(ini).contains("Massnahmen")) << "no line without a schedule";
}
