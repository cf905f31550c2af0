// Runs that share their first weeks. Two runs from the same seed, with the
// same order, rules and seeding, stay identical for as long as every week
// hands SimulateWeek the same vaccinations and rate; they part at the first
// week that does not (a measure that starts later, a later rate). Such runs
// are simulated together: the common weeks once, and at each parting the
// state is copied aside (Population::saveWeekState), the runs that part go
// on from it one group after the other, and the largest group goes on last.
// Every sink hears exactly what a run of its own would have told it, in the
// same order; only the timing in the last status text differs.
//
// Memory: `copies` copies of the weeks' state at most, each about 93 MB on
// the program's grid, held only while the runs go. The last group to go on
// from a copy takes its memory over instead of copying it back. A parting that finds no
// copy free (a parting within a parting beyond that, or memory that cannot
// be had) leaves the runs that part to be run alone, as does a parting
// before the first week, where a fresh reset of the same seed costs no more
// than a copy.
#pragma once

#include "simulation/SimulationRun.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <span>
#include <variant>
#include <vector>

namespace vadaru {

struct TSharedRun {
    const TSimulationInputs* inputs = nullptr;
    TSimulationSink* sink = nullptr;
};

// Whether two runs from one seed begin alike: the same persons seeded.
bool seedAlike(const TSimulationInputs& a, const TSimulationInputs& b);

inline constexpr int SharedWeekCopies = 1;

// Runs `runs` on the population from the generator's present state (the
// runs' common seed), under the population's order and rules. Runs that do
// not seed alike with the first, or that a run would refuse, are left
// over. done(i) is told as run i ends; goOn, asked before every week, ends
// everything where it stands when false (the runs unfinished then are
// neither done nor left over). Returns the runs left over, to be run alone
// with sinks of their own (the sinks given here have heard their first
// weeks), or the German message of missing memory.
std::variant<std::vector<std::size_t>, QString>
RunSimulationsSharingWeeks(std::span<const TSharedRun> runs, Population& population,
                           const std::function<void(std::size_t)>& done,
                           const std::function<bool()>& goOn = {}, int copies = SharedWeekCopies);

} // namespace vadaru
