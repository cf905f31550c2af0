// The week's spreading and ageing (Population.h, after the vaccination),
// split along the model's steps: an infectious person's attempts, where an
// attempt lands, a row's turn, the ageing that trails the scan, and the
// scan itself on one thread or on two.
//
// The scan goes row by row, and within a row only through the chunks marked
// active (holding a 3, 4 or 5): it finds the infectious persons and lets them
// infect in scan order (the only part that draws). Infection never creates
// or removes a 3, so a row's infectious persons are known before the first
// of them infects. Ageing a row trails behind: row q is aged once row q + 1
// has infected, when nothing can reach row q any more. (A second thread for
// the ageing only slowed this down: most of the time goes to fetching
// scattered chunks, which the prefetching covers better.)
//
// Since ageing comes later, a hit is stored by where it lies: a person later
// in the scan as 4 (stNewlyInfected, aged to 3 with its row), a person
// earlier in the scan as 5 (stHitEarlierInScan, aged to 4). Border cells are
// never aged or counted and simply become 4. The census follows from the
// counts: every infectious person becomes infected, every hit on a person is
// a new infection.
#include "simulation/Population.h"

#include "simulation/RowKernels.h"
#include "simulation/TakenBits.h"
#include "simulation/ThreadPair.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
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

// One week's scan over the population; Tally keeps the census per block.
template <bool Tally>
class Population::WeekScan {
public:
    WeekScan(Population& population, double reproductionRate);
    // Spreads and ages the whole grid, on two threads where the grid is
    // large enough and two are allowed, and updates the census.
    void run();

private:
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
        Part(int firstRow, int lastRow, int ageFromRow, int deferFromRow, int deferToRow,
             const Random& generator)
            : first(firstRow), last(lastRow), ageFrom(ageFromRow), deferFrom(deferFromRow),
              deferTo(deferToRow), random(generator), fetchedRows(firstRow - 1)
        {}
        int first, last, ageFrom;
        int deferFrom, deferTo;
        Random random;
        std::int64_t infectious = 0;
        std::int64_t hits = 0;
        std::int64_t infectiousNext = 0; // next week's, in the rows it aged up to split
        std::vector<Deferred> deferred;
        int fetchedRows;     // rows first … fetchedRows are fetched
        int chunksAhead = 0; // chunks fetched beyond the rows done
        std::vector<int> columns = std::vector<int>(kChunk); // a chunk's infectious persons
    };

    // Calls visit(chunk) for each active chunk of population row r (1-based)
    // in column order, eight flags at a time; flags hold 0 or 1, and the
    // padding after a row's last chunk is always 0.
    template <typename Visit>
    void forEachActive(int r, Visit&& visit) const;
    // An attempt that lands on the cell of (r + dr, col + dc): an unaffected
    // person there is infected. Returns whether it hit a person not hit before.
    bool hit(int r, int col, int dr, int dc);
    // One infection attempt of the infectious person at (r, col): the aim is
    // drawn, the hit made now or deferred.
    void attempt(Part& part, int r, int col);
    // The whole attempts, then the extra one when the draw allows it.
    void infectiousTurn(Part& part, int r, int col);
    // The infectious persons of row r take their turns in column order.
    void infectRow(Part& part, int r);
    // Fetches the active chunks of row r ahead of their use; returns how many.
    int prefetchRow(int r);
    // Ages row r; returns next week's infectious persons in it when they
    // are wanted (rows 1 … m_split), else 0.
    std::int64_t ageRow(int r);
    // Scans the part's rows, each row aged once the next one has infected.
    void scan(Part& part);
    // The infectious persons in rows 1 … m_split.
    std::int64_t infectiousAbove();
    // Moves a generator past the draws of `persons` infectious persons.
    void skipTurns(Random& random, std::int64_t persons) const;
    void scanAlone();
    void scanShared();

    // Active chunks lie scattered once the epidemic spreads: the chunks of
    // the rows ahead are fetched while a row infects, at least kRowsAhead
    // rows and kChunksAhead chunks ahead, so that sparse rows still leave
    // the memory time to answer.
    static constexpr int kRowsAhead = 2;
    static constexpr int kChunksAhead = 48;

    Population& m_population;
    // Whole infection attempts per infectious person, and the fraction that
    // may add one more.
    const double m_fraction;
    const Regeln m_rules;
    const int m_attempts;
    std::uint8_t* const m_grid;
    const int m_stride;
    const int m_n;
    const int m_chunks;
    std::uint64_t* const m_taken;
    const std::size_t m_persons;
    // With two threads the rows are split at row m_split, whose rows after
    // it start a new row of census blocks (see scanShared).
    const int m_split;
    const bool m_splittable;
    std::int64_t m_infectious = 0;
    std::int64_t m_hits = 0;
};

template <bool Tally>
Population::WeekScan<Tally>::WeekScan(Population& population, double reproductionRate)
    : m_population(population), m_fraction(reproductionRate - std::trunc(reproductionRate)),
      m_rules(population.m_regeln),
      // Rates are bounded by the caller; the clamp only keeps the conversion defined.
      m_attempts(std::trunc(reproductionRate) > 0
                     ? static_cast<int>(std::min(std::trunc(reproductionRate), 1.0e6))
                     : 0),
      m_grid(static_cast<std::uint8_t*>(population.m_grid.data())), m_stride(population.m_stride),
      m_n(population.m_size), m_chunks((m_n + kChunk - 1) / kChunk),
      m_taken(population.takenBits()),
      m_persons(static_cast<std::size_t>(m_n) * static_cast<std::size_t>(m_n)),
      m_split(m_n / 2 / CensusBlock * CensusBlock),
      m_splittable(m_n >= kSharedSpreadMinimum && m_split >= 2)
{}

template <bool Tally>
template <typename Visit>
inline void Population::WeekScan<Tally>::forEachActive(int r, Visit&& visit) const
{
    const std::uint8_t* flags =
        &m_population.m_active[static_cast<std::size_t>(r - 1) * m_population.m_flagStride];
    for (int base = 0; base < m_chunks; base += 8) {
        std::uint64_t word;
        std::memcpy(&word, flags + base, sizeof word);
        while (word) {
            visit(base + std::countr_zero(word) / 8);
            word &= word - 1;
        }
    }
}

template <bool Tally>
inline bool Population::WeekScan<Tally>::hit(int r, int col, int dr, int dc)
{
    std::uint8_t& target = m_grid[(r + dr) * m_stride + col + dc];
    const bool person = r + dr >= 1 && r + dr <= m_n && col + dc >= 1 && col + dc <= m_n;
    if (!person) {
        if (target == stUnaffected)
            target = stNewlyInfected;
        return false;
    }
    const std::size_t who = static_cast<std::size_t>(r + dr - 1) * static_cast<std::size_t>(m_n) +
                            static_cast<std::size_t>(col + dc - 1);
    if (takenBit(m_taken, who))
        return false;
    setTakenBit(m_taken, who);
    if constexpr (Tally)
        ++m_population
              .tallyAt(static_cast<std::size_t>(r + dr - 1), static_cast<std::size_t>(col + dc - 1))
              .NewInfections;
    const bool earlier = dr == -1 || (dr == 0 && dc == -1);
    target = earlier ? stHitEarlierInScan : stNewlyInfected;
    m_population.m_active[static_cast<std::size_t>(r + dr - 1) * m_population.m_flagStride +
                          static_cast<std::size_t>((col + dc - 1) / kChunk)] = 1;
    return true;
}

template <bool Tally>
inline void Population::WeekScan<Tally>::attempt(Part& part, int r, int col)
{
    const auto [dr, dc] = chooseNeighbour(part.random);
    if (r + dr >= part.deferFrom && r + dr <= part.deferTo) {
        part.deferred.push_back(
            {r, col, static_cast<std::int8_t>(dr), static_cast<std::int8_t>(dc)});
        return;
    }
    part.hits += hit(r, col, dr, dc);
}

template <bool Tally>
inline void Population::WeekScan<Tally>::infectiousTurn(Part& part, int r, int col)
{
    if constexpr (Tally) {
        // Aged with its row: an infected person from this week on.
        TBlockTally& tally = m_population.tallyAt(static_cast<std::size_t>(r - 1),
                                                  static_cast<std::size_t>(col - 1));
        ++tally.Infected;
        --tally.NewInfections;
    }
    for (int a = 0; a < m_attempts; ++a)
        attempt(part, r, col);
    if (extraAttempt(m_rules, m_fraction, part.random.real()))
        attempt(part, r, col);
}

template <bool Tally>
inline int Population::WeekScan<Tally>::prefetchRow(int r)
{
    int fetched = 0;
    forEachActive(r, [&](int chunk) {
        ++fetched;
        // The chunk and its neighbours above and below, whom its infectious
        // persons may hit, and their bits in the bitmap.
        const std::uint8_t* first = m_grid + r * m_stride + chunk * kChunk;
        for (const std::uint8_t* row : {first - m_stride, first, first + m_stride}) {
            __builtin_prefetch(row);
            __builtin_prefetch(row + kChunk + 1);
        }
        const std::size_t person = static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(m_n) +
                                   static_cast<std::size_t>(chunk * kChunk);
        for (std::size_t at : {person - static_cast<std::size_t>(m_n), person,
                               person + static_cast<std::size_t>(m_n)}) {
            if (at < m_persons) {
                __builtin_prefetch(&m_taken[at >> 6]);
                __builtin_prefetch(&m_taken[std::min(at + kChunk, m_persons - 1) >> 6]);
            }
        }
    });
    return fetched;
}

template <bool Tally>
inline void Population::WeekScan<Tally>::infectRow(Part& part, int r)
{
    while (part.fetchedRows < part.last &&
           (part.fetchedRows < r + kRowsAhead || part.chunksAhead < kChunksAhead))
        part.chunksAhead += prefetchRow(++part.fetchedRows);
    forEachActive(r, [&](int chunk) {
        --part.chunksAhead;
        const int first = chunk * kChunk;
        const int found = findInfectious(m_grid + r * m_stride + 1 + first,
                                         std::min(kChunk, m_n - first), part.columns.data());
        part.infectious += found;
        for (int k = 0; k < found; ++k)
            infectiousTurn(part, r, first + part.columns[static_cast<std::size_t>(k)] + 1);
    });
}

template <bool Tally>
inline std::int64_t Population::WeekScan<Tally>::ageRow(int r)
{
    std::uint8_t* active =
        &m_population.m_active[static_cast<std::size_t>(r - 1) * m_population.m_flagStride];
    const bool count = m_splittable && r <= m_split;
    std::int64_t infectiousNext = 0;
    forEachActive(r, [&](int chunk) {
        const int first = chunk * kChunk;
        std::uint8_t* cells = m_grid + r * m_stride + 1 + first;
        const int length = std::min(kChunk, m_n - first);
        active[chunk] = ageSegment(cells, length);
        if (count && active[chunk])
            infectiousNext += countInfectious(cells, length);
    });
    return infectiousNext;
}

template <bool Tally>
void Population::WeekScan<Tally>::scan(Part& part)
{
    for (int r = part.first; r <= part.last; ++r) {
        infectRow(part, r);
        if (r - 1 >= part.ageFrom && r > 1)
            part.infectiousNext += ageRow(r - 1);
    }
    if (part.last == m_n && m_n >= part.ageFrom)
        part.infectiousNext += ageRow(m_n);
}

template <bool Tally>
std::int64_t Population::WeekScan<Tally>::infectiousAbove()
{
    // The ageing of the week before kept count; not known after seeding or
    // a grid written from outside.
    if (m_population.m_infectiousAbove >= 0)
        return m_population.m_infectiousAbove;
    std::int64_t above = 0;
    for (int r = 1; r <= m_split; ++r)
        forEachActive(r, [&](int chunk) {
            const int first = chunk * kChunk;
            above +=
                countInfectious(m_grid + r * m_stride + 1 + first, std::min(kChunk, m_n - first));
        });
    return above;
}

template <bool Tally>
void Population::WeekScan<Tally>::skipTurns(Random& random, std::int64_t persons) const
{
    // Each infectious person draws the same whatever it hits.
    for (std::int64_t k = 0; k < persons; ++k) {
        for (int a = 0; a < m_attempts; ++a)
            chooseNeighbour(random);
        if (extraAttempt(m_rules, m_fraction, random.real()))
            chooseNeighbour(random);
    }
}

template <bool Tally>
void Population::WeekScan<Tally>::scanAlone()
{
    Part all(1, m_n, 1, 1, 0, m_population.m_random);
    scan(all);
    m_population.m_random = all.random;
    m_infectious = all.infectious;
    m_hits = all.hits;
    m_population.m_infectiousAbove = m_splittable ? all.infectiousNext : -1;
}

// The upper thread scans rows 1 … split, the lower one split + 1 … n,
// starting its generator where the upper one's ends: past the draws of the
// infectious persons above. Rows split + 1 and split + 2 are hit by both,
// and share bitmap words with their neighbours: hits there wait until both
// are done, and are then made in scan order, the upper thread's first; those
// rows and row split are aged after that. The census blocks of the two
// threads' direct hits never meet, since row split + 1 starts a row of blocks.
template <bool Tally>
void Population::WeekScan<Tally>::scanShared()
{
    const int split = m_split;
    Part upper(1, split, 1, split + 1, split + 1, m_population.m_random);
    Part lower(split + 1, m_n, split + 3, split, split + 2, m_population.m_random);
    skipTurns(lower.random, infectiousAbove());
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
    for (int r = split; r <= std::min(m_n, split + 2); ++r)
        infectiousNext += ageRow(r);
    m_population.m_infectiousAbove = infectiousNext;
    m_population.m_random = lower.random;
    m_infectious = upper.infectious + lower.infectious;
    m_hits = upper.hits + lower.hits;
}

template <bool Tally>
void Population::WeekScan<Tally>::run()
{
    if (m_population.m_threads >= 2 && m_splittable)
        scanShared();
    else
        scanAlone();
    TCensus& census = m_population.m_census;
    census.Unaffected -= static_cast<std::int32_t>(m_hits);
    census.Infected += static_cast<std::int32_t>(m_infectious);
    census.NewInfections += static_cast<std::int32_t>(m_hits - m_infectious);
}

void Population::spreadAndAge(double reproductionRate)
{
    if (m_blockCensusOn) {
        if (m_tallyStale)
            tallyFromGrid();
        WeekScan<true>(*this, reproductionRate).run();
    } else {
        WeekScan<false>(*this, reproductionRate).run();
    }
}

} // namespace vadaru
