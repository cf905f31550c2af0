// The census per block of CensusBlock × CensusBlock persons, for the map:
// the infected and the new infections tallied by the steps that change
// them, the vaccinated and the unaffected counted from the bitmap of
// persons when asked, so the grid need not receive the vaccinated's 1s
// every week.
#include "simulation/Population.h"

#include "simulation/TakenBits.h"
#include "simulation/VectorIsa.h"
#include "simulation/X86Vectors.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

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

// Four words in a vector; passed by reference only, so that no function
// hands a 32-byte vector over in registers.
using Words4 = std::uint64_t __attribute__((vector_size(32)));

// Byte k of x becomes the number of bits set in byte k of x.
template <typename Word>
inline void countBitsPerByte(Word& x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
}

#ifdef VADARU_X86_VECTORS

// The persons of one row of a block are one aligned 16-bit field of the
// bitmap, and AVX-512's BITALG counts the bits of 32 such fields at once.
// The sums over a band of `height` rows (at most 16 × 16 bits per field) of
// the blocks from `first` on, in the lanes that `lanes` selects.
VADARU_BITALG inline __m512i takenLanes(const std::uint8_t* band, std::size_t rowBytes, int height,
                                        std::size_t first, __mmask32 lanes)
{
    __m512i sum = _mm512_setzero_si512();
    for (int r = 0; r < height; ++r)
        sum = _mm512_add_epi16(
            sum, _mm512_popcnt_epi16(_mm512_maskz_loadu_epi16(
                     lanes, band + static_cast<std::size_t>(r) * rowBytes + 2 * first)));
    return sum;
}

inline __mmask32 firstLanes(std::size_t count)
{
    return static_cast<__mmask32>(count >= 32 ? ~std::uint32_t{0}
                                              : (std::uint32_t{1} << count) - 1);
}

VADARU_BITALG void takenPerBlockBitalg(const std::uint8_t* band, std::size_t rowBytes, int height,
                                       std::size_t blocks, std::uint16_t* out)
{
    for (std::size_t b = 0; b < blocks; b += 32) {
        const __mmask32 lanes = firstLanes(blocks - b);
        _mm512_mask_storeu_epi16(out + b, lanes, takenLanes(band, rowBytes, height, b, lanes));
    }
}

// The census of a band's blocks, all 16 persons wide, from the bitmap and
// the tallies (per block its infected in the low and its new infections in
// the high 16 bits), 32 blocks a round, written in TBlockCensus's layout.
VADARU_BITALG void censusPerBlockBitalg(const std::uint8_t* band, std::size_t rowBytes, int height,
                                        std::size_t blocks, const void* tallies, TBlockCensus* out)
{
    static_assert(sizeof(TBlockCensus) == 8 && offsetof(TBlockCensus, Infected) == 4);
    const auto* tally = static_cast<const std::uint32_t*>(tallies);
    // Lane k's block takes 16-bit lanes 2k and 2k + 1 of the two tally
    // vectors together (infected, new infections).
    alignas(64) std::uint16_t even[32], odd[32], pairLow[32], pairHigh[32];
    alignas(64) std::uint32_t quarter0[16], quarter1[16];
    for (std::uint16_t k = 0; k < 32; ++k) {
        even[k] = static_cast<std::uint16_t>(2 * k);
        odd[k] = static_cast<std::uint16_t>(2 * k + 1);
        // Unaffected and vaccinated of blocks 0–15, 16–31, side by side.
        pairLow[k] = static_cast<std::uint16_t>(k / 2 + (k % 2) * 32);
        pairHigh[k] = static_cast<std::uint16_t>(16 + k / 2 + (k % 2) * 32);
    }
    for (std::uint32_t j = 0; j < 16; ++j) {
        // A block's eight bytes: its pair of unaffected and vaccinated, then
        // its tally.
        quarter0[j] = j / 2 + (j % 2) * 16;
        quarter1[j] = 8 + j / 2 + (j % 2) * 16;
    }
    const __m512i evenLanes = _mm512_load_si512(even);
    const __m512i oddLanes = _mm512_load_si512(odd);
    const __m512i pairLowLanes = _mm512_load_si512(pairLow);
    const __m512i pairHighLanes = _mm512_load_si512(pairHigh);
    const __m512i quarter0Lanes = _mm512_load_si512(quarter0);
    const __m512i quarter1Lanes = _mm512_load_si512(quarter1);
    const __m512i persons = _mm512_set1_epi16(static_cast<short>(height * CensusBlock));
    for (std::size_t b = 0; b < blocks; b += 32) {
        const std::size_t count = std::min<std::size_t>(32, blocks - b);
        const __m512i taken = takenLanes(band, rowBytes, height, b, firstLanes(count));
        const __m512i tally0 = _mm512_maskz_loadu_epi32(
            static_cast<__mmask16>(firstLanes(std::min<std::size_t>(count, 16))), tally + b);
        const __m512i tally1 = _mm512_maskz_loadu_epi32(
            static_cast<__mmask16>(firstLanes(count > 16 ? count - 16 : 0)), tally + b + 16);
        const __m512i infected = _mm512_permutex2var_epi16(tally0, evenLanes, tally1);
        const __m512i fresh = _mm512_permutex2var_epi16(tally0, oddLanes, tally1);
        const __m512i unaffected = _mm512_sub_epi16(persons, taken);
        const __m512i vaccinated = _mm512_sub_epi16(_mm512_sub_epi16(taken, infected), fresh);
        const __m512i pairs0 = _mm512_permutex2var_epi16(unaffected, pairLowLanes, vaccinated);
        const __m512i pairs1 = _mm512_permutex2var_epi16(unaffected, pairHighLanes, vaccinated);
        const __m512i quarters[4] = {_mm512_permutex2var_epi32(pairs0, quarter0Lanes, tally0),
                                     _mm512_permutex2var_epi32(pairs0, quarter1Lanes, tally0),
                                     _mm512_permutex2var_epi32(pairs1, quarter0Lanes, tally1),
                                     _mm512_permutex2var_epi32(pairs1, quarter1Lanes, tally1)};
        for (std::size_t q = 0; q < 4 && 8 * q < count; ++q)
            _mm512_mask_storeu_epi64(
                out + b + 8 * q,
                static_cast<__mmask8>(firstLanes(std::min<std::size_t>(8, count - 8 * q))),
                quarters[q]);
    }
}

#endif // VADARU_X86_VECTORS

// The persons no longer unaffected per block of a band of `height` rows of
// the bitmap, every block 16 persons wide. A block's persons of one row are
// one aligned 16-bit field of the bitmap: a word holds four blocks of a
// row, and a vector four words. Their bits are counted per byte and summed
// per byte over the band's rows (at most 16 × 8), then per field.
void takenPerBlockPlain(const std::uint8_t* band, std::size_t rowBytes, int height,
                        std::size_t blocks, std::uint16_t* out)
{
    std::fill(out, out + blocks, 0);
    const std::size_t words = blocks / 4;
    const std::size_t vectors = words / 4;
    std::vector<Words4> sums(vectors);
    std::vector<std::uint64_t> wordSums(words - 4 * vectors);
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* row = band + static_cast<std::size_t>(r) * rowBytes;
        for (std::size_t v = 0; v < vectors; ++v) {
            Words4 x;
            std::memcpy(&x, row + 32 * v, sizeof x);
            countBitsPerByte(x);
            sums[v] += x;
        }
        for (std::size_t w = 4 * vectors; w < words; ++w) {
            std::uint64_t x;
            std::memcpy(&x, row + 8 * w, sizeof x);
            countBitsPerByte(x);
            wordSums[w - 4 * vectors] += x;
        }
        for (std::size_t b = 4 * words; b < blocks; ++b) {
            std::uint16_t field;
            std::memcpy(&field, row + 2 * b, sizeof field);
            std::uint64_t bytes = field;
            countBitsPerByte(bytes);
            out[b] = static_cast<std::uint16_t>(out[b] + (bytes & 0xFF) + (bytes >> 8));
        }
    }
    auto spread = [&](std::size_t w, std::uint64_t bytes) {
        const std::uint64_t lanes =
            (bytes & 0x00FF00FF00FF00FFull) + ((bytes >> 8) & 0x00FF00FF00FF00FFull);
        for (std::size_t k = 0; k < 4; ++k)
            out[4 * w + k] = static_cast<std::uint16_t>((lanes >> (16 * k)) & 0xFFFF);
    };
    for (std::size_t v = 0; v < vectors; ++v)
        for (std::size_t k = 0; k < 4; ++k)
            spread(4 * v + k, sums[v][k]);
    for (std::size_t w = 4 * vectors; w < words; ++w)
        spread(w, wordSums[w - 4 * vectors]);
}

// The census of blocks from their persons no longer unaffected and their
// tallies (per block its infected, then its new infections, 16 bits each).
void combineCensus(const std::uint16_t* taken, const void* tallies, std::size_t blocks, int height,
                   int gridSize, TBlockCensus* out)
{
    const auto* tally = static_cast<const std::uint16_t*>(tallies);
    for (std::size_t b = 0; b < blocks; ++b) {
        const int persons =
            height * std::min(CensusBlock, gridSize - static_cast<int>(b) * CensusBlock);
        const int notUnaffected = taken[b];
        const int infected = tally[2 * b];
        const int fresh = tally[2 * b + 1];
        out[b] = {static_cast<std::uint16_t>(persons - notUnaffected),
                  static_cast<std::uint16_t>(notUnaffected - infected - fresh),
                  static_cast<std::uint16_t>(infected), static_cast<std::uint16_t>(fresh)};
    }
}

void censusPerBlockPlain(const std::uint8_t* band, std::size_t rowBytes, int height,
                         std::size_t blocks, const void* tallies, TBlockCensus* out)
{
    std::vector<std::uint16_t> taken(blocks);
    takenPerBlockPlain(band, rowBytes, height, blocks, taken.data());
    combineCensus(taken.data(), tallies, blocks, height, static_cast<int>(blocks) * CensusBlock,
                  out);
}

#ifndef VADARU_X86_VECTORS
constexpr std::nullptr_t takenPerBlockBitalg = nullptr;
constexpr std::nullptr_t censusPerBlockBitalg = nullptr;
#endif

// The kernels for bands whose blocks are all 16 persons wide.
const VectorKernel<void(const std::uint8_t*, std::size_t, int, std::size_t, std::uint16_t*)>
    takenPerBlockKernel({.plain = takenPerBlockPlain,
                         .avx512 = takenPerBlockBitalg,
                         .avx512Needs = VectorExtra::bitalg});
const VectorKernel<void(const std::uint8_t*, std::size_t, int, std::size_t, const void*,
                        TBlockCensus*)>
    censusPerBlockKernel({.plain = censusPerBlockPlain,
                          .avx512 = censusPerBlockBitalg,
                          .avx512Needs = VectorExtra::bitalg});

} // namespace

void Population::refreshBlockCensus()
{
    waitForResetAhead();
    assert(m_blockCensusOn);
    if (m_stale)
        recount();
    if (m_tallyStale)
        tallyFromGrid();
}

void Population::takenPerBlock(int br, std::uint16_t* out) const
{
    const auto perSide = static_cast<std::size_t>(censusBlocksPerSide());
    const std::uint64_t* taken = takenBits();
    const auto n = static_cast<std::size_t>(m_size);
    const int firstRow = br * CensusBlock;
    const int height = std::min(CensusBlock, m_size - firstRow);
    static_assert(CensusBlock == 16);
    if (n % CensusBlock == 0) {
        takenPerBlockKernel(reinterpret_cast<const std::uint8_t*>(taken) +
                                static_cast<std::size_t>(firstRow) * n / 8,
                            n / 8, height, perSide, out);
        return;
    }
    std::fill(out, out + perSide, 0);
    for (int r = firstRow; r < firstRow + height; ++r) {
        const std::size_t first = static_cast<std::size_t>(r) * n;
        for (std::size_t c = 0; c < n; ++c)
            out[c / CensusBlock] =
                static_cast<std::uint16_t>(out[c / CensusBlock] + takenBit(taken, first + c));
    }
}

void Population::blockCensus(int br, std::span<TBlockCensus> out) const
{
    assert(m_blockCensusOn && !m_stale && !m_tallyStale);
    const auto perSide = static_cast<std::size_t>(censusBlocksPerSide());
    assert(out.size() >= perSide);
    const int height = std::min(CensusBlock, m_size - br * CensusBlock);
    const TBlockTally* tally = &m_blockTally[static_cast<std::size_t>(br) * perSide];
    static_assert(sizeof(TBlockTally) == 4 && offsetof(TBlockTally, Infected) == 0 &&
                  offsetof(TBlockTally, NewInfections) == 2);
    const auto n = static_cast<std::size_t>(m_size);
    if (n % CensusBlock == 0) {
        censusPerBlockKernel(reinterpret_cast<const std::uint8_t*>(takenBits()) +
                                 static_cast<std::size_t>(br) * CensusBlock * n / 8,
                             n / 8, height, perSide, tally, out.data());
        return;
    }
    std::vector<std::uint16_t> takenInBlock(perSide);
    takenPerBlock(br, takenInBlock.data());
    combineCensus(takenInBlock.data(), tally, perSide, height, m_size, out.data());
}

} // namespace vadaru
