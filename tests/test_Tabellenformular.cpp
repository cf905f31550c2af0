// The results table window under the offscreen platform: filled as a run
// fills it, sorted by header clicks, fitted, and exported through its menu
// with the save dialog and the error box replaced.
#include "app/Tabellenformular.h"

#include "table/GridExport.h"
#include "common/NumberText.h"
#include "widgets/WindowPlacement.h"
#include "grid/StringGridRoutinen.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace vadaru;

namespace {

// Column order the tests rely on: column 0 carries the week label, 1 to 4 the counts in the order
// week() lists them, and 5 the incidence.
const QStringList headers = {"Woche",    "Neuinfektionen", "Infizierte",
                             "Geimpfte", "Unbelastet",     "7 Tages Inzidenz"};

// Builds a fixed result from the week number alone, so expected texts can be worked out by hand.
// Week 6 gives 72000 new infections, weeks 5 and 7 both give 60000, and weeks 1, 11, 12 and later
// all give 12000. The sort tests count on these ties.
TWeekResult week(int w)
{
    // New infections rise to a peak in week 6 and fall again.
    const std::int32_t fresh = 12000 * (w <= 6 ? w : 12 - w > 0 ? 12 - w : 1);
    const std::int32_t infected = 2414000 + 1000 * w;
    const std::int32_t vaccinated = 600000 * w;
    // The fourth count is the remainder, so the four always add up to 82011136. The factor
    // 700000.0 keeps the incidence in floating point: 72000 * 700000 would not fit 32 bits. Week 1
    // gives 102.43 and week 6 gives 614.55.
    return {w,
            {fresh, infected, vaccinated, 82011136 - fresh - infected - vaccinated},
            fresh * 700000.0 / 82011136};
}

// A file that cannot be opened reads as empty, so a missing export fails the text comparison that
// follows instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Owns a fresh form per test and stands in for the user: the two callbacks answer the save dialog
// and collect error messages, so no modal box can block the run.
class Tabellenform : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Notes which filter and extension the dialog held at the moment of asking, then returns
        // the member answer. As it is captured through this, a test can change answer between two
        // exports.
        form.setFileNameQuestion([this](TFileSaveDialog& dialog) {
            asked.push_back({dialog.FilterIndex, dialog.DefaultExt});
            return answer;
        });
        form.setErrorReport([this](const QString& message) { errors << message; });
    }

    // A run as the main window performs it.
    void run(int weeks, int peak = 6)
    {
        // The order matters: headers first, then one row per week, then the highlight, which needs
        // the rows, and last the fit, which needs the final texts. The peak defaults to 6 even for
        // runs of one to three weeks, so marking a week without a row has to be harmless.
        form.beginRun(headers);
        form.show();
        for (int w = 1; w <= weeks; ++w)
            form.addWeek(week(w));
        form.markPeakWeek(peak);
        form.Breiteanpassen1Click();
        form.HeightAdjust();
        // The layout follows the window's new size.
        QCoreApplication::processEvents();
    }

    // Sends a real mouse click to the viewport, so the form's own hit testing decides which cell
    // was meant. The cell has to be in view, since its centre is taken from the current layout.
    void clickCell(int col, int row)
    {
        QTest::mouseClick(form.erg->viewport(), Qt::LeftButton, {},
                          form.erg->cellRect(col, row).center());
    }

    // Returns the stored texts, not the displayed ones, from the header in row 0 down to the open
    // row while there is one. After run(12) that is 14 entries.
    QStringList column(int col) const
    {
        QStringList out;
        for (int r = 0; r < form.erg->RowCount(); ++r)
            out << form.erg->Cells(col, r);
        return out;
    }

    TTabellenform form;
    // Without a value it plays a cancelled dialog, which is also how each test begins.
    std::optional<QString> answer;
    // One pair per question, filter index and default extension, in the order asked. Its size
    // therefore also tells whether a dialog would have appeared at all.
    std::vector<std::pair<int, QString>> asked;
    QStringList errors;
};

TEST_F(Tabellenform, CreatedHiddenWithItsMenusAndDesignSize)
{
    EXPECT_TRUE(form.isHidden());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tabelle - Ergebnis"));
    EXPECT_EQ(form.ZahlenFormat, QStringLiteral("%.1n"));
    EXPECT_FALSE(form.Sortflag);
    EXPECT_EQ(form.erg->RowCount(), 5);
    EXPECT_EQ(form.erg->ColCount(), 5);

    QStringList menus;
    // Goes one level deep: each menu title, then its entries indented by two spaces. A separator
    // has no text and shows up as the bare indent, and the sort submenu appears by its title
    // without its items.
    for (QAction* menu : form.menuBar()->actions()) {
        menus << menu->text();
        for (QAction* item : menu->menu()->actions())
            menus << QStringLiteral("  ") + item->text();
    }
    EXPECT_EQ(menus,
              (QStringList{"&Datei", "  Speichern als &HTML", "  Speichern als CSV",
                           "  Text mit Tabulatoren in die Zwischenablage", "  ",
                           "  Lauf &wiederholen…", "&Bearbeiten", "  &HTML in die Zwischenablage",
                           "  &Breite anpassen", "  Formatierung Rechts", "  &Sortieren nach",
                           "&Ansicht", "  &Karte der Bevölkerung", "  &Laufdaten…"}));
    EXPECT_FALSE(form.Laufdaten1->isEnabled()) << "no run yet";
    EXPECT_EQ(form.showRunData(), nullptr);

    // The map entry does what the program start binds to it.
    form.KartederBevoelkerung1->trigger();
    // The entry was already triggered once with no opener set, which must pass without effect. The
    // count of 1 afterwards shows that the earlier trigger was not kept and replayed.
    int opened = 0;
    form.setMapOpener([&opened] { ++opened; });
    form.KartederBevoelkerung1->trigger();
    EXPECT_EQ(opened, 1);

    form.show();
    EXPECT_EQ(form.erg->size(), QSize(610, 400)) << "the client area below the menu bar";
    form.close();
    EXPECT_TRUE(form.isHidden()) << "closing only hides";
}

TEST_F(Tabellenform, RunFillsOneRowPerWeekAndTheWindowFitsIt)
{
    run(30);
    // 30 weeks plus the header row and the open row at the end make 32. Week w therefore stands in
    // row w until the first sort, which the row 6 checks below depend on.
    EXPECT_EQ(form.erg->RowCount(), 32);
    EXPECT_EQ(form.erg->FixedRows(), 1);
    EXPECT_EQ(form.erg->FixedCols(), 1);
    QStringList top;
    for (int c = 0; c < 6; ++c)
        top << form.erg->Cells(c, 0);
    EXPECT_EQ(top, headers);

    // Stored: plain integers, the incidence by magnitude; shown in "%.0n".
    const std::pair<int, const char16_t*> stored[] = {
        {0, u"6:"}, {1, u"72000"}, {2, u"2420000"}, {5, u"614,55"}};
    // The display rounds the reals to whole numbers and groups by the German locale: stored 614,55
    // becomes 615, and stored 2420000 becomes 2.420.000.
    const std::pair<int, const char16_t*> shown[] = {
        {0, u"6:"}, {1, u"72.000"}, {2, u"2.420.000"}, {5, u"615"}};
    for (const auto& [col, text] : stored)
        EXPECT_EQ(form.erg->Cells(col, 6), QString::fromUtf16(text));
    for (const auto& [col, text] : shown)
        EXPECT_EQ(form.model().displayedText(col, 6), QString::fromUtf16(text));
    EXPECT_EQ(form.erg->Cells(5, 1), QStringLiteral("102,43"));
    EXPECT_EQ(column(0).last(), QString()) << "the open row stays empty";
    EXPECT_EQ(form.model().rowColor(6), clYellow);

    // Every column fits its widest text and the window shows them all.
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(form.erg->ColWidths(c), ColumnFitWidth(*form.erg, c));
    // A maximum of 0 means there is nothing to scroll to, so the viewport is at least as wide as
    // all columns together.
    EXPECT_EQ(form.erg->horizontalScrollBar()->maximum(), 0);
}

// Compares only the right and bottom edges, because the menu bar takes the space at the top.
// geometry() is relative to the parent and rect() to the form itself, so the two match up only
// while the grid's parent shares the form's origin.
bool gridFillsTheClientArea(const TTabellenform& form)
{
    const QRect client = form.rect();
    const QRect grid = form.erg->geometry();
    return grid.right() == client.right() && grid.bottom() == client.bottom();
}

TEST_F(Tabellenform, TheGridFillsTheWindowAfterEveryRunAndFit)
{
    // The sequence covers a first run, a repeat of the same length, a shorter run, its repeat and
    // a longer one again. A size left over from the previous run would show in one of these steps.
    for (const int weeks : {30, 30, 12, 12, 30}) {
        run(weeks);
        EXPECT_TRUE(gridFillsTheClientArea(form)) << weeks << " weeks";
        // The last column with its right edge inside the viewport.
        EXPECT_LE(form.erg->cellRect(5, 1).right(), form.erg->viewport()->width()) << weeks;
    }
    form.Breiteanpassen1Click();
    EXPECT_TRUE(gridFillsTheClientArea(form)) << "after fitting the width again";
    form.FormatierungRechts1Click();
    EXPECT_TRUE(gridFillsTheClientArea(form));
    EXPECT_EQ(form.erg->horizontalScrollBar()->maximum(), 0);
}

TEST_F(Tabellenform, EveryRowShowsWithoutScrollingUpToTheScreensHeight)
{
    const QRect available = form.screen()->availableGeometry();
    for (const int weeks : {1, 12, 30, 40, 12}) {
        run(weeks);
        // The weeks plus the header row and the open row.
        const int rows = weeks + 2;
        const QRect frame = form.frameGeometry();
        EXPECT_TRUE(available.contains(frame)) << weeks << " weeks";
        // Which branch applies depends on the platform's screen and font. If the rows and the menu
        // bar leave room, the viewport must match the rows to the pixel; otherwise the window
        // takes the full available height and the grid scrolls.
        if (rows * form.erg->DefaultRowHeight() + form.menuBar()->height() < available.height()) {
            EXPECT_EQ(form.erg->viewport()->height(), rows * form.erg->DefaultRowHeight())
                << weeks << " weeks: every row, no empty space";
            EXPECT_EQ(form.erg->verticalScrollBar()->maximum(), 0) << weeks;
        } else {
            EXPECT_EQ(frame.height(), available.height()) << weeks << " weeks";
            EXPECT_GT(form.erg->verticalScrollBar()->maximum(), 0) << weeks;
        }
    }
}

// A placement that gives the window less height than its rows want: the
// vertical scroll bar that needs gets room beside the columns.
TEST_F(Tabellenform, LoweredByThePlacementTheColumnsStillFit)
{
    int placements = 0;
    // Replaces the placement with a fixed corner and a height of 300, or the minimum height where
    // that is larger. The width is passed through unchanged, so any room for the scroll bar must
    // come from the form itself.
    form.setPlacement([&placements](QSize frame, int minHeight) {
        ++placements;
        return QRect(QPoint(10, 10), QSize(frame.width(), std::max(minHeight, 300)));
    });
    run(30);
    EXPECT_GT(placements, 0);
    // Makes sure the window really was lowered: it is shorter than even the 30 week rows. Without
    // that, the scroll bar checks would prove nothing.
    EXPECT_LT(form.frameGeometry().height(), 30 * form.erg->DefaultRowHeight());
    EXPECT_GT(form.erg->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(form.erg->horizontalScrollBar()->maximum(), 0) << "every column in sight";
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(10, 10));
}

TEST_F(Tabellenform, AWindowTheUserMovedStaysWhereItIs)
{
    run(3);
    const QPoint placed = form.frameGeometry().topLeft();
    run(3);
    EXPECT_EQ(form.frameGeometry().topLeft(), placed) << "placed the same way again";

    const QRect available = form.screen()->availableGeometry();
    // 200 pixels below the top, so that the 42 rows of a 40 week run no longer fit underneath and
    // the height has to be cut while the corner stays put.
    const QPoint moved = available.topLeft() + QPoint(5, 200);
    form.move(moved);
    // Lets the form receive the move before the next run decides whether to place the window anew.
    QCoreApplication::processEvents();
    run(40);
    EXPECT_EQ(form.frameGeometry().topLeft(), moved);
    EXPECT_EQ(form.frameGeometry().bottom(), available.bottom())
        << "taller than the room below it: it ends at the screen's bottom";
    run(2);
    EXPECT_EQ(form.frameGeometry().topLeft(), moved);
}

TEST(WindowPlacement, BesideTheMainWindowElseCoveringLeastOfIt)
{
    const QRect screen(0, 0, 1920, 1040);
    // Narrow enough that the centred main window leaves 482 pixels on either side (1600 - 482 -
    // 636 = 482), too few for frames 600 or 612 wide.
    const QRect wide(0, 0, 1600, 1000);
    // The main window centred on 1600 × 1000, its inputs in the top 102 pixels.
    const QRect centred(482, 221, 636, 558);
    const QRect centredControls(482, 221, 636, 102);
    // frame is the size the window would like, minHeight the least height it may be cut to, and
    // others the windows to avoid besides the owner. what is printed when a case fails.
    struct Case {
        QRect available;
        QRect owner;
        QSize frame;
        int minHeight;
        QList<QRect> others;
        QRect expected;
        const char* what;
    };
    // Worked numbers: right of the owner means x = 100 + 650 = 750, left of it x = 1200 - 600 =
    // 600. On the smaller screen the table goes to x = 1600 - 612 = 988 and starts below the
    // inputs at 221 + 102 = 323, cut to 1000 - 323 = 677. With a minimum of 808 it cannot be cut,
    // so it rises to 1000 - 808 = 192. A frame 200 high fits below the owner, at 221 + 558 = 779.
    const Case cases[] = {
        {screen, {100, 50, 650, 600}, {600, 500}, 500, {}, {750, 50, 600, 500}, "right of it"},
        {screen,
         {1200, 50, 650, 600},
         {600, 500},
         500,
         {},
         {600, 50, 600, 500},
         "left of it, no room on the right"},
        {screen,
         {100, 700, 650, 300},
         {600, 500},
         500,
         {},
         {750, 540, 600, 500},
         "raised to end at the screen's bottom"},
        {screen,
         {100, -30, 650, 300},
         {600, 500},
         500,
         {},
         {750, 0, 600, 500},
         "lowered to the screen's top"},
        {wide,
         centred,
         {612, 808},
         300,
         {},
         {988, 323, 612, 677},
         "no room beside it: at the screen's edge below the inputs, lower"},
        {wide,
         centred,
         {612, 808},
         808,
         {},
         {988, 192, 612, 808},
         "not to be lowered: at the edge, over the buttons' side of it, ending at the bottom"},
        {wide, centred, {600, 200}, 200, {}, {1000, 779, 600, 200}, "whole below it"},
        {wide,
         {0, 0, 636, 558},
         {640, 745},
         400,
         {{637, 0, 612, 808}},
         {0, 558, 640, 442},
         "the map: clear of the table too, below the main window"},
        {{0, 0, 1024, 768},
         {194, 105, 636, 558},
         {2000, 2000},
         2000,
         {},
         {0, 0, 1024, 768},
         "never larger than the screen"},
    };
    for (const Case& c : cases) {
        // The inputs are the top 102 pixels of the owner at its full width in every case. They are
        // the part that placement avoids covering when the owner cannot be left free as a whole.
        PlacementScene scene{c.available, c.owner,
                             c.owner == centred
                                 ? centredControls
                                 : QRect(c.owner.topLeft(), QSize(c.owner.width(), 102)),
                             c.others};
        const QRect placed = placeWindow(c.frame, c.minHeight, scene);
        EXPECT_EQ(placed, c.expected) << c.what;
        // Holds for every case regardless of the expected rectangle, so a mistyped expectation
        // outside the screen would be noticed as well.
        EXPECT_TRUE(c.available.contains(placed)) << c.what;
    }
}

TEST_F(Tabellenform, EntriesWithFewerOrMoreValuesThanColumns)
{
    form.SetTableHeaders({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // Leaves an old text in the row the first entry will use. That entry has two values for three
    // columns, so the expected empty cell shows that the rest of the row is cleared.
    form.erg->setCells(2, 1, QStringLiteral("alt"));
    form.AddTableEntry({QStringLiteral("1:"), 5});
    // Five values for three columns widen the grid to five. The header and the earlier row get
    // empty cells there, and the real 8.5 is stored with three decimals as 8,500.
    form.AddTableEntry({QStringLiteral("2:"), 6, 7, 8.5, QStringLiteral("x")});
    EXPECT_EQ(form.erg->ColCount(), 5);
    EXPECT_EQ(form.erg->RowCount(), 4);
    const std::vector<QStringList> rows = {{"A", "B", "C", "", ""},
                                           {"1:", "5", "", "", ""},
                                           {"2:", "6", "7", "8,500", "x"},
                                           {"", "", "", "", ""}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(form.erg->Cells(c, r), rows[static_cast<std::size_t>(r)][c]) << c << "," << r;
}

TEST_F(Tabellenform, HeaderClicksAlternateDescendingAndAscendingLabelClicksDoNothing)
{
    run(12);
    // Kept in week order, to compare with the table after the second run.
    const QStringList before = column(1);

    // Sortflag holds the direction of the next sort: false sorts descending, true ascending, and
    // each header click flips it afterwards.
    clickCell(1, 0);
    EXPECT_TRUE(form.Sortflag);
    EXPECT_EQ(column(1).mid(1, 3), (QStringList{"72000", "60000", "60000"}))
        << "descending by value";
    EXPECT_EQ(column(1).last(), QString()) << "the empty row stays last";

    const QStringList sorted = column(1);
    // Column 0 is fixed like the header, so a click there has to be told apart by its row.
    clickCell(0, 3);
    EXPECT_TRUE(form.Sortflag) << "a label cell neither sorts nor flips";
    EXPECT_EQ(column(1), sorted);

    clickCell(0, 0);
    EXPECT_FALSE(form.Sortflag);
    EXPECT_EQ(column(0), (QStringList{"Woche", "1:", "2:", "3:", "4:", "5:", "6:", "7:", "8:", "9:",
                                      "10:", "11:", "12:"}))
        << "ascending by the week's number, the open row removed";

    // An odd number of header clicks carries over to the next run.
    clickCell(2, 0);
    ASSERT_TRUE(form.Sortflag);
    // A new run puts the rows back in week order but leaves Sortflag alone, so the click after it
    // sorts ascending. The three lowest values are the 12000 of weeks 1, 11 and 12.
    run(12);
    EXPECT_TRUE(form.Sortflag);
    EXPECT_EQ(column(1), before);
    clickCell(1, 0);
    EXPECT_EQ(column(1).mid(1, 3), (QStringList{"12000", "12000", "12000"}))
        << "this first click sorts ascending";
}

// Weeks sort by their number and a four-digit incidence by its value, both
// ways, on screen and in the exported file.
TEST_F(Tabellenform, WeeksAndIncidencesSortByValueBothWaysAlsoInTheCsv)
{
    form.beginRun(headers);
    form.show();
    // Chosen so that sorting as text would go wrong: 975 would come before 1678 in a descending
    // order. 999.6 and 1000.0 are both shown as 1.000 although their values differ.
    const double incidences[] = {975.0, 1678.04, 12.5,  999.6, 10234.2, 100.0,
                                 5.0,   1000.0,  850.0, 3.0,   20.0,    2000.5};
    for (int w = 1; w <= 12; ++w) {
        TWeekResult row = week(w);
        row.Incidence = incidences[w - 1];
        form.addWeek(row);
    }
    form.markPeakWeek(6);
    QTemporaryDir dir;
    answer = dir.filePath(QStringLiteral("t.csv"));
    // Saves anew on each call, so the file reflects the current sort. The byte order mark is
    // removed, otherwise the first header would not compare equal. Splitting at each comma works
    // because the German display groups with points and shows no decimals.
    const auto csvColumn = [&](int col) {
        form.SpeichernalsCSV1Click();
        QStringList out;
        const QString text = QString::fromUtf8(readAll(*answer)).remove(QChar(0xFEFF));
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << line.split(u',').value(col);
        return out;
    };
    const QStringList weeksDown = {
        "Woche", "12:", "11:", "10:", "9:", "8:", "7:", "6:", "5:", "4:", "3:", "2:", "1:"};
    clickCell(0, 0);
    // mid cuts the column to the header and twelve weeks, leaving out the open row that a
    // descending sort keeps at the end. After the ascending click below that row is gone and whole
    // columns can be compared.
    EXPECT_EQ(column(0).mid(0, 13), weeksDown);
    EXPECT_EQ(csvColumn(0).mid(0, 13), weeksDown);
    clickCell(0, 0);
    QStringList weeksUp = weeksDown.mid(1);
    std::reverse(weeksUp.begin(), weeksUp.end());
    EXPECT_EQ(column(0), QStringList{"Woche"} + weeksUp);
    EXPECT_EQ(csvColumn(0), QStringList{"Woche"} + weeksUp);

    const QStringList shownDown = {"7 Tages Inzidenz",
                                   "10.234",
                                   "2.001",
                                   "1.678",
                                   "1.000",
                                   "1.000",
                                   "975",
                                   "850",
                                   "100",
                                   "20",
                                   "13",
                                   "5",
                                   "3"};
    // Two clicks have brought the direction back to descending. Reals are rounded for display with
    // halves going up, so 12.5 shows as 13 and 2000.5 as 2.001.
    clickCell(5, 0);
    QStringList shown;
    for (int r = 0; r <= 12; ++r)
        shown << form.model().displayedText(5, r);
    EXPECT_EQ(shown, shownDown) << "descending by value, four digits grouped like the rest";
    EXPECT_EQ(csvColumn(5), shownDown);
    form.Zeilenrechts();
    EXPECT_TRUE(form.model().rightAligned(5, 3)) << "aligned as the others";
    clickCell(5, 0);
    QStringList shownUp = shownDown.mid(1);
    std::reverse(shownUp.begin(), shownUp.end());
    EXPECT_EQ(csvColumn(5), QStringList{"7 Tages Inzidenz"} + shownUp);
}

// The rows that are yellow, by their week, on screen and in the HTML file.
QStringList yellowWeeks(const ResultsGridModel& model)
{
    QStringList weeks;
    // Starts below the header and takes the label from column 0, so the result names the week
    // wherever sorting has put it.
    for (int r = 1; r < model.RowCount(); ++r)
        if (model.rowColor(r) == clYellow)
            weeks << model.Cells(0, r);
    return weeks;
}

TEST_F(Tabellenform, ThePeakWeekStaysYellowThroughEverySortAndInTheSavedFile)
{
    QTemporaryDir dir;
    run(12);
    const QString yellowCell = QStringLiteral("<td style=\"background-color:#ffff00\">");
    // Descending by new infections, ascending by week as text, descending
    // by week, ascending by the incidence: the highlight moves each time.
    const std::pair<int, const char*> clicks[] = {{1, "descending by value"},
                                                  {0, "ascending as text"},
                                                  {0, "descending as text"},
                                                  {5, "ascending by value"}};
    // The clicks share one direction flag across columns, so they run descending, ascending,
    // descending, ascending. Each round saves over the same file and checks both the grid and the
    // HTML against that order.
    for (const auto& [col, what] : clicks) {
        clickCell(col, 0);
        EXPECT_EQ(yellowWeeks(form.model()), QStringList{"6:"}) << what;
        answer = dir.filePath(QStringLiteral("t.html"));
        form.SpeichernalsHTML1Click();
        const QString html = QString::fromUtf8(readAll(*answer));
        // Five of the six columns: the week label is not among the cells matched here. A larger
        // count would mean that a second row was highlighted.
        EXPECT_EQ(html.count(yellowCell), 5) << what;
        EXPECT_TRUE(html.contains(yellowCell + QStringLiteral("72.000</td>"))) << what;
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Tabellenform, EmptyTableKeepsOnlyTheHeaderRowAndClearsHighlights)
{
    run(8);
    form.EmptyTable();
    EXPECT_EQ(form.erg->RowCount(), 1);
    // With a single row left, none is fixed any more.
    EXPECT_EQ(form.erg->FixedRows(), 0);
    EXPECT_EQ(form.erg->Cells(1, 0), QStringLiteral("Neuinfektionen"));
    // Emptying a table that is already empty changes nothing.
    form.EmptyTable();
    EXPECT_EQ(form.erg->RowCount(), 1);
    // Brings row 6 back, where the peak week stood. A highlight remembered by row number would
    // turn up here again.
    form.erg->setRowCount(10);
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(form.model().rowColor(r), form.model().Color()) << r;
}

TEST_F(Tabellenform, HtmlOnTheClipboardLineByLineAsHtmlAndAsText)
{
    form.SetTableHeaders({QStringLiteral("Woche"), QStringLiteral("Wert")});
    // Called directly, so it works although no run has enabled the menu entry. Setting headers
    // leaves one open row beneath them, hence the second table row with empty cells.
    form.Htmlindiezwischenablage1Click();
    // The clipboard owns this object, so it must not be used after the second copy further down.
    const QMimeData* pasted = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(pasted);
    EXPECT_TRUE(pasted->hasHtml()) << "a spreadsheet or word processor pastes a table";
    EXPECT_TRUE(pasted->formats().contains(QStringLiteral("text/html")));
    EXPECT_TRUE(pasted->formats().contains(QStringLiteral("text/plain")));
    EXPECT_EQ(pasted->html(), pasted->text());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<table border=\"1\">\r\n"
                                                                   "  <tr>\r\n"
                                                                   "    <th>Woche</th>\r\n"
                                                                   "    <th>Wert</th>\r\n"
                                                                   "  </tr>\r\n"
                                                                   "  <tr>\r\n"
                                                                   "    <td></td>\r\n"
                                                                   "    <td></td>\r\n"
                                                                   "  </tr>\r\n"
                                                                   "</table>\r\n"));
    // One entry per line of the HTML: two for the table tags, four for the row tags and four for
    // the cells.
    EXPECT_EQ(form.Zeilen.size(), 10);

    // A cell's text is text, not markup, as in the HTML file.
    form.SetTableHeaders({QStringLiteral("Woche"), QStringLiteral("<b>a & \"b\"</b>")});
    form.Htmlindiezwischenablage1Click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(
        u"    <th>&lt;b&gt;a &amp; &quot;b&quot;&lt;/b&gt;</th>\r\n"))
        << QGuiApplication::clipboard()->text().toStdString();
}

TEST_F(Tabellenform, StoredTextsOnlyInTheHtmlClipboardDisplayedTextsElsewhere)
{
    form.beginRun({QStringLiteral("Woche"), QStringLiteral("Wert"), QStringLiteral("Real")});
    // Both numbers look different stored and displayed: 1234567 against 1.234.567, and 1234,5
    // against 1.235. Each export thereby reveals which of the two it takes.
    form.AddTableEntry({QStringLiteral("1:"), 1234567, 1234.5});
    QTemporaryDir dir;

    form.Htmlindiezwischenablage1Click();
    // Taken as a string at once, because the next export replaces the clipboard's content.
    const QString clipHtml = QGuiApplication::clipboard()->text();
    form.RTFindieZwischenbalge1Click();
    const QString clipTabs = QGuiApplication::clipboard()->text();
    answer = dir.filePath(QStringLiteral("t.csv"));
    form.SpeichernalsCSV1Click();
    const QString csv = QString::fromUtf8(readAll(*answer));
    answer = dir.filePath(QStringLiteral("t.html"));
    form.SpeichernalsHTML1Click();
    const QString html = QString::fromUtf8(readAll(*answer));

    // A real of 1000 or more shows and exports as the others do.
    EXPECT_TRUE(clipHtml.contains(u"<td>1234567</td>"));
    EXPECT_TRUE(clipTabs.contains(u"1:\t1.234.567\t1.235\r\n")) << clipTabs.toStdString();
    EXPECT_TRUE(csv.contains(u"1:,1.234.567,1.235\r\n")) << csv.toStdString();
    EXPECT_TRUE(html.contains(u">1.234.567</td>"));
    EXPECT_TRUE(html.contains(u">1.235</td>"));
    EXPECT_TRUE(clipHtml.contains(u"<td>1234,5</td>"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Tabellenform, AfterAnAscendingSortNoExportEndsWithAnEmptyRow)
{
    run(3);
    // Sets the direction directly so that one click sorts ascending, which removes the open row.
    // Week 3 has the most new infections of the three and ends up last.
    form.Sortflag = true;
    clickCell(1, 0);
    QTemporaryDir dir;
    answer = dir.filePath(QStringLiteral("t.csv"));
    form.SpeichernalsCSV1Click();
    EXPECT_TRUE(QString::fromUtf8(readAll(*answer))
                    .endsWith(u"3:,36.000,2.417.000,1.800.000,77.758.136,307\r\n"));
    form.RTFindieZwischenbalge1Click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(u"\t307\r\n"));
    form.Htmlindiezwischenablage1Click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(
        u"<td>307,28</td>\r\n  </tr>\r\n</table>\r\n"));
    answer = dir.filePath(QStringLiteral("t.html"));
    form.SpeichernalsHTML1Click();
    // The header row and three weeks; an open row would make it five.
    EXPECT_EQ(QString::fromUtf8(readAll(*answer)).count(u"<tr>"), 4);
}

TEST_F(Tabellenform, DialogSettingsStayAndCancelOrErrorsWriteNothing)
{
    run(2);
    QTemporaryDir dir;
    answer = std::nullopt;
    form.SpeichernalsCSV1Click();
    form.SpeichernalsHTML1Click();
    // Exactly one question per export. Checked with ASSERT because the next lines index into the
    // list.
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[0], (std::pair<int, QString>{2, "csv"}));
    EXPECT_EQ(asked[1], (std::pair<int, QString>{3, "html"}));
    form.SpeichernalsCSV1Click();
    EXPECT_EQ(form.FileSaveDialog1.FilterIndex, 2) << "kept after a cancel";
    EXPECT_EQ(form.FileSaveDialog1.DefaultExt, QStringLiteral("csv"));
    EXPECT_TRUE(errors.isEmpty());

    // A plain file used as if it were a folder: no path below it can be opened for writing,
    // whatever rights the test runs with. The temporary QFile creates it and closes it again at
    // the end of the statement.
    const QString blocker = dir.filePath(QStringLiteral("datei"));
    ASSERT_TRUE(QFile(blocker).open(QIODevice::WriteOnly));
    answer = blocker + QStringLiteral("/t.csv");
    form.SpeichernalsCSV1Click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("\u201E") + *answer + QStringLiteral("\u201C")))
        << errors[0].toStdString();
    EXPECT_EQ(form.erg->RowCount(), 4) << "the table stays as it was";
    // Just the blocker is left in the folder, so the failed save has not put a partial file
    // elsewhere in it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"datei"});
}

// Numbers of ten million and more are shown with their group separators,
// which the fitted column makes room for, in a German and a C locale.
TEST_F(Tabellenform, EveryColumnFitsItsWidestShownNumber)
{
    // The default locale applies to the whole process and decides the separators at display time.
    // The same form is used for both, so the second pass also shows that a new run takes up the
    // changed locale.
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
        QLocale::setDefault(locale);
        form.beginRun(headers);
        form.show();
        TWeekResult big = week(1);
        // Eight digits with two separators, wider than the column's header may be. The counts no
        // longer add up to the population, which does not matter for measuring text.
        big.Census.Infected = 12494250;
        big.Census.NewInfections = 5000000;
        form.addWeek(big);
        form.markPeakWeek(1);
        form.Breiteanpassen1Click();
        for (int col = 0; col < form.erg->ColCount(); ++col) {
            const QString shown = form.model().displayedText(col, 1);
            // The cell's text stands 3 pixels from its left edge and 4 from its right.
            EXPECT_GE(form.erg->ColWidths(col) - 7, form.erg->textWidth(shown, false))
                << locale.name().toStdString() << " " << shown.toStdString();
        }
        EXPECT_EQ(form.model().displayedText(2, 1), locale.language() == QLocale::German
                                                        ? QStringLiteral("12.494.250")
                                                        : QStringLiteral("12,494,250"));
    }
    // Other tests expect texts such as 72.000, so the German default is put back. The checks above
    // use EXPECT, which does not leave the function, so this line is reached even when one fails.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

// Before a run the exports would write empty cells: greyed out, as is
// "Laufdaten…"; a run's data makes them act.
TEST_F(Tabellenform, TheExportsWaitForARun)
{
    const QList<QAction*> exports = {form.SpeichernalsHTML1, form.SpeichernalsCSV1,
                                     form.RTFindieZwischenbalge1, form.HTMLindieZwischenablage1,
                                     form.Laufdaten1};
    QTemporaryDir dir;
    answer = dir.filePath(QStringLiteral("leer.csv"));
    for (QAction* action : exports) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        // Triggering a greyed entry must not reach its handler; the empty question list and the
        // absent file below confirm it.
        action->trigger();
    }
    EXPECT_TRUE(asked.empty()) << "no file name asked for";
    EXPECT_FALSE(QFile::exists(*answer));

    run(3);
    // The run alone is not all the list needs: it also contains the entry for the run's data. A
    // default identity is enough to enable it.
    form.setRunData(TRunIdentity{});
    for (QAction* action : exports)
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    // Writes to the same path that was just shown not to exist, so the file can only come from
    // this trigger.
    form.SpeichernalsCSV1->trigger();
    EXPECT_TRUE(QFile::exists(*answer));
}

// "Sortieren nach" sorts by keyboard as a header click does: one item per
// column, each use flipping the direction like the next click would.
TEST_F(Tabellenform, TheSortMenuActsAsTheHeaderClick)
{
    run(8);
    // Emitted by hand in place of opening the menu, so that its items match the current columns
    // before they are read.
    emit form.Sortieren1->aboutToShow();
    const QList<QAction*> items = form.Sortieren1->actions();
    // Stops the test here if the count is wrong, since items[1] below would otherwise be out of
    // range.
    ASSERT_EQ(items.size(), form.erg->ColCount());
    EXPECT_EQ(items[1]->text(), QStringLiteral("Neuinfektionen"));
    items[1]->trigger();
    EXPECT_TRUE(form.Sortflag) << "flipped as by a click";
    // Compares each row with the one above, so it starts at the second data row. The open row has
    // no number and counts as 0, which fits at the end of a descending order.
    for (int r = 2; r < form.erg->RowCount(); ++r)
        EXPECT_GE(readNumber(form.erg->Cells(1, r - 1)).value_or(0),
                  readNumber(form.erg->Cells(1, r)).value_or(0))
            << "descending, row " << r;
}

} // namespace
