// The weekly vaccination: the order is examined from its end, each
// unaffected person met is vaccinated, until the week's number is reached.
#include "simulation/Population.h"

#include "simulation/TakenBits.h"
#include "simulation/ThreadPair.h"
#include "simulation/VectorIsa.h"
#include "simulation/X86Vectors.h"

#include <algorithm>
#include <bit>

namespace vadaru {

namespace {

// Copies the entries of in[0, n) that lie in [from, from + width) to out,
// which has room for n + 16, and returns how many there are.
std::size_t keepPlain(const std::uint32_t* in, std::size_t n, std::uint32_t from,
                      std::uint32_t width, std::uint32_t* out)
{
    std::size_t count = 0;
    for (std::size_t k = 0; k < n; ++k) {
        out[count] = in[k];
        count += in[k] - from < width;
    }
    return count;
}

#ifdef VADARU_X86_VECTORS
VADARU_AVX512 std::size_t keepAvx512(const std::uint32_t* in, std::size_t n, std::uint32_t from,
                                     std::uint32_t width, std::uint32_t* out)
{
    const __m512i first = _mm512_set1_epi32(static_cast<int>(from));
    const __m512i range = _mm512_set1_epi32(static_cast<int>(width));
    std::size_t count = 0;
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512i v = _mm512_loadu_si512(in + k);
        const __mmask16 keep = _mm512_cmplt_epu32_mask(_mm512_sub_epi32(v, first), range);
        _mm512_storeu_si512(out + count, _mm512_maskz_compress_epi32(keep, v));
        count += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(keep)));
    }
    return count + keepPlain(in + k, n - k, from, width, out + count);
}

#else
constexpr std::nullptr_t keepAvx512 = nullptr;
#endif

const VectorKernel<std::size_t(const std::uint32_t*, std::size_t, std::uint32_t, std::uint32_t,
                               std::uint32_t*)>
    keepInRange({.plain = keepPlain, .avx512 = keepAvx512});

} // namespace

std::int64_t Population::vaccinate(std::int32_t vaccinations)
{
    if (vaccinations <= 0 || m_orderLength == 0)
        return 0;
    const auto* order = static_cast<const std::uint32_t*>(m_order.data());
    std::uint64_t* taken = takenBits();
    // Vaccinates the unaffected among `count` persons and returns how many
    // there were. Their cells in the grid are written when the grid is next
    // asked for. The count does not depend on the order in which a sweep's
    // persons are taken: they are distinct, and only bits set before the
    // sweep count against it.
    auto mark = [&](const std::uint32_t* persons, std::size_t count) {
        constexpr std::size_t kAhead = 32;
        for (std::size_t k = 0; k < std::min(count, kAhead); ++k)
            __builtin_prefetch(&taken[persons[k] >> 6], 1);
        std::int64_t done = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (k + kAhead < count)
                __builtin_prefetch(&taken[persons[k + kAhead] >> 6], 1);
            const std::uint32_t person = persons[k];
            std::uint64_t& word = taken[person >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (person & 63);
            done += (word & bit) == 0;
            word |= bit;
        }
        return done;
    };
    // The persons of entries [first, last).
    auto sweep = [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        return mark(order + first, static_cast<std::size_t>(last - first));
    };

    // A long sweep is shared by person number: each thread keeps the
    // entries of its own half of the bitmap, so that the two never write
    // the same cache line.
    const auto persons = static_cast<std::uint32_t>(populationSize());
    const std::uint32_t split = persons / 2 / 512 * 512;
    auto sweepHalf = [&](std::ptrdiff_t first, std::ptrdiff_t last, std::uint32_t from,
                         std::uint32_t to) {
        constexpr std::ptrdiff_t kBatch = 4096;
        std::uint32_t mine[kBatch + 16];
        std::int64_t done = 0;
        for (std::ptrdiff_t end = last; end > first; end -= kBatch) {
            const std::ptrdiff_t begin = std::max(first, end - kBatch);
            done += mark(mine, keepInRange(order + begin, static_cast<std::size_t>(end - begin),
                                           from, to - from, mine));
        }
        return done;
    };
    auto sweepAny = [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        if (m_threads < 2 || last - first < m_sharedSweepMinimum || split == 0)
            return sweep(first, last);
        std::int64_t done[2] = {};
        if (!runPair([&](int part) {
                done[part] = part == 0 ? sweepHalf(first, last, 0, split)
                                       : sweepHalf(first, last, split, persons);
            }))
            return sweep(first, last);
        return done[0] + done[1];
    };

    // Entries are examined from the end until enough persons are vaccinated:
    // while `missing` persons are still to be vaccinated, the next `missing`
    // entries are examined in any case.
    auto end = static_cast<std::ptrdiff_t>(m_orderLength);
    std::int64_t missing = vaccinations;
    while (missing > 0 && end > 0) {
        const std::ptrdiff_t take = std::min<std::ptrdiff_t>(end, missing);
        const std::ptrdiff_t first = end - take;
        missing -= sweepAny(first, end);
        end = first;
    }
    if (missing < vaccinations)
        m_onesPending = true;
    m_orderLength = static_cast<std::size_t>(end);
    return vaccinations - std::max<std::int64_t>(missing, 0);
}

} // namespace vadaru
