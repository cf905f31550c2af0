/*
 * Decides week by week which measures are in force and what they make of the vaccinations and the
 * rate. For each week nextWeek comes first, ending and starting measures and combining their
 * settings, then weekDone, which tests the triggers against that week's results. The two work
 * through the per-measure states: weekDone sets an end or a start there that the next call of
 * nextWeek acts on. Weeks must be passed one after another without gaps.
 */
#include "simulation/Measures.h"

#include <algorithm>
#include <limits>

namespace vadaru {

namespace {

// Later than any 32-bit week, so a measure with this last week never expires by itself.
constexpr std::int64_t Open = std::numeric_limits<std::int64_t>::max();

bool met(const TMeasureTrigger& trigger, std::int32_t newInfections, double incidence)
{
    const double value =
        trigger.signal == MeasureSignal::NewInfections ? double(newInfections) : incidence;
    // Strict both ways: an incidence of exactly 50 is neither above nor below a threshold of 50.
    return trigger.above ? value > trigger.threshold : value < trigger.threshold;
}

// The value whose measure started last wins, then every factor multiplies.
template <typename Pick>
double combined(std::span<const TMeasure> measures, const std::vector<bool>& active,
                const std::vector<std::int64_t>& from, double base, Pick pick)
{
    double value = base;
    std::int64_t valueFrom = -1;
    for (std::size_t i = 0; i < measures.size(); ++i) {
        const std::optional<TMeasureSetting>& setting = pick(measures[i]);
        if (!active[i] || !setting || setting->factor)
            continue;
        // With equal starts the measure later in the list wins.
        if (from[i] >= valueFrom) {
            value = setting->amount;
            valueFrom = from[i];
        }
    }
    // A second pass, so that a factor also applies to a value set further down the list. With base
    // 2.0, values 1.5 from week 3 and 1.2 from week 5, and a factor 0.5, the result is 1.2 × 0.5 =
    // 0.6.
    for (std::size_t i = 0; i < measures.size(); ++i) {
        const std::optional<TMeasureSetting>& setting = pick(measures[i]);
        if (active[i] && setting && setting->factor)
            value *= setting->amount;
    }
    return value;
}

} // namespace

MeasureSchedule::MeasureSchedule(std::span<const TMeasure> measures)
    : m_measures(measures), m_states(measures.size())
{}

void MeasureSchedule::begin(std::size_t i, std::int64_t week)
{
    const TMeasureEnd& end = m_measures[i].end;
    State& s = m_states[i];
    // Set even if the measure turns out not to act, so that without re-arming its trigger is not
    // watched again.
    s.fired = true;
    std::int64_t last = Open;
    // The starting week counts: 6 weeks from week 10 end with week 15. An end trigger leaves the
    // end open until weekDone sets it.
    if (end.kind == TMeasureEnd::Kind::Duration)
        last = week + end.weeks - 1;
    else if (end.kind == TMeasureEnd::Kind::Week)
        last = end.week;
    // A trigger may start a measure after the week its end names: it does not act.
    if (last < week)
        return;
    s.active = true;
    s.from = week;
    s.last = last;
}

TWeekArguments MeasureSchedule::nextWeek(std::int32_t week, std::int32_t rampVaccinations,
                                         double rate)
{
    bool any = false;
    std::vector<bool> active(m_measures.size());
    std::vector<std::int64_t> from(m_measures.size());
    for (std::size_t i = 0; i < m_measures.size(); ++i) {
        const TMeasure& m = m_measures[i];
        State& s = m_states[i];
        if (s.active && week > s.last)
            s.active = false;
        // Only fixed starts begin here, and only on an exact match, so a skipped week would lose
        // them. Triggered ones were already begun by weekDone.
        if (!s.active && !m.start.trigger && m.start.week == week)
            begin(i, week);
        // Recorded here rather than in begin, so a measure triggered by the last week of a run
        // does not count as having acted.
        s.acted |= s.active;
        any |= s.active;
        active[i] = s.active;
        from[i] = s.from;
    }
    // With no measure in force the inputs pass through unchanged, without the cap on the rate.
    if (!any)
        return {rampVaccinations, rate};

    TWeekArguments arguments;
    arguments.rate = std::min(
        combined(m_measures, active, from, rate,
                 [](const TMeasure& m) -> const std::optional<TMeasureSetting>& { return m.rate; }),
        MaxMeasureRate);
    const double vaccinations = combined(
        m_measures, active, from, rampVaccinations,
        [](const TMeasure& m) -> const std::optional<TMeasureSetting>& { return m.vaccinations; });
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // Clamped first because converting a double outside the 32-bit range is undefined; the cast
    // then drops the fraction, 333.5 becoming 333.
    arguments.vaccinations = static_cast<std::int32_t>(std::clamp(vaccinations, lowest, highest));
    return arguments;
}

void MeasureSchedule::weekDone(std::int32_t week, std::int32_t newInfections, double incidence)
{
    for (std::size_t i = 0; i < m_measures.size(); ++i) {
        const TMeasure& m = m_measures[i];
        State& s = m_states[i];
        // Must precede the start test below, which lets a re-armed measure ending this week start
        // again for the next without a gap.
        if (s.active && m.end.kind == TMeasureEnd::Kind::Trigger &&
            met(m.end.trigger, newInfections, incidence))
            s.last = week;
        if (!m.start.trigger)
            continue;
        // Not yet started, or re-armed and over (or ending with this week).
        const bool watching = !s.fired || (m.rearm && (!s.active || s.last == week));
        if (watching && met(*m.start.trigger, newInfections, incidence))
            begin(i, std::int64_t{week} + 1);
    }
}

std::int32_t MeasureSchedule::measuresThatActed() const
{
    return static_cast<std::int32_t>(
        std::count_if(m_states.begin(), m_states.end(), [](const State& s) { return s.acted; }));
}

std::vector<std::vector<std::int32_t>> weeksInForce(std::span<const TMeasure> measures,
                                                    std::span<const TWeekSignal> weeks)
{
    std::vector<std::vector<std::int32_t>> inForce(measures.size());
    MeasureSchedule schedule(measures);
    std::int32_t week = 0;
    for (const TWeekSignal& signal : weeks) {
        ++week;
        // Starts and ends do not depend on the arguments, so zeros will do and the result is
        // ignored.
        schedule.nextWeek(week, 0, 0.0);
        // Asked before weekDone, which may already mark a measure active for the following week.
        for (std::size_t i = 0; i < measures.size(); ++i)
            if (schedule.inForce(i))
                inForce[i].push_back(week);
        schedule.weekDone(week, signal.newInfections, signal.incidence);
    }
    return inForce;
}

} // namespace vadaru
