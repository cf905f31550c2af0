// The results grid: its model (display rule, descending sort, row colours),
// its exports byte for byte, and the view's painting and clicks.
#include "table/GridExport.h"
#include "widgets/ResultsGrid.h"
#include "table/ResultsGridModel.h"
#include "table/ResultsTable.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vadaru;

namespace {

// Fills a model row by row, row 0 the header.
void fill(ResultsGridModel& model, const std::vector<QStringList>& rows)
{
    // Takes the width from the header row, so `rows` must hold at least that one; `at(0)` throws
    // on an empty vector.
    model.setRowCount(static_cast<int>(rows.size()));
    model.setColCount(static_cast<int>(rows.at(0).size()));
    // Cells are addressed column first, then row. `value(c)` gives an empty text where a row is
    // shorter than the header, and cells beyond the header's width are dropped.
    for (int r = 0; r < model.RowCount(); ++r)
        for (int c = 0; c < model.ColCount(); ++c)
            model.setCells(c, r, rows[static_cast<std::size_t>(r)].value(c));
}

QStringList column(const ResultsGridModel& model, int col)
{
    QStringList out;
    for (int r = 0; r < model.RowCount(); ++r)
        out << model.Cells(col, r);
    return out;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, so a comparison with
    // expected bytes fails visibly.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(ResultsGridModel, NumberCellsShowInTheAnsweredFormat)
{
    ResultsGridModel model;
    ResultsTable table(model);
    struct Case {
        const char16_t* stored;
        const char16_t* zahlenFormat;
        const char16_t* shown;
    };
    // Texts are in German notation, with a decimal comma and dots for thousands. A plain number is
    // reformatted, so "123,46" becomes "123" under "%.0n", while a text that already has grouping
    // dots ("1.234,5") or a colon ("7:") is shown as it stands. "-0,4" rounds to zero and must
    // lose its minus sign.
    const Case cases[] = {
        {u"1234567", u"%.0n", u"1.234.567"},
        {u"123,46", u"%.0n", u"123"},
        {u"1.234,5", u"%.0n", u"1.234,5"},
        {u"7:", u"%.0n", u"7:"},
        {u"", u"%.0n", u""},
        {u"-0,4", u"%.0n", u"0"},
        {u"2414000", u"%.1n", u"2.414.000,0"},
        {u"12,5", u"%.1f", u"12,5"},
    };
    for (const Case& c : cases) {
        model.setCells(1, 1, QString::fromUtf16(c.stored));
        table.ZahlenFormat = QString::fromUtf16(c.zahlenFormat);
        EXPECT_EQ(model.displayedText(1, 1), QString::fromUtf16(c.shown));
        // Formatting affects the display only: the stored text must come back unchanged.
        EXPECT_EQ(model.Cells(1, 1), QString::fromUtf16(c.stored));
    }

    // Without a handler numbers show in FloatFormat.
    ResultsGridModel plain;
    plain.setCells(1, 1, QStringLiteral("3"));
    EXPECT_EQ(plain.displayedText(1, 1), QStringLiteral("3,00"));
}

TEST(ResultsGridModel, DescendingSortKeepsHeaderEmptyRowsLastAndColoursWithTheirRows)
{
    struct Case {
        QStringList column; // below the header
        QStringList sorted;
    };
    // One cell that is not a number switches the whole column to text order. In the second last
    // case "1.234,5" does so because of its grouping dot: "9" then leads "10", and "10" leads
    // "1.234,5" because "0" ranks above ".". Empty cells go last in either order.
    const Case cases[] = {
        {{"9", "10", "-1", "1,5", ""}, {"10", "9", "1,5", "-1", ""}},
        {{"1:", "2:", "10:", "9:", ""}, {"10:", "9:", "2:", "1:", ""}}, // weeks by number
        {{"1:", "x", "10:"}, {"x", "1:", "10:"}}, // a text among them: all as texts
        {{"10", "1.234,5", "9"}, {"9", "10", "1.234,5"}},
        {{"", "3", "", "4"}, {"4", "3", "", ""}},
    };
    for (const Case& c : cases) {
        std::vector<QStringList> rows = {{QStringLiteral("Kopf"), QStringLiteral("Nr")}};
        // The second column numbers the rows from 0 before sorting, so each row can be traced to
        // its origin afterwards. The header takes row 0, which puts number i in row i + 1.
        for (qsizetype i = 0; i < c.column.size(); ++i)
            rows.push_back({c.column[i], QString::number(i)});
        ResultsGridModel model;
        fill(model, rows);
        model.SetRowColorTo(2, clYellow);
        model.Sort(0, sdDescending);
        EXPECT_EQ(column(model, 0), QStringList{QStringLiteral("Kopf")} + c.sorted);
        // Starts below the header, whose "Nr" is no row number. Looking up the original text by
        // number also works for the case with two empty cells, whichever of them comes first.
        for (int r = 1; r < model.RowCount(); ++r) {
            // Whole rows move, their colours with them: row 2 was number 1.
            EXPECT_EQ(model.Cells(0, r), c.column.value(model.Cells(1, r).toInt()));
            EXPECT_EQ(model.rowColor(r), model.Cells(1, r) == u"1" ? clYellow : model.Color())
                << "row " << r;
        }
    }
}

// Header, a row with a comma, quotes, markup and a big number, a row with
// an empty cell and a real above 1000.
void smallTable(ResultsGridModel& model)
{
    fill(model, {{"Woche", "Name, Vorname", "Wert"},
                 {"1:", "sagt \"hi\"", "1234567"},
                 {"2:", "", "1.234,5"},
                 {"3:", "x<y&z", "0,4"}});
}

TEST(GridExport, CsvQuotesCommasAndQuotesAndWritesEmptyCellsAsTwoQuotes)
{
    ResultsGridModel model;
    ResultsTable table(model);
    smallTable(model);
    table.ZahlenFormat = QStringLiteral("%.0n");
    // Quoting is decided on the displayed text: "1.234,5" needs quotes for its comma, while the
    // stored "0,4" is shown as 0 and needs none. The last row ends with a line break too.
    EXPECT_EQ(csvText(model), QStringLiteral("Woche,\"Name, Vorname\",Wert\r\n"
                                             "1:,\"sagt \"\"hi\"\"\",1.234.567\r\n"
                                             "2:,\"\",\"1.234,5\"\r\n"
                                             "3:,x<y&z,0\r\n"));
}

TEST(GridExport, ClipboardTextIsTabSeparatedWithLineEndsOnlyForSeveralRows)
{
    ResultsGridModel model;
    ResultsTable table(model);
    smallTable(model);
    table.ZahlenFormat = QStringLiteral("%.0n");
    // With `true`, a cell containing quotes is wrapped in quotes and its inner ones are doubled. A
    // comma alone causes no quoting here, unlike in the CSV, and an empty cell stays empty between
    // its tabs.
    EXPECT_EQ(clipboardText(model, true), QStringLiteral("Woche\tName, Vorname\tWert\r\n"
                                                         "1:\t\"sagt \"\"hi\"\"\"\t1.234.567\r\n"
                                                         "2:\t\t1.234,5\r\n"
                                                         "3:\tx<y&z\t0\r\n"));
    // With `false` the quotes pass through untouched. Cutting out the second line at "\n" leaves
    // the "\r" of its line end in the expected text.
    EXPECT_EQ(clipboardText(model, false).section(u'\n', 1, 1),
              QStringLiteral("1:\tsagt \"hi\"\t1.234.567\r"));
    model.setRowCount(1);
    EXPECT_EQ(clipboardText(model, true), QStringLiteral("Woche\tName, Vorname\tWert"));
}

TEST(GridExport, HtmlHasOneTableRowPerGridRowWithColoursAndEscapedTexts)
{
    ResultsGridModel model;
    ResultsTable table(model);
    smallTable(model);
    table.ZahlenFormat = QStringLiteral("%.0n");
    model.SetRowColorTo(3, clYellow);
    model.setAutoNumAlign(true);
    const QString html = htmlText(model);
    EXPECT_TRUE(
        html.contains(u"<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">"));
    // Looks for a line feed that follows anything but a carriage return, so line ends must be CRLF
    // throughout.
    EXPECT_FALSE(html.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    // Relies on each table row being written on one line of its own.
    const QStringList rows = html.split(QStringLiteral("\r\n")).filter(QStringLiteral("<tr>"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0],
              QStringLiteral("<tr><th>Woche</th><th>Name, Vorname</th><th>Wert</th></tr>"));
    EXPECT_EQ(rows[1], QStringLiteral("<tr><th>1:</th><td>sagt &quot;hi&quot;</td>"
                                      "<td style=\"text-align:right\">1.234.567</td></tr>"));
    // "1.234,5" gets no right alignment because it does not count as a number, and the empty cell
    // is filled with a non-breaking space.
    EXPECT_EQ(rows[2], QStringLiteral("<tr><th>2:</th><td>&nbsp;</td><td>1.234,5</td></tr>"));
    // The row colour goes to the data cells only; the label in the first column stays a plain
    // header cell.
    EXPECT_EQ(rows[3], QStringLiteral(
                           "<tr><th>3:</th><td style=\"background-color:#ffff00\">x&lt;y&amp;z</td>"
                           "<td style=\"background-color:#ffff00;text-align:right\">0</td></tr>"));
}

TEST(GridExport, FilesGetAByteOrderMarkAndFailuresKeepTheOldFile)
{
    ResultsGridModel model;
    smallTable(model);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    // An empty optional means success; otherwise it holds the error message.
    ASSERT_EQ(saveToCSV(model, csv), std::nullopt);
    EXPECT_EQ(readAll(csv), "\xEF\xBB\xBF" + csvText(model).toUtf8());
    const QString html = dir.filePath(QStringLiteral("t.html"));
    ASSERT_EQ(saveToHTML(model, html), std::nullopt);
    EXPECT_EQ(readAll(html), "\xEF\xBB\xBF" + htmlText(model).toUtf8());

    // A path through a regular file cannot be written, not even by root.
    const std::optional<QString> error = saveToCSV(model, csv + QStringLiteral("/x.csv"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("\u201E") + csv + QStringLiteral("/x.csv\u201C")))
        << error->toStdString();

    // An immutable file cannot be replaced: the write fails, the file stays.
    const QByteArray before = readAll(csv);
    // A nonzero result covers both a refused attribute and a `chattr` that could not be started.
    // Skipping leaves the test here, so the checks below run only on a file that really is
    // immutable.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), csv}) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    // Changes the content first, so that a write that got through would show up in the comparison
    // with `before`.
    model.setCells(0, 0, QStringLiteral("anders"));
    // Must not be an ASSERT: leaving the test here would skip the `-i` below, and the temporary
    // directory could not delete the file.
    EXPECT_TRUE(saveToCSV(model, csv));
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), csv});
    EXPECT_EQ(readAll(csv), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"t.csv", "t.html"}))
        << "no temporary file is left behind";
}

class ResultsGridView : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.beginRun({QStringLiteral("Woche"), QStringLiteral("Neuinfektionen"),
                        QStringLiteral("Inzidenz")});
        // Week w holds 1000 * w and 10.5 * w, so week 30 has 30000 and 315. With the header in row
        // 0 and an empty row after the last week, the grid ends at row 31.
        for (int w = 1; w <= 30; ++w)
            table.AddTableEntry({QStringLiteral("%1:").arg(w), 1000 * w, 10.5 * w});
        // Small enough that the table overflows in both directions, which the click test needs for
        // scrolling.
        grid.resize(250, 200);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    QColor pixelIn(int col, int row)
    {
        // `grab()` paints the viewport at once, so a colour change shows without waiting for a
        // repaint. The point lies 8 pixels below the cell's centre, so the cell must be in view
        // and tall enough to contain it.
        return grid.viewport()->grab().toImage().pixelColor(grid.cellRect(col, row).center() +
                                                            QPoint(0, 8));
    }

    // Declared first because the table and the grid are both built on it; members are destroyed in
    // reverse order, so it also outlives them.
    ResultsGridModel model;
    ResultsTable table{model};
    ResultsGrid grid{&model};
};

TEST_F(ResultsGridView, HighlightedRowIsYellowOnItsDataCellsOnlyAndPlainAfterReset)
{
    model.SetRowColorTo(2, clYellow);
    EXPECT_EQ(pixelIn(1, 2), QColor(Qt::yellow));
    EXPECT_EQ(pixelIn(1, 3), QColor(Qt::white));
    EXPECT_NE(pixelIn(0, 2), QColor(Qt::yellow)) << "the label cell keeps the header look";
    // A highlight is taken back by giving the row the model's general colour.
    model.SetRowColorTo(2, model.Color());
    EXPECT_EQ(pixelIn(1, 2), QColor(Qt::white));
}

TEST_F(ResultsGridView, FixedCellsStayInPlaceAndReportClicks)
{
    QSignalSpy clicks(&grid, &ResultsGrid::fixedCellClicked);
    // Scrolling must come before the click points are computed, since `cellRect` is expected to
    // give positions in the scrolled viewport.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    ASSERT_GT(grid.verticalScrollBar()->value(), 0);
    ASSERT_GT(grid.horizontalScrollBar()->value(), 0);

    struct Click {
        QPoint at;
        QList<QVariant> reported; // empty: no report
    };
    // Reports are column, then row. The corner and the label column keep their x position despite
    // the horizontal scrolling, and the header keeps its y position despite the vertical one.
    const Click expected[] = {
        {QPoint(50, 12), {0, 0}},                                 // corner
        {QPoint(110, 12), {1, 0}},                                // header, scrolled
        {QPoint(50, grid.cellRect(0, 31).center().y()), {0, 31}}, // label of the last row
        {grid.cellRect(2, 31).center(), {}},                      // a data cell
    };
    for (const Click& c : expected) {
        // Drops the reports of the previous click, so the count below belongs to this one alone.
        clicks.clear();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, c.at);
        if (c.reported.isEmpty()) {
            EXPECT_TRUE(clicks.isEmpty());
        } else {
            ASSERT_EQ(clicks.size(), 1);
            EXPECT_EQ(clicks.first(), c.reported);
        }
    }
}

TEST_F(ResultsGridView, CopyToClipBoardPutsTheDisplayedTable)
{
    // Selects the quoted form, the one `clipboardText` gives for `true`.
    grid.setExcelClipboardFormat(true);
    grid.CopyToClipBoard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), clipboardText(model, true));
    // Week 30 appears as displayed, 30000 as "30.000", and the empty row at the end is copied as
    // two bare tabs.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(u"30:\t30.000\t315\r\n\t\t\r\n"));
}

} // namespace
