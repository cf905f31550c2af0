// Procedures that work on any string grid: the cell text of a value, the
// ascending sort by one column, removing empty rows and fitting the column
// widths to their texts. They keep no state and never look at what a row
// means; the results table window uses them on its grid.
#pragma once

#include "grid/StringGrid.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace vadaru {

// One value of a table row as handed to the table: integer, real or text.
using TZellwert = std::variant<std::int32_t, double, QString>;

// The cell text of a value: integers as plain digits; reals with three,
// two or one decimals below 100, below 1000 and from 1000 on in magnitude,
// never grouped, so that every real reads as a number; texts unchanged.
QString ValueToStr(const TZellwert& value, const QLocale& locale = QLocale());

// The value a cell sorts by: its number when it reads as one, the number of
// a row label such as "12:", else nothing (the cell sorts as text).
std::optional<double> sortValue(const QString& text, const QLocale& locale = QLocale());

// Removes rows whose cells are all empty (a blank is not empty), header rows
// included; the rows below move up. At least one row remains.
void DeleteEmptyRows(StringGrid& grid);

// Removes empty rows, then sorts rows 1 to RowCount - 1 ascending by the
// texts of column `col`: by sortValue when every cell of the column below
// the header rows has one, else by UTF-16 code units. Not stable.
void SortGridByColumn(StringGrid& grid, int col, const QLocale& locale = QLocale());

// The steps of one SortGridByColumn call, which share the grid, the column
// and the comparison mode.
class GridColumnSort {
public:
    GridColumnSort(StringGrid& grid, int col, bool numeric, const QLocale& locale = QLocale());

    // Whether text a sorts before text b in this call's mode.
    bool CellLess(const QString& a, const QString& b) const;
    // Swaps two whole rows, what the grid keeps per row included.
    void ExchangeRows(int r1, int r2);
    // Hoare's partition sort of the rows from l to r.
    void QuickSortRows(int l, int r);

private:
    StringGrid& m_grid;
    int m_col;
    bool m_numeric;
    QLocale m_locale;
};

// Pixels the stored text of a cell takes, plus 4; fixed cells in bold. A
// text with line breaks takes the width of its widest line.
int CellTextWidth(const StringGrid& grid, int col, int row);

// The widest CellTextWidth of a column (at least 4), plus 8.
int ColumnFitWidth(const StringGrid& grid, int col);

// Every visible column gets its ColumnFitWidth; the grid's width becomes
// their sum. Hidden columns keep their widths and do not count.
void FitColumnWidths(StringGrid& grid);

} // namespace vadaru
