// The byte-grid kernels of the weekly step, each working along one stretch
// of a row: finding the infectious persons, counting states, ageing. They
// work on 32 bytes at a time, compiled for AVX2 and for the baseline;
// activeVectorIsa() (VectorIsa.h) picks.
#pragma once

#include <cstdint>

namespace vadaru {

// Columns (0-based within the stretch) of the bytes equal to 3, in order;
// columns needs room for n entries. Returns how many there are.
int findInfectious(const std::uint8_t* row, int n, int* columns);

// How many bytes equal 3.
int countInfectious(const std::uint8_t* cells, int n);

struct SegmentCounts {
    std::int64_t zeros = 0;
    std::int64_t ones = 0;
    std::int64_t twos = 0;
};

// Counts the bytes equal to 0, 1 and 2.
SegmentCounts countSegment(const std::uint8_t* cells, int n);

// Lowers every byte above 2 by one (3 -> 2, 4 -> 3, 5 -> 4); true when a
// byte above 2 is left afterwards. Blocks without a byte above 2 are not
// written back.
bool ageSegment(std::uint8_t* cells, int n);

} // namespace vadaru
