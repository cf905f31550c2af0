// Placing the infected and infectious persons of a run's start on the
// grid, by rejection: each candidate is drawn anew until a free person is
// found, in the generator's order.
#include "Population.h"

#include "TakenBits.h"

#include <algorithm>
#include <type_traits>

namespace vadaru {

void Population::SeedInfections(std::int32_t InfectedAtStart, std::int32_t NewlyInfectedAtStart)
{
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
    // the generator's order whatever is accepted, so a copy of the generator
    // runs ahead and fetches the candidates' cells early.
    auto* grid = static_cast<std::uint8_t*>(m_grid.data());
    const auto size = static_cast<std::uint32_t>(m_size);
    std::uint64_t* taken = takenBits();
    struct Candidate {
        std::size_t person;
        std::size_t cell;
    };
    auto draw = [&](Random& random) {
        const auto r = static_cast<int>(random.below(size));
        const auto c = static_cast<int>(random.below(size));
        return Candidate{static_cast<std::size_t>(r) * size + static_cast<std::size_t>(c),
                         cellIndex(r, c)};
    };
    // Many infected are cheaper written in one pass from the bitmap, row by
    // row, than one scattered cell at a time: the search then waits on the
    // bitmap alone. That pass must see only them as new, so the vaccinated
    // waiting for their 1s get them first.
    const bool inOnePass = toInfected > persons / 64;
    auto fetch = [&](Candidate candidate, auto toGrid) {
        __builtin_prefetch(&taken[candidate.person >> 6], 1);
        if constexpr (decltype(toGrid)::value)
            __builtin_prefetch(&grid[candidate.cell], 1);
    };
    Random scout = m_random;
    constexpr int kAhead = 32;
    for (int k = 0; k < kAhead; ++k)
        fetch(draw(scout), std::true_type{});

    // With `toGrid` false only the bitmap is marked, and the cells wait.
    auto place = [&](std::uint8_t state, std::int64_t count, auto toGrid) {
        while (count > 0) {
            fetch(draw(scout), toGrid);
            const Candidate at = draw(m_random);
            if (!takenBit(taken, at.person)) {
                setTakenBit(taken, at.person);
                if constexpr (decltype(toGrid)::value)
                    grid[at.cell] = state;
                --count;
                if (state == stInfectious)
                    markActive(at.cell);
            }
        }
    };
    if (inOnePass) {
        writePendingOnes();
        place(stInfected, toInfected, std::false_type{});
        writeTaken(grid, m_size, taken, stInfected);
    } else {
        place(stInfected, toInfected, std::true_type{});
    }
    place(stInfectious, toInfectious, std::true_type{});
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
