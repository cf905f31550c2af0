// A schedule of measures: phases of a run in which the reproduction rate or
// the weekly vaccinations differ from the inputs. A measure starts in a
// given week or once the epidemic crosses a threshold, ends after some
// weeks, in a given week, on a second threshold or not at all, and sets the
// rate and/or the vaccinations as a value or as a factor. The schedule only
// decides the two numbers SimulateWeek takes each week; it draws nothing,
// so a run without measures is exactly the run without this module.
//
// How measures combine in a week: of the measures in force that set a value,
// the one that started last wins (on the same week, the later in the list);
// it replaces the input's value (the rate, the ramp's vaccinations). Then
// every factor in force multiplies onto that. The rate is capped at
// MaxMeasureRate, the vaccinations at the 32-bit range.
//
// A trigger looks at a finished week: "above" holds when the week's value
// is greater than the threshold, "below" when it is less. A measure started
// by a trigger acts from the week after the one that met it; one ended by a
// trigger acts in that week for the last time. A measure whose start was a
// trigger starts only once, unless it is re-armed: then, once ended, its
// start trigger is watched again from the week it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vadaru {

// What a trigger watches at the end of a week.
enum class MeasureSignal {
    NewInfections, // the week's new infections
    Incidence      // the week's 7-day incidence as the results table shows it
};

struct TMeasureTrigger {
    MeasureSignal signal = MeasureSignal::Incidence;
    bool above = true; // false: below
    double threshold = 0.0;
    bool operator==(const TMeasureTrigger&) const = default;
};

struct TMeasureStart {
    std::int32_t week = 1;                  // the first week it acts in, without a trigger
    std::optional<TMeasureTrigger> trigger; // given: the start is this trigger instead
    bool operator==(const TMeasureStart&) const = default;
};

struct TMeasureEnd {
    enum class Kind {
        None,     // to the end of the run
        Duration, // `weeks` weeks in force
        Week,     // `week` is the last week in force
        Trigger   // the last week in force is the one that meets `trigger`
    };
    Kind kind = Kind::None;
    std::int32_t weeks = 0;
    std::int32_t week = 0;
    TMeasureTrigger trigger;
    bool operator==(const TMeasureEnd&) const = default;
};

// A value set, or a factor on the value in force.
struct TMeasureSetting {
    bool factor = false;
    double amount = 0.0;
    bool operator==(const TMeasureSetting&) const = default;
};

struct TMeasure {
    TMeasureStart start;
    TMeasureEnd end;
    std::optional<TMeasureSetting> rate;
    std::optional<TMeasureSetting> vaccinations;
    bool rearm = false; // a trigger measure may start again once ended
    bool operator==(const TMeasure&) const = default;
};

using TMeasureList = std::vector<TMeasure>;

// The highest reproduction rate a week runs with, as for the input.
inline constexpr double MaxMeasureRate = 100.0;

// What SimulateWeek takes in a week.
struct TWeekArguments {
    std::int32_t vaccinations = 0;
    double rate = 0.0;
};

// The state of a schedule through one run: ask nextWeek before each week and
// tell weekDone the week's result after it, week after week from 1.
class MeasureSchedule {
public:
    explicit MeasureSchedule(std::span<const TMeasure> measures);

    // Starts and ends what the week brings, then gives the week's arguments
    // from the input's rate and the ramp's vaccinations of that week: the
    // inputs' own values when no measure is in force.
    TWeekArguments nextWeek(std::int32_t week, std::int32_t rampVaccinations, double rate);
    // After the week: the triggers look at its result.
    void weekDone(std::int32_t week, std::int32_t newInfections, double incidence);

    // Whether measure i is in force in the week nextWeek last gave.
    bool inForce(std::size_t i) const { return m_states[i].active; }
    // How many measures were in force in at least one week so far.
    std::int32_t measuresThatActed() const;

private:
    struct State {
        bool active = false;
        bool fired = false;    // started at least once
        std::int64_t from = 0; // the first week of the current phase
        std::int64_t last = 0; // the last week of the current phase, as far as known
        bool acted = false;
    };
    void begin(std::size_t i, std::int64_t week);

    std::span<const TMeasure> m_measures;
    std::vector<State> m_states;
};

// The week numbers a schedule is in force in, measure by measure, for a run
// whose weeks had these results (new infections, incidence). For tests and
// the chart's bands: the same rules as the run.
struct TWeekSignal {
    std::int32_t newInfections = 0;
    double incidence = 0.0;
};
std::vector<std::vector<std::int32_t>> weeksInForce(std::span<const TMeasure> measures,
                                                    std::span<const TWeekSignal> weeks);

} // namespace vadaru
