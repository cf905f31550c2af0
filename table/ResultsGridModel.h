// The cell texts of the results grid and what it knows per cell besides:
// the header rows and label columns, a second background colour per row,
// right alignment of numbers, and the display format of cells that hold a
// number. The model owns every text, the header row and the label column
// included; views paint it, the exports read it, and it works without any
// window (the headless mode fills and exports one).
#pragma once

#include "common/Colors.h"
#include "grid/StringGrid.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vadaru {

enum TSortDirection { sdAscending, sdDescending };

class ResultsGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Asked for every cell: the number format to show it in, or nothing to
    // show the stored text.
    using FloatFormatHandler = std::function<std::optional<QString>(int col, int row)>;

    // 5 × 5 empty cells, one header row and one label column.
    explicit ResultsGridModel(QObject* parent = nullptr);

    QString Cells(int col, int row) const { return m_texts.cell(col, row); }
    void setCells(int col, int row, const QString& text);
    int ColCount() const { return m_texts.colCount(); }
    int RowCount() const { return m_texts.rowCount(); }
    int FixedRows() const { return m_texts.fixedRows(); }
    int FixedCols() const { return m_texts.fixedCols(); }
    void setColCount(int cols);
    void setRowCount(int rows);
    bool setFixedRows(int rows);
    bool setFixedCols(int cols);
    bool isFixed(int col, int row) const { return m_texts.isFixed(col, row); }

    // The grid's own background colour, white; a row coloured with it looks
    // plain.
    TColor Color() const { return clWhite; }
    // The second background colour of a row, painted on its non-fixed cells.
    // It belongs to the row's content: sorts and exchanges move it with the
    // row's texts.
    void SetRowColorTo(int row, std::uint32_t bgr);
    std::uint32_t rowColor(int row) const;

    bool AutoNumAlign() const { return m_autoNumAlign; }
    void setAutoNumAlign(bool on);

    // Format of number cells when no handler is set.
    QString FloatFormat() const { return m_floatFormat; }
    void setFloatFormat(const QString& format);
    void setFloatFormatHandler(FloatFormatHandler handler);

    bool readsAsNumber(int col, int row) const;
    // The text as shown: a number cell in the format its handler answers,
    // every other cell as stored.
    QString displayedText(int col, int row) const;
    // Right-aligned once AutoNumAlign is on and the cell reads as a number.
    bool rightAligned(int col, int row) const;
    // The background of a cell: fixed cells the header look, others their
    // row's colour.
    QColor cellBackground(int col, int row) const;

    // Swaps two rows with their colours.
    void exchangeRows(int r1, int r2);
    // Sorts the rows below the header row by one column: columns of numbers
    // and row labels ("12:") by value, text columns by UTF-16 code units; rows with an empty cell in
    // the column come last; equal rows keep their order. Colours move with
    // their rows.
    void Sort(int col, TSortDirection direction);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    // The fixed rows or columns changed: views paint and click differently.
    void fixedChanged();

private:
    void allChanged();
    void setFixed(bool changed);

    GridTexts m_texts;
    std::vector<std::uint32_t> m_rowColors;
    bool m_autoNumAlign = false;
    QString m_floatFormat = QStringLiteral("%.2f");
    FloatFormatHandler m_floatFormatHandler;
};

} // namespace vadaru
