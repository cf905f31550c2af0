/*
 * Keeps the grid's texts and row colours and serves them to Qt views and to the exports. GridTexts
 * holds the cells, and m_rowColors runs beside it with one entry per row, so whatever resizes or
 * reorders rows has to change both. Changes that reach beyond one cell or row mostly end in
 * allChanged(), and a change in the number of fixed rows or columns also sends fixedChanged().
 * What is shown is worked out from the stored text on each request and not cached.
 */
#include "table/ResultsGridModel.h"

#include "common/NumberText.h"
#include "grid/StringGridRoutinen.h"

#include <algorithm>

namespace vadaru {

namespace {
// Fixed cells look like buttons: light grey behind bold text.
const QColor headerBackground(0xF0, 0xF0, 0xF0);
} // namespace

// The five colours match the five rows of the texts.
ResultsGridModel::ResultsGridModel(QObject* parent)
    : QAbstractTableModel(parent), m_texts(5, 5, 1, 1), m_rowColors(5, Color())
{}

void ResultsGridModel::setCells(int col, int row, const QString& text)
{
    // Cells outside the grid are ignored, and an unchanged text sends no signal, which spares the
    // views a repaint.
    if (!m_texts.contains(col, row) || m_texts.cell(col, row) == text)
        return;
    m_texts.setCell(col, row, text);
    // Qt's index() takes the row first, while this class's own methods take the column first.
    const QModelIndex i = index(row, col);
    emit dataChanged(i, i);
}

void ResultsGridModel::setColCount(int cols)
{
    // At least one column always stays, which allChanged() relies on for its corner cells.
    cols = std::max(cols, 1);
    const int old = ColCount();
    if (cols == old)
        return;
    const int oldFixed = FixedCols();
    if (cols > old) {
        // Qt wants the first and last new column, counted from 0, before the data changes: going
        // from 5 to 7 announces 4 + 1 = 5 to 6. Going from 5 to 3 announces the removal of 3 to 4.
        beginInsertColumns(QModelIndex(), old, cols - 1);
        m_texts.setColCount(cols);
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), cols, old - 1);
        m_texts.setColCount(cols);
        endRemoveColumns();
    }
    // The new size may alter the number of fixed columns, so it is compared with the one from
    // before. This comes after the end call, when views may again read the new layout.
    setFixed(oldFixed != FixedCols());
}

void ResultsGridModel::setRowCount(int rows)
{
    rows = std::max(rows, 1);
    const int old = RowCount();
    if (rows == old)
        return;
    const int oldFixed = FixedRows();
    if (rows > old) {
        beginInsertRows(QModelIndex(), old, rows - 1);
        m_texts.setRowCount(rows);
        // The colours grow before endInsertRows(), since views may ask for the new rows as soon as
        // it signals. New rows start plain, and rows that stay keep their colour.
        m_rowColors.resize(static_cast<std::size_t>(rows), Color());
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), rows, old - 1);
        m_texts.setRowCount(rows);
        m_rowColors.resize(static_cast<std::size_t>(rows));
        endRemoveRows();
    }
    setFixed(oldFixed != FixedRows());
}

bool ResultsGridModel::setFixedRows(int rows)
{
    const int old = FixedRows();
    const bool accepted = m_texts.setFixedRows(rows);
    // Judged by the count itself and not by the return value, so a request for the count already
    // set sends no signal.
    setFixed(old != FixedRows());
    return accepted;
}

bool ResultsGridModel::setFixedCols(int cols)
{
    const int old = FixedCols();
    const bool accepted = m_texts.setFixedCols(cols);
    setFixed(old != FixedCols());
    return accepted;
}

// The data signal is needed too, because fixed cells have another background.
void ResultsGridModel::setFixed(bool changed)
{
    if (!changed)
        return;
    allChanged();
    emit fixedChanged();
}

void ResultsGridModel::SetRowColorTo(int row, std::uint32_t bgr)
{
    if (row < 0 || row >= RowCount())
        return;
    m_rowColors[static_cast<std::size_t>(row)] = bgr;
    emit dataChanged(index(row, 0), index(row, ColCount() - 1));
}

// A row outside the grid counts as plain, so callers need no range check.
std::uint32_t ResultsGridModel::rowColor(int row) const
{
    return row >= 0 && row < RowCount() ? m_rowColors[static_cast<std::size_t>(row)] : Color();
}

void ResultsGridModel::setAutoNumAlign(bool on)
{
    if (on == m_autoNumAlign)
        return;
    m_autoNumAlign = on;
    allChanged();
}

void ResultsGridModel::setFloatFormat(const QString& format)
{
    m_floatFormat = format;
    allChanged();
}

// Handlers cannot be compared, so each call refreshes the grid. An empty handler brings
// m_floatFormat back into use.
void ResultsGridModel::setFloatFormatHandler(FloatFormatHandler handler)
{
    m_floatFormatHandler = std::move(handler);
    allChanged();
}

bool ResultsGridModel::readsAsNumber(int col, int row) const
{
    // The namespace is needed: without it the name would find this two-argument member and hide
    // the free function.
    return vadaru::readsAsNumber(Cells(col, row));
}

QString ResultsGridModel::displayedText(int col, int row) const
{
    const QString& text = m_texts.cell(col, row);
    const std::optional<double> value = readNumber(text);
    if (!value)
        return text;
    // Once a handler is set it alone decides: when it answers nothing, the stored text is shown
    // and m_floatFormat is not tried.
    const std::optional<QString> format =
        m_floatFormatHandler ? m_floatFormatHandler(col, row) : m_floatFormat;
    return format ? formatNumber(*format, *value) : text;
}

bool ResultsGridModel::rightAligned(int col, int row) const
{
    // Looks at the stored text, so the display format has no influence on the alignment.
    return m_autoNumAlign && readsAsNumber(col, row);
}

QColor ResultsGridModel::cellBackground(int col, int row) const
{
    return isFixed(col, row) ? headerBackground : toQColor(rowColor(row));
}

void ResultsGridModel::Sort(int col, TSortDirection direction)
{
    // Row 0 never moves, even with no fixed rows. With fewer than two rows below the fixed ones
    // there is nothing to sort: in a grid of two rows, 1 >= 2 - 1 returns.
    const int first = std::max(FixedRows(), 1);
    if (col < 0 || col >= ColCount() || first >= RowCount() - 1)
        return;

    // The column sorts by value when every filled cell has one (a number,
    // or a row label such as "12:").
    bool numeric = false;
    bool text = false;
    for (int r = first; r < RowCount(); ++r) {
        const QString& t = m_texts.cell(col, r);
        if (!t.isEmpty())
            (sortValue(t) ? numeric : text) = true;
    }
    // One filled cell without a value makes the whole column sort as text. A column of empty cells
    // is not numeric either, and its rows keep their order.
    numeric = numeric && !text;

    // A full copy of a row, label cells included, so that the grid can be overwritten from the
    // sorted list.
    struct Key {
        std::vector<QString> row;
        std::uint32_t color;
        std::optional<double> value;
    };
    std::vector<Key> rows;
    for (int r = first; r < RowCount(); ++r) {
        const QString& t = m_texts.cell(col, r);
        rows.push_back({m_texts.row(r), rowColor(r), numeric ? sortValue(t) : std::nullopt});
    }
    const auto key = [col](const Key& k) -> const QString& {
        return k.row[static_cast<std::size_t>(col)];
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const Key& a, const Key& b) {
        // Comes before the direction is looked at, so empty cells end up last in both. It also
        // guards the values below: in a numeric column only empty cells lack one. Two empty cells
        // count as equal.
        if (key(a).isEmpty() || key(b).isEmpty())
            return !key(a).isEmpty() && key(b).isEmpty();
        const bool less = numeric ? *a.value < *b.value : key(a) < key(b);
        // Descending order swaps the operands instead of negating less. Equal cells must give
        // false both ways, or std::stable_sort would lack a valid ordering and equal rows could
        // lose their order.
        const bool greater = numeric ? *b.value < *a.value : key(b) < key(a);
        return direction == sdAscending ? less : greater;
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Written straight into the texts, past setCells, so that views get one signal at the end
        // instead of one per cell.
        m_texts.row(first + static_cast<int>(i)) = std::move(rows[i].row);
        m_rowColors[static_cast<std::size_t>(first) + i] = rows[i].color;
    }
    allChanged();
}

void ResultsGridModel::exchangeRows(int r1, int r2)
{
    // Column 0 always exists, so this tests only the rows. Fixed rows are not excluded.
    if (!m_texts.contains(0, r1) || !m_texts.contains(0, r2) || r1 == r2)
        return;
    std::swap(m_texts.row(r1), m_texts.row(r2));
    std::swap(m_rowColors[static_cast<std::size_t>(r1)], m_rowColors[static_cast<std::size_t>(r2)]);
    // The signal takes one rectangle with its top row first, so it runs from the smaller to the
    // larger row and covers those between.
    emit dataChanged(index(std::min(r1, r2), 0), index(std::max(r1, r2), ColCount() - 1));
}

void ResultsGridModel::allChanged()
{
    emit dataChanged(index(0, 0), index(RowCount() - 1, ColCount() - 1));
}

int ResultsGridModel::rowCount(const QModelIndex& parent) const
{
    // In a table the cells have no children; a count other than 0 for a valid parent would make it
    // look like a tree to Qt.
    return parent.isValid() ? 0 : RowCount();
}

int ResultsGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColCount();
}

QVariant ResultsGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column();
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return displayedText(col, row);
    case Qt::EditRole:
        // An editor gets the stored text, so that formatting, say to two decimals, does not cost
        // digits when it is written back.
        return Cells(col, row);
    case Qt::BackgroundRole:
        return cellBackground(col, row);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (rightAligned(col, row) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    default:
        return {};
    }
}

} // namespace vadaru
