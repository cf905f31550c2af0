// Between the bitmap of persons no longer unaffected and the byte grid,
// sixteen persons at a time with SSE2 where a row starts on a whole 16 bits
// of the bitmap (every row, when the row length is a multiple of 16, as on
// the full grid), one at a time elsewhere and where activeVectorIsa() says
// plain.
#include "simulation/TakenBits.h"

#include <cstring>

#include "simulation/VectorIsa.h"
#include "simulation/X86Vectors.h"

namespace vadaru {

namespace {

inline std::size_t rowStart(int r, int size)
{
    return static_cast<std::size_t>(r + 1) * static_cast<std::size_t>(size + 2) + 1;
}

inline std::size_t firstPerson(int r, int size)
{
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(size);
}

// The columns [0, c) of a row done sixteen at a time, or 0 where the row
// does not start on a whole 16 bits.
inline int wholeSixteens(std::size_t first, int size)
{
#ifdef VADARU_X86_VECTORS
    return first % 16 == 0 && activeVectorIsa() != VectorIsa::plain ? size / 16 * 16 : 0;
#else
    (void)first;
    (void)size;
    return 0;
#endif
}

} // namespace

void takenFromGrid(const std::uint8_t* grid, int size, std::uint64_t* bits)
{
    const auto persons = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    std::memset(bits, 0, (persons + 63) / 64 * sizeof(std::uint64_t));
    auto* bitBytes = reinterpret_cast<std::uint8_t*>(bits);
    for (int r = 0; r < size; ++r) {
        const std::uint8_t* row = grid + rowStart(r, size);
        const std::size_t first = firstPerson(r, size);
        const int vectorEnd = wholeSixteens(first, size);
        int c = 0;
#ifdef VADARU_X86_VECTORS
        const __m128i zero = _mm_setzero_si128();
        for (; c < vectorEnd; c += 16) {
            const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
            const auto taken = static_cast<std::uint16_t>(
                ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(cells, zero))));
            std::memcpy(bitBytes + (first + static_cast<std::size_t>(c)) / 8, &taken, 2);
        }
#endif
        for (; c < size; ++c)
            if (row[c] != 0)
                setTakenBit(bits, first + static_cast<std::size_t>(c));
    }
}

void writeTaken(std::uint8_t* grid, int size, const std::uint64_t* bits, std::uint8_t state)
{
    const auto* bitBytes = reinterpret_cast<const std::uint8_t*>(bits);
    for (int r = 0; r < size; ++r) {
        std::uint8_t* row = grid + rowStart(r, size);
        const std::size_t first = firstPerson(r, size);
        const int vectorEnd = wholeSixteens(first, size);
        int c = 0;
#ifdef VADARU_X86_VECTORS
        // Byte k of the spread bits selects bit k % 8 of byte k / 8.
        const __m128i select =
            _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
        const __m128i zero = _mm_setzero_si128();
        const __m128i value = _mm_set1_epi8(static_cast<char>(state));
        for (; c < vectorEnd; c += 16) {
            std::uint16_t taken;
            std::memcpy(&taken, bitBytes + (first + static_cast<std::size_t>(c)) / 8, 2);
            if (taken == 0)
                continue;
            __m128i spread = _mm_cvtsi32_si128(taken);
            spread = _mm_unpacklo_epi8(spread, spread);
            spread = _mm_unpacklo_epi16(spread, spread);
            spread = _mm_unpacklo_epi32(spread, spread);
            spread = _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
            auto* at = reinterpret_cast<__m128i*>(row + c);
            const __m128i cells = _mm_loadu_si128(at);
            const __m128i fill =
                _mm_and_si128(_mm_and_si128(spread, _mm_cmpeq_epi8(cells, zero)), value);
            _mm_storeu_si128(at, _mm_or_si128(cells, fill));
        }
#endif
        for (; c < size; ++c)
            if (row[c] == 0 && takenBit(bits, first + static_cast<std::size_t>(c)))
                row[c] = state;
    }
}

} // namespace vadaru
