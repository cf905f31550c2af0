#include "Population.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <array>
#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace vadaru {

PageBuffer::~PageBuffer()
{
    if (m_data)
        munmap(m_data, m_size);
}

bool PageBuffer::allocate(std::size_t bytes)
{
    if (m_data && m_size == bytes)
        return true;
    if (m_data)
        munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    m_data = p;
    m_size = bytes;
    return true;
}

namespace {

// Divides 32-bit numbers by a fixed divisor with one multiplication
// (Lemire, Kaser, Kurz: "Faster remainder by direct computation").
class FastDivider {
    __extension__ using Wide = unsigned __int128;

public:
    explicit FastDivider(std::uint32_t d) : m_d(d), m_m(d == 1 ? 0 : ~0ull / d + 1) {}
    std::uint32_t quotient(std::uint32_t a) const
    {
        if (m_d == 1)
            return a;
        return static_cast<std::uint32_t>((static_cast<Wide>(m_m) * a) >> 64);
    }

private:
    std::uint32_t m_d;
    std::uint64_t m_m;
};

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// High bit set in every byte of x that is zero, and only there.
inline std::uint64_t zeroBytes(std::uint64_t x)
{
    const std::uint64_t t = ((x & ~kHigh) + ~kHigh) | x;
    return ~t & kHigh;
}

inline std::uint64_t load8(const std::uint8_t* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// 32-byte vectors are passed between inline helpers only, so the ABI note
// GCC gives for them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// The row kernels below work on 32 bytes at a time; they are compiled for
// AVX2 and for the baseline, and the loader picks the one the processor runs.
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

// Columns (0-based within the row) of the bytes equal to 3, in order.
__attribute__((target_clones("avx2", "default"))) int findInfectious(const std::uint8_t* row, int n,
                                                                     int* columns)
{
    int found = 0;
    int c = 0;
    for (; c + 32 <= n; c += 32) {
        if (!anySet(load32(row + c) == 3))
            continue;
        for (int k = 0; k < 32; k += 8) {
            std::uint64_t threes = zeroBytes(load8(row + c + k) ^ 3 * kOnes);
            while (threes) {
                columns[found++] = c + k + std::countr_zero(threes) / 8;
                threes &= threes - 1;
            }
        }
    }
    for (; c < n; ++c)
        if (row[c] == stInfectious)
            columns[found++] = c;
    return found;
}

struct SegmentCounts {
    std::int64_t zeros = 0;
    std::int64_t ones = 0;
    std::int64_t twos = 0;
};

// Counts the bytes equal to 0, 1 and 2.
__attribute__((target_clones("avx2", "default"))) SegmentCounts
countSegment(const std::uint8_t* cells, int n)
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

// Lowers every byte above 2 by one (3 -> 2, 4 -> 3, 5 -> 4); true when a
// byte above 2 is left afterwards. Blocks without a byte above 2 are not
// written back.
__attribute__((target_clones("avx2", "default"))) bool ageSegment(std::uint8_t* cells, int n)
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

} // namespace

Population::Population(Random& random, int gridSize)
    : m_random(random), m_size(gridSize), m_stride(gridSize + 2),
      m_flagStride(static_cast<std::size_t>((gridSize + kChunk - 1) / kChunk + 63) / 64 * 64)
{
    assert(gridSize >= 1 && gridSize <= GridSize);
}

int Population::defaultThreadCount()
{
    // The work splits into two parts at most.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 2);
}

bool Population::allocate()
{
    const auto cells = static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(m_stride);
    const auto persons = static_cast<std::size_t>(populationSize());
    return m_grid.allocate(cells) && m_order.allocate(persons * sizeof(std::int32_t));
}

std::span<std::uint8_t> Population::PopulationGrid()
{
    m_stale = true;
    return {static_cast<std::uint8_t*>(m_grid.data()), m_grid.size()};
}

std::span<const std::uint8_t> Population::PopulationGrid() const
{
    return {static_cast<const std::uint8_t*>(m_grid.data()), m_grid.size()};
}

std::span<const std::int32_t> Population::VaccinationOrder() const
{
    return {static_cast<const std::int32_t*>(m_order.data()), m_orderLength};
}

namespace {

// Runs work(0) on a second thread and work(1) on the caller. Returns false,
// having run nothing, when no thread can be started (a process limit); the
// caller then does the work on one thread, with the same result.
template <typename Work>
[[nodiscard]] bool runPair(Work&& work)
{
    std::thread helper;
    try {
        helper = std::thread([&work] { work(0); });
    } catch (const std::system_error&) {
        return false;
    }
    work(1);
    helper.join();
    return true;
}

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

void Population::ResetPopulation()
{
    if (!allocate())
        throw std::bad_alloc();
    const auto n = static_cast<std::uint32_t>(populationSize());
    auto* order = static_cast<std::int32_t*>(m_order.data());
    m_orderLength = n;

    // The deciding thread clears the grid once its part is done, while the
    // other still applies exchanges.
    auto clearGrid = [this] { std::memset(m_grid.data(), 0, m_grid.size()); };
    ShufflePipeline shuffle(m_random, order, n);
    if (m_threads < 2 || shuffle.blockCount() < 2 || !shuffle.runParallel(clearGrid))
        shuffle.runSerial(clearGrid);
    m_seeded = 0;
    m_census = TCensus{0, 0, 0, populationSize()};
    m_active.assign(static_cast<std::size_t>(m_size) * m_flagStride, 0);
    m_stale = false;
}

void Population::SeedInfections(std::int32_t InfectedAtStart, std::int32_t NewlyInfectedAtStart)
{
    const std::int64_t persons = populationSize();
    // Nobody is left to place once every person is taken: the search would
    // never end.
    const std::int64_t toInfected = std::clamp<std::int64_t>(
        std::int64_t{InfectedAtStart} - NewlyInfectedAtStart, 0, persons - m_seeded);
    const std::int64_t toInfectious =
        std::clamp<std::int64_t>(NewlyInfectedAtStart, 0, persons - m_seeded - toInfected);

    // The candidates (a row and a column draw each) follow one another in
    // the generator's order whatever is accepted, so a copy of the generator
    // runs ahead and fetches the candidates' cells early.
    auto* grid = static_cast<std::uint8_t*>(m_grid.data());
    const auto size = static_cast<std::uint32_t>(m_size);
    auto draw = [&](Random& random) {
        const auto r = static_cast<int>(random.below(size));
        const auto c = static_cast<int>(random.below(size));
        return cellIndex(r, c);
    };
    Random scout = m_random;
    constexpr int kAhead = 32;
    for (int k = 0; k < kAhead; ++k)
        __builtin_prefetch(&grid[draw(scout)], 1);

    auto place = [&](std::uint8_t state, std::int64_t count) {
        while (count > 0) {
            __builtin_prefetch(&grid[draw(scout)], 1);
            const std::size_t at = draw(m_random);
            std::uint8_t& cell = grid[at];
            if (cell == stUnaffected) {
                cell = state;
                --count;
                if (state == stInfectious)
                    markActive(at);
            }
        }
    };
    place(stInfected, toInfected);
    place(stInfectious, toInfectious);
    m_seeded += toInfected + toInfectious;
    m_census.Unaffected -= static_cast<std::int32_t>(toInfected + toInfectious);
    m_census.Infected += static_cast<std::int32_t>(toInfected);
    m_census.NewInfections += static_cast<std::int32_t>(toInfectious);
}

void Population::markActive(std::size_t cell)
{
    const std::size_t r = cell / static_cast<std::size_t>(m_stride);
    const std::size_t c = cell - r * static_cast<std::size_t>(m_stride);
    m_active[(r - 1) * m_flagStride + (c - 1) / kChunk] = 1;
}

void Population::recount()
{
    // After the grid was changed from outside: count every person and mark
    // every chunk that holds a 3, 4 or 5.
    auto* grid = static_cast<const std::uint8_t*>(m_grid.data());
    const int n = m_size;
    m_active.assign(static_cast<std::size_t>(n) * m_flagStride, 0);
    std::int64_t zeros = 0, ones = 0, twos = 0;
    for (int r = 1; r <= n; ++r) {
        for (int first = 0; first < n; first += kChunk) {
            const int length = std::min(kChunk, n - first);
            const SegmentCounts k = countSegment(grid + r * m_stride + 1 + first, length);
            zeros += k.zeros;
            ones += k.ones;
            twos += k.twos;
            m_active[static_cast<std::size_t>(r - 1) * m_flagStride +
                     static_cast<std::size_t>(first / kChunk)] = k.zeros + k.ones + k.twos < length;
        }
    }
    const std::int64_t persons = std::int64_t{n} * n;
    m_census.Unaffected = static_cast<std::int32_t>(zeros);
    m_census.Vaccinated = static_cast<std::int32_t>(ones);
    m_census.Infected = static_cast<std::int32_t>(twos);
    m_census.NewInfections = static_cast<std::int32_t>(persons - zeros - ones - twos);
    m_stale = false;
}

TCensus Population::SimulateWeek(std::int32_t Vaccinations, double ReproductionRate)
{
    if (m_stale)
        recount();
    const std::int64_t vaccinated = vaccinate(Vaccinations);
    m_census.Unaffected -= static_cast<std::int32_t>(vaccinated);
    m_census.Vaccinated += static_cast<std::int32_t>(vaccinated);
    spreadAndAge(ReproductionRate);
    return m_census;
}

std::int64_t Population::vaccinate(std::int32_t vaccinations)
{
    if (vaccinations <= 0 || m_orderLength == 0)
        return 0;
    auto* grid = static_cast<std::uint8_t*>(m_grid.data());
    const auto* order = static_cast<const std::int32_t*>(m_order.data());
    const FastDivider divider(static_cast<std::uint32_t>(m_size));
    const auto size = static_cast<std::uint32_t>(m_size);
    const auto stride = static_cast<std::size_t>(m_stride);
    auto cellOf = [&](std::int32_t person) {
        const auto p = static_cast<std::uint32_t>(person);
        const std::uint32_t r = divider.quotient(p);
        return (r + 1) * stride + (p - r * size) + 1;
    };
    // Vaccinates the unaffected persons among entries [first, last), from the
    // last down, and returns how many there were.
    auto sweep = [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        constexpr std::ptrdiff_t kAhead = 64;
        std::int64_t done = 0;
        for (std::ptrdiff_t k = last - 1; k >= first; --k) {
            if (k - kAhead >= first)
                __builtin_prefetch(&grid[cellOf(order[k - kAhead])], 1);
            std::uint8_t& cell = grid[cellOf(order[k])];
            if (cell == stUnaffected) {
                cell = stVaccinated;
                ++done;
            }
        }
        return done;
    };

    // Entries are examined from the end until enough persons are vaccinated.
    // While `missing` persons are still to be vaccinated, the next `missing`
    // entries are examined in any case; every person appears once in the
    // list, so these entries can be split between two threads without
    // changing the outcome.
    auto end = static_cast<std::ptrdiff_t>(m_orderLength);
    std::int64_t missing = vaccinations;
    constexpr std::ptrdiff_t kSplitAbove = 1 << 16;
    while (missing > 0 && end > 0) {
        const std::ptrdiff_t take = std::min<std::ptrdiff_t>(end, missing);
        const std::ptrdiff_t first = end - take;
        if (m_threads > 1 && take > kSplitAbove) {
            const std::ptrdiff_t middle = first + take / 2;
            std::int64_t done[2] = {};
            auto part = [&](int which) {
                done[which] = which == 0 ? sweep(first, middle) : sweep(middle, end);
            };
            if (!runPair(part)) {
                part(0);
                part(1);
            }
            missing -= done[0] + done[1];
        } else {
            missing -= sweep(first, end);
        }
        end = first;
    }
    m_orderLength = static_cast<std::size_t>(end);
    return vaccinations - std::max<std::int64_t>(missing, 0);
}

void Population::spreadAndAge(double reproductionRate)
{
    // Whole infection attempts per infectious person, and the fraction that
    // may add one more. Rates are bounded by the caller; the clamp only keeps
    // the conversion defined.
    const double whole = std::trunc(reproductionRate);
    const double fraction = reproductionRate - whole;
    const int attempts = whole > 0 ? static_cast<int>(std::min(whole, 1.0e6)) : 0;

    auto* grid = static_cast<std::uint8_t*>(m_grid.data());
    const int stride = m_stride;
    const int n = m_size;
    const int chunks = (n + kChunk - 1) / kChunk;
    // Calls visit(chunk) for each active chunk of population row r (1-based)
    // in column order, eight flags at a time; flags hold 0 or 1, and the
    // padding after a row's last chunk is always 0.
    auto forEachActive = [&](int r, auto&& visit) {
        const std::uint8_t* flags = &m_active[static_cast<std::size_t>(r - 1) * m_flagStride];
        for (int base = 0; base < chunks; base += 8) {
            std::uint64_t word;
            std::memcpy(&word, flags + base, sizeof word);
            while (word) {
                visit(base + std::countr_zero(word) / 8);
                word &= word - 1;
            }
        }
    };

    // The scan goes row by row, and within a row only through the chunks
    // marked active (holding a 3, 4 or 5): find the infectious persons and
    // let them infect in scan order (the only part that draws). Infection
    // never creates or removes a 3, so a row's infectious persons are known
    // before the first of them infects. Ageing a row trails behind: row q is
    // aged once row q + 1 has infected, when nothing can reach row q any
    // more. (A second thread for the ageing only slowed this down: most of
    // the time goes to fetching scattered chunks, which the prefetching
    // below covers better.)
    //
    // Since ageing comes later, a hit is stored by where it lies: a person
    // later in the scan as 4 (aged to 3 with its row), a person earlier in
    // the scan as 5 (aged to 4). Border cells are never aged or counted and
    // simply become 4. The census follows from the counts: every infectious
    // person becomes infected, every hit on a person is a new infection.
    std::int64_t infectious = 0;
    std::int64_t hits = 0;
    auto InfectNeighbour = [&](int r, int col) {
        int dr = static_cast<int>(m_random.below(3)) - 1;
        const int dc = static_cast<int>(m_random.below(3)) - 1;
        if (dr == 0 && dc == 0)
            dr = 1;
        std::uint8_t& target = grid[(r + dr) * stride + col + dc];
        if (target != stUnaffected)
            return;
        const bool person = r + dr >= 1 && r + dr <= n && col + dc >= 1 && col + dc <= n;
        if (!person) {
            target = stNewlyInfected;
            return;
        }
        const bool earlier = dr == -1 || (dr == 0 && dc == -1);
        target = earlier ? 5 : stNewlyInfected;
        ++hits;
        m_active[static_cast<std::size_t>(r + dr - 1) * m_flagStride +
                 static_cast<std::size_t>((col + dc - 1) / kChunk)] = 1;
    };

    // Active chunks lie scattered once the epidemic spreads: the next rows'
    // chunks are fetched while this row infects.
    constexpr int kRowsAhead = 2;
    auto prefetchRow = [&](int r) {
        if (r > n)
            return;
        forEachActive(r, [&](int chunk) {
            // The chunk and its neighbours above and below, whom its
            // infectious persons may hit.
            const std::uint8_t* first = grid + r * stride + chunk * kChunk;
            for (const std::uint8_t* row : {first - stride, first, first + stride}) {
                __builtin_prefetch(row);
                __builtin_prefetch(row + kChunk + 1);
            }
        });
    };
    std::vector<int> columns(kChunk);
    auto infectRow = [&](int r) {
        prefetchRow(r + kRowsAhead);
        forEachActive(r, [&](int chunk) {
            const int first = chunk * kChunk;
            const int found = findInfectious(grid + r * stride + 1 + first,
                                             std::min(kChunk, n - first), columns.data());
            infectious += found;
            for (int k = 0; k < found; ++k) {
                const int col = first + columns[static_cast<std::size_t>(k)] + 1;
                for (int a = 0; a < attempts; ++a)
                    InfectNeighbour(r, col);
                const double u = m_random.real();
                if (fraction * (u * 2) > 1)
                    InfectNeighbour(r, col);
            }
        });
    };
    auto ageRow = [&](int r) {
        std::uint8_t* active = &m_active[static_cast<std::size_t>(r - 1) * m_flagStride];
        forEachActive(r, [&](int chunk) {
            const int first = chunk * kChunk;
            active[chunk] = ageSegment(grid + r * stride + 1 + first, std::min(kChunk, n - first));
        });
    };

    for (int r = 1; r <= kRowsAhead; ++r)
        prefetchRow(r);
    for (int r = 1; r <= n; ++r) {
        infectRow(r);
        if (r > 1)
            ageRow(r - 1);
    }
    ageRow(n);

    m_census.Unaffected -= static_cast<std::int32_t>(hits);
    m_census.Infected += static_cast<std::int32_t>(infectious);
    m_census.NewInfections += static_cast<std::int32_t>(hits - infectious);
}

} // namespace vadaru
