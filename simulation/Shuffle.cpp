// The shuffle of the vaccination order: the deciding and the blocked
// applying of the exchanges, and the buckets of writes between blocks.
#include "simulation/Shuffle.h"

#include "simulation/BulkDraws.h"
#include "simulation/PageBuffer.h"
#include "simulation/ThreadPair.h"
#include "simulation/X86Vectors.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <queue>
#include <span>
#include <thread>
#include <vector>

namespace vadaru {

namespace {

// The order is worked on in blocks of kBlock positions (512 KB): each
// block is filled, receives the writes waiting for it and then takes its
// steps' exchanges while it sits in the cache.
constexpr unsigned kBlockShift = 17;
constexpr std::uint32_t kBlock = 1u << kBlockShift;

// Writes to positions outside the block at hand, kept per destination
// block until that block is open (positions ahead) or the last block is
// done (positions behind, all final by then). An entry is the value in
// its upper half and the offset within the block in its lower half.
//
// Entries are staged per bucket in one cache line and moved line by line
// into 8 KB chunks with streaming stores, so the scattered pushes stay in
// the cache. Chunks are reused once drained, and come from memory that is
// there anyway before any is mapped: a bucket for a block ahead takes a
// chunk from the order itself, in a block beyond its own, which is drained
// before that block is filled; a bucket for a block behind takes one from a
// borrowed arena (the grid). Only when neither has a chunk left is a 2 MB
// slab mapped, and of the mapped chunks that fall free only a few megabytes
// are kept.
class WriteBuckets {
public:
    static constexpr std::uint32_t kLine = 8;
    static constexpr std::uint32_t kChunk = 1024;
    static constexpr std::size_t kSlabChunks = 256;
    static constexpr std::size_t kKeepChunks = 512;

    // `order` holds the blocks the buckets stand for, kBlock entries each.
    WriteBuckets(std::uint32_t buckets, std::span<std::int32_t> order,
                 std::span<std::uint8_t> arena)
        : m_stage(buckets), m_staged(buckets, 0), m_buckets(buckets), m_arena(arena),
          m_order(reinterpret_cast<std::uint64_t*>(order.data())),
          m_orderEnd(m_order + order.size_bytes() / kChunkBytes * kChunk)
    {
        // The order's whole chunks, except those of the first block, which
        // no block ahead can use.
        const std::size_t slots = order.size_bytes() / kChunkBytes;
        std::vector<std::uint32_t> free;
        for (std::size_t slot = kChunksPerBlock; slot < slots; ++slot)
            free.push_back(static_cast<std::uint32_t>(slot));
        m_freeOrder = std::priority_queue<std::uint32_t>({}, std::move(free));
    }

    // Pushes to buckets up to `block` from now on wait for positions behind.
    void setOpenBlock(std::uint32_t block) { m_open = block; }

    WriteBuckets(const WriteBuckets&) = delete;
    WriteBuckets& operator=(const WriteBuckets&) = delete;

    ~WriteBuckets()
    {
        for (void* slab : m_slabs)
            munmap(slab, kSlabBytes);
    }

    void push(std::uint32_t bucket, std::uint64_t entry)
    {
        m_stage[bucket].entries[m_staged[bucket]] = entry;
        if (++m_staged[bucket] == kLine)
            flush(bucket);
    }

    std::size_t size(std::uint32_t bucket) const
    {
        const Bucket& b = m_buckets[bucket];
        return b.full.size() * kChunk + b.used + m_staged[bucket];
    }

    // Calls visit(entry) for every entry of the bucket; the bucket stays as it is.
    template <typename Visit>
    void forEach(std::uint32_t bucket, Visit&& visit) const
    {
        const Bucket& b = m_buckets[bucket];
        for (const std::uint64_t* chunk : b.full)
            for (std::uint32_t k = 0; k < kChunk; ++k)
                visit(chunk[k]);
        for (std::uint32_t k = 0; k < b.used; ++k)
            visit(b.chunk[k]);
        for (std::uint32_t k = 0; k < m_staged[bucket]; ++k)
            visit(m_stage[bucket].entries[k]);
    }

    // Empties the bucket and keeps its chunks for reuse.
    void clear(std::uint32_t bucket)
    {
        Bucket& b = m_buckets[bucket];
        for (std::uint64_t* chunk : b.full)
            giveBack(chunk);
        if (b.chunk)
            giveBack(b.chunk);
        b.chunk = nullptr;
        b.used = 0;
        b.full.clear();
        m_staged[bucket] = 0;
    }

    // Returns the memory of the free mapped chunks beyond the few kept, the
    // neighbours among them in one call.
    void trim()
    {
        if (m_freeMapped.size() <= 2 * kKeepChunks)
            return;
        std::sort(m_freeMapped.begin(), m_freeMapped.end());
        constexpr std::size_t chunkBytes = kChunk * sizeof(std::uint64_t);
        for (std::size_t k = kKeepChunks; k < m_freeMapped.size();) {
            std::size_t run = 1;
            while (k + run < m_freeMapped.size() &&
                   m_freeMapped[k + run] == m_freeMapped[k] + run * kChunk)
                ++run;
            madvise(m_freeMapped[k], run * chunkBytes, MADV_DONTNEED);
            k += run;
        }
        const auto keep = m_freeMapped.begin() + static_cast<std::ptrdiff_t>(kKeepChunks);
        m_released.insert(m_released.end(), keep, m_freeMapped.end());
        m_freeMapped.erase(keep, m_freeMapped.end());
    }

    // Makes the streamed chunks visible to other threads.
    static void publish()
    {
#ifdef VADARU_X86_VECTORS
        _mm_sfence();
#endif
    }

private:
    static constexpr std::size_t kChunkBytes = kChunk * sizeof(std::uint64_t);
    static constexpr std::size_t kChunksPerBlock = kBlock * sizeof(std::int32_t) / kChunkBytes;
    static constexpr std::size_t kSlabBytes = kSlabChunks * kChunkBytes;

    struct alignas(64) Line {
        std::uint64_t entries[kLine];
    };
    struct Bucket {
        std::uint64_t* chunk = nullptr;
        std::uint32_t used = 0;
        std::vector<std::uint64_t*> full;
    };

    void flush(std::uint32_t bucket)
    {
        Bucket& b = m_buckets[bucket];
        if (!b.chunk || b.used == kChunk) {
            if (b.chunk)
                b.full.push_back(b.chunk);
            b.chunk = takeChunk(bucket);
            b.used = 0;
        }
        std::uint64_t* to = b.chunk + b.used;
        const Line& line = m_stage[bucket];
#ifdef VADARU_X86_VECTORS
        for (std::uint32_t k = 0; k < kLine; k += 2)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(line.entries + k)));
#else
        std::memcpy(to, line.entries, sizeof line.entries);
#endif
        b.used += kLine;
        m_staged[bucket] = 0;
    }

    bool inArena(const std::uint64_t* chunk) const
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(chunk);
        return p >= m_arena.data() && p < m_arena.data() + m_arena.size();
    }

    void giveBack(std::uint64_t* chunk)
    {
        if (chunk >= m_order && chunk < m_orderEnd)
            m_freeOrder.push(static_cast<std::uint32_t>((chunk - m_order) / kChunk));
        else
            (inArena(chunk) ? m_freeArena : m_freeMapped).push_back(chunk);
    }

    // For a bucket ahead, the highest free chunk of the order when it lies
    // beyond the bucket's block; otherwise memory already faulted, then the
    // arena, then returned chunks, then a new slab.
    std::uint64_t* takeChunk(std::uint32_t bucket)
    {
        if (bucket > m_open && !m_freeOrder.empty() &&
            m_freeOrder.top() / kChunksPerBlock > bucket) {
            std::uint64_t* chunk = m_order + std::size_t{m_freeOrder.top()} * kChunk;
            m_freeOrder.pop();
            return chunk;
        }
        for (auto* list : {&m_freeArena, &m_freeMapped}) {
            if (!list->empty()) {
                std::uint64_t* chunk = list->back();
                list->pop_back();
                return chunk;
            }
        }
        if (m_arena.size() - m_arenaUsed >= kSlabBytes) {
            addSlab(m_arena.data() + m_arenaUsed, m_freeArena);
            m_arenaUsed += kSlabBytes;
        } else if (m_released.empty()) {
            void* slab = mmap(nullptr, kSlabBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (slab == MAP_FAILED)
                throw std::bad_alloc();
            m_slabs.push_back(slab);
            addSlab(slab, m_freeMapped);
        } else {
            m_freeMapped.push_back(m_released.back());
            m_released.pop_back();
        }
        return takeChunk(bucket);
    }

    static void addSlab(void* slab, std::vector<std::uint64_t*>& to)
    {
        auto* first = static_cast<std::uint64_t*>(slab);
        for (std::size_t k = kSlabChunks; k-- > 0;)
            to.push_back(first + k * kChunk);
    }

    std::vector<Line> m_stage;
    std::vector<std::uint32_t> m_staged;
    std::vector<Bucket> m_buckets;
    std::vector<std::uint64_t*> m_freeArena;
    std::vector<std::uint64_t*> m_freeMapped;
    std::vector<std::uint64_t*> m_released;
    std::vector<void*> m_slabs;
    std::span<std::uint8_t> m_arena;
    std::size_t m_arenaUsed = 0;
    std::uint64_t* m_order;
    std::uint64_t* m_orderEnd;
    std::priority_queue<std::uint32_t> m_freeOrder;
    std::uint32_t m_open = 0;
};

// Deciding needs only the draws and a bitmap of touched positions: a
// position still holds its own number exactly when no exchange has touched
// it. Applying needs only the order. With two threads one draws and decides
// while the other applies, the blocks' exchange lists passing through a
// small ring. The draws are made in bulk, several lanes at a time, which
// leaves the two threads' work about even.
class Shuffle {
public:
    static constexpr std::size_t kRing = 4;

    Shuffle(Random& random, std::int32_t* order, std::uint32_t n, std::span<std::uint8_t> scratch,
            std::span<std::uint64_t> touched)
        : m_random(random), m_bulk(random, n), m_order(order), m_n(n),
          m_blocks((n + kBlock - 1) / kBlock), m_touched(touched),
          m_writes(m_blocks, {order, n}, scratch), m_scratch(scratch)
    {
        // A block's list holds at most two entries per step, and one more
        // pair. The draws have room for the steps fetched ahead past the
        // block's end (whatever they hold, a fetch is harmless). All of it
        // lies in one mapping, faulted in at once: small pages fresh from
        // the heap cost milliseconds here.
        const std::size_t listLength = 2 * std::size_t{std::min(n, kBlock)} + 2;
        const std::size_t drawsLength = std::size_t{std::min(n, kBlock)} + kAhead;
        if (!m_work.allocate((kRing * listLength + drawsLength) * sizeof(std::uint32_t)))
            throw std::bad_alloc();
        PageBuffer::populate({&m_work});
        auto* work = static_cast<std::uint32_t*>(m_work.data());
        for (std::size_t r = 0; r < kRing; ++r)
            m_ring[r] = work + r * listLength;
        m_draws = work + kRing * listLength;
    }

    std::uint32_t blockCount() const { return m_blocks; }

    // Both return false when stopped early through `cancel`; the order is
    // then incomplete.
    bool runSerial(const std::atomic<bool>* cancel)
    {
        for (std::uint32_t b = 0; b < m_blocks; ++b) {
            if (cancelled(cancel))
                return false;
            draw(b, m_draws);
            apply(b, m_ring[0], decide(b, m_draws, m_ring[0]));
        }
        writeBehind(0, m_blocks);
        clearScratch(0, 1);
        return true;
    }

    // Empty, having done nothing, when the second thread cannot be started.
    [[nodiscard]] std::optional<bool> runParallel(const std::atomic<bool>* cancel)
    {
        std::uint32_t lengths[kRing] = {};
        std::atomic<std::uint32_t> decided{0}, applied{0};
        std::atomic<bool> stopped{false}, failed{false}, ready{false};
        std::uint32_t split = 0;
        // The scratch holds the writes behind until both threads are done with them.
        std::atomic<int> behindDone{0};
        auto finishTogether = [&](int part) {
            behindDone.fetch_add(1, std::memory_order_acq_rel);
            while (behindDone.load(std::memory_order_acquire) < 2)
                std::this_thread::yield();
            clearScratch(part, 2);
        };
        const bool started = runPair([&](int role) {
            if (role == 0) {
                for (std::uint32_t b = 0; b < m_blocks; ++b) {
                    if (cancelled(cancel))
                        stopped.store(true, std::memory_order_release);
                    draw(b, m_draws);
                    while (b >= applied.load(std::memory_order_acquire) + kRing &&
                           !stopped.load(std::memory_order_acquire))
                        std::this_thread::yield();
                    if (stopped.load(std::memory_order_acquire))
                        return;
                    lengths[b % kRing] = decide(b, m_draws, m_ring[b % kRing]);
                    decided.store(b + 1, std::memory_order_release);
                }
                while (!ready.load(std::memory_order_acquire))
                    std::this_thread::yield();
                if (!stopped.load(std::memory_order_acquire)) {
                    writeBehind(0, split);
                    finishTogether(0);
                }
            } else {
                // Only the buckets' memory can fail here; the other thread
                // is then stopped.
                try {
                    for (std::uint32_t b = 0; b < m_blocks; ++b) {
                        while (b >= decided.load(std::memory_order_acquire)) {
                            if (stopped.load(std::memory_order_acquire))
                                return;
                            std::this_thread::yield();
                        }
                        apply(b, m_ring[b % kRing], lengths[b % kRing]);
                        applied.store(b + 1, std::memory_order_release);
                    }
                } catch (const std::bad_alloc&) {
                    failed.store(true);
                    stopped.store(true, std::memory_order_release);
                    ready.store(true, std::memory_order_release);
                    return;
                }
                // The writes behind are split by count between the threads.
                split = balancedSplit();
                WriteBuckets::publish();
                ready.store(true, std::memory_order_release);
                writeBehind(split, m_blocks);
                finishTogether(1);
            }
        });
        if (!started)
            return std::nullopt;
        if (failed.load())
            throw std::bad_alloc();
        return !stopped.load();
    }

private:
    static constexpr std::uint32_t kAhead = 64;

    // The block's draws, in step order. After the last block the generator
    // stands where n draws of random.below(n) would have left it.
    void draw(std::uint32_t block, std::uint32_t* draws)
    {
        const std::uint32_t begin = block * kBlock;
        const std::uint32_t end = std::min(m_n, begin + kBlock);
        m_bulk.fill(draws, end - begin);
        if (end == m_n)
            m_random = m_bulk.state();
    }

    // Lists the exchanges (step, partner) of the block's steps, given their
    // draws, without a branch on the outcome: every step is written, and the
    // list advances past it only when it exchanges. The bitmap word of a
    // later step's partner is fetched early. Returns the length of the list.
    std::uint32_t decide(std::uint32_t block, const std::uint32_t* draws, std::uint32_t* list)
    {
        const std::uint32_t begin = block * kBlock;
        const std::uint32_t size = std::min(m_n, begin + kBlock) - begin;
        std::uint64_t* touched = m_touched.data();
        for (std::uint32_t k = 0; k < std::min(kAhead, size); ++k)
            __builtin_prefetch(&touched[draws[k] >> 6], 1);
        std::uint32_t length = 0;
        // A block starts on a whole bitmap word. The steps of one word
        // gather their own bits in a register, stored once the word is
        // done, so that no step waits for the store of the one before; a
        // partner in that same word, which is rare, sees them through `own`.
        for (std::uint32_t first = 0; first < size; first += 64) {
            const std::uint32_t ownWord = (begin + first) >> 6;
            const std::uint32_t steps = std::min<std::uint32_t>(64, size - first);
            std::uint64_t own = 0;
            for (std::uint32_t b = 0; b < steps; ++b) {
                const std::uint32_t k = first + b;
                const std::uint32_t j = draws[k];
                __builtin_prefetch(&touched[draws[k + kAhead] >> 6], 1);
                const std::uint64_t word = touched[j >> 6];
                std::uint64_t seen = word;
                // The step's own position counts as touched, so that a step
                // that draws itself never exchanges.
                if ((j >> 6) == ownWord) [[unlikely]]
                    seen |= own | std::uint64_t{1} << b;
                const std::uint64_t x = ~seen >> (j & 63) & 1;
                own |= x << b;
                touched[j >> 6] = word | x << (j & 63);
                list[length] = begin + k;
                list[length + 1] = j;
                length += 2 * static_cast<std::uint32_t>(x);
            }
            touched[ownWord] |= own;
        }
        return length;
    }

    // Fills the block, takes the writes that waited for it and applies its
    // exchanges; a partner outside the block gets its value through the
    // buckets. A partner still holds its own number, so only the step's
    // entry has to be read.
    void apply(std::uint32_t block, const std::uint32_t* list, std::uint32_t length)
    {
        const std::uint32_t begin = block * kBlock;
        const std::uint32_t size = std::min(m_n, begin + kBlock) - begin;
        std::int32_t* window = m_order + begin;
        m_writes.setOpenBlock(block);
        fillIdentity(window, begin, size);
        m_writes.forEach(block, [window](std::uint64_t entry) {
            window[static_cast<std::uint32_t>(entry)] = static_cast<std::int32_t>(entry >> 32);
        });
        m_writes.clear(block);
        m_writes.trim();
        for (std::uint32_t k = 0; k < length; k += 2) {
            const std::uint32_t i = list[k];
            const std::uint32_t j = list[k + 1];
            const std::int32_t value = m_order[i];
            m_order[i] = static_cast<std::int32_t>(j);
            if (j - begin < size)
                m_order[j] = value;
            else
                m_writes.push(j >> kBlockShift,
                              std::uint64_t{static_cast<std::uint32_t>(value)} << 32 |
                                  (j & (kBlock - 1)));
        }
    }

    // window[k] = begin + k for k < size, eight at a time.
    static void fillIdentity(std::int32_t* window, std::uint32_t begin, std::uint32_t size)
    {
        using Eight = std::uint32_t __attribute__((vector_size(32)));
        Eight values = Eight{0, 1, 2, 3, 4, 5, 6, 7} + begin;
        std::uint32_t k = 0;
        for (; k + 8 <= size; k += 8) {
            std::memcpy(window + k, &values, sizeof values);
            values += 8;
        }
        for (; k < size; ++k)
            window[k] = static_cast<std::int32_t>(begin + k);
    }

    // The writes to positions behind the last block, blocks [first, last).
    void writeBehind(std::uint32_t first, std::uint32_t last)
    {
        for (std::uint32_t b = first; b < last; ++b) {
            std::int32_t* window = m_order + std::size_t{b} * kBlock;
            m_writes.forEach(b, [window](std::uint64_t entry) {
                window[static_cast<std::uint32_t>(entry)] = static_cast<std::int32_t>(entry >> 32);
            });
        }
    }

    // Part `part` of `parts` of the scratch memory, zero-filled again.
    void clearScratch(int part, int parts)
    {
        const std::size_t size = m_scratch.size();
        const std::size_t first = size * static_cast<std::size_t>(part) / parts;
        const std::size_t last = size * static_cast<std::size_t>(part + 1) / parts;
        std::memset(m_scratch.data() + first, 0, last - first);
    }

    static bool cancelled(const std::atomic<bool>* cancel)
    {
        return cancel && cancel->load(std::memory_order_relaxed);
    }

    // The block that halves the waiting writes.
    std::uint32_t balancedSplit() const
    {
        std::size_t total = 0;
        for (std::uint32_t b = 0; b < m_blocks; ++b)
            total += m_writes.size(b);
        std::size_t sum = 0;
        std::uint32_t b = 0;
        while (b < m_blocks && 2 * sum < total)
            sum += m_writes.size(b++);
        return b;
    }

    Random& m_random;
    BulkDraws m_bulk;
    std::int32_t* m_order;
    std::uint32_t m_n;
    std::uint32_t m_blocks;
    std::span<std::uint64_t> m_touched;
    WriteBuckets m_writes;
    std::span<std::uint8_t> m_scratch;
    PageBuffer m_work;
    std::uint32_t* m_draws; // the draws of the block being decided
    std::uint32_t* m_ring[kRing];
};

} // namespace

bool shuffleOrder(Random& random, std::int32_t* order, std::uint32_t n, int threads,
                  std::span<std::uint8_t> scratch, std::span<std::uint64_t> bits,
                  const std::atomic<bool>* cancel)
{
    std::fill(bits.begin(), bits.end(), 0);
    Shuffle shuffle(random, order, n, scratch, bits);
    if (threads >= 2 && shuffle.blockCount() >= 2)
        if (const std::optional<bool> done = shuffle.runParallel(cancel))
            return *done;
    return shuffle.runSerial(cancel);
}

} // namespace vadaru
