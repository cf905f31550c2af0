/*
 * Reads a weekly series of new infections from a text table and settles which of its weeks a fit
 * compares. The bytes are split into lines, the header decides the separator and the two columns,
 * and each row's cells pass through strict readers for week and count. Rows are collected by week
 * first, so their order in the file does not matter; a second pass refuses gaps and builds the
 * gapless series. Choosing the weeks then cuts that series to the user's wishes and the run's
 * length and splits off the held-back end. Whatever is refused comes back as a German message in
 * the variant instead of a result.
 */
#include "fit/FitData.h"

#include "common/OutsideFile.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <map>

namespace vadaru {

namespace {

// The cells of one line: tab-separated when the header has a tab,
// semicolon-separated when it has a semicolon and no comma, otherwise
// comma-separated with the double quotes of CSV (a quoted cell may hold the
// separator: "2,414,000" in C conventions).
QStringList splitLine(const QString& line, QChar separator)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside a quoted cell stands for one quote character; the extra
                // step skips its second half.
                if (i + 1 < line.size() && line[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == u'"' && cell.trimmed().isEmpty()) {
            // A quote opens a quoted cell only when nothing but blanks came before it, and those
            // blanks are dropped. Later in a cell it is an ordinary character.
            cell.clear();
            quoted = true;
        } else if (c == separator) {
            cells << cell.trimmed();
            cell.clear();
        } else {
            cell += c;
        }
    }
    // The last cell has no separator after it. A line ending in a separator therefore still yields
    // an empty last cell.
    cells << cell.trimmed();
    return cells;
}

// A count as the exports write it: plain digits, or digits in groups of
// three with one group separator throughout (German ".", C ",", Swiss "’",
// blanks of other locales).
std::optional<std::int64_t> readCount(QString text)
{
    static const QRegularExpression plain(QStringLiteral("^\\d{1,15}$"));
    // The back reference demands the same separator in every group: 2.414.000 passes, while
    // 1,234.567 and 12.5 are refused. A single group counts as thousands, so 1.234 is 1234. Both
    // patterns allow at most 15 digits, which always fit into 64 bits.
    static const QRegularExpression grouped(
        QStringLiteral("^\\d{1,3}([.,'\u2019 \u00A0\u202F])\\d{3}(?:\\1\\d{3}){0,3}$"));
    if (!plain.match(text).hasMatch()) {
        if (!grouped.match(text).hasMatch())
            return std::nullopt;
        text.remove(QRegularExpression(QStringLiteral("\\D")));
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// A week: a whole number from 1 on, with or without the table's ":".
std::optional<std::int32_t> readWeek(QString text)
{
    if (text.endsWith(u':'))
        text.chop(1);
    // Six digits at most keep the conversion below from overflowing; 0 passes the pattern and is
    // refused by the range check after it.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,6}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int week = text.toInt();
    return week >= 1 ? std::optional<std::int32_t>(week) : std::nullopt;
}

QString lineMessage(const QString& file, qsizetype line, const QString& reason)
{
    return QStringLiteral("Die Datei \u201E%1\u201C ist keine Wochenreihe: Zeile %2: %3")
        .arg(shownText(file))
        .arg(line)
        .arg(reason);
}

} // namespace

// File names, headers and cells quoted in the messages built here all go through this function, so
// that text from outside is shown in one manner.
QString shownText(const QString& text)
{
    return plainDisplayText(text, 60);
}

std::variant<ObservedSeries, QString> parseObservedSeries(const QByteArray& bytes,
                                                          const QString& shownName)
{
    QString text = QString::fromUtf8(bytes);
    // A byte order mark left in place would stick to the first column name, and "Woche" in that
    // position would not be found.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The carriage return of CR LF files stays at the line's end here and goes with the trimming
    // below. A quoted cell cannot reach over a line break.
    const QStringList lines = text.split(u'\n');

    qsizetype headerLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].trimmed().isEmpty()) {
            headerLine = i;
            break;
        }
    }
    if (headerLine < 0)
        return QStringLiteral("Die Datei \u201E%1\u201C ist leer.").arg(shownText(shownName));
    const QString header = lines[headerLine].trimmed();
    const QChar separator = header.contains(u'\t')                            ? u'\t'
                            : header.contains(u';') && !header.contains(u',') ? u';'
                                                                              : u',';
    const QStringList names = splitLine(header, separator);
    // Finds a column by name whatever its position or case; the first match wins and -1 means
    // there is none. Other columns are ignored.
    const auto column = [&](const QString& name) {
        for (qsizetype c = 0; c < names.size(); ++c)
            if (names[c].compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return qsizetype{-1};
    };
    const qsizetype weekColumn = column(QStringLiteral("Woche"));
    const qsizetype countColumn = column(QStringLiteral("Neuinfektionen"));
    if (weekColumn < 0 || countColumn < 0)
        return lineMessage(
            shownName, headerLine + 1,
            QStringLiteral("Die Kopfzeile braucht die Spalten \u201EWoche\u201C "
                           "und \u201ENeuinfektionen\u201C, sie lautet \u201E%1\u201C.")
                .arg(shownText(header)));

    // The map sorts the weeks, and the line number is kept so that later messages can point to the
    // row.
    std::map<std::int32_t, std::pair<std::int64_t, qsizetype>> weeks; // week -> count, line
    for (qsizetype i = headerLine + 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        // Counted from 1 over all lines, blank ones included, as an editor shows them.
        const qsizetype lineNumber = i + 1;
        const QStringList cells = splitLine(line, separator);
        // The table's exports end with the grid's empty row: quoted empty
        // cells, no week.
        if (std::all_of(cells.begin(), cells.end(),
                        [](const QString& cell) { return cell.trimmed().isEmpty(); }))
            continue;
        // Only the two needed columns must be present: with these at indexes 0 and 3, a row of
        // four cells is enough even if the header has more.
        if (cells.size() <= std::max(weekColumn, countColumn))
            return lineMessage(shownName, lineNumber,
                               QStringLiteral("Es fehlen Spalten (%1 statt %2).")
                                   .arg(cells.size())
                                   .arg(names.size()));
        const auto week = readWeek(cells[weekColumn]);
        if (!week)
            return lineMessage(
                shownName, lineNumber,
                QStringLiteral("\u201E%1\u201C ist keine Wochennummer (ganze Zahl ab 1).")
                    .arg(shownText(cells[weekColumn])));
        const auto count = readCount(cells[countColumn]);
        if (!count)
            return lineMessage(
                shownName, lineNumber,
                QStringLiteral("\u201E%1\u201C ist keine Anzahl von Neuinfektionen (ganze Zahl "
                               "ab 0).")
                    .arg(shownText(cells[countColumn])));
        // A repeated week is refused rather than overwritten, since nothing tells which count is
        // right.
        if (const auto seen = weeks.find(*week); seen != weeks.end())
            return lineMessage(shownName, lineNumber,
                               QStringLiteral("Woche %1 steht schon in Zeile %2.")
                                   .arg(*week)
                                   .arg(seen->second.second));
        weeks[*week] = {*count, lineNumber};
    }
    if (weeks.empty())
        return QStringLiteral("Die Datei \u201E%1\u201C enthält keine Woche.")
            .arg(shownText(shownName));

    ObservedSeries series;
    series.firstWeek = weeks.begin()->first;
    std::int32_t expected = series.firstWeek;
    for (const auto& [week, entry] : weeks) {
        // Weeks 3, 4 and 7 stop here at 7 with 5 expected, and the message names 5 to 6 as
        // missing. The first week itself may be any number.
        if (week != expected)
            return lineMessage(shownName, entry.second,
                               week == expected + 1
                                   ? QStringLiteral("Woche %1 fehlt; die Reihe springt auf "
                                                    "Woche %2.")
                                         .arg(expected)
                                         .arg(week)
                                   : QStringLiteral("Die Wochen %1 bis %2 fehlen; die Reihe "
                                                    "springt auf Woche %3.")
                                         .arg(expected)
                                         .arg(week - 1)
                                         .arg(week));
        // The position alone carries the week from here on: index i holds week firstWeek + i,
        // which is why gaps had to be refused.
        series.newInfections.push_back(entry.first);
        expected = week + 1;
    }
    return series;
}

std::variant<ObservedSeries, QString> readObservedSeries(const QString& fileName)
{
    const OutsideFileRead read = readOutsideFile(fileName, MaxDataFileBytes);
    // A file that cannot be read answers with the reader's own message, and nothing is parsed.
    if (!read.ok())
        return read.error;
    return parseObservedSeries(read.bytes, fileName);
}

std::variant<FitWeeks, QString> chooseFitWeeks(const ObservedSeries& series,
                                               std::optional<std::int32_t> first,
                                               std::optional<std::int32_t> last,
                                               std::int32_t heldBack, std::int32_t runWeeks)
{
    FitWeeks weeks;
    // The limits matter only for weeks not given: a given week outside the data is refused by the
    // checks below, not quietly moved to the nearest one.
    weeks.first = std::max(first.value_or(series.firstWeek), series.firstWeek);
    std::int32_t end = std::min(last.value_or(series.lastWeek()), series.lastWeek());
    if (first && (*first < series.firstWeek || *first > series.lastWeek()))
        return QStringLiteral("Die Daten haben die Wochen %1 bis %2; Woche %3 ist nicht dabei.")
            .arg(series.firstWeek)
            .arg(series.lastWeek())
            .arg(*first);
    if (last && (*last < series.firstWeek || *last > series.lastWeek()))
        return QStringLiteral("Die Daten haben die Wochen %1 bis %2; Woche %3 ist nicht dabei.")
            .arg(series.firstWeek)
            .arg(series.lastWeek())
            .arg(*last);
    // Both ends lie within the data by now, so this catches a first week after the last, such as
    // 20 to 10.
    if (end < weeks.first)
        return QStringLiteral("Die gewählten Wochen sind leer (%1 bis %2).")
            .arg(weeks.first)
            .arg(end);
    // Weeks a run does not reach cannot be compared.
    if (weeks.first > runWeeks)
        return QStringLiteral("Die Daten (Wochen %1 bis %2) und der Lauf (Wochen 1 bis %3) haben "
                              "keine Woche gemeinsam; --wochen muss mindestens %1 sein.")
            .arg(weeks.first)
            .arg(end)
            .arg(runWeeks);
    // Kept before the cut to the run's length, so the result still tells where the chosen data
    // end.
    weeks.dataLast = end;
    end = std::min(end, runWeeks);
    // At least 1 after the checks above. Data of weeks 1 to 30, a run of 26 weeks and 4 held back
    // leave 26 available: 1 to 22 are fitted, 23 to 26 only scored.
    const std::int32_t available = end - weeks.first + 1;
    if (heldBack >= available)
        return QStringLiteral("Von %1 Wochen können nicht %2 zurückgehalten werden; mindestens "
                              "eine muss angepasst werden.")
            .arg(available)
            .arg(heldBack);
    weeks.last = end - heldBack;
    // With nothing held back this lies one past heldLast, which makes the held-back range empty.
    weeks.heldFirst = weeks.last + 1;
    weeks.heldLast = end;
    return weeks;
}

} // namespace vadaru
