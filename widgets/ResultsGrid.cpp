/*
 * Draws a table model in a scroll area and keeps its fixed rows and columns in place while the
 * other cells move beneath them. Cell contents and counts come from the model; the view holds
 * column widths and hidden flags, indexed by column. Model signals lead to syncColumns or refresh,
 * which bring those lists and the scroll ranges up to date before a repaint. Painting and mouse
 * hits both take their geometry from cellRect, so a click lands on the cell that is drawn there.
 */
#include "widgets/ResultsGrid.h"

#include "table/GridExport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace vadaru {

namespace {
const QColor gridLine(0xC0, 0xC0, 0xC0);
const QColor fixedGridLine(0x90, 0x90, 0x90);
} // namespace

ResultsGrid::ResultsGrid(ResultsGridModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), m_model(model)
{
    Q_ASSERT(model);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(20);
    // One arrow click moves the rows by exactly one row, 24 pixels.
    verticalScrollBar()->setSingleStep(DefaultRowHeight());
    viewport()->setBackgroundRole(QPalette::Base);
    // The model may already have columns, so the width and hidden lists are filled here instead of
    // waiting for a signal.
    syncColumns();

    // Changed contents need a repaint and no more. Changes to the fixed cells or the row count
    // also alter the scroll ranges, and changes to the columns alter the per-column lists as well.
    connect(model, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
    connect(model, &ResultsGridModel::fixedChanged, this, &ResultsGrid::refresh);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ResultsGrid::refresh);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ResultsGrid::refresh);
    connect(model, &QAbstractItemModel::modelReset, this, &ResultsGrid::syncColumns);
    connect(model, &QAbstractItemModel::columnsInserted, this, &ResultsGrid::syncColumns);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &ResultsGrid::syncColumns);
}

QString ResultsGrid::Cells(int col, int row) const
{
    return m_model->Cells(col, row);
}
QString ResultsGrid::displayedText(int col, int row) const
{
    return m_model->displayedText(col, row);
}
void ResultsGrid::setCells(int col, int row, const QString& text)
{
    m_model->setCells(col, row, text);
}
int ResultsGrid::ColCount() const
{
    return m_model->ColCount();
}
int ResultsGrid::RowCount() const
{
    return m_model->RowCount();
}
void ResultsGrid::setRowCount(int rows)
{
    m_model->setRowCount(rows);
}
int ResultsGrid::FixedRows() const
{
    return m_model->FixedRows();
}
int ResultsGrid::FixedCols() const
{
    return m_model->FixedCols();
}

// A column outside the list reports the default width, whereas setColWidths ignores such a column.
int ResultsGrid::ColWidths(int col) const
{
    return col >= 0 && col < static_cast<int>(m_colWidths.size())
               ? m_colWidths[static_cast<std::size_t>(col)]
               : DefaultColWidth();
}

void ResultsGrid::setColWidths(int col, int width)
{
    if (col < 0 || col >= static_cast<int>(m_colWidths.size()))
        return;
    // A negative width becomes 0. Such a column takes no room but does not count as hidden.
    m_colWidths[static_cast<std::size_t>(col)] = std::max(width, 0);
    refresh();
}

bool ResultsGrid::IsHiddenColumn(int col) const
{
    return col >= 0 && col < static_cast<int>(m_hidden.size()) &&
           m_hidden[static_cast<std::size_t>(col)];
}

void ResultsGrid::setColumnHidden(int col, bool hidden)
{
    if (col < 0 || col >= static_cast<int>(m_hidden.size()))
        return;
    m_hidden[static_cast<std::size_t>(col)] = hidden;
    refresh();
}

// This is the outer width, frame and scroll bar included, the same measure that widthForColumns
// returns.
void ResultsGrid::setWidth(int width)
{
    resize(width, height());
}

// Starts from the grid's font so that family and size follow it, and clears the other styles so
// that fixed cells differ from the rest by weight alone.
QFont ResultsGrid::FixedFont() const
{
    QFont f = font();
    f.setBold(true);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    return f;
}

// Measures with the fonts that paintCell draws with. The result is the bare text; the 7 pixels
// that paintCell keeps free beside it are not included.
int ResultsGrid::textWidth(const QString& line, bool bold) const
{
    return QFontMetrics(bold ? FixedFont() : font()).horizontalAdvance(line);
}

int ResultsGrid::scrollBarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

int ResultsGrid::widthForColumns() const
{
    // Rows that exceed the current height bring a vertical bar, whose width must be added or it
    // would cover part of the last column. Three visible columns of 100 with a 1-pixel frame give
    // 302 without the bar.
    const bool vbar = RowCount() * DefaultRowHeight() + 2 * frameWidth() > height();
    return contentWidth() + 2 * frameWidth() + (vbar ? scrollBarExtent() : 0);
}

int ResultsGrid::heightForRows(int rows) const
{
    const int frame = 2 * frameWidth();
    // The bar's height is added when the columns exceed the inner width. Ten rows with a 1-pixel
    // frame need 242 pixels, plus the bar if there is one.
    const int hbar = contentWidth() > width() - frame ? scrollBarExtent() : 0;
    return rows * DefaultRowHeight() + frame + hbar;
}

// Resizing keeps the entries by index: surviving columns hold their width and hidden flag, added
// ones start at the default width and visible, and surplus entries are dropped from the end.
void ResultsGrid::syncColumns()
{
    const auto n = static_cast<std::size_t>(ColCount());
    m_colWidths.resize(n, DefaultColWidth());
    m_hidden.resize(n, false);
    refresh();
}

// Needed after a change that moves cells or alters the total size; the ranges are set first so
// that the repaint uses a valid scroll position.
void ResultsGrid::refresh()
{
    updateScrollBars();
    viewport()->update();
}

int ResultsGrid::fixedWidth() const
{
    int w = 0;
    // The bound guards against a model with fewer columns than it declares fixed.
    for (int c = 0; c < std::min(FixedCols(), ColCount()); ++c)
        if (!IsHiddenColumn(c))
            w += ColWidths(c);
    return w;
}

int ResultsGrid::fixedHeight() const
{
    return FixedRows() * DefaultRowHeight();
}

// Includes the fixed columns, so it is the full width that the horizontal range is computed from.
int ResultsGrid::contentWidth() const
{
    int w = 0;
    for (int c = 0; c < ColCount(); ++c)
        if (!IsHiddenColumn(c))
            w += ColWidths(c);
    return w;
}

// Fixed columns are summed from the left edge. The others start after the fixed ones and shift by
// the scroll value: with one fixed column, widths of 100 and scroll value 30, column 2 starts at
// 100 + 100 - 30 = 170.
int ResultsGrid::columnLeft(int col) const
{
    int x = 0;
    const int first = col < FixedCols() ? 0 : FixedCols();
    for (int c = first; c < col; ++c)
        if (!IsHiddenColumn(c))
            x += ColWidths(c);
    return col < FixedCols() ? x : fixedWidth() + x - horizontalScrollBar()->value();
}

QRect ResultsGrid::cellRect(int col, int row) const
{
    // Hidden and out-of-range cells yield a null rectangle, which contains no point and intersects
    // nothing, so hit testing and painting skip them without a check of their own.
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount() || IsHiddenColumn(col))
        return {};
    const int h = DefaultRowHeight();
    const int y = row < FixedRows() ? row * h : row * h - verticalScrollBar()->value();
    return QRect(columnLeft(col), y, ColWidths(col), h);
}

std::optional<std::pair<int, int>> ResultsGrid::cellAt(const QPoint& pos) const
{
    // Fixed cells lie on top of the scrolled ones.
    const bool inFixedRows = pos.y() < fixedHeight();
    // A point in the fixed band may match fixed cells alone. With one fixed row and 24 pixels
    // scrolled, row 1 also has its rectangle at y 0, yet a point at y 10 belongs to row 0.
    const bool inFixedCols = pos.x() < fixedWidth();
    for (int r = 0; r < RowCount(); ++r) {
        if ((r < FixedRows()) != inFixedRows)
            continue;
        for (int c = 0; c < ColCount(); ++c)
            if ((c < FixedCols()) == inFixedCols && cellRect(c, r).contains(pos))
                return std::make_pair(c, r);
    }
    return std::nullopt;
}

void ResultsGrid::updateScrollBars()
{
    // Decided from the whole inner area, so that two bars never keep each
    // other on screen when the content fits without either.
    const QSize area = size() - QSize(2 * frameWidth(), 2 * frameWidth());
    const int extent = scrollBarExtent();
    const int rowsHeight = RowCount() * DefaultRowHeight();
    bool hbar = contentWidth() > area.width();
    const bool vbar = rowsHeight > area.height() - (hbar ? extent : 0);
    // The width is tested again because a vertical bar takes room. With an inner area of 400 by
    // 240, 16-pixel bars, 390 pixels of columns and 11 rows (264 pixels), the vertical bar
    // appears, leaves 384 and so calls for the horizontal one too.
    hbar = contentWidth() > area.width() - (vbar ? extent : 0);
    const QSize view(area.width() - (vbar ? extent : 0), area.height() - (hbar ? extent : 0));
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth() - view.width()));
    // A page is the part that really scrolls, without the fixed columns; it stays at least 1 even
    // when they fill the view.
    horizontalScrollBar()->setPageStep(std::max(1, view.width() - fixedWidth()));
    verticalScrollBar()->setRange(0, std::max(0, rowsHeight - view.height()));
    verticalScrollBar()->setPageStep(std::max(1, view.height() - fixedHeight()));
}

void ResultsGrid::paintCell(QPainter& painter, int col, int row, const QRect& rect) const
{
    const bool fixed = m_model->isFixed(col, row);
    painter.fillRect(rect, m_model->cellBackground(col, row));
    painter.setPen(fixed ? fixedGridLine : gridLine);
    // The lines run along the right and bottom edges inside the cell, so neighbours do not draw a
    // double line.
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(fixed ? FixedFont() : font());
    const Qt::Alignment align =
        (m_model->rightAligned(col, row) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    // The right margin is one pixel larger because the grid line lies there. A 100-pixel cell
    // leaves 93 for text, and longer text is cut off at that rectangle.
    painter.drawText(rect.adjusted(3, 0, -4, 0), static_cast<int>(align),
                     m_model->displayedText(col, row));
}

void ResultsGrid::paintEvent(QPaintEvent*)
{
    // The guarded pointer turns null once the model is destroyed; a later repaint then draws
    // nothing.
    if (!m_model)
        return;
    QPainter painter(viewport());
    const QRect view = viewport()->rect();
    const int fw = fixedWidth();
    const int fh = fixedHeight();
    const int h = DefaultRowHeight();
    // Rows scrolled out of sight are skipped. With one fixed row and scroll value 30 this gives 1
    // + 30 / 24 = 2, the first row that still shows below the header.
    const int scrolledTop = FixedRows() + verticalScrollBar()->value() / h;
    // The 2 extra rows cover those cut off at the top and bottom edges.
    const int scrolledBottom = std::min(RowCount(), scrolledTop + view.height() / h + 2);

    // Scrolled cells first, then the fixed rows, the fixed columns and the
    // corner over them, each in its own part of the viewport.
    struct Pass {
        int firstRow, lastRow;
        bool fixedCols;
        QRect clip;
    };
    const Pass passes[] = {
        {scrolledTop, scrolledBottom, false, QRect(fw, fh, view.width() - fw, view.height() - fh)},
        {0, FixedRows(), false, QRect(fw, 0, view.width() - fw, fh)},
        {scrolledTop, scrolledBottom, true, QRect(0, fh, fw, view.height() - fh)},
        {0, FixedRows(), true, QRect(0, 0, fw, fh)},
    };
    for (const Pass& pass : passes) {
        // Without fixed rows or columns, or in a very small viewport, some parts have no area.
        if (pass.clip.isEmpty())
            continue;
        // The clip stops a half-scrolled cell from painting over the header or the label columns.
        painter.setClipRect(pass.clip);
        const int firstCol = pass.fixedCols ? 0 : FixedCols();
        const int lastCol = pass.fixedCols ? FixedCols() : ColCount();
        for (int r = pass.firstRow; r < pass.lastRow; ++r)
            for (int c = firstCol; c < lastCol; ++c) {
                const QRect rect = cellRect(c, r);
                if (rect.intersects(pass.clip))
                    paintCell(painter, c, r, rect);
            }
    }
}

void ResultsGrid::mousePressEvent(QMouseEvent* event)
{
    const auto cell = cellAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !cell) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    event->accept();
    // A left click on a scrolled cell is accepted but emits nothing.
    if (m_model->isFixed(cell->first, cell->second))
        emit fixedCellClicked(cell->first, cell->second);
}

void ResultsGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Showing or hiding a bar resizes the viewport and may lead back here. The ranges are computed
    // from the outer size, which the bars do not change, so the result settles.
    updateScrollBars();
}

// The whole viewport is repainted, since shifting its pixels would drag the fixed cells along.
void ResultsGrid::scrollContentsBy(int, int)
{
    viewport()->update();
}

std::optional<QString> ResultsGrid::SaveToCSV(const QString& fileName) const
{
    return saveToCSV(*m_model, fileName);
}

std::optional<QString> ResultsGrid::SaveToHTML(const QString& fileName) const
{
    return saveToHTML(*m_model, fileName);
}

void ResultsGrid::CopyToClipBoard() const
{
    // The flag set by setExcelClipboardFormat, off at first, is handed on to the text builder and
    // has no effect on the file exports.
    QGuiApplication::clipboard()->setText(clipboardText(*m_model, m_excelClipboardFormat));
}

} // namespace vadaru
