// pandas data frames of the module's results: a run's weekly table, a
// sweep's rows and its summary, with the program's captions as column
// names and the numbers at full precision.
#pragma once

#include "SimulationRun.h"
#include "Sweep.h"

#include <pybind11/pybind11.h>

#include <QStringList>

#include <span>
#include <vector>

namespace vadaru::python {

namespace py = pybind11;

py::object dataFrame(const py::dict &columns);

// A run's table: the columns of the results table, one row a week.
py::object runFrame(const QStringList &headers,
                    const std::vector<TWeekResult> &rows);

// A sweep's rows (varied inputs, Lauf, Seed, Kennung, outcomes) and its
// summary (varied inputs, Kennwert, median, minimum and maximum per outcome).
py::object sweepRunsFrame(const SweepPlan &plan,
                          std::span<const SweepOutcome> outcomes);
py::object sweepSummaryFrame(const SweepPlan &plan,
                             std::span<const SweepOutcome> outcomes);

} // namespace vadaru::python
