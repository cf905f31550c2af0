// The results grid on screen: a scrolling view of a ResultsGridModel whose
// header rows and label columns stay in place while the rest scrolls. It
// paints fixed cells bold on the header look, reports clicks on them, keeps
// the column widths and offers the grid's exports. The view does not own the
// model; it is a StringGrid, so the grid routines work on it.
#pragma once

#include "table/ResultsGridModel.h"
#include "grid/StringGrid.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>

#include <optional>
#include <utility>
#include <vector>

namespace vadaru {

class ResultsGrid : public QAbstractScrollArea, public StringGrid {
    Q_OBJECT
public:
    explicit ResultsGrid(ResultsGridModel* model, QWidget* parent = nullptr);

    ResultsGridModel* model() const { return m_model; }

    QString Cells(int col, int row) const override;
    QString displayedText(int col, int row) const override;
    void setCells(int col, int row, const QString& text) override;
    int ColCount() const override;
    int RowCount() const override;
    void setRowCount(int rows) override;
    int FixedRows() const override;
    int FixedCols() const override;
    int ColWidths(int col) const override;
    void setColWidths(int col, int width) override;
    bool IsHiddenColumn(int col) const override;
    void setColumnHidden(int col, bool hidden);
    int Width() const override { return width(); }
    void setWidth(int width) override;
    int textWidth(const QString& line, bool bold) const override;
    void exchangeRows(int r1, int r2) override { m_model->exchangeRows(r1, r2); }

    int DefaultColWidth() const { return 100; }
    int DefaultRowHeight() const { return 24; }
    // Fixed cells are drawn in the grid's font in bold.
    QFont FixedFont() const;
    // The outer width that shows every visible column without a horizontal
    // scroll bar at the current height: the frame and a vertical scroll bar
    // that the rows need included.
    int widthForColumns() const;
    // The outer height that shows `rows` rows without a vertical scroll bar
    // at the current width: the frame and a horizontal scroll bar included.
    int heightForRows(int rows) const;

    void SetRowColorTo(int row, std::uint32_t bgr) { m_model->SetRowColorTo(row, bgr); }
    void Sort(int col, TSortDirection direction) { m_model->Sort(col, direction); }

    // The exports of the whole table with the displayed texts; a write error
    // comes back as a German message and leaves the file as it was.
    [[nodiscard]] std::optional<QString> SaveToCSV(const QString& fileName) const;
    [[nodiscard]] std::optional<QString> SaveToHTML(const QString& fileName) const;
    bool ExcelClipboardFormat() const { return m_excelClipboardFormat; }
    void setExcelClipboardFormat(bool on) { m_excelClipboardFormat = on; }
    // The table as tab-separated text on the clipboard.
    void CopyToClipBoard() const;

    // The cell at a point of the viewport, if any.
    std::optional<std::pair<int, int>> cellAt(const QPoint& pos) const;
    // Where a cell is drawn in the viewport (scrolled cells move).
    QRect cellRect(int col, int row) const;

signals:
    void fixedCellClicked(int col, int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int scrollBarExtent() const;
    void syncColumns();
    void refresh();
    void updateScrollBars();
    int fixedWidth() const;
    int fixedHeight() const;
    int contentWidth() const;
    int columnLeft(int col) const;
    void paintCell(QPainter& painter, int col, int row, const QRect& rect) const;

    QPointer<ResultsGridModel> m_model;
    std::vector<int> m_colWidths;
    std::vector<bool> m_hidden;
    bool m_excelClipboardFormat = false;
};

} // namespace vadaru
