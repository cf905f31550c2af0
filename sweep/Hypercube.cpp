#include "sweep/Hypercube.h"

namespace vadaru {

namespace {

__extension__ using Wide = __int128;

// A well-mixed 64-bit hash (the SplitMix64 finaliser): the draws of the design.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t key(std::uint64_t seed, std::size_t dimension, std::uint64_t purpose)
{
    return mix(mix(seed ^ 0x6C61746968797065ull) ^ mix(dimension * 0x100000001B3ull + purpose));
}

// A keyed permutation of [0, 4^halfBits): four Feistel rounds over two halves.
std::uint64_t feistel(std::uint64_t x, int halfBits, std::uint64_t roundKey)
{
    const std::uint64_t mask = (std::uint64_t{1} << halfBits) - 1;
    std::uint64_t left = x >> halfBits;
    std::uint64_t right = x & mask;
    for (std::uint64_t round = 0; round < 4; ++round) {
        const std::uint64_t next = left ^ (mix(roundKey ^ (round << 56) ^ right) & mask);
        left = right;
        right = next;
    }
    return (left << halfBits) | right;
}

} // namespace

std::int64_t hypercubeStratumStart(std::int64_t stratum, std::int64_t points, std::int64_t values)
{
    return static_cast<std::int64_t>(Wide{stratum} * values / points);
}

std::int64_t hypercubeStratum(std::uint64_t seed, std::size_t dimension, std::int64_t point,
                              std::int64_t points)
{
    int halfBits = 0;
    while ((Wide{1} << (2 * halfBits)) < points)
        ++halfBits;
    if (halfBits == 0)
        return 0;
    // Cycle walking: the permutation of the power of four, applied until it
    // lands inside [0, points), is a permutation of [0, points).
    const std::uint64_t roundKey = key(seed, dimension, 1);
    auto x = static_cast<std::uint64_t>(point);
    do
        x = feistel(x, halfBits, roundKey);
    while (x >= static_cast<std::uint64_t>(points));
    return static_cast<std::int64_t>(x);
}

std::int64_t hypercubeValueIndex(std::uint64_t seed, std::size_t dimension, std::int64_t point,
                                 std::int64_t points, std::int64_t values)
{
    const std::int64_t stratum = hypercubeStratum(seed, dimension, point, points);
    const std::int64_t first = hypercubeStratumStart(stratum, points, values);
    const std::int64_t size = hypercubeStratumStart(stratum + 1, points, values) - first;
    const std::uint64_t draw = mix(key(seed, dimension, 2) ^ static_cast<std::uint64_t>(point));
    return first + static_cast<std::int64_t>(draw % static_cast<std::uint64_t>(size));
}

} // namespace vadaru
