// The results grid's exports: CSV and HTML files and tab-separated text for
// the clipboard, all made of the displayed texts of every row and column.
// They read only the model, so they run without a window; files are written
// in UTF-8 with a byte-order mark and CR LF line ends, through a temporary
// file that replaces the target only when everything was written.
#pragma once

#include "table/ResultsGridModel.h"

#include <QString>

#include <optional>

namespace vadaru {

// One cell of a CSV line: quoted when it holds a comma, a double quote or a
// line break, its quotes doubled; an empty cell is two double quotes. The
// sweep's CSV file follows the same rule.
QString csvCell(const QString& text);

// One line per row, cells joined by commas; a cell with a comma, a double
// quote or a line break is quoted with its quotes doubled, an empty cell is
// two double quotes.
QString csvText(const ResultsGridModel& model);

// An HTML document with one table, one table row per grid row, the fixed
// cells as header cells, row colours and right-aligned numbers as shown.
QString htmlText(const ResultsGridModel& model);

// The table as HTML markup for the clipboard: one line per tag, the header
// row as header cells, the stored texts (29895, 255,17) so that a
// spreadsheet reads the numbers exactly; CR LF after every line.
QString clipboardHtml(const ResultsGridModel& model);

// Cells joined by tabs; every row ends with CR LF when there is more than
// one row. In the spreadsheet format a cell with a line break or a double
// quote is quoted with its quotes doubled.
QString clipboardText(const ResultsGridModel& model, bool excelFormat);

// Writes a byte-order mark and the text in UTF-8 to the file, replacing it
// only when complete; the German error message, or nothing on success.
[[nodiscard]] std::optional<QString> saveUtf8WithBom(const QString& fileName, const QString& text);

[[nodiscard]] std::optional<QString> saveToCSV(const ResultsGridModel& model,
                                               const QString& fileName);
[[nodiscard]] std::optional<QString> saveToHTML(const ResultsGridModel& model,
                                                const QString& fileName);

} // namespace vadaru
