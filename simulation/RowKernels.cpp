// The row kernels of the weekly step on 32-byte vectors. Each is written
// once and compiled twice, for AVX2 and for the baseline; a VectorKernel
// picks.
#include "simulation/RowKernels.h"

#include "simulation/ByteWords.h"
#include "simulation/VectorIsa.h"
#include "simulation/X86Vectors.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vadaru {

namespace {

// 32-byte vectors are passed between inline helpers only, so the ABI note
// GCC gives for them does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

inline Bytes32 load32(const std::uint8_t* p)
{
    Bytes32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline bool anySet(Bytes32 v)
{
    std::uint64_t w[4];
    std::memcpy(w, &v, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) != 0;
}

// Sum of the 32 byte lanes.
inline std::int64_t laneSum(Bytes32 v)
{
    std::uint64_t w[4];
    std::memcpy(w, &v, sizeof w);
    std::int64_t sum = 0;
    for (std::uint64_t x : w) {
        x = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull);
        sum += static_cast<std::int64_t>((x * 0x0001000100010001ull) >> 48);
    }
    return sum;
}

[[gnu::always_inline]] inline int findInfectiousIn(const std::uint8_t* row, int n, int* columns)
{
    int found = 0;
    int c = 0;
    for (; c + 32 <= n; c += 32) {
        if (!anySet(load32(row + c) == 3))
            continue;
        for (int k = 0; k < 32; k += 8) {
            std::uint64_t threes = zeroByteHighs(load8(row + c + k) ^ 3 * ByteOnes);
            while (threes) {
                columns[found++] = c + k + std::countr_zero(threes) / 8;
                threes &= threes - 1;
            }
        }
    }
    for (; c < n; ++c)
        if (row[c] == 3)
            columns[found++] = c;
    return found;
}

[[gnu::always_inline]] inline SegmentCounts countSegmentIn(const std::uint8_t* cells, int n)
{
    SegmentCounts counts;
    int c = 0;
    while (c + 32 <= n) {
        // Byte lanes count at most 255 blocks before they are summed.
        const int blockEnd = std::min(n - 31, c + 32 * 255);
        Bytes32 zeros = {}, ones = {}, twos = {};
        for (; c < blockEnd; c += 32) {
            const Bytes32 v = load32(cells + c);
            zeros -= reinterpret_cast<Bytes32>(v == 0);
            ones -= reinterpret_cast<Bytes32>(v == 1);
            twos -= reinterpret_cast<Bytes32>(v == 2);
        }
        counts.zeros += laneSum(zeros);
        counts.ones += laneSum(ones);
        counts.twos += laneSum(twos);
    }
    for (; c < n; ++c) {
        counts.zeros += cells[c] == 0;
        counts.ones += cells[c] == 1;
        counts.twos += cells[c] == 2;
    }
    return counts;
}

[[gnu::always_inline]] inline bool ageSegmentIn(std::uint8_t* cells, int n)
{
    Bytes32 left = {};
    int c = 0;
    for (; c + 32 <= n; c += 32) {
        Bytes32 v = load32(cells + c);
        const Bytes32 above = reinterpret_cast<Bytes32>(v > 2);
        if (anySet(above)) {
            v += above; // above holds 0xFF where the byte is to be lowered
            std::memcpy(cells + c, &v, sizeof v);
            left |= reinterpret_cast<Bytes32>(v > 2);
        }
    }
    bool active = anySet(left);
    for (; c < n; ++c) {
        if (cells[c] > 2)
            --cells[c];
        active = active || cells[c] > 2;
    }
    return active;
}

// Each kernel for the baseline and for AVX2, from the one body above.
int findInfectiousPlain(const std::uint8_t* row, int n, int* columns)
{
    return findInfectiousIn(row, n, columns);
}
SegmentCounts countSegmentPlain(const std::uint8_t* cells, int n)
{
    return countSegmentIn(cells, n);
}
bool ageSegmentPlain(std::uint8_t* cells, int n)
{
    return ageSegmentIn(cells, n);
}
#ifdef VADARU_X86_VECTORS
VADARU_AVX2 int findInfectiousAvx2(const std::uint8_t* row, int n, int* columns)
{
    return findInfectiousIn(row, n, columns);
}
VADARU_AVX2 SegmentCounts countSegmentAvx2(const std::uint8_t* cells, int n)
{
    return countSegmentIn(cells, n);
}
VADARU_AVX2 bool ageSegmentAvx2(std::uint8_t* cells, int n)
{
    return ageSegmentIn(cells, n);
}
#else
constexpr std::nullptr_t findInfectiousAvx2 = nullptr;
constexpr std::nullptr_t countSegmentAvx2 = nullptr;
constexpr std::nullptr_t ageSegmentAvx2 = nullptr;
#endif
#pragma GCC diagnostic pop

const VectorKernel<int(const std::uint8_t*, int, int*)> findInfectiousKernel({findInfectiousPlain,
                                                                              findInfectiousAvx2});
const VectorKernel<SegmentCounts(const std::uint8_t*, int)> countSegmentKernel({countSegmentPlain,
                                                                                countSegmentAvx2});
const VectorKernel<bool(std::uint8_t*, int)> ageSegmentKernel({ageSegmentPlain, ageSegmentAvx2});

} // namespace

int findInfectious(const std::uint8_t* row, int n, int* columns)
{
    return findInfectiousKernel(row, n, columns);
}

SegmentCounts countSegment(const std::uint8_t* cells, int n)
{
    return countSegmentKernel(cells, n);
}

bool ageSegment(std::uint8_t* cells, int n)
{
    return ageSegmentKernel(cells, n);
}

int countInfectious(const std::uint8_t* cells, int n)
{
    // Eight bytes at a time: a byte of w ^ 0x03… is zero exactly where w
    // holds a 3.
    int count = 0;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const std::uint64_t marks = zeroByteOnes(load8(cells + k) ^ 3 * ByteOnes);
        // The marks summed in the top byte by one multiply (no popcount
        // instruction is assumed of the processor).
        count += static_cast<int>((marks * ByteOnes) >> 56);
    }
    for (; k < n; ++k)
        count += cells[k] == 3;
    return count;
}

} // namespace vadaru
