// Copying what the weeks change aside and back, for runs that share their
// first weeks.
#include "simulation/Population.h"

#include "simulation/ThreadPair.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace vadaru {

namespace {

// Copies `bytes` bytes, with `threads` 2 each half on one of two threads:
// the grid is 82 MB, and two cores move it faster than one.
void copyBytes(void* to, const void* from, std::size_t bytes, int threads)
{
    if (threads < 2) {
        std::memcpy(to, from, bytes);
        return;
    }
    // Rounding down to a multiple of 64 puts the seam a whole number of cache lines from the
    // start. For 1000 bytes half is 448, and the second part copies the other 552, odd bytes
    // included.
    const std::size_t half = bytes / 2 / 64 * 64;
    auto part = [&](int which) {
        if (which == 0)
            std::memcpy(to, from, half);
        else
            std::memcpy(static_cast<char*>(to) + half, static_cast<const char*>(from) + half,
                        bytes - half);
    };
    if (!runPair(part)) {
        part(0);
        part(1);
    }
}

} // namespace

// Saving and restoring share this one list of fields, so a scalar added here travels both ways;
// both types must give it the same member name.
template <typename To, typename From>
void Population::copyWeekScalars(To& to, const From& from)
{
    to.m_census = from.m_census;
    to.m_random = from.m_random;
    to.m_orderLength = from.m_orderLength;
    to.m_seeded = from.m_seeded;
    to.m_infectiousAbove = from.m_infectiousAbove;
    to.m_phaseTimes = from.m_phaseTimes;
    to.m_onesPending = from.m_onesPending;
    to.m_stale = from.m_stale;
    to.m_tallyStale = from.m_tallyStale;
}

bool Population::saveWeekState(WeekState& state) const
{
    waitForResetAhead();
    assert(!m_aheadPending);
    // Lowered before the allocations and raised only after the last copy, so a save that fails
    // halfway never passes for a usable one.
    state.m_saved = false;
    if (!state.m_grid.allocate(m_grid.size()) || !state.m_taken.allocate(m_taken.size()))
        return false;
    PageBuffer::populate({&state.m_grid, &state.m_taken});
    copyBytes(state.m_grid.data(), m_grid.data(), m_grid.size(), m_threads);
    std::memcpy(state.m_taken.data(), m_taken.data(), m_taken.size());
    state.m_active = m_active;
    state.m_blockTally = m_blockTally;
    copyWeekScalars(state, *this);
    state.m_saved = true;
    return true;
}

void Population::restoreWeekScalars(const WeekState& state)
{
    copyWeekScalars(*this, state);
    // Not among the saved scalars: the grid now holds a saved week's contents and must not count
    // as clear.
    m_gridClear = false;
}

void Population::restoreWeekState(const WeekState& state)
{
    waitForResetAhead();
    assert(state.m_saved && state.m_grid.size() == m_grid.size() && !m_aheadPending);
    copyBytes(m_grid.data(), state.m_grid.data(), m_grid.size(), m_threads);
    std::memcpy(m_taken.data(), state.m_taken.data(), m_taken.size());
    m_active = state.m_active;
    m_blockTally = state.m_blockTally;
    restoreWeekScalars(state);
}

// Swaps the buffers instead of copying them, so the state is used up: it is left with the
// population's former contents and marked unsaved, and the assertion stops a second take.
void Population::takeWeekState(WeekState& state)
{
    waitForResetAhead();
    assert(state.m_saved && state.m_grid.size() == m_grid.size() && !m_aheadPending);
    std::swap(m_grid, state.m_grid);
    std::swap(m_taken, state.m_taken);
    m_active.swap(state.m_active);
    m_blockTally.swap(state.m_blockTally);
    state.m_saved = false;
    restoreWeekScalars(state);
}

} // namespace vadaru
