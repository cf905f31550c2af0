// The shuffle of the vaccination order, decided and applied in a pipeline.
#include "Shuffle.h"

#include "ThreadPair.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace vadaru {

namespace {

// The shuffle's exchanges, decided in blocks of steps and applied in the
// same order. Deciding needs only the draws and a bitmap of touched
// positions; applying needs only the order. With two threads one decides
// while the other applies, the blocks passing through a small ring.
class ShufflePipeline {
public:
    static constexpr std::uint32_t kBlockSteps = 1u << 16;
    static constexpr std::size_t kRing = 8;

    ShufflePipeline(Random& random, std::int32_t* order, std::uint32_t n)
        : m_random(random), m_order(order), m_n(n), m_touched((n + 63) / 64, 0)
    {
        for (auto& block : m_ring)
            block.reserve(2 * kBlockSteps);
    }

    std::uint32_t blockCount() const { return (m_n + kBlockSteps - 1) / kBlockSteps; }

    void runSerial(const std::function<void()>& afterDeciding)
    {
        fillOrder(0, m_n);
        for (std::uint32_t b = 0; b < blockCount(); ++b) {
            decide(b, m_ring[0]);
            apply(m_ring[0]);
        }
        afterDeciding();
    }

    // False, having done nothing, when the second thread cannot be started.
    [[nodiscard]] bool runParallel(const std::function<void()>& afterDeciding)
    {
        const std::uint32_t blocks = blockCount();
        std::atomic<std::uint32_t> decided{0}, applied{0};
        std::atomic<bool> upperFilled{false};
        return runPair([&](int role) {
            if (role == 0) {
                fillOrder(m_n / 2, m_n);
                upperFilled.store(true, std::memory_order_release);
                for (std::uint32_t b = 0; b < blocks; ++b) {
                    while (b >= applied.load(std::memory_order_acquire) + kRing)
                        std::this_thread::yield();
                    decide(b, m_ring[b % kRing]);
                    decided.store(b + 1, std::memory_order_release);
                }
                afterDeciding();
            } else {
                fillOrder(0, m_n / 2);
                while (!upperFilled.load(std::memory_order_acquire))
                    std::this_thread::yield();
                for (std::uint32_t b = 0; b < blocks; ++b) {
                    while (b >= decided.load(std::memory_order_acquire))
                        std::this_thread::yield();
                    apply(m_ring[b % kRing]);
                    applied.store(b + 1, std::memory_order_release);
                }
            }
        });
    }

private:
    static constexpr std::uint32_t kAhead = 64;

    // The first write to fresh memory is slow (page faults); with two
    // threads each fills one half before the exchanges begin.
    void fillOrder(std::uint32_t first, std::uint32_t last)
    {
        for (std::uint32_t i = first; i < last; ++i)
            m_order[i] = static_cast<std::int32_t>(i);
    }

    // Makes the block's draws in step order and records the exchanges (step,
    // partner) that happen. A position still holds its own number exactly
    // when no exchange has touched it, so the bitmap answers the test without
    // reading the order. Draws are made ahead so the bitmap word can be
    // fetched early; no draw is made beyond the last step.
    void decide(std::uint32_t block, std::vector<std::uint32_t>& swaps)
    {
        swaps.clear();
        const std::uint32_t begin = block * kBlockSteps;
        const std::uint32_t end = std::min(m_n, begin + kBlockSteps);
        if (begin == 0)
            for (std::uint32_t k = 0; k < std::min(kAhead, m_n); ++k)
                fetchDraw(k);
        for (std::uint32_t i = begin; i < end; ++i) {
            const std::uint32_t j = m_ahead[i % kAhead];
            if (i + kAhead < m_n)
                fetchDraw(i + kAhead);
            if (j != i && !((m_touched[j >> 6] >> (j & 63)) & 1)) {
                m_touched[i >> 6] |= 1ull << (i & 63);
                m_touched[j >> 6] |= 1ull << (j & 63);
                swaps.push_back(i);
                swaps.push_back(j);
            }
        }
    }

    void fetchDraw(std::uint32_t step)
    {
        const std::uint32_t j = m_random.below(m_n);
        m_ahead[step % kAhead] = j;
        __builtin_prefetch(&m_touched[j >> 6]);
    }

    void apply(const std::vector<std::uint32_t>& swaps)
    {
        constexpr std::size_t kAheadEntries = 2 * 64;
        const std::size_t count = swaps.size();
        for (std::size_t k = 0; k < count; k += 2) {
            if (k + kAheadEntries < count)
                __builtin_prefetch(&m_order[swaps[k + kAheadEntries + 1]], 1);
            const std::uint32_t i = swaps[k];
            const std::uint32_t j = swaps[k + 1];
            m_order[j] = m_order[i];
            m_order[i] = static_cast<std::int32_t>(j);
        }
    }

    Random& m_random;
    std::int32_t* m_order;
    std::uint32_t m_n;
    std::vector<std::uint64_t> m_touched;
    std::uint32_t m_ahead[kAhead] = {};
    std::array<std::vector<std::uint32_t>, kRing> m_ring;
};

} // namespace

void shuffleOrder(Random& random, std::int32_t* order, std::uint32_t n, int threads,
                  const std::function<void()>& whileApplying)
{
    ShufflePipeline shuffle(random, order, n);
    if (threads < 2 || shuffle.blockCount() < 2 || !shuffle.runParallel(whileApplying))
        shuffle.runSerial(whileApplying);
}

} // namespace vadaru
