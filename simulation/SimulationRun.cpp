/*
 * Takes one simulation from its inputs to the final report. RunSimulation checks the inputs, has
 * the population allocate its memory and hands over to runAllocated, which resets and seeds the
 * population and then alternates nextWeek, SimulateWeek and weekDone until more() says no. The
 * persons live in Population; TRunWeeks keeps only the week counter, the measures' schedule, the
 * peak and the curves, and passes results to the sink. Errors come back as German text, and an
 * empty optional means success.
 */
#include "simulation/SimulationRun.h"

#include "common/NumberText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

namespace vadaru {

QStringList tableHeaders()
{
    return {QStringLiteral("Woche"),      QStringLiteral("Neuinfektionen"),
            QStringLiteral("Infizierte"), QStringLiteral("Geimpfte"),
            QStringLiteral("Unbelastet"), QStringLiteral("7 Tages Inzidenz")};
}

// The order must match tableHeaders, weekFromNumbers and IncidenceColumn, since the columns are
// matched by position alone.
std::array<double, WeekColumnCount> weekNumbers(const TWeekResult& week)
{
    const TCensus& c = week.Census;
    return {static_cast<double>(week.Week),    static_cast<double>(c.NewInfections),
            static_cast<double>(c.Infected),   static_cast<double>(c.Vaccinated),
            static_cast<double>(c.Unaffected), week.Incidence};
}

// Fills TCensus by position, so its field order has to stay that of the columns. The whole numbers
// must lie in the 32-bit range, or the conversion from double is undefined.
TWeekResult weekFromNumbers(const std::array<double, WeekColumnCount>& numbers)
{
    const auto whole = [&](std::size_t c) { return static_cast<std::int32_t>(numbers[c]); };
    return {whole(0), {whole(1), whole(2), whole(3), whole(4)}, numbers[IncidenceColumn]};
}

// A quarter sine wave: steep at first, flat towards the end. With the default inputs the amplitude
// is 9,400,000, so week 15 of 30 gives 600,000 + 9,400,000 · sin(π/4), truncated to 7,246,803, and
// week 30 reaches the full 10,000,000.
std::int32_t rampVaccinations(const TSimulationInputs& inputs, std::int32_t week)
{
    // The difference is taken exactly (it may not fit 64 bits) and then made real.
    __extension__ using Wide = __int128;
    const auto amplitude = static_cast<double>(static_cast<Wide>(inputs.steigerung) -
                                               static_cast<Wide>(inputs.Impfen));
    // Divided as reals, since an integer division would give 0 until the last week. In a run
    // Wochen is at least 1 here, because more() lets no week begin otherwise.
    const double share = static_cast<double>(week) / static_cast<double>(inputs.Wochen);
    const double target = amplitude * std::sin(share * std::numbers::pi / 2) + inputs.Impfen;
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // The goal is a 64-bit input, and converting a double beyond the 32-bit range would be
    // undefined: a goal of 5,000,000,000 yields 2,147,483,647 in the last week.
    return static_cast<std::int32_t>(std::clamp(target, lowest, highest));
}

double incidenceOf(std::int32_t newInfections, std::int32_t persons)
{
    return incidenceOf(newInfections, persons, Regeln::Standard);
}

QString rulesNote(Regeln rules)
{
    return rules == Regeln::Epidemiologisch ? QStringLiteral("; Regeln epidemiologisch")
                                            : QString();
}

QString timingText(std::int64_t elapsedMs, const QLocale& locale)
{
    // The milliseconds are padded to three digits; without that, 12,045 ms would read as 12,45
    // seconds.
    return QStringLiteral("Berechnung in %1%2%3 Sekunden")
        .arg(elapsedMs / 1000)
        .arg(locale.decimalPoint())
        .arg(elapsedMs % 1000, 3, 10, QLatin1Char('0'));
}

std::optional<QString> checkInputs(const TSimulationInputs& inputs, const Population& population)
{
    // Widened before subtracting, so that extreme inputs cannot overflow. With 2,414,000 at the
    // start and 12,000 new, 2,402,000 remain here; with more new than at the start the rest is 0
    // and only the new ones count.
    const std::int64_t infected = std::max<std::int64_t>(
        static_cast<std::int64_t>(inputs.infizierteStart) - inputs.Neuinfizierte, 0);
    const std::int64_t infectious = std::max<std::int64_t>(inputs.Neuinfizierte, 0);
    if (infected + infectious > population.populationSize()) {
        // A negative count of newly infected adds to the others: say so, a
        // bare "too many" would point at the wrong field.
        if (inputs.Neuinfizierte < 0)
            return QStringLiteral("Zu viele Infizierte: %1 neu Infizierte sind negativ, damit "
                                  "wären %2 Personen infiziert; die Bevölkerung hat nur %3.")
                .arg(formatNumber(u"%.0n", inputs.Neuinfizierte),
                     formatNumber(u"%.0n", static_cast<double>(infected)),
                     formatNumber(u"%.0n", population.populationSize()));
        return QStringLiteral("Zu viele Infizierte: Die Bevölkerung hat nur %1 Personen.")
            .arg(formatNumber(u"%.0n", population.populationSize()));
    }
    // NaN compares false with everything and would slip past the upper bound, hence the separate
    // finiteness test. Negative rates pass.
    if (!std::isfinite(inputs.Infektionsrate) || inputs.Infektionsrate > MaxReproductionRate) {
        return QStringLiteral("Die Reproduktionsrate muss eine Zahl bis höchstens %1 sein.")
            .arg(formatNumber(u"%.0n", MaxReproductionRate));
    }
    return std::nullopt;
}

QString outOfMemoryMessage()
{
    return QStringLiteral("Nicht genug Arbeitsspeicher für die Simulation "
                          "(etwa 420 MB werden gebraucht).");
}

// Inputs and sink are held by reference and must outlive this object.
TRunWeeks::TRunWeeks(const TSimulationInputs& inputs, TSimulationSink& sink, Regeln rules,
                     std::int32_t persons)
    : m_inputs(inputs), m_sink(sink), m_rules(rules), m_persons(persons),
      m_schedule(inputs.Massnahmen)
{
    m_sink.BeginTable(tableHeaders());
    // The curves grow week by week: a run that ends early, or a huge week
    // count, never allocates more than the weeks simulated.
    for (auto& curve : m_curves)
        curve.reserve(static_cast<std::size_t>(std::clamp(inputs.Wochen, 0, 1024)));
}

void appendWeekToCurves(TRunCurves& curves, std::int32_t week, const TCensus& census)
{
    const double x = week;
    curves[0].push_back({x, census.Infected / 1e6, 0});
    curves[1].push_back({x, census.NewInfections / 1e6, 0});
    curves[2].push_back({x, census.Vaccinated / 1e6, 0});
    curves[3].push_back({x, census.Unaffected / 1e6, 0});
}

// The counter starts at 0 and is raised first, so the first week is 1 and the ramp is never asked
// for week 0: the first default week already vaccinates about 1,092,000.
TWeekArguments TRunWeeks::nextWeek()
{
    ++m_week;
    return m_schedule.nextWeek(m_week, rampVaccinations(m_inputs, m_week), m_inputs.Infektionsrate);
}

// Belongs to the week nextWeek last began, and must follow it before nextWeek is called again, as
// the schedule gets this week's result here.
void TRunWeeks::weekDone(const TCensus& census)
{
    const std::int32_t w = m_week;
    const double incidence = incidenceOf(census.NewInfections, m_persons, m_rules);
    m_schedule.weekDone(w, census.NewInfections, incidence);
    // Strictly greater, so the earliest of equal peaks stays: 500, 900, 900 gives week 2.
    if (census.NewInfections > m_peakCount) {
        m_peakCount = census.NewInfections;
        m_peakWeek = w;
    }
    appendWeekToCurves(m_curves, w, census);
    const double x = w;

    m_sink.ShowStatus(formatText(
        u"Woche %.0n, %.0n Neuinfektionen, %.0n Infizierte, "
        u"%.0n Geimpfte, %.0n unbelastet",
        {x, static_cast<double>(census.NewInfections), static_cast<double>(census.Infected),
         static_cast<double>(census.Vaccinated), static_cast<double>(census.Unaffected)}));
    m_sink.AddRow({w, census, incidence});
    // The row and the curve points are already in, so the final week without new infections still
    // shows; the sink's WeekDone is not called for it.
    if (census.NewInfections == 0) {
        m_ended = true;
        return;
    }
    m_sink.WeekDone();
    if (m_sink.StopRequested())
        m_ended = true;
}

void TRunWeeks::finish(std::chrono::steady_clock::time_point start, std::size_t measuresTotal)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    QString done = timingText(elapsed.count()) + rulesNote(m_rules);
    if (measuresTotal > 0)
        done += QStringLiteral(", %1 von %2 Maßnahmen in Kraft")
                    .arg(m_schedule.measuresThatActed())
                    .arg(measuresTotal);
    m_sink.ShowStatus(done);
    m_sink.EndTable(m_peakWeek);
    m_sink.ShowCurves(m_curves);
}

namespace {

// The run once the population's memory is there.
std::optional<QString> runAllocated(const TSimulationInputs& inputs, TSimulationSink& sink,
                                    Population& population)
{
    // Taken after the allocation, so the reported time covers reset, seeding and all weeks, but
    // not getting the grid's memory.
    const auto start = std::chrono::steady_clock::now();
    sink.ShowStatus(QStringLiteral("Initialisierung..."));
    population.ResetPopulation();
    population.SeedInfections(inputs.infizierteStart, inputs.Neuinfizierte);
    TRunWeeks run(inputs, sink, population.regeln(), population.populationSize());
    if (inputs.Wochen < 0)
        return QStringLiteral("Die Simulationsdauer darf nicht negativ sein.");
    while (run.more()) {
        const TWeekArguments week = run.nextWeek();
        run.weekDone(population.SimulateWeek(week.vaccinations, week.rate));
    }
    run.finish(start, inputs.Massnahmen.size());
    return std::nullopt;
}

} // namespace

std::optional<QString> RunSimulation(const TSimulationInputs& inputs, TSimulationSink& sink,
                                     Population& population)
{
    if (auto error = checkInputs(inputs, population))
        return error;
    // Built before any memory is requested, so the failure paths only have to return it.
    const QString outOfMemory = outOfMemoryMessage();
    if (!population.allocate())
        return outOfMemory;
    // The working buffers of the steps are smaller, but can fail too.
    try {
        // An allocation failing in here can leave the sink with a headed table and some rows, but
        // without the closing calls of finish.
        return runAllocated(inputs, sink, population);
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    }
}

} // namespace vadaru
