// A string grid as the grid routines see it: text cells counted from 0 by
// column and row, header rows and label columns at the top left, column
// widths, the control's width and the measuring of texts in its font.
// The results grid implements it; the tests implement it in memory.
//
// GridTexts is the cell store with the count rules every string grid shares,
// so that an implementation only adds what it shows.
#pragma once

#include <QString>

#include <vector>

namespace vadaru {

class StringGrid {
public:
    virtual ~StringGrid() = default;

    virtual QString Cells(int col, int row) const = 0;
    // The text as the grid shows it, which a number format may widen (the
    // group separators of "%.0n"); the stored text where it shows that.
    virtual QString displayedText(int col, int row) const { return Cells(col, row); }
    virtual void setCells(int col, int row, const QString& text) = 0;
    virtual int ColCount() const = 0;
    virtual int RowCount() const = 0;
    // Never below 1; a count not above FixedRows lowers FixedRows to count - 1.
    virtual void setRowCount(int rows) = 0;
    virtual int FixedRows() const = 0;
    virtual int FixedCols() const = 0;
    virtual int ColWidths(int col) const = 0;
    virtual void setColWidths(int col, int width) = 0;
    virtual bool IsHiddenColumn(int /*col*/) const { return false; }
    // Outer width of the control in pixels.
    virtual int Width() const = 0;
    virtual void setWidth(int width) = 0;
    // Pixels one line of text takes in the grid's font, in bold alone or plain.
    virtual int textWidth(const QString& line, bool bold) const = 0;
    // Swaps two whole rows: their texts and whatever else belongs to a row's
    // content, such as a highlight, so that it moves with its row.
    virtual void exchangeRows(int r1, int r2);
};

// A fixed cell lies in a header row or a label column.
bool isFixedCell(const StringGrid& grid, int col, int row);

// Cell texts and the counts of a string grid. Counts never drop below 1; a
// row or column count not above the fixed count lowers the fixed count, and
// a fixed count is refused unless it is below its count. Cells outside the
// grid read as empty and are not written.
class GridTexts {
public:
    GridTexts(int cols, int rows, int fixedCols, int fixedRows);

    const QString& cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    int colCount() const { return m_cols; }
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    int fixedCols() const { return m_fixedCols; }
    int fixedRows() const { return m_fixedRows; }
    void setColCount(int cols);
    void setRowCount(int rows);
    // False, and nothing changes, when the count is not below its count.
    bool setFixedCols(int cols);
    bool setFixedRows(int rows);
    bool isFixed(int col, int row) const { return col < m_fixedCols || row < m_fixedRows; }
    bool contains(int col, int row) const;

    // The texts of one row, for exchanges and moves that keep everything
    // else a grid holds per position.
    std::vector<QString>& row(int r) { return m_rows[static_cast<std::size_t>(r)]; }

private:
    int m_cols;
    int m_fixedCols;
    int m_fixedRows;
    std::vector<std::vector<QString>> m_rows;
};

} // namespace vadaru
