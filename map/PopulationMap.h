// The map of one run: after every week, how many persons of each state live
// in each square block of the grid, and for the last week the whole grid at
// two bits per person. The map copies what it needs out of the population,
// so a later reset of the population cannot take the map away. A run's
// weeks come from the population's census per block, which its steps keep
// as they go; a grid of bytes from elsewhere is counted here. No Qt Widgets
// in here.
//
// Block counts take four bytes per block (566 × 566 blocks on the full grid,
// 1.28 MB a week); the grid copy takes a quarter byte per person (20.5 MB).
#pragma once

#include "simulation/Population.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vadaru {

// Persons per edge of a block: one pixel of the overview.
inline constexpr int MapBlock = CensusBlock;

// The four states the map tells apart, coded as in the grid; states 3 and 4
// of the grid are both new infections, as in the census.
enum class MapState : std::uint8_t {
    Unaffected = 0,
    Vaccinated = 1,
    Infected = 2,
    NewInfection = 3,
};
inline constexpr int MapStateCount = 4;

// Persons of each MapState in one block (or any rectangle of persons).
struct StateCounts {
    std::array<std::int32_t, MapStateCount> count{};
    std::int32_t operator[](MapState s) const { return count[static_cast<std::size_t>(s)]; }
    std::int32_t total() const { return count[0] + count[1] + count[2] + count[3]; }
    bool operator==(const StateCounts&) const = default;
};

class PopulationMap {
public:
    // Forgets every week and the grid copy; the next weeks come from a grid
    // of gridSize × gridSize persons.
    void start(int gridSize);

    // Counts the grid of the week just simulated: (gridSize + 2)² bytes with
    // the border ring, as Population::PopulationGrid() holds it.
    void recordWeek(std::span<const std::uint8_t> grid);
    // The same from the population's census per block (which must be on),
    // without reading its grid.
    void recordWeek(Population& population);
    // A week from block counts kept elsewhere (a saved run): blocksPerSide()²
    // counts, row by row.
    void recordWeek(std::span<const StateCounts> blocks);
    // Keeps a copy of every person's state of that grid, for zooming into
    // the last week person by person.
    void recordPersons(std::span<const std::uint8_t> grid);
    void recordPersons(const Population::TGridView& grid);
    // Keeps only the last of `weeks` weeks, persons and blocks both, taken
    // from the grid once at the end of a run: for a caller that draws the
    // last week only, so that the weeks before cost nothing.
    void recordLastWeek(const Population::TGridView& grid, int weeks);
    // Lets go of the counts of every week before the latest one, for a
    // caller that has drawn them already: a long run then holds one week.
    // The weeks keep their numbers; only weeks from firstKeptWeek() on can
    // be read.
    void forgetEarlierWeeks();

    int gridSize() const { return m_size; }
    // Blocks per row and per column; the last ones are partial when the grid
    // size is not a multiple of MapBlock.
    int blocksPerSide() const { return m_blocks; }
    int weekCount() const { return m_forgotten + static_cast<int>(m_weeks.size()); }
    int firstKeptWeek() const { return m_forgotten; }
    StateCounts blockCounts(int weekIndex, int blockRow, int blockColumn) const;
    // Whether the block holds MapBlock × MapBlock persons (the last row and
    // column of blocks may hold fewer).
    bool isWholeBlock(int blockRow, int blockColumn) const
    {
        return (blockRow + 1) * MapBlock <= m_size && (blockColumn + 1) * MapBlock <= m_size;
    }
    // The stored bytes of a row of blocks, MapStateCount per block: a
    // block's four bytes are equal for two whole blocks exactly when their
    // counts are equal.
    const std::uint8_t* storedRow(int weekIndex, int blockRow) const
    {
        assert(weekIndex >= m_forgotten && weekIndex < weekCount());
        return m_weeks[static_cast<std::size_t>(weekIndex - m_forgotten)].data() +
               static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(m_blocks) *
                   MapStateCount;
    }
    // Persons of the whole grid in each state in that week.
    StateCounts weekTotals(int weekIndex) const;

    // The week whose persons were kept, or -1.
    int personsWeekIndex() const { return m_personsWeek; }
    MapState person(int row, int column) const
    {
        const std::uint8_t byte = personBytes()[static_cast<std::size_t>(row) * m_packedStride +
                                                static_cast<std::size_t>(column / 4)];
        return static_cast<MapState>((byte >> (2 * (column % 4))) & 3);
    }
    // Counts the kept persons in rows [row, row + height), columns
    // [column, column + width), clipped to the grid.
    StateCounts personCounts(int row, int column, int height, int width) const;

    std::size_t bytesHeld() const;

private:
    // The copy of the persons, and with `blocks` the counts of every block
    // taken from it (blocksPerSide()² × MapStateCount bytes).
    void packPersons(const Population::TGridView& grid, std::uint8_t* blocks);

    int m_size = 0;
    int m_blocks = 0;
    // Per week and block four bytes, one per MapState, each saturated at
    // 255: only a full block of a single state can exceed that (256
    // persons), and then the three others are 0, so the shortfall of the
    // sum tells which one it was.
    std::vector<std::vector<std::uint8_t>> m_weeks;
    int m_forgotten = 0; // weeks before m_weeks.front()
    // The previous run's weeks, kept for the weeks to come on a grid of the
    // same size: each is 5 MB on the program's grid, whose fresh pages cost
    // thousands of faults a run. Never more than the previous run held;
    // every byte is written before a week is read.
    std::vector<std::vector<std::uint8_t>> m_spareWeeks;
    std::vector<std::uint8_t> takeWeek();
    // The persons at two bits each, m_packedStride bytes a row, in pages
    // mapped for them and kept from run to run (a grid of the same size
    // reuses them): 20 MB of fresh small pages cost thousands of faults at
    // the end of every run.
    PageBuffer m_persons;
    std::uint8_t* personBytes() const { return static_cast<std::uint8_t*>(m_persons.data()); }
    std::size_t m_packedStride = 0;
    int m_personsWeek = -1;
};

} // namespace vadaru
