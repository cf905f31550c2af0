// A Latin hypercube design: N points over several ranges of values, each
// range cut into N strata of consecutive values (as equal in size as the
// values allow), every stratum of every range holding exactly one point.
// Which point falls into which stratum, and where in it, follows from the
// seed alone through counter-based draws: any thread, process or MPI rank
// computes any point's values by itself, and the same seed always gives the
// same design. No state, no generator to share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vadaru {

// The first value index of stratum `stratum` of `points` strata over
// `values` values (points <= values): stratum s holds the indices from
// hypercubeStratumStart(s) up to hypercubeStratumStart(s + 1), exclusive.
std::int64_t hypercubeStratumStart(std::int64_t stratum, std::int64_t points, std::int64_t values);

// The stratum of dimension `dimension` that point `point` (0 .. points - 1)
// falls into: for each dimension a permutation of the points, decided by
// the seed.
std::int64_t hypercubeStratum(std::uint64_t seed, std::size_t dimension, std::int64_t point,
                              std::int64_t points);

// The point's value index in dimension `dimension` of `values` values
// (points <= values): within its stratum, drawn from the seed.
std::int64_t hypercubeValueIndex(std::uint64_t seed, std::size_t dimension, std::int64_t point,
                                 std::int64_t points, std::int64_t values);

} // namespace vadaru
