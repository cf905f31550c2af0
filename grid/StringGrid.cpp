/*
 * Keeps cell texts in rows of equal length and holds the fixed counts below the column and row
 * counts. cell and setCell both ask contains first, and a change of either count lowers its fixed
 * count before the rows are resized. The default row exchange works on any grid through its
 * virtual cell access, text by text.
 */
#include "grid/StringGrid.h"

#include <algorithm>

namespace vadaru {

void StringGrid::exchangeRows(int r1, int r2)
{
    for (int c = 0; c < ColCount(); ++c) {
        const QString t = Cells(c, r1);
        setCells(c, r1, Cells(c, r2));
        setCells(c, r2, t);
    }
}

bool isFixedCell(const StringGrid& grid, int col, int row)
{
    return col < grid.FixedCols() || row < grid.FixedRows();
}

GridTexts::GridTexts(int cols, int rows, int fixedCols, int fixedRows)
    : m_cols(std::max(cols, 1)), m_fixedCols(0), m_fixedRows(0)
{
    // Rows come first: setFixedRows refuses a count not below rowCount, which is 0 until here. A
    // refused fixed count stays 0.
    setRowCount(rows);
    setFixedCols(fixedCols);
    setFixedRows(fixedRows);
}

bool GridTexts::contains(int col, int row) const
{
    return col >= 0 && row >= 0 && col < m_cols && row < rowCount();
}

const QString& GridTexts::cell(int col, int row) const
{
    // Static, so that the returned reference outlives the call.
    static const QString empty;
    if (!contains(col, row))
        return empty;
    return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void GridTexts::setCell(int col, int row, const QString& text)
{
    if (contains(col, row))
        m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
}

void GridTexts::setColCount(int cols)
{
    m_cols = std::max(cols, 1);
    m_fixedCols = std::min(m_fixedCols, m_cols - 1);
    for (auto& r : m_rows)
        r.resize(static_cast<std::size_t>(m_cols));
}

void GridTexts::setRowCount(int rows)
{
    rows = std::max(rows, 1);
    m_fixedRows = std::min(m_fixedRows, rows - 1);
    m_rows.resize(static_cast<std::size_t>(rows),
                  std::vector<QString>(static_cast<std::size_t>(m_cols)));
}

bool GridTexts::setFixedCols(int cols)
{
    if (cols < 0 || cols >= m_cols)
        return false;
    m_fixedCols = cols;
    return true;
}

bool GridTexts::setFixedRows(int rows)
{
    if (rows < 0 || rows >= rowCount())
        return false;
    m_fixedRows = rows;
    return true;
}

} // namespace vadaru
