// The population: a square grid of persons, one state byte each, with a ring
// of border cells around it, and the shuffled order in which persons are
// vaccinated. One Population object holds the program's grid and order; the
// program owns exactly one, tests make small ones.
//
// The model. Every person is in one state (TPersonState): 0 unaffected,
// 1 vaccinated, 2 infected (for good), 3 infectious (infected last week),
// 4 newly infected (this week). The border ring holds nobody; an infection
// that lands there is lost.
// - Reset: the order lists every person once. It starts as 0, 1, 2, …; then
//   for every position i in turn a position j is drawn below the population
//   size, and i and j exchange their entries if j still holds its own
//   number and j is not i. The grid is cleared. (That is the standard
//   order; the uniform one, a choice, is UniformOrder.h's permutation.)
// - Seeding: the infected, then the infectious, are placed one at a time at
//   a drawn row and column (row first), drawn anew until the person there
//   is unaffected.
// - A week, first the vaccination: the order is walked from its end; each
//   unaffected person met is vaccinated, until the week's number is reached
//   or the order is used up. The entries walked are gone from the order.
// - Then spreading and ageing, person after person, row by row: an
//   infectious person makes as many infection attempts as the whole part of
//   the reproduction rate, and one more (the extra attempt) when the rate's
//   fraction f and a uniform u in [0, 1) give f × 2u > 1 (under the
//   epidemiological rules, a choice, when u < f: see Regeln.h). An attempt aims
//   at a neighbour: a row step and a column step, each drawn from −1, 0, +1;
//   where both are 0 it aims at the person below. An unaffected person hit
//   becomes newly infected (4). At the end of its own turn every person
//   above 2 ages by one: the infectious become infected, the newly infected
//   infectious. So a person hit before its turn is infectious (3) at the
//   week's end, one hit after its turn (above or left of the infecting
//   person) is still newly infected (4) and infects only a week later.
// - The census counts the persons per state, 3 and 4 together as new
//   infections.
// Every draw comes from the one generator in exactly this order; that is
// what makes a run repeatable from its seed. PopulationOracle.h writes
// these rules down plainly, cell by cell: it is the model's definition,
// which the tests and the benchmarks hold this fast code against.
//
// The grid size is a parameter so that tests can work on small grids; the
// program uses GridSize. The grid and the order are allocated on first use
// and kept for later runs. No Qt in here.
#pragma once

#include "simulation/PageBuffer.h"
#include "simulation/Random.h"
#include "simulation/Regeln.h"
#include "simulation/UniformOrder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace vadaru {

inline constexpr int GridSize = 9056;
inline constexpr int GridStride = GridSize + 2;
inline constexpr std::int32_t PopulationSize = GridSize * GridSize;
// Persons per edge of a block of the census per block (the map's pixel).
inline constexpr int CensusBlock = 16;

enum TPersonState : std::uint8_t {
    stUnaffected = 0,
    stVaccinated = 1,
    stInfected = 2,
    stInfectious = 3,
    stNewlyInfected = 4,
    // Only inside a week's scan, which ages a row after it: hit by a person
    // later in the scan, so newly infected (4) once its row is aged.
    stHitEarlierInScan = 5,
};

// Seconds spent in the two parts of the weeks since the last reset, for
// the benchmarks' phase tables.
struct TWeekPhaseTimes {
    double Vaccination = 0.0;
    double Spreading = 0.0;
};

struct TCensus {
    std::int32_t NewInfections = 0; // states 3 and 4
    std::int32_t Infected = 0;      // state 2
    std::int32_t Vaccinated = 0;    // state 1
    std::int32_t Unaffected = 0;    // state 0
    bool operator==(const TCensus&) const = default;
};

// The census of one block of the census per block (at most 256 persons),
// in the map's order of states.
struct TBlockCensus {
    std::uint16_t Unaffected = 0;    // state 0
    std::uint16_t Vaccinated = 0;    // state 1
    std::uint16_t Infected = 0;      // state 2
    std::uint16_t NewInfections = 0; // states 3 and 4
    bool operator==(const TBlockCensus&) const = default;
};

class Population {
public:
    explicit Population(Random& random, int gridSize = GridSize);
    // Stops a reset ahead, see resetAhead().
    ~Population();
    Population(const Population&) = delete;
    Population& operator=(const Population&) = delete;

    // Reserves the grid and the order; false when the memory cannot be had.
    // Done by ResetPopulation too; callers that want to report the failure
    // call it first.
    bool allocate();

    int gridSize() const { return m_size; }
    int stride() const { return m_stride; }
    std::int32_t populationSize() const { return m_size * m_size; }
    // Index into PopulationGrid() of the person in population row r, column c.
    std::size_t cellIndex(int r, int c) const
    {
        return static_cast<std::size_t>(r + 1) * static_cast<std::size_t>(m_stride) +
               static_cast<std::size_t>(c + 1);
    }

    // Threads used by the weekly step and the reset; results never depend on it.
    void setThreadCount(int threads) { m_threads = threads < 1 ? 1 : threads; }

    // Which vaccination order the next reset builds: the exchange rule
    // (Standard, the default) or a uniformly random permutation
    // (UniformOrder.h). A reset ahead made for the other kind is not taken.
    void setImpfreihenfolge(Impfreihenfolge kind) { m_impfreihenfolge = kind; }
    Impfreihenfolge impfreihenfolge() const { return m_impfreihenfolge; }
    // Which rule decides the extra attempt in the weeks from now on (Regeln.h).
    void setRegeln(Regeln rules) { m_regeln = rules; }
    Regeln regeln() const { return m_regeln; }
    int threadCount() const { return m_threads; }
    // Vaccination sweeps of at least this many order entries are shared
    // between two threads; shorter ones are not worth starting a thread for.
    // Tests lower it to check the shared sweep on small grids.
    void setSharedSweepMinimum(std::ptrdiff_t entries) { m_sharedSweepMinimum = entries; }

    // Clears the grid and shuffles the order anew with the generator. The
    // weeks only read the order, so a reset from the generator state of the
    // last one, for the same kind of order, is that reset again: it then
    // keeps the order, clears the grid and sets the generator to where the
    // last reset left it, the same result in a fraction of the time (a
    // sweep's runs of one seed).
    void ResetPopulation();

    // Starts the next run's reset on a thread of its own, with a copy of the
    // generator, so that the run can begin with seeding. ResetPopulation
    // takes the result over when the generator still stands where the reset
    // ahead began, and resets anew otherwise; either way the result is the
    // same. From here on the last run's grid and order are gone: every other
    // member waits for the reset ahead first. Does nothing while one is
    // pending, or when no thread can be started.
    void resetAhead();
    // Stops a reset ahead soon (within milliseconds) and waits for it; the
    // next ResetPopulation resets anew.
    void cancelResetAhead();
    bool resetAheadPending() const { return m_aheadPending; }
    void SeedInfections(std::int32_t InfectedAtStart, std::int32_t NewlyInfectedAtStart);
    TCensus SimulateWeek(std::int32_t Vaccinations, double ReproductionRate);

    const TWeekPhaseTimes& weekPhaseTimes() const { return m_phaseTimes; }

    // Counts the census anew and finds the chunks with persons to age.
    // SimulateWeek does this by itself after the grid was written through
    // the mutable PopulationGrid().
    void recount();

    // The grid with its border, (gridSize + 2)² bytes, row after row.
    std::span<std::uint8_t> PopulationGrid();
    std::span<const std::uint8_t> PopulationGrid() const;

    // The grid as it stands, for a reader that passes over it once: the 1s
    // of the vaccinated may still wait in the bitmap (pendingOnes, one bit a
    // person as in TakenBits.h; null when none wait), so a person whose
    // cell holds 0 while its bit is set is vaccinated. Writes nothing.
    struct TGridView {
        std::span<const std::uint8_t> cells;
        const std::uint64_t* pendingOnes = nullptr;
    };
    TGridView gridView() const;

    // A census per block of CensusBlock × CensusBlock persons, for the map.
    // While it is on, seeding and the weekly scan tally the infected and the
    // new infections of each block as they change them; the vaccinated and
    // the unaffected are counted from the bitmap when asked. Off, nothing of
    // it runs.
    void setBlockCensus(bool on);
    // Blocks per side; the last ones are partial where CensusBlock does not
    // divide the grid size.
    int censusBlocksPerSide() const { return (m_size + CensusBlock - 1) / CensusBlock; }
    // Brings the census per block up to date after the grid was written
    // from outside; needs it on. Then blockCensus may be called from any
    // number of threads at once, until the population changes.
    void refreshBlockCensus();
    // The census of each block of a row of blocks, into out's
    // censusBlocksPerSide() entries.
    void blockCensus(int blockRow, std::span<TBlockCensus> out) const;
    // The persons not yet examined for vaccination, in list order.
    std::span<const std::int32_t> VaccinationOrder() const;

    // Everything the weeks change (the grid, the bitmap, the active chunks,
    // the census, the generator and how much of the order is left), copied
    // aside so that runs that share their first weeks can each go on from
    // there (SharedWeeks.h). The order itself is only read by the weeks and
    // stays where it is. Its memory is kept from one save to the next:
    // about 93 MB on the program's grid.
    class WeekState;
    // False when the copy's memory cannot be had; `state` then holds nothing.
    [[nodiscard]] bool saveWeekState(WeekState& state) const;
    // Back to the state saved, for the same population and the same reset.
    void restoreWeekState(const WeekState& state);
    // The same for the last use of a copy: the population swaps its memory
    // with the copy's instead of copying, and `state` holds nothing after.
    void takeWeekState(WeekState& state);

private:
    static int defaultThreadCount();
    // The small fields a saved week state holds beside the memory, from one
    // side to the other (a population or a WeekState, either way round).
    template <typename To, typename From>
    static void copyWeekScalars(To& to, const From& from);
    // What restoring and taking a saved state both set besides the memory.
    void restoreWeekScalars(const WeekState& state);
    bool allocateBuffers();
    std::span<std::uint8_t> gridBytes()
    {
        return {static_cast<std::uint8_t*>(m_grid.data()), m_grid.size()};
    }
    // The state of a fresh reset, once the order is shuffled.
    void resetDone();
    void waitForResetAhead() const;
    // Vaccinates and returns how many persons were vaccinated.
    std::int64_t vaccinate(std::int32_t vaccinations);
    // Spreading and ageing, the week's second step (Spreading.cpp).
    void spreadAndAge(double reproductionRate);
    template <bool Tally>
    class WeekScan;
    void markActive(std::size_t cell);

    Random& m_random;
    int m_size;
    int m_stride;
    int m_threads = defaultThreadCount();
    std::ptrdiff_t m_sharedSweepMinimum = std::ptrdiff_t{1} << 20;
    // Grids from this size on are scanned by two threads each week, when
    // there are two.
    static constexpr int kSharedSpreadMinimum = 64;
    // The infectious persons (3s) in the upper half of the rows the weekly
    // scan splits, as the last week's ageing left them; -1 when unknown.
    std::int64_t m_infectiousAbove = -1;
    PageBuffer m_grid;
    PageBuffer m_order;
    // Persons no longer unaffected, one bit each (see TakenBits.h). The
    // vaccinated get their 1 in the grid only when the grid is asked for.
    PageBuffer m_taken;
    std::uint64_t* takenBits() const { return static_cast<std::uint64_t*>(m_taken.data()); }
    // The bitmap's words; the shuffle borrows them.
    std::span<std::uint64_t> takenWords() const
    {
        return {takenBits(), (static_cast<std::size_t>(populationSize()) + 63) / 64};
    }
    void writePendingOnes() const;
    mutable bool m_onesPending = false;
    std::size_t m_orderLength = 0;
    std::int64_t m_seeded = 0; // persons placed since the last reset

    // The census is kept up to date from what each step changes, and the
    // weekly scan visits only chunks of kChunk columns that may hold a 3, 4
    // or 5, marked in m_active (one row of flags every m_flagStride bytes,
    // so that the two threads of a week never share a cache line of flags).
    // Writing to the grid from outside makes both stale: they are recounted
    // before the next week.
    static constexpr int kChunk = 64;
    std::size_t m_flagStride;
    std::vector<std::uint8_t> m_active;
    TCensus m_census;
    bool m_stale = true;

    // The census per block, while on: per block the infected and the new
    // infections (states 3 and up), counted anew from the grid when stale.
    struct TBlockTally {
        std::uint16_t Infected = 0; // a block holds 256 persons at most
        std::uint16_t NewInfections = 0;
    };
    bool m_blockCensusOn = false;
    bool m_tallyStale = true;
    std::vector<TBlockTally> m_blockTally;
    // The tally of the person in population row r, column c.
    TBlockTally& tallyAt(std::size_t r, std::size_t c)
    {
        return m_blockTally[r / CensusBlock * static_cast<std::size_t>(censusBlocksPerSide()) +
                            c / CensusBlock];
    }
    void tallyFromGrid();
    // The persons no longer unaffected in each block of a row of blocks.
    void takenPerBlock(int blockRow, std::uint16_t* out) const;
    TWeekPhaseTimes m_phaseTimes;

    // The last finished reset, which the order still holds: what it was made
    // from (the generator's state and the kind of order) and the generator's
    // state after it.
    struct TKeptReset {
        bool valid = false;
        Random from;
        Random to;
        Impfreihenfolge kind = Impfreihenfolge::Standard;
        bool madeFrom(const Random& random, Impfreihenfolge orderKind) const
        {
            return valid && random == from && orderKind == kind;
        }
    };
    TKeptReset m_keptReset;
    // The grid holds nothing but 0s, as the shuffle leaves it.
    bool m_gridClear = false;

    // The reset ahead: its thread, the generator where it began and where it
    // ended, and whether it finished.
    mutable std::thread m_ahead;
    std::atomic<bool> m_aheadCancel{false};
    bool m_aheadPending = false;
    bool m_aheadDone = false;
    Random m_aheadFrom;
    Random m_aheadTo;
    Impfreihenfolge m_aheadKind = Impfreihenfolge::Standard;
    Impfreihenfolge m_impfreihenfolge = Impfreihenfolge::Standard;
    Regeln m_regeln = Regeln::Standard;
    // Builds the order of the given kind and leaves the grid cleared.
    bool buildOrder(Random& random, Impfreihenfolge kind, const std::atomic<bool>* cancel);
};

// What saveWeekState copies aside.
class Population::WeekState {
public:
    bool holdsState() const { return m_saved; }

private:
    friend class Population;
    PageBuffer m_grid;
    PageBuffer m_taken;
    std::vector<std::uint8_t> m_active;
    std::vector<TBlockTally> m_blockTally;
    TCensus m_census;
    Random m_random;
    std::size_t m_orderLength = 0;
    std::int64_t m_seeded = 0;
    std::int64_t m_infectiousAbove = -1;
    TWeekPhaseTimes m_phaseTimes;
    bool m_onesPending = false;
    bool m_stale = true;
    bool m_tallyStale = true;
    bool m_saved = false;
};

} // namespace vadaru
