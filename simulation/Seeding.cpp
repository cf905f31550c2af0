// Placing the infected and infectious persons of a run's start on the
// grid, by rejection: each candidate is drawn anew until a free person is
// found, in the generator's order.
#include "simulation/Population.h"

#include "simulation/BulkDraws.h"
#include "simulation/TakenBits.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace vadaru {

void Population::SeedInfections(std::int32_t InfectedAtStart, std::int32_t NewlyInfectedAtStart)
{
    m_infectiousAbove = -1;
    waitForResetAhead();
    if (m_stale)
        recount();
    const std::int64_t persons = populationSize();
    // Nobody is left to place once every person is taken: the search would
    // never end.
    const std::int64_t toInfected = std::clamp<std::int64_t>(
        std::int64_t{InfectedAtStart} - NewlyInfectedAtStart, 0, persons - m_seeded);
    const std::int64_t toInfectious =
        std::clamp<std::int64_t>(NewlyInfectedAtStart, 0, persons - m_seeded - toInfected);

    // The candidates (a row and a column draw each) follow one another in
    // the generator's order whatever is accepted, so they are drawn in bulk,
    // a batch at a time, and the cells of those ahead are fetched early. A
    // batch never holds more candidates than persons are still to be placed,
    // so the generator ends exactly after the last accepted one.
    auto* grid = static_cast<std::uint8_t*>(m_grid.data());
    const auto size = static_cast<std::uint32_t>(m_size);
    std::uint64_t* taken = takenBits();
    BulkDraws draws(m_random, size);
    constexpr std::size_t kBatch = 4096;
    std::vector<std::uint32_t> batch(2 * kBatch);
    auto person = [&](std::size_t k) {
        return std::size_t{batch[2 * k]} * size + batch[2 * k + 1];
    };
    auto cell = [&](std::size_t k) {
        return cellIndex(static_cast<int>(batch[2 * k]), static_cast<int>(batch[2 * k + 1]));
    };

    // The block census, when kept, counts the persons as they are placed,
    // or, many at a time, from the bitmap afterwards.
    const bool tallying = m_blockCensusOn && !m_tallyStale;

    // With `toGrid` false only the bitmap is marked, and the cells wait.
    auto place = [&](std::uint8_t state, std::int64_t count, auto toGrid, bool tallyEach) {
        constexpr std::size_t kAhead = 32;
        auto fetch = [&](std::size_t k) {
            __builtin_prefetch(&taken[person(k) >> 6], 1);
            if constexpr (decltype(toGrid)::value)
                __builtin_prefetch(&grid[cell(k)], 1);
        };
        while (count > 0) {
            const auto candidates = static_cast<std::size_t>(std::min<std::int64_t>(count, kBatch));
            draws.fill(batch.data(), 2 * candidates);
            for (std::size_t k = 0; k < std::min(candidates, kAhead); ++k)
                fetch(k);
            for (std::size_t k = 0; k < candidates; ++k) {
                if (k + kAhead < candidates)
                    fetch(k + kAhead);
                const std::size_t at = person(k);
                if (!takenBit(taken, at)) {
                    setTakenBit(taken, at);
                    if constexpr (decltype(toGrid)::value)
                        grid[cell(k)] = state;
                    --count;
                    if (state == stInfectious)
                        markActive(cell(k));
                    if (tallyEach) {
                        TBlockTally& tally = tallyAt(batch[2 * k], batch[2 * k + 1]);
                        ++(state == stInfected ? tally.Infected : tally.NewInfections);
                    }
                }
            }
        }
    };
    // Many infected are cheaper written in one pass from the bitmap, row by
    // row, than one scattered cell at a time: the search then waits on the
    // bitmap alone. That pass must see only them as new, so the vaccinated
    // waiting for their 1s get them first.
    // Their tally is likewise the bitmap's count per block before and after
    // (a handful of passes over the bitmap instead of a scattered increment
    // per person).
    if (toInfected > persons / 64) {
        writePendingOnes();
        const auto perSide = static_cast<std::size_t>(censusBlocksPerSide());
        std::vector<std::uint16_t> before;
        if (tallying && m_census.Unaffected != persons) {
            before.resize(perSide * perSide);
            for (std::size_t br = 0; br < perSide; ++br)
                takenPerBlock(static_cast<int>(br), before.data() + br * perSide);
        }
        place(stInfected, toInfected, std::false_type{}, false);
        writeTaken(grid, m_size, taken, stInfected);
        if (tallying) {
            std::vector<std::uint16_t> after(perSide);
            for (std::size_t br = 0; br < perSide; ++br) {
                takenPerBlock(static_cast<int>(br), after.data());
                TBlockTally* tally = &m_blockTally[br * perSide];
                for (std::size_t b = 0; b < perSide; ++b)
                    tally[b].Infected =
                        static_cast<std::uint16_t>(tally[b].Infected + after[b] -
                                                   (before.empty() ? 0 : before[br * perSide + b]));
            }
        }
    } else {
        place(stInfected, toInfected, std::true_type{}, tallying);
    }
    place(stInfectious, toInfectious, std::true_type{}, tallying);
    m_random = draws.state();
    m_seeded += toInfected + toInfectious;
    m_census.Unaffected -= static_cast<std::int32_t>(toInfected + toInfectious);
    m_census.Infected += static_cast<std::int32_t>(toInfected);
    m_census.NewInfections += static_cast<std::int32_t>(toInfectious);
}

void Population::markActive(std::size_t cell)
{
    const std::size_t r = cell / static_cast<std::size_t>(m_stride);
    const std::size_t c = cell - r * static_cast<std::size_t>(m_stride);
    m_active[(r - 1) * m_flagStride + (c - 1) / kChunk] = 1;
}

} // namespace vadaru
