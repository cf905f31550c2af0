/*
 * Turns a run's reports into cell writes on the shared grid model. ResultsTableSink passes each
 * report to the table first and then to the inner sink. A run has to start with beginRun, which
 * leaves one open row, since each added week fills that last row and appends the next, and the
 * peak mark relies on the rows following week order.
 */
#include "table/ResultsTable.h"

#include "common/NumberText.h"

namespace vadaru {

ResultsTable::ResultsTable(ResultsGridModel& model) : m_model(model)
{
    // The handler captures this and reads ZahlenFormat at each call, so a later format change also
    // applies to cells already filled.
    m_model.setFloatFormatHandler([this](int col, int row) { return ergGetFloatFormat(col, row); });
}

void ResultsTable::EmptyTable()
{
    // Rows are reset while they still exist, before the count drops to 1; row 0 is skipped.
    for (int r = 1; r < m_model.RowCount(); ++r) {
        m_model.SetRowColorTo(r, m_model.Color());
        for (int c = 0; c < m_model.ColCount(); ++c)
            m_model.setCells(c, r, QString());
    }
    m_model.setRowCount(1);
}

void ResultsTable::SetTableHeaders(const QList<TZellwert>& args)
{
    // The fixed row is accepted only below the row count.
    m_model.setRowCount(2);
    m_model.setColCount(static_cast<int>(args.size()));
    m_model.setFixedRows(1);
    for (int i = 0; i < args.size(); ++i)
        m_model.setCells(i, 0, ValueToStr(args[i]));
}

void ResultsTable::AddTableEntry(const QList<TZellwert>& args)
{
    const int n = static_cast<int>(args.size());
    if (m_model.ColCount() < n)
        m_model.setColCount(n);
    // With 2 rows after the headers, last is 1, so the first entry lands directly below them; the
    // count then becomes 3 and row 2 is open.
    const int last = m_model.RowCount() - 1;
    for (int c = n; c < m_model.ColCount(); ++c)
        m_model.setCells(c, last, QString());
    for (int i = 0; i < n; ++i)
        m_model.setCells(i, last, ValueToStr(args[i]));
    m_model.setRowCount(m_model.RowCount() + 1);
}

std::optional<QString> ResultsTable::ergGetFloatFormat(int col, int row) const
{
    if (!readsAsNumber(m_model.Cells(col, row)))
        return std::nullopt;
    return ZahlenFormat;
}

void ResultsTable::beginRun(const QStringList& headers)
{
    EmptyTable();
    QList<TZellwert> args;
    for (const QString& h : headers)
        args.append(h);
    SetTableHeaders(args);
    ZahlenFormat = QStringLiteral("%.0n");
}

void ResultsTable::addWeek(const TWeekResult& week)
{
    AddTableEntry(weekValues(week));
}

void ResultsTable::markPeakWeek(std::int32_t peakWeek)
{
    // Week w is row w, below the header row.
    m_model.SetRowColorTo(peakWeek, clYellow);
}

QList<TZellwert> weekValues(const TWeekResult& week)
{
    const std::array<double, WeekColumnCount> numbers = weekNumbers(week);
    // Column 0 is set here as text, so the loop starts at 1 and numbers[0] goes unused.
    QList<TZellwert> values{QString::number(week.Week) + u':'};
    for (std::size_t c = 1; c < WeekColumnCount; ++c) {
        // Only the incidence keeps its fraction; the cast cuts the others to whole numbers.
        if (c == IncidenceColumn)
            values.push_back(numbers[c]);
        else
            values.push_back(static_cast<std::int32_t>(numbers[c]));
    }
    return values;
}

void ResultsTableSink::BeginTable(const QStringList& headers)
{
    m_table.beginRun(headers);
    TForwardingSink::BeginTable(headers);
}

void ResultsTableSink::AddRow(const TWeekResult& row)
{
    m_table.addWeek(row);
    TForwardingSink::AddRow(row);
}

void ResultsTableSink::EndTable(std::int32_t peakWeek)
{
    m_table.markPeakWeek(peakWeek);
    TForwardingSink::EndTable(peakWeek);
}

} // namespace vadaru
