/*
 * Turns values into cell texts, sorts a grid by one column and fits column widths, all through the
 * StringGrid interface. A sort first drops empty rows, then lets sortValue decide whether the
 * whole column compares as numbers, and hands that one mode to a GridColumnSort. Width fitting
 * goes from cell to column to grid, each step adding its own margin.
 */
#include "grid/StringGridRoutinen.h"

#include "common/NumberText.h"

#include <algorithm>
#include <cmath>

namespace vadaru {

QString ValueToStr(const TZellwert& value, const QLocale& locale)
{
    if (const auto* i = std::get_if<std::int32_t>(&value))
        return QString::number(*i);
    if (const auto* x = std::get_if<double>(&value)) {
        // The unrounded magnitude chooses: 99.9996 keeps three decimals.
        const double m = std::fabs(*x);
        const int decimals = m < 100.0 ? 3 : m < 1000.0 ? 2 : 1;
        // Grouped, a real of 1000 or more would no longer read as a number:
        // it would show, align, sort and export unlike the others.
        return formatNumber(NumberFormat{decimals, false}, *x, locale);
    }
    return std::get<QString>(value);
}

std::optional<double> sortValue(const QString& text, const QLocale& locale)
{
    if (std::optional<double> number = readNumber(text, locale))
        return number;
    // A row label: digits and a colon.
    if (text.size() < 2 || !text.endsWith(u':'))
        return std::nullopt;
    double label = 0.0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        // isDigit also accepts digits of other scripts; the second test leaves 0 to 9.
        if (!text[i].isDigit() || text[i].unicode() > u'9')
            return std::nullopt;
        // "12:" gives 1, then 1 * 10 + 2 = 12. A double takes long labels without integer
        // overflow.
        label = label * 10 + (text[i].unicode() - u'0');
    }
    return label;
}

namespace {

bool rowIsEmpty(const StringGrid& grid, int row)
{
    for (int c = 0; c < grid.ColCount(); ++c)
        if (!grid.Cells(c, row).isEmpty())
            return false;
    return true;
}

} // namespace

void DeleteEmptyRows(StringGrid& grid)
{
    int r = 0;
    while (r < grid.RowCount() && grid.RowCount() > 1) {
        if (!rowIsEmpty(grid, r)) {
            ++r;
            continue;
        }
        // The row that moves up is tested again, so neighbouring empty rows
        // go in one pass. The empty row sinks to the end by exchanges, so
        // that the rows below move up with all they hold.
        for (int below = r + 1; below < grid.RowCount(); ++below)
            grid.exchangeRows(below - 1, below);
        grid.setRowCount(grid.RowCount() - 1);
    }
}

GridColumnSort::GridColumnSort(StringGrid& grid, int col, bool numeric, const QLocale& locale)
    : m_grid(grid), m_col(col), m_numeric(numeric), m_locale(locale)
{}

bool GridColumnSort::CellLess(const QString& a, const QString& b) const
{
    if (m_numeric)
        return sortValue(a, m_locale).value_or(0.0) < sortValue(b, m_locale).value_or(0.0);
    return a < b;
}

void GridColumnSort::ExchangeRows(int r1, int r2)
{
    m_grid.exchangeRows(r1, r2);
}

void GridColumnSort::QuickSortRows(int l, int r)
{
    // The pivot is kept as a text, not as a row number, because the exchanges below may move its
    // row.
    const QString p = m_grid.Cells(m_col, (l + r) / 2);
    int i = l;
    int j = r;
    do {
        while (CellLess(m_grid.Cells(m_col, i), p))
            ++i;
        while (CellLess(p, m_grid.Cells(m_col, j)))
            --j;
        // Equal cells are exchanged too: both indices then move on, so a column of equal texts
        // still ends.
        if (i <= j) {
            ExchangeRows(i, j);
            ++i;
            --j;
        }
    } while (i <= j);
    if (l < j)
        QuickSortRows(l, j);
    if (i < r)
        QuickSortRows(i, r);
}

void SortGridByColumn(StringGrid& grid, int col, const QLocale& locale)
{
    // Must come before the mode is chosen: the cell of an empty row has no sortValue and would
    // turn a column of numbers into a text sort.
    DeleteEmptyRows(grid);
    bool numeric = true;
    for (int r = grid.FixedRows(); r < grid.RowCount() && numeric; ++r)
        numeric = sortValue(grid.Cells(col, r), locale).has_value();
    // QuickSortRows reads its pivot before it compares l and r, so it must not be called for an
    // empty range.
    if (grid.RowCount() > grid.FixedRows() && grid.RowCount() >= 2)
        GridColumnSort(grid, col, numeric, locale).QuickSortRows(1, grid.RowCount() - 1);
}

int CellTextWidth(const StringGrid& grid, int col, int row)
{
    const bool bold = isFixedCell(grid, col, row);
    int widest = 0;
    // The text is cut at line feeds and a carriage return left at a line's end is not measured.
    for (const QString& line : grid.displayedText(col, row).split(u'\n'))
        widest =
            std::max(widest, grid.textWidth(line.endsWith(u'\r') ? line.chopped(1) : line, bold));
    return widest + 4;
}

int ColumnFitWidth(const StringGrid& grid, int col)
{
    int m = 4;
    for (int r = 0; r < grid.RowCount(); ++r)
        m = std::max(m, CellTextWidth(grid, col, r));
    // A widest text of 50 pixels gives 54 from CellTextWidth and 62 here.
    return m + 8;
}

void FitColumnWidths(StringGrid& grid)
{
    int total = 0;
    for (int c = 0; c < grid.ColCount(); ++c) {
        if (grid.IsHiddenColumn(c))
            continue;
        const int w = ColumnFitWidth(grid, c);
        grid.setColWidths(c, w);
        total += w;
    }
    grid.setWidth(total);
}

} // namespace vadaru
