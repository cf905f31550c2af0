/*
 * Turns weekly results and sweep outcomes into pandas data frames and plain Python dicts. The
 * frame builders first gather parallel vectors with one entry per row, then fill a dict of columns
 * from them and hand it to dataFrame. Entry i of these vectors must mean the same row throughout,
 * since the columns are built independently of each other. The order in which columns are put into
 * the dict is the order they have in the frame.
 */
#include "python/Frames.h"

#include "python/Arrays.h"
#include "python/Engine.h"
#include "python/PythonInputs.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vadaru::python {

namespace {

// The varied inputs' columns of a table whose row i belongs to scenario scenarioOf(i).
void addScenarioColumns(py::dict& columns, const SweepPlan& plan,
                        const std::vector<std::int64_t>& scenarios)
{
    for (std::size_t k = 0; k < plan.ranges.size(); ++k) {
        const SweepRange& range = plan.ranges[k];
        const auto name = py::str(utf8(range.name()));
        // The type is chosen once per range, not per value, so a column has a single type in all
        // its rows.
        if (!range.isWhole(plan.fixed.Massnahmen)) {
            columns[name] = column<double>(
                scenarios, [&](std::int64_t s) { return range.value(plan.valueIndex(s, k)); });
        } else {
            columns[name] = column<std::int64_t>(
                scenarios, [&](std::int64_t s) { return range.value(plan.valueIndex(s, k)); });
        }
    }
}

} // namespace

py::object dataFrame(const py::dict& columns)
{
    // pandas is imported only when a frame is built, so the dict functions work without it.
    // Columns of unequal length make pandas raise, which arrives here as a C++ exception.
    return py::module_::import("pandas").attr("DataFrame")(columns);
}

namespace {

// A run's table's columns, added to `columns`: whole numbers but the incidence.
void addWeekColumns(py::dict& columns, const QStringList& headers,
                    const std::vector<TWeekResult>& rows)
{
    // Header c is paired with number c, so `headers` needs at least WeekColumnCount entries in the
    // order of weekNumbers.
    for (std::size_t c = 0; c < WeekColumnCount; ++c) {
        const auto name = py::str(utf8(headers[static_cast<qsizetype>(c)]));
        const auto number = [c](const TWeekResult& r) { return weekNumbers(r)[c]; };
        if (c == IncidenceColumn)
            columns[name] = column<double>(rows, number);
        else
            columns[name] = column<std::int64_t>(
                rows, [&](const TWeekResult& r) { return static_cast<std::int64_t>(number(r)); });
    }
}

} // namespace

py::dict weekRow(const QStringList& headers, const TWeekResult& row)
{
    py::dict values;
    // Computed once for the row; the same split as in addWeekColumns keeps a dict's value types in
    // line with the frame's.
    const std::array<double, WeekColumnCount> numbers = weekNumbers(row);
    for (std::size_t c = 0; c < WeekColumnCount; ++c) {
        const auto name = py::str(utf8(headers[static_cast<qsizetype>(c)]));
        if (c == IncidenceColumn)
            values[name] = numbers[c];
        else
            values[name] = static_cast<std::int64_t>(numbers[c]);
    }
    return values;
}

py::dict sweepRunDict(const SweepPlan& plan, std::int64_t run, const SweepOutcome& outcome)
{
    const SweepTableRow header = sweepRunHeader(plan);
    py::dict values;
    const std::int64_t scenario = plan.scenarioOf(run);
    for (std::size_t k = 0; k < plan.ranges.size(); ++k)
        values[py::str(utf8(header[k].text))] =
            inputValue(plan.ranges[k].inputValue(plan.valueIndex(scenario, k)));
    // Counts from 1 within the scenario: with 3 runs per scenario, run 7 gives 7 % 3 + 1 = 2.
    values["Lauf"] = run % plan.runsPerScenario + 1;
    const SweepRunColumns at = sweepRunColumns(plan);
    // A Python int holds any 64-bit seed, so the choice between signed and unsigned that
    // sweepRunsFrame makes isn't needed.
    values[py::str(utf8(header[at.seed].text))] = plan.seedOf(run);
    values[py::str(utf8(header[at.kennung].text))] = utf8(plan.kennungOf(run));
    for (std::size_t c = 0; c < SweepOutcome::Count; ++c)
        values[py::str(utf8(header[at.firstOutcome + c].text))] = outcome.values()[c];
    return values;
}

py::object runFrame(const QStringList& headers, const std::vector<TWeekResult>& rows)
{
    py::dict columns;
    addWeekColumns(columns, headers, rows);
    return dataFrame(columns);
}

py::object sweepWeeksFrame(const SweepPlan& plan, std::span<const std::optional<SweepOutcome>> done,
                           const std::vector<std::vector<TWeekResult>>& weeks)
{
    std::vector<std::int64_t> runOfRow;
    std::vector<TWeekResult> rows;
    // The shorter of the two bounds the loop, so neither is read past its end.
    for (std::size_t r = 0; r < weeks.size() && r < done.size(); ++r) {
        if (!done[r])
            continue;
        // The run's index is repeated for each of its weeks, keeping runOfRow in step with `rows`:
        // run 0 with 2 weeks, run 1 not done and run 2 with 3 weeks give 0, 0, 2, 2, 2.
        runOfRow.insert(runOfRow.end(), weeks[r].size(), static_cast<std::int64_t>(r));
        rows.insert(rows.end(), weeks[r].begin(), weeks[r].end());
    }
    std::vector<std::int64_t> scenarios;
    scenarios.reserve(runOfRow.size());
    for (const std::int64_t r : runOfRow)
        scenarios.push_back(plan.scenarioOf(r));
    py::dict columns;
    addScenarioColumns(columns, plan, scenarios);
    columns["Lauf"] = column<std::int64_t>(
        runOfRow, [&](std::int64_t r) { return r % plan.runsPerScenario + 1; });
    // Added last; a caption equal to a varied input's name or "Lauf" would replace that column, as
    // the dict holds one value per key.
    addWeekColumns(columns, tableHeaders(), rows);
    return dataFrame(columns);
}

py::object sweepRunsFrame(const SweepPlan& plan, std::span<const std::optional<SweepOutcome>> done)
{
    const SweepTableRow header = sweepRunHeader(plan);
    const SweepRunColumns at = sweepRunColumns(plan);
    std::vector<std::int64_t> runs;
    std::vector<SweepOutcome> outcomes;
    for (std::size_t r = 0; r < done.size(); ++r) {
        if (done[r]) {
            // The index in the plan is kept, not the row number, because scenario, seed and
            // Kennung are all derived from it.
            runs.push_back(static_cast<std::int64_t>(r));
            outcomes.push_back(*done[r]);
        }
    }
    std::vector<std::int64_t> scenarios;
    py::list kennungen;
    for (const std::int64_t r : runs) {
        scenarios.push_back(plan.scenarioOf(r));
        kennungen.append(py::str(utf8(plan.kennungOf(r))));
    }
    py::dict columns;
    addScenarioColumns(columns, plan, scenarios);
    columns["Lauf"] =
        column<std::int64_t>(runs, [&](std::int64_t r) { return r % plan.runsPerScenario + 1; });
    // Seeds as int64 where they all fit, so that frames merge without
    // turning them into floats; uint64 beyond.
    const bool signedSeeds = std::all_of(runs.begin(), runs.end(), [&](std::int64_t r) {
        // One seed of 9223372036854775808 (INT64_MAX + 1) turns the whole column to uint64; with
        // no runs done the test holds and the column is int64.
        return plan.seedOf(r) <= static_cast<std::uint64_t>(INT64_MAX);
    });
    const auto seedName = py::str(utf8(header[at.seed].text));
    if (signedSeeds)
        columns[seedName] =
            column<std::int64_t>(runs, [&](std::int64_t r) { return plan.seedOf(r); });
    else
        columns[seedName] =
            column<std::uint64_t>(runs, [&](std::int64_t r) { return plan.seedOf(r); });
    columns[py::str(utf8(header[at.kennung].text))] = kennungen;
    for (std::size_t c = 0; c < SweepOutcome::Count; ++c)
        columns[py::str(utf8(header[at.firstOutcome + c].text))] = column<std::int64_t>(
            outcomes, [c](const SweepOutcome& outcome) { return outcome.values()[c]; });
    return dataFrame(columns);
}

py::object sweepSummaryFrame(const SweepPlan& plan,
                             std::span<const std::optional<SweepOutcome>> done)
{
    const auto table = sweepSummaryTable(plan, done);
    // Must list the scenarios in the order of the table's blocks, as the rows are matched to them
    // by position alone.
    const std::vector<std::int64_t> finished = finishedScenarios(plan, done);
    const SweepTableRow& header = table.front();
    // The kind of value after the inputs, the outcomes after it.
    const std::size_t kindColumn = plan.ranges.size();
    const std::size_t firstOutcome = kindColumn + 1;
    // The header row is left out, so that row 0 is the first scenario's first row.
    const std::vector<SweepTableRow> rows(table.begin() + 1, table.end());
    std::vector<std::int64_t> scenarios;
    py::list kinds;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each scenario fills SummaryRowsPerScenario consecutive rows; were that 3, rows 0 to 2
        // would take finished[0] and rows 3 to 5 finished[1].
        scenarios.push_back(finished[i / SummaryRowsPerScenario]);
        kinds.append(py::str(utf8(rows[i][kindColumn].text)));
    }
    py::dict columns;
    addScenarioColumns(columns, plan, scenarios);
    columns[py::str(utf8(header[kindColumn].text))] = kinds;
    // Reads the cells' numbers rather than their text, as doubles for every outcome, where
    // sweepRunsFrame has int64.
    for (std::size_t c = 0; c < SweepOutcome::Count; ++c)
        columns[py::str(utf8(header[firstOutcome + c].text))] = column<double>(
            rows, [&](const SweepTableRow& row) { return row[firstOutcome + c].number; });
    return dataFrame(columns);
}

} // namespace vadaru::python
