// The shuffle of the vaccination order: every step i draws a position j and
// exchanges entries i and j when position j still holds its own number and
// j differs from i. Done fast and exactly: the draws are made in step order,
// the exchanges are decided from a bitmap of touched positions and applied
// block by block in a cache-sized window of the order, and the writes that
// fall outside the window wait in buckets until their block is at hand.
#pragma once

#include "simulation/Random.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace vadaru {

// Fills order[0, n) with 0 … n − 1 and shuffles it with n draws of
// random.below(n). With threads ≥ 2 one thread decides while another
// applies. The shuffle borrows `scratch` as working memory and leaves it
// zero-filled, and `bits` ((n + 63) / 64 words) for a bitmap, which it
// leaves as it likes. The result and the generator's state afterwards never
// depend on threads.
// Returns false, the order and the generator's state then of no use, when
// *cancel was set before the end. Throws std::bad_alloc when the working
// memory cannot be had.
bool shuffleOrder(Random& random, std::int32_t* order, std::uint32_t n, int threads,
                  std::span<std::uint8_t> scratch, std::span<std::uint64_t> bits,
                  const std::atomic<bool>* cancel = nullptr);

} // namespace vadaru
