// The population's grid and order through a run: allocation, the reset,
// the census kept from what changes, and the weekly spreading and ageing.
// Seeding, vaccination and the shuffle have files of their own.
#include "Population.h"

#include "RowKernels.h"
#include "Shuffle.h"
#include "TakenBits.h"
#include "ThreadPair.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace vadaru {

namespace {

// Where an infection attempt aims: a row step, then a column step, each
// drawn from −1, 0, +1; an aim at the person itself goes to the person below.
struct TNeighbourStep {
    int dr;
    int dc;
};
inline TNeighbourStep chooseNeighbour(Random& random)
{
    int dr = static_cast<int>(random.below(3)) - 1;
    const int dc = static_cast<int>(random.below(3)) - 1;
    if (dr == 0 && dc == 0)
        dr = 1;
    return {dr, dc};
}

} // namespace

Population::Population(Random& random, int gridSize)
    : m_random(random), m_size(gridSize), m_stride(gridSize + 2),
      m_flagStride(static_cast<std::size_t>((gridSize + kChunk - 1) / kChunk + 63) / 64 * 64)
{
    assert(gridSize >= 1 && gridSize <= GridSize);
}

int Population::defaultThreadCount()
{
    // The work splits into two parts at most.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 2);
}

Population::~Population()
{
    cancelResetAhead();
}

bool Population::allocate()
{
    waitForResetAhead();
    return allocateBuffers();
}

bool Population::allocateBuffers()
{
    const auto cells = static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(m_stride);
    const auto persons = static_cast<std::size_t>(populationSize());
    if (!m_grid.allocate(cells) || !m_order.allocate(persons * sizeof(std::int32_t)) ||
        !m_taken.allocate((persons + 63) / 64 * sizeof(std::uint64_t)))
        return false;
    PageBuffer::populate({&m_grid, &m_order, &m_taken});
    return true;
}

void Population::writePendingOnes() const
{
    if (!m_onesPending)
        return;
    writeTaken(static_cast<std::uint8_t*>(m_grid.data()), m_size, takenBits(), stVaccinated);
    m_onesPending = false;
}

std::span<std::uint8_t> Population::PopulationGrid()
{
    waitForResetAhead();
    // A reset ahead left the grid clear; whoever writes it now would spoil
    // that, so the next reset starts anew.
    m_aheadPending = false;
    m_gridClear = false;
    writePendingOnes();
    m_stale = true;
    m_infectiousAbove = -1;
    return {static_cast<std::uint8_t*>(m_grid.data()), m_grid.size()};
}

std::span<const std::uint8_t> Population::PopulationGrid() const
{
    waitForResetAhead();
    writePendingOnes();
    return {static_cast<const std::uint8_t*>(m_grid.data()), m_grid.size()};
}

std::span<const std::int32_t> Population::VaccinationOrder() const
{
    waitForResetAhead();
    return {static_cast<const std::int32_t*>(m_order.data()), m_orderLength};
}

void Population::ResetPopulation()
{
    if (m_aheadPending) {
        waitForResetAhead();
        m_aheadPending = false;
        if (m_aheadDone) {
            m_keptReset = {true, m_aheadFrom, m_aheadTo, m_aheadKind};
            m_gridClear = true;
        }
    }
    if (m_keptReset.madeFrom(m_random, m_impfreihenfolge)) {
        if (!m_gridClear)
            std::memset(m_grid.data(), 0, m_grid.size());
        m_random = m_keptReset.to;
        resetDone();
        return;
    }
    m_keptReset.valid = false;
    if (!allocateBuffers())
        throw std::bad_alloc();
    const Random from = m_random;
    buildOrder(m_random, m_impfreihenfolge, nullptr);
    m_keptReset = {true, from, m_random, m_impfreihenfolge};
    resetDone();
}

bool Population::buildOrder(Random& random, Impfreihenfolge kind, const std::atomic<bool>* cancel)
{
    auto* order = static_cast<std::int32_t*>(m_order.data());
    const auto n = static_cast<std::uint32_t>(populationSize());
    if (kind == Impfreihenfolge::Gleichmaessig) {
        if (!uniformOrder(random, order, n, m_threads, cancel))
            return false;
        std::memset(m_grid.data(), 0, m_grid.size());
        return true;
    }
    // The grid is the shuffle's working memory and comes back cleared:
    // its pages are needed anyway, and fresh ones are slow to fault.
    return shuffleOrder(random, order, n, m_threads, gridBytes(), takenWords(), cancel);
}

void Population::resetDone()
{
    m_gridClear = false; // the run that follows writes it
    m_infectiousAbove = -1;
    m_orderLength = static_cast<std::size_t>(populationSize());
    m_seeded = 0;
    m_census = TCensus{0, 0, 0, populationSize()};
    m_phaseTimes = {};
    m_active.assign(static_cast<std::size_t>(m_size) * m_flagStride, 0);
    std::memset(m_taken.data(), 0, m_taken.size());
    m_onesPending = false;
    m_stale = false;
    if (m_blockCensusOn) {
        m_blockTally.assign(m_blockTally.size(), {});
        m_tallyStale = false;
    }
}

void Population::resetAhead()
{
    if (m_aheadPending)
        return;
    waitForResetAhead();
    m_keptReset.valid = false; // the order is overwritten from here on
    m_aheadCancel.store(false);
    m_aheadFrom = m_random;
    m_aheadKind = m_impfreihenfolge;
    m_aheadDone = false;
    try {
        m_ahead = std::thread([this] {
            Random random = m_aheadFrom;
            try {
                if (!allocateBuffers())
                    return;
                if (buildOrder(random, m_aheadKind, &m_aheadCancel)) {
                    m_aheadTo = random;
                    m_aheadDone = true;
                }
            } catch (const std::bad_alloc&) {
                // The run resets by itself and reports the missing memory.
            }
        });
    } catch (const std::system_error&) {
        return;
    }
    m_aheadPending = true;
}

void Population::cancelResetAhead()
{
    m_aheadCancel.store(true);
    waitForResetAhead();
    if (m_aheadPending && !m_aheadDone) {
        // The grid and the order hold a half-done shuffle.
        m_orderLength = 0;
        m_stale = true;
    }
    m_aheadPending = false;
}

void Population::waitForResetAhead() const
{
    if (m_ahead.joinable())
        m_ahead.join();
}

void Population::recount()
{
    waitForResetAhead();
    // After the grid was changed from outside: count every person and mark
    // every chunk that holds a 3, 4 or 5.
    auto* grid = static_cast<const std::uint8_t*>(m_grid.data());
    const int n = m_size;
    m_active.assign(static_cast<std::size_t>(n) * m_flagStride, 0);
    std::int64_t zeros = 0, ones = 0, twos = 0;
    for (int r = 1; r <= n; ++r) {
        for (int first = 0; first < n; first += kChunk) {
            const int length = std::min(kChunk, n - first);
            const SegmentCounts k = countSegment(grid + r * m_stride + 1 + first, length);
            zeros += k.zeros;
            ones += k.ones;
            twos += k.twos;
            m_active[static_cast<std::size_t>(r - 1) * m_flagStride +
                     static_cast<std::size_t>(first / kChunk)] = k.zeros + k.ones + k.twos < length;
        }
    }
    const std::int64_t persons = std::int64_t{n} * n;
    m_census.Unaffected = static_cast<std::int32_t>(zeros);
    m_census.Vaccinated = static_cast<std::int32_t>(ones);
    m_census.Infected = static_cast<std::int32_t>(twos);
    m_census.NewInfections = static_cast<std::int32_t>(persons - zeros - ones - twos);
    takenFromGrid(grid, n, takenBits());
    m_stale = false;
    m_tallyStale = true;
    m_infectiousAbove = -1;
}

TCensus Population::SimulateWeek(std::int32_t Vaccinations, double ReproductionRate)
{
    waitForResetAhead();
    if (m_stale)
        recount();
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::int64_t vaccinated = vaccinate(Vaccinations);
    m_census.Unaffected -= static_cast<std::int32_t>(vaccinated);
    m_census.Vaccinated += static_cast<std::int32_t>(vaccinated);
    const auto vaccinationDone = Clock::now();
    if (m_blockCensusOn) {
        if (m_tallyStale)
            tallyFromGrid();
        spreadAndAge<true>(ReproductionRate);
    } else {
        spreadAndAge<false>(ReproductionRate);
    }
    m_phaseTimes.Vaccination += std::chrono::duration<double>(vaccinationDone - start).count();
    m_phaseTimes.Spreading += std::chrono::duration<double>(Clock::now() - vaccinationDone).count();
    return m_census;
}

template <bool Tally>
void Population::spreadAndAge(double reproductionRate)
{
    // Whole infection attempts per infectious person, and the fraction that
    // may add one more. Rates are bounded by the caller; the clamp only keeps
    // the conversion defined.
    const double whole = std::trunc(reproductionRate);
    const double fraction = reproductionRate - whole;
    const Regeln rules = m_regeln;
    const int attempts = whole > 0 ? static_cast<int>(std::min(whole, 1.0e6)) : 0;

    auto* grid = static_cast<std::uint8_t*>(m_grid.data());
    const int stride = m_stride;
    const int n = m_size;
    const int chunks = (n + kChunk - 1) / kChunk;
    // Calls visit(chunk) for each active chunk of population row r (1-based)
    // in column order, eight flags at a time; flags hold 0 or 1, and the
    // padding after a row's last chunk is always 0.
    auto forEachActive = [&](int r, auto&& visit) {
        const std::uint8_t* flags = &m_active[static_cast<std::size_t>(r - 1) * m_flagStride];
        for (int base = 0; base < chunks; base += 8) {
            std::uint64_t word;
            std::memcpy(&word, flags + base, sizeof word);
            while (word) {
                visit(base + std::countr_zero(word) / 8);
                word &= word - 1;
            }
        }
    };

    // The scan goes row by row, and within a row only through the chunks
    // marked active (holding a 3, 4 or 5): find the infectious persons and
    // let them infect in scan order (the only part that draws). Infection
    // never creates or removes a 3, so a row's infectious persons are known
    // before the first of them infects. Ageing a row trails behind: row q is
    // aged once row q + 1 has infected, when nothing can reach row q any
    // more. (A second thread for the ageing only slowed this down: most of
    // the time goes to fetching scattered chunks, which the prefetching
    // below covers better.)
    //
    // Since ageing comes later, a hit is stored by where it lies: a person
    // later in the scan as 4 (aged to 3 with its row), a person earlier in
    // the scan as 5 (aged to 4). Border cells are never aged or counted and
    // simply become 4. The census follows from the counts: every infectious
    // person becomes infected, every hit on a person is a new infection.
    std::uint64_t* taken = takenBits();
    const auto persons = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);

    // What a hit on the cell of (r + dr, col + dc) does; returns whether it
    // hit a person not hit before.
    auto hit = [&](int r, int col, int dr, int dc) {
        std::uint8_t& target = grid[(r + dr) * stride + col + dc];
        const bool person = r + dr >= 1 && r + dr <= n && col + dc >= 1 && col + dc <= n;
        if (!person) {
            if (target == stUnaffected)
                target = stNewlyInfected;
            return false;
        }
        const std::size_t who = static_cast<std::size_t>(r + dr - 1) * static_cast<std::size_t>(n) +
                                static_cast<std::size_t>(col + dc - 1);
        if (takenBit(taken, who))
            return false;
        setTakenBit(taken, who);
        if constexpr (Tally)
            ++tallyAt(static_cast<std::size_t>(r + dr - 1), static_cast<std::size_t>(col + dc - 1))
                  .NewInfections;
        const bool earlier = dr == -1 || (dr == 0 && dc == -1);
        target = earlier ? 5 : stNewlyInfected;
        m_active[static_cast<std::size_t>(r + dr - 1) * m_flagStride +
                 static_cast<std::size_t>((col + dc - 1) / kChunk)] = 1;
        return true;
    };

    // A hit whose cell lies in rows another thread may touch at the same
    // time, kept to be made once both threads are done.
    struct Deferred {
        int r, col;
        std::int8_t dr, dc;
    };
    // The rows of the scan one thread takes, with its own generator: rows
    // [first, last] are scanned, rows from ageFrom on are aged behind the
    // scan (the row before the last one scanned, and the last one when it
    // ends the grid), and hits on rows [deferFrom, deferTo] are deferred.
    struct Part {
        int first, last, ageFrom;
        int deferFrom, deferTo;
        Random random;
        std::int64_t infectious = 0;
        std::int64_t hits = 0;
        std::int64_t infectiousNext = 0; // next week's, in the rows it aged up to split
        std::vector<Deferred> deferred;
    };

    // With two threads the rows are split at a row `split` whose rows
    // after it start a new row of census blocks (see below).
    const int split = n / 2 / CensusBlock * CensusBlock;
    const bool splittable = n >= kSharedSpreadMinimum && split >= 2;
    // Ages row r; returns next week's infectious persons in it when they
    // are wanted (rows 1 … split), else 0.
    auto ageRow = [&](int r) {
        std::uint8_t* active = &m_active[static_cast<std::size_t>(r - 1) * m_flagStride];
        const bool count = splittable && r <= split;
        std::int64_t infectiousNext = 0;
        forEachActive(r, [&](int chunk) {
            const int first = chunk * kChunk;
            std::uint8_t* cells = grid + r * stride + 1 + first;
            const int length = std::min(kChunk, n - first);
            active[chunk] = ageSegment(cells, length);
            if (count && active[chunk])
                infectiousNext += countInfectious(cells, length);
        });
        return infectiousNext;
    };

    auto scan = [&](Part& part) {
        Random& random = part.random;
        auto InfectNeighbour = [&](int r, int col) {
            const auto [dr, dc] = chooseNeighbour(random);
            if (r + dr >= part.deferFrom && r + dr <= part.deferTo) {
                part.deferred.push_back(
                    {r, col, static_cast<std::int8_t>(dr), static_cast<std::int8_t>(dc)});
                return;
            }
            part.hits += hit(r, col, dr, dc);
        };

        // Active chunks lie scattered once the epidemic spreads: the chunks
        // of the rows ahead are fetched while this row infects, at least
        // kRowsAhead rows and kChunksAhead chunks ahead, so that sparse rows
        // still leave the memory time to answer. Returns the chunks fetched.
        constexpr int kRowsAhead = 2;
        constexpr int kChunksAhead = 48;
        auto prefetchRow = [&](int r) {
            int fetched = 0;
            forEachActive(r, [&](int chunk) {
                ++fetched;
                // The chunk and its neighbours above and below, whom its
                // infectious persons may hit, and their bits in the bitmap.
                const std::uint8_t* first = grid + r * stride + chunk * kChunk;
                for (const std::uint8_t* row : {first - stride, first, first + stride}) {
                    __builtin_prefetch(row);
                    __builtin_prefetch(row + kChunk + 1);
                }
                const std::size_t person =
                    static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(n) +
                    static_cast<std::size_t>(chunk * kChunk);
                for (std::size_t at : {person - static_cast<std::size_t>(n), person,
                                       person + static_cast<std::size_t>(n)}) {
                    if (at < persons) {
                        __builtin_prefetch(&taken[at >> 6]);
                        __builtin_prefetch(&taken[std::min(at + kChunk, persons - 1) >> 6]);
                    }
                }
            });
            return fetched;
        };
        int fetchedRows = part.first - 1; // rows part.first … fetchedRows are fetched
        int chunksAhead = 0;              // chunks fetched beyond the rows done
        std::vector<int> columns(kChunk);
        auto infectRow = [&](int r) {
            while (fetchedRows < part.last &&
                   (fetchedRows < r + kRowsAhead || chunksAhead < kChunksAhead))
                chunksAhead += prefetchRow(++fetchedRows);
            forEachActive(r, [&](int chunk) {
                --chunksAhead;
                const int first = chunk * kChunk;
                const int found = findInfectious(grid + r * stride + 1 + first,
                                                 std::min(kChunk, n - first), columns.data());
                part.infectious += found;
                for (int k = 0; k < found; ++k) {
                    const int col = first + columns[static_cast<std::size_t>(k)] + 1;
                    if constexpr (Tally) {
                        // Aged with its row: an infected person from this week on.
                        TBlockTally& tally = tallyAt(static_cast<std::size_t>(r - 1),
                                                     static_cast<std::size_t>(col - 1));
                        ++tally.Infected;
                        --tally.NewInfections;
                    }
                    for (int a = 0; a < attempts; ++a)
                        InfectNeighbour(r, col);
                    if (extraAttempt(rules, fraction, random.real()))
                        InfectNeighbour(r, col);
                }
            });
        };
        for (int r = part.first; r <= part.last; ++r) {
            infectRow(r);
            if (r - 1 >= part.ageFrom && r > 1)
                part.infectiousNext += ageRow(r - 1);
        }
        if (part.last == n && n >= part.ageFrom)
            part.infectiousNext += ageRow(n);
    };

    // With two threads the upper one scans rows 1 … split, the lower one
    // split + 1 … n, starting its generator where the upper one's ends:
    // past the draws of the infectious persons above, of whom the ageing
    // of the week before kept count (each draws the same whatever it hits).
    // Rows split + 1 and split + 2 are hit by both, and share bitmap words
    // with their neighbours: hits there wait until both are done, and are
    // then made in scan order, the upper thread's first; those rows and row
    // split are aged after that. The census blocks of the two threads'
    // direct hits never meet, since row split + 1 starts a row of blocks.
    const bool shared = m_threads >= 2 && splittable;
    std::int64_t infectious = 0;
    std::int64_t hits = 0;
    if (!shared) {
        Part all{1, n, 1, 1, 0, m_random, 0, 0, 0, {}};
        scan(all);
        m_random = all.random;
        infectious = all.infectious;
        hits = all.hits;
        m_infectiousAbove = splittable ? all.infectiousNext : -1;
    } else {
        Part upper{1, split, 1, split + 1, split + 1, m_random, 0, 0, 0, {}};
        Part lower{split + 1, n, split + 3, split, split + 2, m_random, 0, 0, 0, {}};
        // The lower thread's generator, moved past the upper rows' draws.
        std::int64_t above = m_infectiousAbove;
        if (above < 0) {
            // Not known after seeding or a grid written from outside.
            above = 0;
            for (int r = 1; r <= split; ++r)
                forEachActive(r, [&](int chunk) {
                    const int first = chunk * kChunk;
                    above +=
                        countInfectious(grid + r * stride + 1 + first, std::min(kChunk, n - first));
                });
        }
        for (std::int64_t k = 0; k < above; ++k) {
            for (int a = 0; a < attempts; ++a)
                chooseNeighbour(lower.random);
            if (extraAttempt(rules, fraction, lower.random.real()))
                chooseNeighbour(lower.random);
        }
        [[maybe_unused]] const auto lowerStart = lower.random.state();
        if (!runPair([&](int which) { scan(which == 0 ? lower : upper); })) {
            scan(upper);
            scan(lower);
        }
        // The upper rows drew exactly what the lower thread skipped.
        assert(upper.random.state() == lowerStart);
        for (const Part* part : {&upper, &lower})
            for (const Deferred& d : part->deferred)
                upper.hits += hit(d.r, d.col, d.dr, d.dc);
        std::int64_t infectiousNext = upper.infectiousNext;
        for (int r = split; r <= std::min(n, split + 2); ++r)
            infectiousNext += ageRow(r);
        m_infectiousAbove = infectiousNext;
        m_random = lower.random;
        infectious = upper.infectious + lower.infectious;
        hits = upper.hits + lower.hits;
    }

    m_census.Unaffected -= static_cast<std::int32_t>(hits);
    m_census.Infected += static_cast<std::int32_t>(infectious);
    m_census.NewInfections += static_cast<std::int32_t>(hits - infectious);
}

} // namespace vadaru
