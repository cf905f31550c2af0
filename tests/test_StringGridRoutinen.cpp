// The grid routines on a plain in-memory grid whose texts measure 7 pixels
// per character, 8 in bold.
#include "grid/StringGridRoutinen.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace vadaru;

namespace {

const QLocale german(QLocale::German, QLocale::Germany);

// Backs the abstract grid with GridTexts for the cells and plain vectors for column widths and
// hidden columns. The tests set and read these members directly, without a window or a real font.
class MemoryGrid : public StringGrid {
public:
    // The first row decides the number of columns, so there must be at least one row; shorter rows
    // are filled up with empty cells.
    explicit MemoryGrid(const std::vector<QStringList>& rows, int fixedRows = 1, int fixedCols = 1)
        : texts(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()), fixedCols,
                fixedRows),
          widths(static_cast<std::size_t>(texts.colCount()), 100),
          hidden(static_cast<std::size_t>(texts.colCount()), false)
    {
        for (int r = 0; r < texts.rowCount(); ++r)
            for (int c = 0; c < texts.colCount(); ++c)
                texts.setCell(c, r, rows[static_cast<std::size_t>(r)].value(c));
    }

    QString Cells(int col, int row) const override { return texts.cell(col, row); }
    void setCells(int col, int row, const QString& text) override { texts.setCell(col, row, text); }
    int ColCount() const override { return texts.colCount(); }
    int RowCount() const override { return texts.rowCount(); }
    void setRowCount(int rows) override { texts.setRowCount(rows); }
    int FixedRows() const override { return texts.fixedRows(); }
    int FixedCols() const override { return texts.fixedCols(); }
    int ColWidths(int col) const override { return widths.at(static_cast<std::size_t>(col)); }
    void setColWidths(int col, int w) override { widths.at(static_cast<std::size_t>(col)) = w; }
    bool IsHiddenColumn(int col) const override { return hidden.at(static_cast<std::size_t>(col)); }
    int Width() const override { return width; }
    void setWidth(int w) override { width = w; }
    int textWidth(const QString& line, bool bold) const override
    {
        // Fixed widths per character make the expected column widths computable by hand; bold
        // differs so that a test notices which font was measured.
        return static_cast<int>(line.size()) * (bold ? 8 : 7);
    }

    std::vector<QStringList> rows() const
    {
        std::vector<QStringList> out;
        for (int r = 0; r < RowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < ColCount(); ++c)
                row << Cells(c, r);
            out.push_back(row);
        }
        return out;
    }
    QStringList column(int col) const
    {
        QStringList out;
        for (int r = 0; r < RowCount(); ++r)
            out << Cells(col, r);
        return out;
    }

    // Must stay declared before widths and hidden: members are initialised in this order, and both
    // take their size from its column count.
    GridTexts texts;
    std::vector<int> widths;
    std::vector<bool> hidden;
    int width = 0;
};

TEST(ValueToStr, IntegersPlainRealsByMagnitudeTextsUnchanged)
{
    // Reals get three decimals below 100, two below 1,000 and one from there on, whatever the
    // sign, and no grouping. The choice is made before rounding: 99.9996 counts as below 100 and
    // becomes 100,000 with three decimals, while 100.0 becomes 100,00. An integer 0 stays "0", a
    // real 0.0 does not.
    const std::pair<TZellwert, const char16_t*> cases[] = {
        {0, u"0"},
        {-5, u"-5"},
        {82011136, u"82011136"},
        {-150.5, u"-150,50"},
        {999.99, u"999,99"},
        {1000.0, u"1000,0"},
        {2414000.0, u"2414000,0"},
        {-1234.56, u"-1234,6"},
        {0.0, u"0,000"},
        {12.5, u"12,500"},
        {99.9996, u"100,000"},
        {100.0, u"100,00"},
        {-99.5, u"-99,500"},
        {QStringLiteral("7:"), u"7:"},
        {QString(), u""},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ValueToStr(value, german), QString::fromUtf16(text));
}

TEST(CellLess, ComparesByValueOrByCodeUnits)
{
    MemoryGrid grid({{QStringLiteral("x")}});
    const GridColumnSort numeric(grid, 0, true, german);
    const GridColumnSort textual(grid, 0, false, german);
    struct Case {
        const char16_t* a;
        const char16_t* b;
        std::optional<bool> byValue; // only where both read as numbers
        bool byText;
    };
    // By value 1,5E3 is 1,500 and not less than 200, as text it comes first. "19:" precedes "1:"
    // as text because the digit 9 has a lower code than the colon, and "B" precedes "a" because
    // capitals have lower codes.
    const Case cases[] = {
        {u"9", u"10", true, false},          {u"-2", u"1,5", true, true},
        {u"1,5", u"1,5", false, false},      {u"1,5E3", u"200", false, true},
        {u"10:", u"2:", std::nullopt, true}, {u"1", u"1:", std::nullopt, true},
        {u"B", u"a", std::nullopt, true},    {u"19:", u"1:", std::nullopt, true},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf16(c.a);
        const QString b = QString::fromUtf16(c.b);
        SCOPED_TRACE((a + QStringLiteral(" < ") + b).toStdString());
        // The numeric comparison is asked only about pairs that both read as numbers.
        if (c.byValue) {
            EXPECT_EQ(numeric.CellLess(a, b), *c.byValue);
        }
        EXPECT_EQ(textual.CellLess(a, b), c.byText);
    }
}

// A results table of `weeks` rows: "w:", 1000 - w * 7 % 50, a text column,
// and the open empty row at the end.
MemoryGrid weekTable(int weeks)
{
    std::vector<QStringList> rows = {
        {QStringLiteral("Woche"), QStringLiteral("Neu"), QStringLiteral("Name")}};
    for (int w = 1; w <= weeks; ++w)
        rows.push_back({QStringLiteral("%1:").arg(w), QString::number(1000 - w * 7 % 50),
                        QStringLiteral("n%1").arg(w)});
    rows.push_back({QString(), QString(), QString()});
    return MemoryGrid(rows);
}

TEST(SortGridByColumn, LabelColumnSortsByTheWeeksNumberAndDropsTheOpenRow)
{
    MemoryGrid grid = weekTable(30);
    SortGridByColumn(grid, 0, german);
    QStringList expected = {QStringLiteral("Woche")};
    for (int w = 1; w <= 30; ++w)
        expected << QString::number(w) + u':';
    EXPECT_EQ(grid.column(0), expected);
    // 30 weeks and the header; the open row, the 32nd, is gone.
    EXPECT_EQ(grid.RowCount(), 31);
    // Whole rows move together.
    for (int r = 1; r < grid.RowCount(); ++r)
        EXPECT_EQ(grid.Cells(2, r), u'n' + grid.Cells(0, r).chopped(1));
}

TEST(SortGridByColumn, NumbersByValueUnlessOneCellIsText)
{
    struct Case {
        QStringList column;
        QStringList sorted;
    };
    // A single cell that is neither number nor label turns the whole column to text order.
    // "1.234,5" with its grouping point is such a cell, so "100" then comes before "9"; "x:" does
    // the same to a column of labels. Labels and plain numbers may be mixed: "2:" sorts as 2 after
    // 1,5.
    const Case cases[] = {
        {{"10", "9", "-1", "1,5", "100"}, {"-1", "1,5", "9", "10", "100"}},
        {{"10", "9", "1.234,5", "100"}, {"1.234,5", "10", "100", "9"}},
        {{"b", "B", "a"}, {"B", "a", "b"}},
        // Row labels by their number, not as texts ("10:" before "1:").
        {{"10:", "9:", "1:", "30:", "2:"}, {"1:", "2:", "9:", "10:", "30:"}},
        {{"10:", "9:", "x:"}, {"10:", "9:", "x:"}},
        {{"2:", "1,5", "1"}, {"1", "1,5", "2:"}},
        {{"5", "5", "5"}, {"5", "5", "5"}},
    };
    for (const Case& c : cases) {
        std::vector<QStringList> rows = {{QStringLiteral("Kopf")}};
        for (const QString& t : c.column)
            rows.push_back({t});
        MemoryGrid grid(rows, 1, 0);
        SortGridByColumn(grid, 0, german);
        EXPECT_EQ(grid.column(0), QStringList{QStringLiteral("Kopf")} + c.sorted);
    }
}

TEST(SortGridByColumn, HeaderWithOnlyTheOpenRowBecomesTheHeaderAlone)
{
    MemoryGrid grid({{QStringLiteral("Woche"), QStringLiteral("Neu")}, {QString(), QString()}});
    SortGridByColumn(grid, 1, german);
    EXPECT_EQ(grid.rows(),
              (std::vector<QStringList>{{QStringLiteral("Woche"), QStringLiteral("Neu")}}));
    // Only one row is left after the open one is dropped, and a fixed row needs another below it.
    EXPECT_EQ(grid.FixedRows(), 0);
}

TEST(DeleteEmptyRows, RemovesRowsWithOnlyEmptyCells)
{
    struct Case {
        std::vector<QStringList> rows;
        std::vector<QStringList> left;
        int fixedRowsLeft;
    };
    // A blank counts as content, so that row stays. An empty fixed row is removed like any other,
    // and a grid with nothing but empty rows keeps one, since the row count cannot fall below 1.
    const Case cases[] = {
        {{{"a", "b"}, {"", ""}, {"", ""}, {"c", ""}, {"", ""}}, {{"a", "b"}, {"c", ""}}, 1},
        {{{"a", "b"}, {" ", ""}, {"", "d"}}, {{"a", "b"}, {" ", ""}, {"", "d"}}, 1},
        {{{"", ""}, {"x", ""}}, {{"x", ""}}, 0},
        {{{"", ""}, {"", ""}, {"", ""}}, {{"", ""}}, 0},
    };
    for (const Case& c : cases) {
        MemoryGrid grid(c.rows);
        DeleteEmptyRows(grid);
        EXPECT_EQ(grid.rows(), c.left);
        EXPECT_EQ(grid.FixedRows(), c.fixedRowsLeft);
    }
}

TEST(FitColumnWidths, WidestStoredTextPlusTwelveBoldWhenFixed)
{
    MemoryGrid grid({{"Woche", "", "Versteckt", "Neu", "Zeilen"},
                     {"1:", "", "x", "1234567", "ab\ncdefgh"},
                     {"30:", "", "", "&&", ""}});
    grid.hidden[2] = true;
    // A width no text here would give, so the check shows that a hidden column is left as it was.
    grid.widths[2] = 77;
    FitColumnWidths(grid);
    // "Woche" in bold (40) beats "30:" in bold (24); the empty column is 12;
    // data wider than its header sets the width; the widest line counts.
    EXPECT_EQ(grid.widths, (std::vector<int>{52, 12, 77, 7 * 7 + 12, 6 * 8 + 12}));
    // The grid becomes as wide as its visible columns together, 185; the 77 of the hidden one are
    // not counted.
    EXPECT_EQ(grid.Width(), 52 + 12 + 61 + 60);
}

TEST(GridTexts, CountsKeepTheirRules)
{
    GridTexts t(3, 5, 1, 1);
    // A count of 0 is raised to 1.
    t.setRowCount(0);
    EXPECT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.fixedRows(), 0) << "a row count not above the fixed rows lowers them";
    EXPECT_FALSE(t.setFixedRows(1)) << "a fixed row needs a row below it";
    t.setRowCount(2);
    // The fixed row lost above has to be set again, which works now that a second row exists.
    EXPECT_TRUE(t.setFixedRows(1));
    t.setCell(2, 1, QStringLiteral("z"));
    // Column 3 does not exist in a grid of three columns; the write is ignored, and the read at
    // the end gives an empty text.
    t.setCell(3, 1, QStringLiteral("outside"));
    t.setColCount(1);
    // A single column cannot be fixed either, so shrinking lowers the fixed columns as it does the
    // fixed rows.
    EXPECT_EQ(t.fixedCols(), 0);
    t.setColCount(3);
    EXPECT_EQ(t.cell(2, 1), QString()) << "a dropped column comes back empty";
    EXPECT_EQ(t.cell(3, 1), QString());
}

} // namespace
