// Eight bytes at a time in a 64-bit word: the tricks the byte-grid kernels
// share where a word is enough, or where vector code is not at hand.
#pragma once

#include <cstdint>
#include <cstring>

namespace vadaru {

inline constexpr std::uint64_t ByteOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t ByteHighs = 0x8080808080808080ull;

// The high bit set in every byte of x that is zero, and only there.
inline std::uint64_t zeroByteHighs(std::uint64_t x)
{
    const std::uint64_t t = ((x & ~ByteHighs) + ~ByteHighs) | x;
    return ~t & ByteHighs;
}

// 1 in every byte of x that is zero, 0 elsewhere.
inline std::uint64_t zeroByteOnes(std::uint64_t x)
{
    return zeroByteHighs(x) >> 7;
}

inline std::uint64_t load8(const std::uint8_t* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

} // namespace vadaru
