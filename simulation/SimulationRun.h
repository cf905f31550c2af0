// One simulation run: reset and seed the population, then week after week
// vaccinate along a rising ramp, spread, age and count, reporting everything
// through a sink. The run knows no window; the main window binds the sink to
// its caption, the results table and the chart, the headless mode to stdout.
#pragma once

#include "simulation/Measures.h"
#include "common/Messwerte.h"
#include "simulation/Population.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vadaru {

struct TSimulationInputs {
    std::int32_t infizierteStart = 2414000; // infected at the start, infectious included
    std::int32_t Neuinfizierte = 12000;     // of them infectious in week 1
    std::int32_t Impfen = 600000;           // weekly vaccinations the ramp starts from
    std::int64_t steigerung = 10000000;     // weekly vaccinations the ramp rises to
    double Infektionsrate = 3.5;            // reproduction rate
    std::int32_t Wochen = 30;               // weeks to simulate
    TMeasureList Massnahmen;                // phases that change the rate or the vaccinations
};

struct TWeekResult {
    std::int32_t Week = 0;
    TCensus Census;
    // New infections per 100,000 persons, times seven under the standard
    // rules (Regeln.h), the week's under the epidemiological ones.
    double Incidence = 0.0;
};

// The four curves in the order handed to ShowCurves: infected, new
// infections, vaccinated, unaffected, in millions over the weeks.
using TRunCurves = std::array<TMesswerte, 4>;

// Adds one week's point to each of the four curves.
void appendWeekToCurves(TRunCurves& curves, std::int32_t week, const TCensus& census);

class TSimulationSink {
public:
    virtual ~TSimulationSink() = default;
    virtual void ShowStatus(const QString& text) = 0;
    virtual void BeginTable(const QStringList& headers) = 0;
    virtual void AddRow(const TWeekResult& row) = 0;
    virtual void WeekDone() = 0;
    virtual void EndTable(std::int32_t peakWeek) = 0;
    virtual void ShowCurves(const TRunCurves& curves) = 0;
    // Asked after each week's WeekDone: true ends the run there, with the
    // weeks done so far reported as a finished run's are.
    virtual bool StopRequested() const { return false; }
};

// A sink that passes every report on to another one; listeners that add
// something to a run (a table, a map) override what they need and call the
// forwarding operation from there.
class TForwardingSink : public TSimulationSink {
public:
    explicit TForwardingSink(TSimulationSink& inner) : m_inner(inner) {}
    void ShowStatus(const QString& text) override { m_inner.ShowStatus(text); }
    void BeginTable(const QStringList& headers) override { m_inner.BeginTable(headers); }
    void AddRow(const TWeekResult& row) override { m_inner.AddRow(row); }
    void WeekDone() override { m_inner.WeekDone(); }
    void EndTable(std::int32_t peakWeek) override { m_inner.EndTable(peakWeek); }
    void ShowCurves(const TRunCurves& curves) override { m_inner.ShowCurves(curves); }
    bool StopRequested() const override { return m_inner.StopRequested(); }

private:
    TSimulationSink& m_inner;
};

// Column captions of the results table, in column order.
QStringList tableHeaders();

// A week's row column by column: the week, the census (new infections,
// infected, vaccinated, unaffected), the incidence, the one real column;
// and the row from those numbers again.
inline constexpr std::size_t WeekColumnCount = 6;
inline constexpr std::size_t IncidenceColumn = 5;
std::array<double, WeekColumnCount> weekNumbers(const TWeekResult& week);
TWeekResult weekFromNumbers(const std::array<double, WeekColumnCount>& numbers);

// The weekly vaccination count of the ramp in week w of `weeks`, clamped to
// the 32-bit range before it is truncated.
std::int32_t rampVaccinations(const TSimulationInputs& inputs, std::int32_t week);

// The seven-day incidence: new infections per 100,000 of `persons`, times
// seven (the standard rules; Regeln.h has both).
double incidenceOf(std::int32_t newInfections, std::int32_t persons);

// What the caption adds to the timing text after a run under rules other
// than the standard ones ("; Regeln epidemiologisch"); empty for the standard.
QString rulesNote(Regeln rules);

// "Berechnung in 12,045 Sekunden" for an elapsed time in milliseconds, with
// the locale's decimal separator.
QString timingText(std::int64_t elapsedMs, const QLocale& locale = QLocale());

// Inputs that cannot be simulated: too many persons to seed for the grid, a
// rate that is not finite or above the useful bound. The German message, or
// nothing when the inputs can be run.
std::optional<QString> checkInputs(const TSimulationInputs& inputs, const Population& population);

inline constexpr double MaxReproductionRate = 100.0;

// The German message of a run whose memory cannot be had.
QString outOfMemoryMessage();

// One run's bookkeeping week by week, apart from the population it runs
// on: the measures' schedule, the peak, the curves and every report to the
// sink, in the order a run makes them. RunSimulation drives one of these;
// runs that share their first weeks (SharedWeeks.h) drive several from one
// population, and each sink hears what a run of its own would have told it.
class TRunWeeks {
public:
    // Heads the table; the population has been reset and seeded.
    TRunWeeks(const TSimulationInputs& inputs, TSimulationSink& sink, Regeln rules,
              std::int32_t persons);
    // Whether another week is to be simulated.
    bool more() const { return !m_ended && m_week < m_inputs.Wochen; }
    // The next week's vaccinations and rate; once before each week.
    TWeekArguments nextWeek();
    // The census after that week, reported; the run ends on a week without
    // new infections or when the sink asks it to stop.
    void weekDone(const TCensus& census);
    // After the last week: the timing since `start`, the table's end, the curves.
    void finish(std::chrono::steady_clock::time_point start, std::size_t measuresTotal);

private:
    const TSimulationInputs& m_inputs;
    TSimulationSink& m_sink;
    Regeln m_rules;
    std::int32_t m_persons;
    MeasureSchedule m_schedule;
    TRunCurves m_curves;
    std::int32_t m_week = 0;
    std::int32_t m_peakWeek = 1;
    std::int32_t m_peakCount = 0;
    bool m_ended = false;
};

// Performs one whole run under the population's rules (Population::regeln).
// Inputs that cannot be run are refused before
// anything happens; a negative week count is refused after the table has
// been headed, as the table then shows. Returns the German error message, or
// nothing on success.
[[nodiscard]] std::optional<QString> RunSimulation(const TSimulationInputs& inputs,
                                                   TSimulationSink& sink, Population& population);

} // namespace vadaru
