// pandas data frames of the module's results: a run's weekly table, a
// sweep's rows and its summary, with the program's captions as column
// names and the numbers at full precision.
#pragma once

#include "simulation/SimulationRun.h"
#include "sweep/Sweep.h"

#include <pybind11/pybind11.h>

#include <QStringList>

#include <span>
#include <vector>

namespace vadaru::python {

namespace py = pybind11;

py::object dataFrame(const py::dict& columns);

// One row as a dict of column name to value: a week of a run's table, and a
// run of a sweep as sweepRunsFrame has it.
py::dict weekRow(const QStringList& headers, const TWeekResult& row);
py::dict sweepRunDict(const SweepPlan& plan, std::int64_t run, const SweepOutcome& outcome);

// A run's table: the columns of the results table, one row a week.
py::object runFrame(const QStringList& headers, const std::vector<TWeekResult>& rows);

// A sweep's rows (varied inputs, Lauf, Seed, Kennung, outcomes) and its
// summary (varied inputs, Kennwert, median, minimum and maximum per
// outcome). `done` holds every run of the plan at its place in sweep order,
// empty where a stopped sweep did not run it; the rows are the runs done,
// the summary the scenarios whose runs are all done.
py::object sweepRunsFrame(const SweepPlan& plan, std::span<const std::optional<SweepOutcome>> done);
py::object sweepSummaryFrame(const SweepPlan& plan,
                             std::span<const std::optional<SweepOutcome>> done);
// Every run's weeks in one long table: the varied inputs, Lauf, then the
// columns of a run's table; `weeks` beside `done` as above.
py::object sweepWeeksFrame(const SweepPlan& plan, std::span<const std::optional<SweepOutcome>> done,
                           const std::vector<std::vector<TWeekResult>>& weeks);

} // namespace vadaru::python
