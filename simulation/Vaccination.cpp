// The weekly vaccination: the order is examined from its end, each
// unaffected person met is vaccinated, until the week's number is reached.
#include "Population.h"

#include "ThreadPair.h"

#include <algorithm>

namespace vadaru {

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
} // namespace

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

} // namespace vadaru
