// The census per block of CensusBlock × CensusBlock persons, for the map:
// the infected and the new infections tallied by the steps that change
// them, the vaccinated and the unaffected counted from the bitmap of
// persons when asked, so the grid need not receive the vaccinated's 1s
// every week.
#include "Population.h"

#include "TakenBits.h"
#include "VectorIsa.h"
#include "X86Vectors.h"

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

// 32-byte vectors are passed between inline helpers only, so the ABI note
// GCC gives for them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

using Words4 = std::uint64_t __attribute__((vector_size(32)));

// Byte k of the result holds the number of bits set in byte k of x.
template <typename Word>
inline Word byteBitCounts(Word x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
}

#ifdef VADARU_X86_VECTORS
// The persons of one row of a block are one aligned 16-bit field of the
// bitmap, and AVX-512's BITALG counts the bits of 32 such fields at once.
// Sums over a band of `height` rows (at most 16 × 16 bits per field).
__attribute__((target("avx512f,avx512bw,avx512bitalg"))) void
takenPerBlockBitalg(const std::uint8_t* band, std::size_t rowBytes, int height, std::size_t blocks,
                    std::int32_t* out)
{
    for (std::size_t b = 0; b < blocks; b += 32) {
        const std::size_t lanes = std::min<std::size_t>(32, blocks - b);
        const auto mask = static_cast<__mmask32>((std::uint64_t{1} << lanes) - 1);
        __m512i sum = _mm512_setzero_si512();
        for (int r = 0; r < height; ++r)
            sum = _mm512_add_epi16(
                sum, _mm512_popcnt_epi16(_mm512_maskz_loadu_epi16(
                         mask, band + static_cast<std::size_t>(r) * rowBytes + 2 * b)));
        alignas(64) std::uint16_t counts[32];
        _mm512_store_si512(counts, sum);
        for (std::size_t k = 0; k < lanes; ++k)
            out[b + k] = counts[k];
    }
}

bool bitalgUsable()
{
    static const bool usable = __builtin_cpu_supports("avx512bitalg") &&
                               __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512f");
    return usable && activeVectorIsa() == VectorIsa::avx512;
}
#endif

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

void Population::blockCensus(int br, std::span<TCensus> out) const
{
    assert(m_blockCensusOn && !m_stale && !m_tallyStale);
    const auto perSide = static_cast<std::size_t>(censusBlocksPerSide());
    const std::uint64_t* taken = takenBits();
    const auto n = static_cast<std::size_t>(m_size);
    const int firstRow = br * CensusBlock;
    const int height = std::min(CensusBlock, m_size - firstRow);
    std::vector<std::int32_t> takenInBlock(perSide);
    static_assert(CensusBlock == 16);
#ifdef VADARU_X86_VECTORS
    const bool bitalg = n % CensusBlock == 0 && bitalgUsable();
#else
    constexpr bool bitalg = false;
#endif
    if (bitalg) {
#ifdef VADARU_X86_VECTORS
        takenPerBlockBitalg(reinterpret_cast<const std::uint8_t*>(taken) +
                                static_cast<std::size_t>(firstRow) * n / 8,
                            n / 8, height, perSide, takenInBlock.data());
#endif
    } else if (n % CensusBlock == 0) {
        // A block's persons of one row are one aligned 16-bit field of the
        // bitmap: a word holds four blocks of a row, and a vector four
        // words. Their bits are counted per byte and summed per byte over
        // the block's rows (at most 16 × 8), then per field.
        const std::size_t words = perSide / 4;
        const std::size_t vectors = words / 4;
        std::vector<Words4> sums(vectors);
        std::vector<std::uint64_t> wordSums(words - 4 * vectors);
        for (int r = firstRow; r < firstRow + height; ++r) {
            const auto* row =
                reinterpret_cast<const std::uint8_t*>(taken) + static_cast<std::size_t>(r) * n / 8;
            for (std::size_t v = 0; v < vectors; ++v) {
                Words4 x;
                std::memcpy(&x, row + 32 * v, sizeof x);
                sums[v] += byteBitCounts(x);
            }
            for (std::size_t w = 4 * vectors; w < words; ++w) {
                std::uint64_t x;
                std::memcpy(&x, row + 8 * w, sizeof x);
                wordSums[w - 4 * vectors] += byteBitCounts(x);
            }
            for (std::size_t b = 4 * words; b < perSide; ++b) {
                std::uint16_t field;
                std::memcpy(&field, row + 2 * b, sizeof field);
                takenInBlock[b] += std::popcount(field);
            }
        }
        auto spread = [&](std::size_t w, std::uint64_t bytes) {
            const std::uint64_t lanes =
                (bytes & 0x00FF00FF00FF00FFull) + ((bytes >> 8) & 0x00FF00FF00FF00FFull);
            for (std::size_t k = 0; k < 4; ++k)
                takenInBlock[4 * w + k] = static_cast<std::int32_t>((lanes >> (16 * k)) & 0xFFFF);
        };
        for (std::size_t v = 0; v < vectors; ++v)
            for (std::size_t k = 0; k < 4; ++k)
                spread(4 * v + k, sums[v][k]);
        for (std::size_t w = 4 * vectors; w < words; ++w)
            spread(w, wordSums[w - 4 * vectors]);
    } else {
        for (int r = firstRow; r < firstRow + height; ++r) {
            const std::size_t first = static_cast<std::size_t>(r) * n;
            for (std::size_t c = 0; c < n; ++c)
                takenInBlock[c / CensusBlock] += takenBit(taken, first + c);
        }
    }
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
