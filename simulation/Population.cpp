#include "Population.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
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
    madvise(p, bytes, MADV_HUGEPAGE);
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

inline void store8(std::uint8_t* p, std::uint64_t x) { std::memcpy(p, &x, 8); }

// Lowers every byte above 2 by one: 3 -> 2, 4 -> 3, 5 -> 4. A byte is above 2
// exactly when adding 125 sets its high bit; bytes hold 0..5, so no carry
// crosses into the next byte.
void ageRow(std::uint8_t* row, int n)
{
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        const std::uint64_t x = load8(row + c);
        const std::uint64_t above = (x + 125 * kOnes) & kHigh;
        if (above)
            store8(row + c, x - (above >> 7));
    }
    for (; c < n; ++c)
        if (row[c] > 2)
            --row[c];
}

void countRow(const std::uint8_t* row, int n, TCensus& census)
{
    std::int64_t zeros = 0, ones = 0, twos = 0;
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        const std::uint64_t x = load8(row + c);
        zeros += std::popcount(zeroBytes(x));
        ones += std::popcount(zeroBytes(x ^ kOnes));
        twos += std::popcount(zeroBytes(x ^ 2 * kOnes));
    }
    for (; c < n; ++c) {
        zeros += row[c] == 0;
        ones += row[c] == 1;
        twos += row[c] == 2;
    }
    census.Unaffected += static_cast<std::int32_t>(zeros);
    census.Vaccinated += static_cast<std::int32_t>(ones);
    census.Infected += static_cast<std::int32_t>(twos);
    census.NewInfections += static_cast<std::int32_t>(n - zeros - ones - twos);
}

} // namespace

Population::Population(Random& random, int gridSize)
    : m_random(random), m_size(gridSize), m_stride(gridSize + 2)
{
    assert(gridSize >= 1 && gridSize <= GridSize);
}

bool Population::allocate()
{
    const auto cells = static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(m_stride);
    const auto persons = static_cast<std::size_t>(populationSize());
    return m_grid.allocate(cells) && m_order.allocate(persons * sizeof(std::int32_t));
}

std::span<std::uint8_t> Population::PopulationGrid()
{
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

void Population::ResetPopulation()
{
    if (!allocate())
        throw std::bad_alloc();
    const auto n = static_cast<std::uint32_t>(populationSize());
    auto* order = static_cast<std::int32_t*>(m_order.data());
    for (std::uint32_t i = 0; i < n; ++i)
        order[i] = static_cast<std::int32_t>(i);
    m_orderLength = n;

    // A position still holds its own number exactly when no exchange has
    // touched it, so a bitmap of touched positions answers the test without
    // reading the order itself. Draws are made ahead so that both the bitmap
    // word and the partner entry can be fetched early.
    std::vector<std::uint64_t> touched((n + 63) / 64, 0);
    constexpr std::uint32_t kAhead = 64;
    std::uint32_t ahead[kAhead];
    const std::uint32_t first = std::min(n, kAhead);
    for (std::uint32_t k = 0; k < first; ++k) {
        ahead[k] = m_random.below(n);
        __builtin_prefetch(&touched[ahead[k] >> 6]);
        __builtin_prefetch(&order[ahead[k]], 1);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = ahead[i % kAhead];
        if (i + kAhead < n) {
            const std::uint32_t next = m_random.below(n);
            ahead[i % kAhead] = next;
            __builtin_prefetch(&touched[next >> 6]);
            __builtin_prefetch(&order[next], 1);
        }
        if (j != i && !((touched[j >> 6] >> (j & 63)) & 1)) {
            order[j] = order[i];
            order[i] = static_cast<std::int32_t>(j);
            touched[i >> 6] |= 1ull << (i & 63);
            touched[j >> 6] |= 1ull << (j & 63);
        }
    }

    std::memset(m_grid.data(), 0, m_grid.size());
    m_seeded = 0;
}

void Population::place(std::uint8_t state)
{
    if (m_seeded >= static_cast<std::int64_t>(populationSize()))
        return; // nobody left to place: the search would never end
    auto* grid = static_cast<std::uint8_t*>(m_grid.data());
    const auto size = static_cast<std::uint32_t>(m_size);
    for (;;) {
        const auto r = static_cast<int>(m_random.below(size));
        const auto c = static_cast<int>(m_random.below(size));
        std::uint8_t& cell = grid[cellIndex(r, c)];
        if (cell == stUnaffected) {
            cell = state;
            ++m_seeded;
            return;
        }
    }
}

void Population::SeedInfections(std::int32_t InfectedAtStart, std::int32_t NewlyInfectedAtStart)
{
    const std::int64_t infected =
        static_cast<std::int64_t>(InfectedAtStart) - NewlyInfectedAtStart;
    for (std::int64_t k = 0; k < infected; ++k)
        place(stInfected);
    for (std::int32_t k = 0; k < NewlyInfectedAtStart; ++k)
        place(stInfectious);
}

TCensus Population::SimulateWeek(std::int32_t Vaccinations, double ReproductionRate)
{
    vaccinate(Vaccinations);
    return spreadAndAge(ReproductionRate);
}

void Population::vaccinate(std::int32_t vaccinations)
{
    if (vaccinations <= 0 || m_orderLength == 0)
        return;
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

    constexpr std::ptrdiff_t kAhead = 32;
    auto k = static_cast<std::ptrdiff_t>(m_orderLength) - 1;
    std::int32_t done = 0;
    while (k >= 0 && done < vaccinations) {
        if (k >= kAhead)
            __builtin_prefetch(&grid[cellOf(order[k - kAhead])], 1);
        std::uint8_t& cell = grid[cellOf(order[k])];
        if (cell == stUnaffected) {
            cell = stVaccinated;
            ++done;
        }
        --k;
    }
    m_orderLength = static_cast<std::size_t>(k + 1);
}

TCensus Population::spreadAndAge(double reproductionRate)
{
    // Whole infection attempts per infectious person, and the fraction that
    // may add one more. Rates are bounded by the caller; the clamp only keeps
    // the conversion defined.
    const double whole = std::trunc(reproductionRate);
    const double fraction = reproductionRate - whole;
    const int attempts = whole > 0 ? static_cast<int>(std::min(whole, 1.0e6)) : 0;

    auto* grid = static_cast<std::uint8_t*>(m_grid.data());
    const std::ptrdiff_t stride = m_stride;
    const int n = m_size;
    TCensus census;

    // One infection attempt from the cell at index `at`, in array column
    // `col`. A hit on a person later in the scan is stored as 4 and aged to 3
    // with its row; a hit on the left neighbour, already passed in this row,
    // is stored as 5 so that the row's ageing leaves it at 4. Border cells
    // are never aged and simply become 4.
    auto infect = [&](std::ptrdiff_t at, int col) {
        int dr = static_cast<int>(m_random.below(3)) - 1;
        const int dc = static_cast<int>(m_random.below(3)) - 1;
        if (dr == 0 && dc == 0)
            dr = 1;
        std::uint8_t& target = grid[at + dr * stride + dc];
        if (target == stUnaffected)
            target = (dr == 0 && dc == -1 && col > 1) ? 5 : stNewlyInfected;
    };

    for (int r = 1; r <= n; ++r) {
        std::uint8_t* row = grid + r * stride;
        // Infection never creates or removes a 3, so the infectious persons
        // of this row can be found word by word as the scan goes.
        int c = 1;
        for (; c + 8 <= n + 1; c += 8) {
            std::uint64_t threes = zeroBytes(load8(row + c) ^ 3 * kOnes);
            while (threes) {
                const int col = c + std::countr_zero(threes) / 8;
                threes &= threes - 1;
                const std::ptrdiff_t at = r * stride + col;
                for (int k = 0; k < attempts; ++k)
                    infect(at, col);
                const double u = m_random.real();
                if (fraction * (u * 2) > 1)
                    infect(at, col);
            }
        }
        for (; c <= n; ++c) {
            if (row[c] != stInfectious)
                continue;
            const std::ptrdiff_t at = r * stride + c;
            for (int k = 0; k < attempts; ++k)
                infect(at, c);
            const double u = m_random.real();
            if (fraction * (u * 2) > 1)
                infect(at, c);
        }
        ageRow(row + 1, n);
        if (r > 1)
            countRow(grid + (r - 1) * stride + 1, n, census);
    }
    countRow(grid + n * stride + 1, n, census);
    return census;
}

} // namespace vadaru
