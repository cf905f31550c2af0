// The second vaccination order: a uniformly random permutation of the
// person numbers, every one of the n! orders equally likely.
//
// How, and why it is uniform. Every number i gets a bucket b(i), drawn
// uniformly and independently among B buckets (B a power of two, so that a
// bucket is a few bits of one output, with no bias). The buckets are laid
// out one after the other, each holding its numbers in increasing order;
// then each bucket is shuffled by Fisher–Yates with unbiased bounded draws.
// For one permutation π, the bucket sizes s_0 … s_{B−1} and the assignment
// are then fixed by π (the first s_0 positions came from bucket 0, …), and
// the probability of π is the sum over all size vectors s of
// B^−n · ∏ 1/s_b!, the same for every π. A bucket holds about n / B
// numbers, small enough to be shuffled inside the processor's cache.
//
// Every piece of work (counting and scattering a chunk of numbers,
// shuffling a bucket) has its own generator, seeded from the program's
// generator before any work starts; so the result depends only on the
// seed, never on the number of threads or which thread did what.
#pragma once

#include "simulation/Random.h"

#include <atomic>
#include <cstdint>

namespace vadaru {

// The two vaccination orders a reset can build.
enum class Impfreihenfolge {
    Standard,      // the exchange rule (Shuffle.h)
    Gleichmaessig, // a uniformly random permutation
};

// The sizes of the pieces; the defaults suit the program's grid, tests
// choose small ones to have many buckets and chunks on small orders.
struct TUniformLayout {
    // Numbers per chunk of the bucket draws.
    std::uint32_t chunk = 1u << 20;
    // Numbers a bucket should hold at most on average; decides B.
    std::uint32_t bucketTarget = 1u << 17;
    // B never exceeds 2^maxBucketBits.
    unsigned maxBucketBits = 10;
};

// Fills order[0, n) with a uniformly random permutation of 0 … n − 1,
// drawing from `random` (which moves by a fixed number of outputs). Returns
// false, the order and the generator's state of no use, when *cancel was
// set before the end. Throws std::bad_alloc when its small tables cannot be
// had.
bool uniformOrder(Random& random, std::int32_t* order, std::uint32_t n, int threads,
                  const std::atomic<bool>* cancel = nullptr, const TUniformLayout& layout = {});

} // namespace vadaru
