// The population's grid and order through a run: allocation, the reset,
// the census kept from what changes, and the week's two steps in turn.
// Seeding, vaccination, the spreading and ageing and the shuffle have files
// of their own.
#include "simulation/Population.h"

#include "simulation/RowKernels.h"
#include "simulation/Shuffle.h"
#include "simulation/TakenBits.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace vadaru {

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
    spreadAndAge(ReproductionRate);
    m_phaseTimes.Vaccination += std::chrono::duration<double>(vaccinationDone - start).count();
    m_phaseTimes.Spreading += std::chrono::duration<double>(Clock::now() - vaccinationDone).count();
    return m_census;
}

} // namespace vadaru
