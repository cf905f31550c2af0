#include "simulation/UniformOrder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vadaru {

namespace {

// Unbiased draws below a bound from the 32-bit halves of the outputs
// (Lemire's multiply-and-reject), two draws an output.
class HalfDraws {
public:
    explicit HalfDraws(Random& random) : m_random(random) {}

    std::uint32_t below(std::uint32_t n)
    {
        std::uint64_t m = std::uint64_t{word()} * n;
        auto low = static_cast<std::uint32_t>(m);
        if (low < n) {
            const std::uint32_t threshold = (0u - n) % n;
            while (low < threshold) {
                m = std::uint64_t{word()} * n;
                low = static_cast<std::uint32_t>(m);
            }
        }
        return static_cast<std::uint32_t>(m >> 32);
    }

private:
    std::uint32_t word()
    {
        if (m_half) {
            m_half = false;
            return static_cast<std::uint32_t>(m_held);
        }
        m_held = m_random.next();
        m_half = true;
        return static_cast<std::uint32_t>(m_held >> 32);
    }

    Random& m_random;
    std::uint64_t m_held = 0;
    bool m_half = false;
};

// The buckets of a chunk's numbers, `bits` bits each, taken from the top of
// the outputs, as many as fit whole into one output.
class BucketDraws {
public:
    BucketDraws(Random& random, unsigned bits)
        : m_random(random), m_bits(bits), m_perOutput(bits == 0 ? 64 : 64 / bits)
    {}

    std::uint32_t next()
    {
        if (m_bits == 0)
            return 0;
        if (m_left == 0) {
            m_held = m_random.next();
            m_left = m_perOutput;
        }
        const auto bucket = static_cast<std::uint32_t>(m_held >> (64 - m_bits));
        m_held <<= m_bits;
        --m_left;
        return bucket;
    }

private:
    Random& m_random;
    unsigned m_bits;
    unsigned m_perOutput;
    std::uint64_t m_held = 0;
    unsigned m_left = 0;
};

// A generator of its own for one piece of work, from four outputs.
Random substream(Random& random)
{
    std::array<std::uint64_t, 4> s{};
    for (auto& word : s)
        word = random.next();
    if ((s[0] | s[1] | s[2] | s[3]) == 0)
        s[0] = 1; // the one state xoshiro cannot leave
    Random r;
    r.setState(s);
    return r;
}

// Runs work(item) for every item below `items`, on up to `threads`
// threads taking items in turn. Items are independent, so who does which
// changes nothing; a thread that cannot be started leaves its share to the
// others. False when *cancel was set.
template <typename Work>
bool forEachItem(std::size_t items, int threads, const std::atomic<bool>* cancel, Work&& work)
{
    std::atomic<std::size_t> nextItem{0};
    std::atomic<bool> stopped{false};
    auto worker = [&] {
        for (;;) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                stopped = true;
                return;
            }
            const std::size_t item = nextItem.fetch_add(1, std::memory_order_relaxed);
            if (item >= items)
                return;
            work(item);
        }
    };
    std::vector<std::thread> helpers;
    const auto wanted = static_cast<std::size_t>(std::max(threads, 1)) - 1;
    for (std::size_t t = 0; t < std::min(wanted, items > 0 ? items - 1 : 0); ++t) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    worker();
    for (auto& helper : helpers)
        helper.join();
    return !stopped;
}

unsigned bucketBitsFor(std::uint32_t n, const TUniformLayout& layout)
{
    unsigned bits = 0;
    while (bits < layout.maxBucketBits &&
           (std::uint64_t{n} >> bits) > std::max<std::uint32_t>(layout.bucketTarget, 1))
        ++bits;
    return bits;
}

} // namespace

bool uniformOrder(Random& random, std::int32_t* order, std::uint32_t n, int threads,
                  const std::atomic<bool>* cancel, const TUniformLayout& layout)
{
    assert(layout.chunk > 0);
    const unsigned bits = bucketBitsFor(n, layout);
    const std::size_t buckets = std::size_t{1} << bits;
    const std::size_t chunks = (std::size_t{n} + layout.chunk - 1) / layout.chunk;

    // All generators are set up front, in a fixed order: chunks, then buckets.
    std::vector<Random> chunkRandom;
    chunkRandom.reserve(chunks);
    for (std::size_t c = 0; c < chunks; ++c)
        chunkRandom.push_back(substream(random));
    std::vector<Random> bucketRandom;
    bucketRandom.reserve(buckets);
    for (std::size_t b = 0; b < buckets; ++b)
        bucketRandom.push_back(substream(random));

    // Count the numbers each chunk sends to each bucket; the draws are made
    // again when scattering, cheaper than keeping a byte or two a number.
    std::vector<std::uint32_t> place(chunks * buckets, 0);
    auto chunkRange = [&](std::size_t c) {
        const auto first = static_cast<std::uint32_t>(c * layout.chunk);
        return std::pair{first, std::min<std::uint32_t>(n, first + layout.chunk)};
    };
    if (!forEachItem(chunks, threads, cancel, [&](std::size_t c) {
            Random r = chunkRandom[c];
            BucketDraws draws(r, bits);
            std::uint32_t* counts = &place[c * buckets];
            const auto [first, end] = chunkRange(c);
            for (std::uint32_t i = first; i < end; ++i)
                ++counts[draws.next()];
        }))
        return false;

    // Bucket after bucket, within a bucket chunk after chunk: where each
    // chunk's numbers for each bucket begin.
    std::vector<std::uint32_t> bucketStart(buckets + 1, 0);
    std::uint32_t at = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        bucketStart[b] = at;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::uint32_t count = place[c * buckets + b];
            place[c * buckets + b] = at;
            at += count;
        }
    }
    bucketStart[buckets] = at;
    assert(at == n);

    if (!forEachItem(chunks, threads, cancel, [&](std::size_t c) {
            Random r = chunkRandom[c];
            BucketDraws draws(r, bits);
            std::uint32_t* cursor = &place[c * buckets];
            const auto [first, end] = chunkRange(c);
            for (std::uint32_t i = first; i < end; ++i)
                order[cursor[draws.next()]++] = static_cast<std::int32_t>(i);
        }))
        return false;

    return forEachItem(buckets, threads, cancel, [&](std::size_t b) {
        HalfDraws draws(bucketRandom[b]);
        std::int32_t* bucket = order + bucketStart[b];
        const std::uint32_t size = bucketStart[b + 1] - bucketStart[b];
        for (std::uint32_t i = size; i > 1; --i) {
            const std::uint32_t j = draws.below(i);
            std::swap(bucket[i - 1], bucket[j]);
        }
    });
}

} // namespace vadaru
