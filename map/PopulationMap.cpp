#include "map/PopulationMap.h"

#include "simulation/TakenBits.h"
#include "simulation/ThreadPair.h"
#include "simulation/ByteWords.h"
#include "simulation/VectorIsa.h"
#include "simulation/X86Vectors.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>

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

// Stores 16-bit counts as bytes, 255 for more (a whole block's 256).
// `counts` holds `n` of them.
void storeSaturated(const void* counts, std::size_t n, std::uint8_t* out)
{
    using Counts16 = std::uint16_t __attribute__((vector_size(32)));
    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    const auto* in = static_cast<const unsigned char*>(counts);
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        Counts16 v;
        std::memcpy(&v, in + 2 * k, sizeof v);
        v = v > 255 ? Counts16{} + 255 : v;
        const Bytes16 bytes = __builtin_convertvector(v, Bytes16);
        std::memcpy(out + k, &bytes, sizeof bytes);
    }
    for (; k < n; ++k) {
        std::uint16_t v;
        std::memcpy(&v, in + 2 * k, sizeof v);
        out[k] = static_cast<std::uint8_t>(std::min<int>(v, 255));
    }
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

using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

// The sum of 16 byte lanes held in two 64-bit words.
inline std::int32_t sum16(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t x = (a & 0x00FF00FF00FF00FFull) + ((a >> 8) & 0x00FF00FF00FF00FFull) +
                      (b & 0x00FF00FF00FF00FFull) + ((b >> 8) & 0x00FF00FF00FF00FFull);
    return static_cast<std::int32_t>((x * 0x0001000100010001ull) >> 48);
}

// Two blocks' counts from 32 byte lanes of each of the persons in states 1,
// 2 and above (a lane counts its column over the band's `height` rows):
// the 16 lanes of each block summed, the unaffected the rest.
template <typename Lanes>
[[gnu::always_inline]] inline void storePairCounts(const Lanes& ones, const Lanes& twos,
                                                   const Lanes& more, int height, std::uint8_t* out)
{
    static_assert(sizeof(Lanes) == 32);
    std::uint64_t w[3][4];
    std::memcpy(w[0], &ones, sizeof ones);
    std::memcpy(w[1], &twos, sizeof twos);
    std::memcpy(w[2], &more, sizeof more);
    for (int half = 0; half < 2; ++half) {
        std::array<std::int32_t, MapStateCount> counts{};
        for (int s = 0; s < 3; ++s)
            counts[static_cast<std::size_t>(s + 1)] = sum16(w[s][2 * half], w[s][2 * half + 1]);
        counts[0] = height * MapBlock - counts[1] - counts[2] - counts[3];
        storeCounts(out + half * MapStateCount, counts);
    }
}

// Counts a band of at most MapBlock rows, two whole blocks at a time: each
// byte lane counts its column over the band's rows, then the 16 lanes of
// each block are summed.
[[gnu::always_inline]] inline void countBlockPairsIn(const std::uint8_t* first, std::size_t stride,
                                                     int height, int pairs, std::uint8_t* out)
{
    for (int p = 0; p < pairs; ++p, first += 2 * MapBlock, out += 2 * MapStateCount) {
        Bytes32 ones = {}, twos = {}, more = {};
        const std::uint8_t* cell = first;
        for (int r = 0; r < height; ++r, cell += stride) {
            Bytes32 v;
            std::memcpy(&v, cell, sizeof v);
            ones -= reinterpret_cast<Bytes32>(v == 1);
            twos -= reinterpret_cast<Bytes32>(v == 2);
            more -= reinterpret_cast<Bytes32>(v > 2);
        }
        storePairCounts(ones, twos, more, height, out);
    }
}

void countBlockPairsPlain(const std::uint8_t* first, std::size_t stride, int height, int pairs,
                          std::uint8_t* out)
{
    countBlockPairsIn(first, stride, height, pairs, out);
}
#ifdef VADARU_X86_VECTORS
VADARU_AVX2 void countBlockPairsAvx2(const std::uint8_t* first, std::size_t stride, int height,
                                     int pairs, std::uint8_t* out)
{
    countBlockPairsIn(first, stride, height, pairs, out);
}
#else
constexpr std::nullptr_t countBlockPairsAvx2 = nullptr;
#endif

// Compiled for AVX2 and for the baseline.
const VectorKernel<void(const std::uint8_t*, std::size_t, int, int, std::uint8_t*)>
    countBlockPairs({countBlockPairsPlain, countBlockPairsAvx2});

#ifdef VADARU_X86_VECTORS
// A band of at most MapBlock rows, 32 persons (two blocks) of each row at a
// time: the waiting 1s of the vaccinated merged in from their bits, the
// states turned into MapState codes and packed at two bits a person into
// `packed`, and, where `out` is given, each block's persons counted by
// state as countBlockPairs counts them.
VADARU_AVX2 void packBlockPairsAvx2(const std::uint8_t* grid, std::size_t stride,
                                    const std::uint8_t* pending, std::size_t pendingStride,
                                    int height, int pairs, std::uint8_t* packed,
                                    std::size_t packedStride, std::uint8_t* out)
{
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i two = _mm256_set1_epi8(2);
    const __m256i three = _mm256_set1_epi8(3);
    // Byte k of a 32-bit field of bits: the low half's bytes take the first
    // two bytes of bits, the high half's the other two; then each byte keeps
    // its own bit.
    const __m256i byteOfBits = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2,
                                                2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bitOfByte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    // Four codes into a byte: c0 + 4 c1 in 16 bits, then + 16 (c2 + 4 c3) in
    // 32 bits, then the low byte of each 32-bit lane gathered.
    const __m256i pairWeights = _mm256_set1_epi16(0x0401);
    const __m256i quadWeights = _mm256_set1_epi32(0x00100001);
    const __m256i gather =
        _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int p = 0; p < pairs; ++p) {
        __m256i ones = _mm256_setzero_si256(), twos = ones, more = ones;
        for (int r = 0; r < height; ++r) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                grid + static_cast<std::size_t>(r) * stride + 32 * static_cast<std::size_t>(p)));
            if (pending) {
                std::uint32_t bits;
                std::memcpy(&bits,
                            pending + static_cast<std::size_t>(r) * pendingStride +
                                4 * static_cast<std::size_t>(p),
                            sizeof bits);
                __m256i b =
                    _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), byteOfBits);
                b = _mm256_cmpeq_epi8(_mm256_and_si256(b, bitOfByte), bitOfByte);
                const __m256i empty = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
                v = _mm256_or_si256(v, _mm256_and_si256(_mm256_and_si256(b, empty), one));
            }
            v = _mm256_min_epu8(v, three);
            if (out) {
                ones = _mm256_sub_epi8(ones, _mm256_cmpeq_epi8(v, one));
                twos = _mm256_sub_epi8(twos, _mm256_cmpeq_epi8(v, two));
                more = _mm256_sub_epi8(more, _mm256_cmpeq_epi8(v, three));
            }
            __m256i q = _mm256_madd_epi16(_mm256_maddubs_epi16(v, pairWeights), quadWeights);
            q = _mm256_shuffle_epi8(q, gather);
            const std::uint64_t eight =
                static_cast<std::uint32_t>(_mm256_extract_epi32(q, 0)) |
                std::uint64_t{static_cast<std::uint32_t>(_mm256_extract_epi32(q, 4))} << 32;
            std::memcpy(packed + static_cast<std::size_t>(r) * packedStride +
                            8 * static_cast<std::size_t>(p),
                        &eight, sizeof eight);
        }
        if (!out)
            continue;
        storePairCounts(ones, twos, more, height, out + 2 * p * MapStateCount);
    }
}
#else
constexpr std::nullptr_t packBlockPairsAvx2 = nullptr;
#endif

// Only in vector form: without it, bands are packed row by row.
const VectorKernel<void(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t, int,
                        int, std::uint8_t*, std::size_t, std::uint8_t*)>
    packBlockPairs({.plain = nullptr, .avx2 = packBlockPairsAvx2});

// Runs work(0) on a second thread and work(1) on the caller; when no thread
// can be started, both on the caller, with the same result.
template <typename Work>
void runBothHalves(Work&& work)
{
    if (!runPair(work)) {
        work(0);
        work(1);
    }
}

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
    const int blocks = (gridSize + MapBlock - 1) / MapBlock;
    if (blocks == m_blocks)
        std::move(m_weeks.begin(), m_weeks.end(), std::back_inserter(m_spareWeeks));
    else
        m_spareWeeks.clear();
    m_size = gridSize;
    m_blocks = blocks;
    m_weeks.clear();
    m_forgotten = 0;
    // The persons' pages stay for the next run on a grid of the same size.
    m_packedStride = static_cast<std::size_t>((gridSize + 3) / 4);
    if (m_persons.size() != m_packedStride * static_cast<std::size_t>(gridSize))
        m_persons = PageBuffer();
    m_personsWeek = -1;
}

std::vector<std::uint8_t> PopulationMap::takeWeek()
{
    const std::size_t bytes = static_cast<std::size_t>(m_blocks) * m_blocks * MapStateCount;
    if (m_spareWeeks.empty())
        return std::vector<std::uint8_t>(bytes);
    std::vector<std::uint8_t> week = std::move(m_spareWeeks.back());
    m_spareWeeks.pop_back();
    week.resize(bytes);
    return week;
}

void PopulationMap::recordWeek(std::span<const std::uint8_t> grid)
{
    const auto stride = static_cast<std::size_t>(m_size) + 2;
    assert(grid.size() >= stride * stride);
    std::vector<std::uint8_t> week = takeWeek();
    const int pairs = m_size / (2 * MapBlock);
    // Rows of blocks, the upper half on a second thread: the pass is bound
    // by reading the grid, and two cores read faster than one.
    const auto countRows = [&](int firstBlockRow, int endBlockRow) {
        for (int br = firstBlockRow; br < endBlockRow; ++br) {
            const int firstRow = br * MapBlock;
            const int height = std::min(MapBlock, m_size - firstRow);
            const std::uint8_t* rows = grid.data() + (firstRow + 1) * stride + 1;
            std::uint8_t* out =
                week.data() + static_cast<std::size_t>(br) * m_blocks * MapStateCount;
            countBlockPairs(rows, stride, height, pairs, out);
            for (int bc = 2 * pairs; bc < m_blocks; ++bc) {
                const int width = std::min(MapBlock, m_size - bc * MapBlock);
                storeCounts(out + bc * MapStateCount,
                            countPlain(rows + bc * MapBlock, stride, height, width));
            }
        }
    };
    const int middle = m_blocks / 2;
    runBothHalves(
        [&](int half) { half == 0 ? countRows(0, middle) : countRows(middle, m_blocks); });
    m_weeks.push_back(std::move(week));
}

void PopulationMap::recordWeek(Population& population)
{
    assert(population.gridSize() == m_size);
    const auto blocks = static_cast<std::size_t>(m_blocks);
    std::vector<std::uint8_t> week = takeWeek();
    population.refreshBlockCensus();
    static_assert(sizeof(TBlockCensus) == MapStateCount * sizeof(std::uint16_t) &&
                  offsetof(TBlockCensus, Vaccinated) == 2 &&
                  offsetof(TBlockCensus, Infected) == 4 &&
                  offsetof(TBlockCensus, NewInfections) == 6);
    const auto countRows = [&](int firstBlockRow, int endBlockRow) {
        std::vector<TBlockCensus> row(blocks);
        for (int br = firstBlockRow; br < endBlockRow; ++br) {
            population.blockCensus(br, row);
            // The census's counts are already in the stored order.
            storeSaturated(row.data(), blocks * MapStateCount,
                           week.data() + static_cast<std::size_t>(br) * blocks * MapStateCount);
        }
    };
    // The upper half of the rows of blocks on a second thread.
    const int middle = m_blocks / 2;
    runBothHalves(
        [&](int half) { half == 0 ? countRows(0, middle) : countRows(middle, m_blocks); });
    m_weeks.push_back(std::move(week));
}

void PopulationMap::recordWeek(std::span<const StateCounts> blocks)
{
    assert(blocks.size() == static_cast<std::size_t>(m_blocks) * m_blocks);
    std::vector<std::uint8_t> week;
    week.reserve(blocks.size() * MapStateCount);
    for (const StateCounts& block : blocks)
        for (const std::int32_t n : block.count)
            week.push_back(static_cast<std::uint8_t>(std::min(n, 255)));
    m_weeks.push_back(std::move(week));
}

void PopulationMap::recordPersons(std::span<const std::uint8_t> grid)
{
    recordPersons(Population::TGridView{grid, nullptr});
}

void PopulationMap::recordPersons(const Population::TGridView& view)
{
    packPersons(view, nullptr);
    m_personsWeek = weekCount() - 1;
}

void PopulationMap::recordLastWeek(const Population::TGridView& view, int weeks)
{
    assert(weeks >= 1);
    std::move(m_weeks.begin(), m_weeks.end(), std::back_inserter(m_spareWeeks));
    m_weeks.clear();
    m_forgotten = weeks - 1;
    std::vector<std::uint8_t> week = takeWeek();
    packPersons(view, week.data());
    m_weeks.push_back(std::move(week));
    m_personsWeek = weeks - 1;
}

void PopulationMap::packPersons(const Population::TGridView& view, std::uint8_t* blocks)
{
    const auto stride = static_cast<std::size_t>(m_size) + 2;
    const std::span<const std::uint8_t> grid = view.cells;
    assert(grid.size() >= stride * stride);
    const std::uint64_t* pending = view.pendingOnes;
    // A person whose cell holds 0 while its bit waits is vaccinated. Eight
    // persons' bits are one byte of the bitmap where a row starts on a whole
    // byte (every row, when the row length is a multiple of 8).
    const bool wholeBytes = m_size % 8 == 0;
    const auto* pendingBytes = reinterpret_cast<const std::uint8_t*>(pending);
    // Every byte is written below, so kept pages need no clearing; fresh
    // ones come in huge pages where the kernel has them, faulted in on two
    // threads.
    if (!m_persons.allocate(m_packedStride * static_cast<std::size_t>(m_size)))
        throw std::bad_alloc();
    PageBuffer::populate({&m_persons});
    std::uint8_t* const persons = personBytes();
    // Columns before `from` were packed by the vector code.
    const auto packRow = [&](int r, int from) {
        const std::uint8_t* in = grid.data() + (r + 1) * stride + 1;
        std::uint8_t* row = persons + static_cast<std::size_t>(r) * m_packedStride;
        const std::size_t first = static_cast<std::size_t>(r) * static_cast<std::size_t>(m_size);
        int c = from;
        // Eight persons at a time: states 0..4 become 0..3 (4 loses one),
        // then the low two bits of each byte are gathered into two bytes.
        for (; c + 8 <= m_size && (!pending || wholeBytes); c += 8) {
            std::uint64_t w;
            std::memcpy(&w, in + c, 8);
            if (pending) {
                // The eight bits spread to one per byte, kept where the byte is 0.
                const std::uint64_t bits = pendingBytes[(first + static_cast<std::size_t>(c)) / 8];
                std::uint64_t spread = (bits * 0x0101010101010101u) & 0x8040201008040201u;
                spread = ((spread + 0x7F7F7F7F7F7F7F7Fu) >> 7) & 0x0101010101010101u;
                w |= spread & zeroByteOnes(w);
            }
            w -= (w >> 2) & 0x0101010101010101u;
            w |= w >> 6;
            w |= w >> 12;
            row[c / 4] = static_cast<std::uint8_t>(w);
            row[c / 4 + 1] = static_cast<std::uint8_t>(w >> 32);
        }
        for (; c < m_size; ++c) {
            if (c % 4 == 0)
                row[c / 4] = 0;
            int code = mapCode(in[c]);
            if (code == 0 && pending && takenBit(pending, first + static_cast<std::size_t>(c)))
                code = 1;
            row[c / 4] |= static_cast<std::uint8_t>(code << (2 * (c % 4)));
        }
    };
    // Bands of one row of blocks: the vector code packs and counts two
    // blocks at a time, the rest is packed row by row and counted from the
    // packed persons.
    const int pairs =
        packBlockPairs.form() && (!pending || wholeBytes) ? m_size / (2 * MapBlock) : 0;
    const auto packBands = [&](int firstBand, int endBand) {
        for (int br = firstBand; br < endBand; ++br) {
            const int firstRow = br * MapBlock;
            const int height = std::min(MapBlock, m_size - firstRow);
            std::uint8_t* out =
                blocks ? blocks + static_cast<std::size_t>(br) * m_blocks * MapStateCount : nullptr;
            if (pairs > 0)
                packBlockPairs(grid.data() + (firstRow + 1) * stride + 1, stride,
                               pending ? pendingBytes + static_cast<std::size_t>(firstRow) *
                                                            static_cast<std::size_t>(m_size) / 8
                                       : nullptr,
                               static_cast<std::size_t>(m_size) / 8, height, pairs,
                               persons + static_cast<std::size_t>(firstRow) * m_packedStride,
                               m_packedStride, out);
            for (int r = firstRow; r < firstRow + height; ++r)
                packRow(r, 2 * MapBlock * pairs);
            if (out)
                for (int bc = 2 * pairs; bc < m_blocks; ++bc) {
                    const StateCounts counts =
                        personCounts(firstRow, bc * MapBlock, MapBlock, MapBlock);
                    storeCounts(out + bc * MapStateCount, counts.count);
                }
        }
    };
    const int middle = m_blocks / 2;
    runBothHalves(
        [&](int half) { half == 0 ? packBands(0, middle) : packBands(middle, m_blocks); });
}

void PopulationMap::forgetEarlierWeeks()
{
    if (m_weeks.size() <= 1)
        return;
    m_forgotten += static_cast<int>(m_weeks.size()) - 1;
    m_weeks.erase(m_weeks.begin(), m_weeks.end() - 1);
}

StateCounts PopulationMap::blockCounts(int weekIndex, int blockRow, int blockColumn) const
{
    assert(weekIndex >= m_forgotten && weekIndex < weekCount());
    const std::uint8_t* stored =
        m_weeks[static_cast<std::size_t>(weekIndex - m_forgotten)].data() +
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
        // Whole bytes through the table; the 16-bit lanes hold the count of
        // a whole row of the full grid.
        std::uint64_t lanes = 0;
        const std::uint8_t* packed = personBytes() + static_cast<std::size_t>(r) * m_packedStride;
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
        bytes += week.capacity();
    for (const auto& week : m_spareWeeks)
        bytes += week.capacity();
    return bytes;
}

} // namespace vadaru
