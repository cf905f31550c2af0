// A run's results table as cell operations on a ResultsGridModel: emptied,
// headed, one row per week, numbers shown in ZahlenFormat, the peak week
// marked. The table window is one; the headless mode fills a bare model
// through the same operations, so both hold the same table after a run.
// The model belongs to the caller and must outlive the table.
#pragma once

#include "table/ResultsGridModel.h"
#include "simulation/SimulationRun.h"
#include "grid/StringGridRoutinen.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vadaru {

class ResultsTable {
public:
    // Installs ergGetFloatFormat as the model's display rule.
    explicit ResultsTable(ResultsGridModel& model);
    ResultsTable(const ResultsTable&) = delete;
    ResultsTable& operator=(const ResultsTable&) = delete;

    ResultsGridModel& model() const { return m_model; }

    // Format of every cell that reads as a number.
    QString ZahlenFormat = QStringLiteral("%.1n");

    // Clears every row below the header and its colour; only the header row
    // remains, its texts until the next SetTableHeaders.
    void EmptyTable();
    // Sets the column count and the header row and leaves one open row.
    void SetTableHeaders(const QList<TZellwert>& args);
    // Fills the open last row, widening the table if needed, and opens a
    // new one.
    void AddTableEntry(const QList<TZellwert>& args);

    // The display format of a cell: ZahlenFormat if it reads as a number.
    std::optional<QString> ergGetFloatFormat(int col, int row) const;

    // What the table does for a run's sink: emptied, headed with the
    // captions as texts and switched to "%.0n"; a row of the week's text
    // and counts; the peak week's row in yellow.
    void beginRun(const QStringList& headers);
    void addWeek(const TWeekResult& week);
    void markPeakWeek(std::int32_t peakWeek);

private:
    ResultsGridModel& m_model;
};

// The cell values of one week's row: "7:", the four counts, the incidence.
QList<TZellwert> weekValues(const TWeekResult& week);

// Passes every report of a run on to another sink and fills a table with
// it, as the table window is filled; for a run without the window.
class ResultsTableSink : public TForwardingSink {
public:
    ResultsTableSink(TSimulationSink& inner, ResultsTable& table)
        : TForwardingSink(inner), m_table(table)
    {}

    void BeginTable(const QStringList& headers) override;
    void AddRow(const TWeekResult& row) override;
    void EndTable(std::int32_t peakWeek) override;

private:
    ResultsTable& m_table;
};

} // namespace vadaru
