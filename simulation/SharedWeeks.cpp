/*
 * Sorts the runs into those that can start from one seeding and those that cannot, then steps the
 * first kind through the weeks on a single population. Before each week the members still going
 * are grouped by the arguments they have already fetched; one group stays in the loop, and the
 * others recurse from a saved state or are left over. The population is the only simulation state,
 * so the order of saving, restoring and taking back decides which group sees which week. Indices
 * into the caller's runs, not the runs themselves, travel through to the result.
 */
#include "simulation/SharedWeeks.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

namespace vadaru {

namespace {

bool sameArguments(const TWeekArguments& a, const TWeekArguments& b)
{
    // The rate bit for bit: equal bits simulate equally.
    return a.vaccinations == b.vaccinations && std::memcmp(&a.rate, &b.rate, sizeof a.rate) == 0;
}

struct Member {
    std::size_t index = 0;
    std::unique_ptr<TRunWeeks> run;
    TWeekArguments next; // the arguments of its next week
};

class Sharing {
public:
    // The two functions are kept by reference, so the caller's objects must outlive this one. A
    // negative number of copies counts as none.
    Sharing(std::span<const TSharedRun> runs, Population& population,
            const std::function<void(std::size_t)>& done, const std::function<bool()>& goOn,
            int copies)
        : m_runs(runs), m_population(population), m_done(done), m_goOn(goOn),
          m_copies(static_cast<std::size_t>(std::max(copies, 0))),
          m_start(std::chrono::steady_clock::now())
    {}

    // Needs at least one index, and all of them seeding alike, since the first one's inputs seed
    // for everyone. Meant for one call per object, as the left-over list is moved out at the end.
    std::vector<std::size_t> run(const std::vector<std::size_t>& indices)
    {
        for (const std::size_t i : indices)
            m_runs[i].sink->ShowStatus(QStringLiteral("Initialisierung..."));
        const TSimulationInputs& first = *m_runs[indices.front()].inputs;
        m_population.ResetPopulation();
        m_population.SeedInfections(first.infizierteStart, first.Neuinfizierte);
        // Sized once and never grown, because the groups hold pointers into it.
        std::vector<Member> members(indices.size());
        std::vector<Member*> going;
        for (std::size_t k = 0; k < indices.size(); ++k) {
            Member& m = members[k];
            m.index = indices[k];
            m.run =
                std::make_unique<TRunWeeks>(*m_runs[m.index].inputs, *m_runs[m.index].sink,
                                            m_population.regeln(), m_population.populationSize());
            // A run without weeks ends here and never reaches the grouping.
            if (m.run->more()) {
                m.next = m.run->nextWeek();
                going.push_back(&m);
            } else {
                finish(m);
            }
        }
        go(std::move(going), 0, true);
        return std::move(m_leftOver);
    }

private:
    void finish(Member& m)
    {
        m.run->finish(m_start, m_runs[m.index].inputs->Massnahmen.size());
        m_done(m.index);
    }

    // The members hold the same state up to their next week, whose
    // arguments each has taken.
    void go(std::vector<Member*> members, std::size_t depth, bool beforeFirstWeek)
    {
        while (!members.empty()) {
            // An empty function means go on. The flag carries the stop up through the enclosing
            // calls, which return without touching the population again.
            if (m_goOn && !m_goOn()) {
                m_stopped = true;
                return;
            }
            std::vector<std::vector<Member*>> groups;
            for (Member* m : members) {
                auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
                    return sameArguments(g.front()->next, m->next);
                });
                if (same == groups.end())
                    groups.push_back({m});
                else
                    same->push_back(m);
            }
            if (groups.size() > 1) {
                // The largest group goes on here, last; the others part.
                auto largest = std::max_element(
                    groups.begin(), groups.end(),
                    [](const auto& a, const auto& b) { return a.size() < b.size(); });
                // With group sizes 1, 3 and 2 the swap gives 1, 2 and 3, and the group of three is
                // taken off the back.
                std::iter_swap(largest, groups.end() - 1);
                members = std::move(groups.back());
                groups.pop_back();
                // The depth picks the copy. With one copy, a parting at depth 0 can save, while
                // one inside a parted group is at depth 1 and cannot; a later parting at depth 0
                // uses the same copy again.
                if (!beforeFirstWeek && depth < m_copies.size() &&
                    m_population.saveWeekState(m_copies[depth])) {
                    for (std::size_t g = 0; g < groups.size(); ++g) {
                        // The first group starts from the live state, which still equals the copy.
                        if (g > 0)
                            m_population.restoreWeekState(m_copies[depth]);
                        go(std::move(groups[g]), depth + 1, false);
                        if (m_stopped)
                            return;
                    }
                    // The parted groups have moved the population on, so the largest group needs
                    // the state of the parting back before its week.
                    m_population.takeWeekState(m_copies[depth]);
                } else {
                    for (const auto& g : groups)
                        for (const Member* m : g)
                            m_leftOver.push_back(m->index);
                }
            }
            beforeFirstWeek = false;
            const TWeekArguments week = members.front()->next;
            const TCensus census = m_population.SimulateWeek(week.vaccinations, week.rate);
            std::vector<Member*> going;
            for (Member* m : members) {
                // The census goes to each member before it is asked for its next week, so a member
                // always reports a week before fetching another.
                m->run->weekDone(census);
                if (m->run->more()) {
                    m->next = m->run->nextWeek();
                    going.push_back(m);
                } else {
                    finish(*m);
                }
            }
            members = std::move(going);
        }
    }

    std::span<const TSharedRun> m_runs;
    Population& m_population;
    const std::function<void(std::size_t)>& m_done;
    const std::function<bool()>& m_goOn;
    std::vector<Population::WeekState> m_copies;
    std::chrono::steady_clock::time_point m_start;
    std::vector<std::size_t> m_leftOver;
    bool m_stopped = false;
};

} // namespace

bool seedAlike(const TSimulationInputs& a, const TSimulationInputs& b)
{
    // Both numbers count: 100 with 20 new and 80 with 0 new each ask for 80 infected, but only the
    // former asks for 20 infectious as well.
    return a.infizierteStart == b.infizierteStart && a.Neuinfizierte == b.Neuinfizierte;
}

std::variant<std::vector<std::size_t>, QString>
RunSimulationsSharingWeeks(std::span<const TSharedRun> runs, Population& population,
                           const std::function<void(std::size_t)>& done,
                           const std::function<bool()>& goOn, int copies)
{
    std::vector<std::size_t> together;
    std::vector<std::size_t> alone;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const TSimulationInputs& inputs = *runs[i].inputs;
        const bool runnable = !checkInputs(inputs, population) && inputs.Wochen >= 0;
        // The first runnable run sets the seeding to match, not necessarily run 0.
        if (runnable && (together.empty() || seedAlike(*runs[together.front()].inputs, inputs)))
            together.push_back(i);
        else
            alone.push_back(i);
    }
    if (together.empty())
        return alone;
    if (!population.allocate())
        return outOfMemoryMessage();
    try {
        std::vector<std::size_t> leftOver =
            Sharing(runs, population, done, goOn, copies).run(together);
        alone.insert(alone.end(), leftOver.begin(), leftOver.end());
        // Left-over runs arrive in the order of their partings, so sorting restores the caller's
        // order.
        std::sort(alone.begin(), alone.end());
        return alone;
    } catch (const std::bad_alloc&) {
        // Some runs may already have been told as done by then.
        return outOfMemoryMessage();
    }
}

} // namespace vadaru
