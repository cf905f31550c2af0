// The census per block of CensusBlock × CensusBlock persons, for the map:
// the infected and the new infections tallied by the steps that change
// them, the vaccinated and the unaffected counted from the bitmap of
// persons when asked, so the grid need not receive the vaccinated's 1s
// every week.
#include "Population.h"

#include "TakenBits.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>

namespace vadaru {

Population::TGridView Population::gridView() const
{
    waitForResetAhead();
    return {{static_cast<const std::uint8_t*>(m_grid.data()), m_grid.size()},
            m_onesPending ? takenBits() : nullptr};
}

void Population::setBlockCensus(bool on)
{
    waitForResetAhead();
    if (on && !m_blockCensusOn) {
        const auto blocks = static_cast<std::size_t>(censusBlocksPerSide());
        m_blockTally.assign(blocks * blocks, {});
        m_tallyStale = true;
    } else if (!on) {
        m_blockTally.clear();
        m_blockTally.shrink_to_fit();
    }
    m_blockCensusOn = on;
}

void Population::tallyFromGrid()
{
    // Once after the grid was written from outside: the cells hold every
    // 2, 3 and 4 (the 1s that may wait do not matter here).
    m_blockTally.assign(m_blockTally.size(), {});
    const auto* grid = static_cast<const std::uint8_t*>(m_grid.data());
    for (int r = 0; r < m_size; ++r) {
        const std::uint8_t* row = grid + cellIndex(r, 0);
        for (int c = 0; c < m_size; ++c) {
            if (row[c] < stInfected)
                continue;
            TBlockTally& tally = tallyAt(static_cast<std::size_t>(r), static_cast<std::size_t>(c));
            ++(row[c] == stInfected ? tally.Infected : tally.NewInfections);
        }
    }
    m_tallyStale = false;
}

namespace {

// Adds the set bits of each 16-bit lane of x to the lane, in place: lane k
// of the result holds the bits set in lane k of x.
inline std::uint64_t laneBitCounts(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (x + (x >> 8)) & 0x00FF00FF00FF00FFull;
}

} // namespace

void Population::blockCensus(int br, std::span<TCensus> out)
{
    waitForResetAhead();
    assert(m_blockCensusOn);
    if (m_stale)
        recount();
    if (m_tallyStale)
        tallyFromGrid();
    const int blocks = censusBlocksPerSide();
    const auto perSide = static_cast<std::size_t>(blocks);
    const std::uint64_t* taken = takenBits();
    const auto n = static_cast<std::size_t>(m_size);
    // Where CensusBlock divides the row length, a block's persons of one row
    // are one aligned 16-bit field of the bitmap, and four neighbouring
    // blocks are counted in one word.
    const bool fields = n % CensusBlock == 0;
    static_assert(CensusBlock == 16);
    const std::size_t groups = fields ? perSide / 4 : 0;
    std::vector<std::uint64_t> lanes(groups);
    std::vector<std::int32_t> takenInBlock(perSide);
    const int firstRow = br * CensusBlock;
    const int height = std::min(CensusBlock, m_size - firstRow);
    for (int r = firstRow; r < firstRow + height; ++r) {
        const std::size_t first = static_cast<std::size_t>(r) * n;
        if (!fields) {
            for (std::size_t c = 0; c < n; ++c)
                takenInBlock[c / CensusBlock] += takenBit(taken, first + c);
            continue;
        }
        const auto* row = reinterpret_cast<const std::uint8_t*>(taken) + first / 8;
        for (std::size_t g = 0; g < groups; ++g) {
            std::uint64_t word;
            std::memcpy(&word, row + 8 * g, sizeof word);
            lanes[g] += laneBitCounts(word); // at most 256 a lane over a block's rows
        }
        for (std::size_t b = 4 * groups; b < perSide; ++b) {
            std::uint16_t field;
            std::memcpy(&field, row + 2 * b, sizeof field);
            takenInBlock[b] += std::popcount(field);
        }
    }
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t k = 0; k < 4; ++k)
            takenInBlock[4 * g + k] = static_cast<std::int32_t>((lanes[g] >> (16 * k)) & 0xFFFF);
    const TBlockTally* tally = &m_blockTally[static_cast<std::size_t>(br) * perSide];
    for (std::size_t b = 0; b < perSide; ++b) {
        const std::int32_t persons =
            height * std::min(CensusBlock, m_size - static_cast<int>(b) * CensusBlock);
        const std::int32_t notUnaffected = takenInBlock[b];
        const std::int32_t infected = tally[b].Infected;
        const std::int32_t fresh = tally[b].NewInfections;
        out[b] = {fresh, infected, notUnaffected - infected - fresh, persons - notUnaffected};
    }
}

} // namespace vadaru
