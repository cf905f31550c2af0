#include "Frames.h"

#include "Arrays.h"
#include "Engine.h"

#include <cstdint>

namespace vadaru::python {

namespace {

// The varied inputs' columns of a table whose row i belongs to scenario
// scenarioOf(i).
void addScenarioColumns(py::dict &columns, const SweepPlan &plan,
                        const std::vector<std::int64_t> &scenarios) {
  for (std::size_t k = 0; k < plan.ranges.size(); ++k) {
    const SweepRange &range = plan.ranges[k];
    const auto name = py::str(utf8(sweepInputName(range.input)));
    if (specOf(range.input).kind == InputKind::Real) {
      columns[name] = column<double>(scenarios, [&](std::int64_t s) {
        return range.value(plan.valueIndex(s, k));
      });
    } else {
      columns[name] = column<std::int64_t>(scenarios, [&](std::int64_t s) {
        return range.value(plan.valueIndex(s, k));
      });
    }
  }
}

} // namespace

py::object dataFrame(const py::dict &columns) {
  return py::module_::import("pandas").attr("DataFrame")(columns);
}

py::object runFrame(const QStringList &headers,
                    const std::vector<TWeekResult> &rows) {
  py::dict columns;
  columns[py::str(utf8(headers[0]))] =
      column<std::int64_t>(rows, [](const TWeekResult &r) { return r.Week; });
  columns[py::str(utf8(headers[1]))] = column<std::int64_t>(
      rows, [](const TWeekResult &r) { return r.Census.NewInfections; });
  columns[py::str(utf8(headers[2]))] = column<std::int64_t>(
      rows, [](const TWeekResult &r) { return r.Census.Infected; });
  columns[py::str(utf8(headers[3]))] = column<std::int64_t>(
      rows, [](const TWeekResult &r) { return r.Census.Vaccinated; });
  columns[py::str(utf8(headers[4]))] = column<std::int64_t>(
      rows, [](const TWeekResult &r) { return r.Census.Unaffected; });
  columns[py::str(utf8(headers[5]))] =
      column<double>(rows, [](const TWeekResult &r) { return r.Incidence; });
  return dataFrame(columns);
}

py::object sweepRunsFrame(const SweepPlan &plan,
                          std::span<const SweepOutcome> outcomes) {
  const SweepTableRow header = sweepRunHeader(plan);
  // After the inputs, the seed and the Kennung.
  const std::size_t firstOutcome = plan.ranges.size() + 2;
  const std::int64_t total = static_cast<std::int64_t>(outcomes.size());
  std::vector<std::int64_t> runs(static_cast<std::size_t>(total));
  for (std::int64_t r = 0; r < total; ++r)
    runs[static_cast<std::size_t>(r)] = r;
  std::vector<std::int64_t> scenarios;
  py::list kennungen;
  for (const std::int64_t r : runs) {
    scenarios.push_back(plan.scenarioOf(r));
    kennungen.append(py::str(utf8(plan.kennungOf(r))));
  }
  py::dict columns;
  addScenarioColumns(columns, plan, scenarios);
  columns["Lauf"] = column<std::int64_t>(
      runs, [&](std::int64_t r) { return r % plan.runsPerScenario + 1; });
  columns[py::str(utf8(header[plan.ranges.size()].text))] =
      column<std::uint64_t>(runs,
                            [&](std::int64_t r) { return plan.seedOf(r); });
  columns[py::str(utf8(header[plan.ranges.size() + 1].text))] = kennungen;
  const std::vector<SweepOutcome> all(outcomes.begin(), outcomes.end());
  for (std::size_t c = 0; c < 6; ++c)
    columns[py::str(utf8(header[firstOutcome + c].text))] =
        column<std::int64_t>(all, [c](const SweepOutcome &outcome) {
          return outcome.values()[c];
        });
  return dataFrame(columns);
}

py::object sweepSummaryFrame(const SweepPlan &plan,
                             std::span<const SweepOutcome> outcomes) {
  const auto table = sweepSummaryTable(plan, outcomes);
  const SweepTableRow &header = table.front();
  // After the inputs and the kind of value.
  const std::size_t firstOutcome = plan.ranges.size() + 1;
  const std::vector<SweepTableRow> rows(table.begin() + 1, table.end());
  std::vector<std::int64_t> scenarios;
  py::list kinds;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    scenarios.push_back(static_cast<std::int64_t>(i) / 3);
    kinds.append(py::str(utf8(rows[i][plan.ranges.size()].text)));
  }
  py::dict columns;
  addScenarioColumns(columns, plan, scenarios);
  columns[py::str(utf8(header[plan.ranges.size()].text))] = kinds;
  for (std::size_t c = 0; c < 6; ++c)
    columns[py::str(utf8(header[firstOutcome + c].text))] =
        column<double>(rows, [&](const SweepTableRow &row) {
          return row[firstOutcome + c].number;
        });
  return dataFrame(columns);
}

} // namespace vadaru::python
