#include "PopulationMap.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vadaru {

namespace {

inline int mapCode(std::uint8_t gridState)
{
    return gridState < 3 ? gridState : 3;
}

void storeCounts(std::uint8_t* out, const std::array<std::int32_t, MapStateCount>& counts)
{
    for (int s = 0; s < MapStateCount; ++s)
        out[s] = static_cast<std::uint8_t>(std::min(counts[static_cast<std::size_t>(s)], 255));
}

// Counts a block of persons byte by byte: rows of `width` persons, `stride`
// bytes apart.
std::array<std::int32_t, MapStateCount> countPlain(const std::uint8_t* first, std::size_t stride,
                                                   int height, int width)
{
    std::array<std::int32_t, MapStateCount> counts{};
    for (int r = 0; r < height; ++r, first += stride)
        for (int c = 0; c < width; ++c)
            ++counts[static_cast<std::size_t>(mapCode(first[c]))];
    return counts;
}

#if defined(__SSE2__)
std::int32_t laneSum(__m128i bytes)
{
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

// A block of 16 columns: each byte lane counts its column over at most 16
// rows, then the lanes are summed.
std::array<std::int32_t, MapStateCount> countWide(const std::uint8_t* first, std::size_t stride,
                                                  int height)
{
    const __m128i one = _mm_set1_epi8(1);
    const __m128i two = _mm_set1_epi8(2);
    __m128i vaccinated = _mm_setzero_si128();
    __m128i infected = _mm_setzero_si128();
    __m128i fresh = _mm_setzero_si128();
    for (int r = 0; r < height; ++r, first += stride) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        vaccinated = _mm_sub_epi8(vaccinated, _mm_cmpeq_epi8(v, one));
        infected = _mm_sub_epi8(infected, _mm_cmpeq_epi8(v, two));
        fresh = _mm_sub_epi8(fresh, _mm_cmpgt_epi8(v, two));
    }
    std::array<std::int32_t, MapStateCount> counts{};
    counts[1] = laneSum(vaccinated);
    counts[2] = laneSum(infected);
    counts[3] = laneSum(fresh);
    counts[0] = height * MapBlock - counts[1] - counts[2] - counts[3];
    return counts;
}
#endif

// Per byte of the packed grid, its four persons counted by state, one 16-bit
// lane per MapState.
struct PackedCounts {
    std::array<std::uint64_t, 256> lanes{};
    constexpr PackedCounts()
    {
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned k = 0; k < 4; ++k)
                lanes[b] += std::uint64_t{1} << (16 * ((b >> (2 * k)) & 3));
    }
};
constexpr PackedCounts packedCounts;

} // namespace

void PopulationMap::start(int gridSize)
{
    m_size = gridSize;
    m_blocks = (gridSize + MapBlock - 1) / MapBlock;
    m_weeks.clear();
    m_persons.clear();
    m_persons.shrink_to_fit();
    m_packedStride = static_cast<std::size_t>((gridSize + 3) / 4);
    m_personsWeek = -1;
}

void PopulationMap::recordWeek(std::span<const std::uint8_t> grid)
{
    const auto stride = static_cast<std::size_t>(m_size) + 2;
    assert(grid.size() >= stride * stride);
    std::vector<std::uint8_t> week(static_cast<std::size_t>(m_blocks) * m_blocks * MapStateCount);
    std::uint8_t* out = week.data();
    for (int br = 0; br < m_blocks; ++br) {
        const int firstRow = br * MapBlock;
        const int height = std::min(MapBlock, m_size - firstRow);
        const std::uint8_t* rows = grid.data() + (firstRow + 1) * stride + 1;
        int bc = 0;
#if defined(__SSE2__)
        for (; (bc + 1) * MapBlock <= m_size; ++bc, out += MapStateCount)
            storeCounts(out, countWide(rows + bc * MapBlock, stride, height));
#endif
        for (; bc < m_blocks; ++bc, out += MapStateCount) {
            const int width = std::min(MapBlock, m_size - bc * MapBlock);
            storeCounts(out, countPlain(rows + bc * MapBlock, stride, height, width));
        }
    }
    m_weeks.push_back(std::move(week));
}

void PopulationMap::recordPersons(std::span<const std::uint8_t> grid)
{
    const auto stride = static_cast<std::size_t>(m_size) + 2;
    assert(grid.size() >= stride * stride);
    m_persons.assign(m_packedStride * static_cast<std::size_t>(m_size), 0);
    for (int r = 0; r < m_size; ++r) {
        const std::uint8_t* in = grid.data() + (r + 1) * stride + 1;
        std::uint8_t* out = m_persons.data() + static_cast<std::size_t>(r) * m_packedStride;
        int c = 0;
        // Eight persons at a time: states 0..4 become 0..3 (4 loses one),
        // then the low two bits of each byte are gathered into two bytes.
        for (; c + 8 <= m_size; c += 8, out += 2) {
            std::uint64_t w;
            std::memcpy(&w, in + c, 8);
            w -= (w >> 2) & 0x0101010101010101u;
            w |= w >> 6;
            w |= w >> 12;
            out[0] = static_cast<std::uint8_t>(w);
            out[1] = static_cast<std::uint8_t>(w >> 32);
        }
        for (; c < m_size; ++c)
            m_persons[static_cast<std::size_t>(r) * m_packedStride +
                      static_cast<std::size_t>(c / 4)] |=
                static_cast<std::uint8_t>(mapCode(in[c]) << (2 * (c % 4)));
    }
    m_personsWeek = weekCount() - 1;
}

StateCounts PopulationMap::blockCounts(int weekIndex, int blockRow, int blockColumn) const
{
    const std::uint8_t* stored =
        m_weeks[static_cast<std::size_t>(weekIndex)].data() +
        (static_cast<std::size_t>(blockRow) * m_blocks + static_cast<std::size_t>(blockColumn)) *
            MapStateCount;
    StateCounts counts;
    int full = -1;
    for (int s = 0; s < MapStateCount; ++s) {
        counts.count[static_cast<std::size_t>(s)] = stored[s];
        if (stored[s] == 255)
            full = s;
    }
    const int persons = std::min(MapBlock, m_size - blockRow * MapBlock) *
                        std::min(MapBlock, m_size - blockColumn * MapBlock);
    if (full >= 0)
        counts.count[static_cast<std::size_t>(full)] += persons - counts.total();
    return counts;
}

StateCounts PopulationMap::weekTotals(int weekIndex) const
{
    StateCounts totals;
    for (int br = 0; br < m_blocks; ++br)
        for (int bc = 0; bc < m_blocks; ++bc) {
            const StateCounts block = blockCounts(weekIndex, br, bc);
            for (int s = 0; s < MapStateCount; ++s)
                totals.count[static_cast<std::size_t>(s)] +=
                    block.count[static_cast<std::size_t>(s)];
        }
    return totals;
}

StateCounts PopulationMap::personCounts(int row, int column, int height, int width) const
{
    const int rowEnd = std::min(row + height, m_size);
    const int columnEnd = std::min(column + width, m_size);
    row = std::max(row, 0);
    column = std::max(column, 0);
    StateCounts counts;
    for (int r = row; r < rowEnd; ++r) {
        int c = column;
        for (; c < columnEnd && c % 4 != 0; ++c)
            ++counts.count[static_cast<std::size_t>(person(r, c))];
        // Whole bytes through the table; a row of the full grid fits the
        // 16-bit lanes many times over.
        std::uint64_t lanes = 0;
        const std::uint8_t* packed =
            m_persons.data() + static_cast<std::size_t>(r) * m_packedStride;
        for (; c + 4 <= columnEnd; c += 4)
            lanes += packedCounts.lanes[packed[c / 4]];
        for (int s = 0; s < MapStateCount; ++s)
            counts.count[static_cast<std::size_t>(s)] +=
                static_cast<std::int32_t>((lanes >> (16 * s)) & 0xFFFF);
        for (; c < columnEnd; ++c)
            ++counts.count[static_cast<std::size_t>(person(r, c))];
    }
    return counts;
}

std::size_t PopulationMap::bytesHeld() const
{
    std::size_t bytes = m_persons.size();
    for (const auto& week : m_weeks)
        bytes += week.size();
    return bytes;
}

} // namespace vadaru
