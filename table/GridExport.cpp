/*
 * Turns a ResultsGridModel into CSV, HTML and clipboard text, row by row, and writes the file
 * forms to disk. The text builders return strings and touch nothing else; saveToCSV and saveToHTML
 * pass theirs through saveUtf8WithBom. Most output takes displayedText(), the number format
 * applied, while clipboardHtml takes the stored texts. Quoting and escaping happen per cell,
 * before the cells are joined.
 */
#include "table/GridExport.h"

#include "common/SaveFile.h"

namespace vadaru {

namespace {

const QString crlf = QStringLiteral("\r\n");

// Works on its own copy of the text: 5" pipe becomes "5"" pipe".
QString quoted(QString text)
{
    return u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString htmlCell(const ResultsGridModel& model, int col, int row)
{
    const bool fixed = model.isFixed(col, row);
    QStringList styles;
    // Fixed cells get their background from the style sheet in htmlText, and rows in the grid's
    // own colour need none, so only specially coloured rows carry an inline colour.
    if (!fixed && model.rowColor(row) != model.Color())
        styles << QStringLiteral("background-color:%1").arg(model.cellBackground(col, row).name());
    if (model.rightAligned(col, row))
        styles << QStringLiteral("text-align:right");
    const QString tag = fixed ? QStringLiteral("th") : QStringLiteral("td");
    const QString style =
        styles.isEmpty() ? QString() : QStringLiteral(" style=\"%1\"").arg(styles.join(u';'));
    const QString text = model.displayedText(col, row);
    // An empty cell keeps the height of a line.
    const QString body = text.isEmpty() ? QStringLiteral("&nbsp;") : text.toHtmlEscaped();
    // The three texts go in with one arg() call, so a cell that itself contains %1 or %2 is not
    // taken for a place marker. Chained calls would replace it.
    return QStringLiteral("<%1%2>%3</%1>").arg(tag, style, body);
}

} // namespace

QString csvCell(const QString& text)
{
    // The pair of quotes keeps a row whose only cell is empty from becoming a blank line.
    if (text.isEmpty())
        return QStringLiteral("\"\"");
    // A number shown with a decimal comma, such as 255,17, is quoted here too; without that it
    // would split into two columns.
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
        return quoted(text);
    return text;
}

QString csvText(const ResultsGridModel& model)
{
    QString out;
    for (int r = 0; r < model.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.ColCount(); ++c)
            cells << csvCell(model.displayedText(c, r));
        // The last row gets a line end as well.
        out += cells.join(u',') + crlf;
    }
    return out;
}

// The declared character set has to match the encoding saveUtf8WithBom writes. Header cells follow
// isFixed(), so label columns are included, unlike in clipboardHtml.
QString htmlText(const ResultsGridModel& model)
{
    QStringList lines = {
        QStringLiteral("<!DOCTYPE html>"),
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta charset=\"utf-8\">"),
        QStringLiteral("<style>"),
        QStringLiteral("table { border-collapse: collapse; font-family: Tahoma, \"DejaVu Sans\", "
                       "sans-serif; font-size: 11px; }"),
        QStringLiteral("th, td { padding: 3px 4px; text-align: left; white-space: nowrap; }"),
        QStringLiteral("th { background-color: #f0f0f0; }"),
        QStringLiteral("</style>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">"),
    };
    for (int r = 0; r < model.RowCount(); ++r) {
        QString line = QStringLiteral("<tr>");
        for (int c = 0; c < model.ColCount(); ++c)
            line += htmlCell(model, c, r);
        lines << line + QStringLiteral("</tr>");
    }
    lines << QStringLiteral("</table>") << QStringLiteral("</body>") << QStringLiteral("</html>");
    return lines.join(crlf) + crlf;
}

QString clipboardHtml(const ResultsGridModel& model)
{
    QStringList lines = {QStringLiteral("<table border=\"1\">")};
    for (int r = 0; r < model.RowCount(); ++r) {
        // Only row 0 counts as the header here, whatever FixedRows() says.
        const QString tag = r == 0 ? QStringLiteral("th") : QStringLiteral("td");
        lines << QStringLiteral("  <tr>");
        for (int c = 0; c < model.ColCount(); ++c)
            lines << QStringLiteral("    <%1>%2</%1>").arg(tag, model.Cells(c, r).toHtmlEscaped());
        lines << QStringLiteral("  </tr>");
    }
    lines << QStringLiteral("</table>");
    return lines.join(crlf) + crlf;
}

QString clipboardText(const ResultsGridModel& model, bool excelFormat)
{
    QString out;
    for (int r = 0; r < model.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.ColCount(); ++c) {
            const QString text = model.displayedText(c, r);
            const bool multiLine = text.contains(u'\n') || text.contains(u'\r');
            // Outside the spreadsheet format a line break within a cell goes out as it is and
            // looks like a new row. Empty cells stay empty, without the quotes csvCell gives them.
            cells << (excelFormat && (multiLine || text.contains(u'"')) ? quoted(text) : text);
        }
        out += cells.join(u'\t');
        // A single row gets no line end, so pasting one cell into a text field adds no line break.
        if (model.RowCount() > 1)
            out += crlf;
    }
    return out;
}

// The mark is joined on as bytes after the conversion to UTF-8. It lets spreadsheet programs
// recognise the encoding, without which umlauts could be misread.
std::optional<QString> saveUtf8WithBom(const QString& fileName, const QString& text)
{
    return saveFileAtomically(fileName, "\xEF\xBB\xBF" + text.toUtf8());
}

std::optional<QString> saveToCSV(const ResultsGridModel& model, const QString& fileName)
{
    return saveUtf8WithBom(fileName, csvText(model));
}

std::optional<QString> saveToHTML(const ResultsGridModel& model, const QString& fileName)
{
    return saveUtf8WithBom(fileName, htmlText(model));
}

} // namespace vadaru
