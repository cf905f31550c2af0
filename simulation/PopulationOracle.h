// The model's rules (see Population.h) written down plainly and obviously
// correct: the reset with the shuffle, seeding by rejection, and the weekly
// step cell by cell. It shares nothing with the fast code but the generator
// type; the tests hold Population against it draw for draw, and the
// benchmarks time the program against it. Too slow for the program itself.
#pragma once

#include "simulation/Population.h"

#include <cmath>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

namespace vadaru {

// The census of a grid of n × n persons with its border, counted cell by cell.
inline TCensus countPersons(std::span<const std::uint8_t> grid, int n)
{
    TCensus census;
    const auto stride = static_cast<std::size_t>(n + 2);
    for (std::size_t r = 1; r <= static_cast<std::size_t>(n); ++r) {
        for (std::size_t c = 1; c <= static_cast<std::size_t>(n); ++c) {
            switch (grid[r * stride + c]) {
            case 0:
                ++census.Unaffected;
                break;
            case 1:
                ++census.Vaccinated;
                break;
            case 2:
                ++census.Infected;
                break;
            default:
                ++census.NewInfections;
                break;
            }
        }
    }
    return census;
}

template <typename Generator>
class PopulationOracle {
public:
    PopulationOracle(Generator& generator, int size)
        : random(generator), n(size), stride(size + 2),
          grid(static_cast<std::size_t>(stride) * static_cast<std::size_t>(stride), 0)
    {}

    std::size_t index(int r, int c) const
    {
        return static_cast<std::size_t>(r + 1) * static_cast<std::size_t>(stride) +
               static_cast<std::size_t>(c + 1);
    }

    void reset()
    {
        const std::int32_t count = n * n;
        order.resize(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        for (std::int32_t i = 0; i < count; ++i) {
            const auto j =
                static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(count)));
            if (order[static_cast<std::size_t>(j)] == j && j != i)
                std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
        }
        std::fill(grid.begin(), grid.end(), 0);
    }

    void place(std::uint8_t state)
    {
        for (;;) {
            const int r = static_cast<int>(random.below(static_cast<std::uint32_t>(n)));
            const int c = static_cast<int>(random.below(static_cast<std::uint32_t>(n)));
            if (grid[index(r, c)] == 0) {
                grid[index(r, c)] = state;
                return;
            }
        }
    }

    void seed(std::int32_t infectedAtStart, std::int32_t newlyInfectedAtStart)
    {
        const std::int64_t k = std::int64_t{infectedAtStart} - newlyInfectedAtStart;
        for (std::int64_t i = 0; i < k; ++i)
            place(2);
        for (std::int32_t i = 0; i < newlyInfectedAtStart; ++i)
            place(3);
    }

    void infectNeighbour(int r, int c)
    {
        int dr = static_cast<int>(random.below(3)) - 1;
        int dc = static_cast<int>(random.below(3)) - 1;
        if (dr == 0 && dc == 0)
            dr = 1;
        std::uint8_t& cell = grid[index(r + dr, c + dc)];
        if (cell == 0)
            cell = 4;
    }

    // One week. The extra attempt follows `rules`: the standard f × 2u > 1
    // or the epidemiological u < f, with the same draw u.
    TCensus week(std::int32_t vaccinations, double rate, Regeln rules = Regeln::Standard)
    {
        std::ptrdiff_t k = static_cast<std::ptrdiff_t>(order.size()) - 1;
        std::int32_t done = 0;
        while (k >= 0 && done < vaccinations) {
            const std::int32_t p = order[static_cast<std::size_t>(k)];
            std::uint8_t& cell = grid[index(p / n, p % n)];
            if (cell == 0) {
                cell = 1;
                ++done;
            }
            --k;
        }
        order.resize(static_cast<std::size_t>(k + 1));

        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                if (grid[index(r, c)] == 3) {
                    const int m = static_cast<int>(std::trunc(rate));
                    for (int i = 0; i < m; ++i)
                        infectNeighbour(r, c);
                    const double f = rate - std::trunc(rate);
                    const double u = random.real();
                    const bool extra = rules == Regeln::Epidemiologisch ? u < f : f * (u * 2) > 1;
                    if (extra)
                        infectNeighbour(r, c);
                }
                if (grid[index(r, c)] > 2)
                    --grid[index(r, c)];
            }
        }

        return countPersons(grid, n);
    }

    Generator& random;
    int n;
    int stride;
    std::vector<std::uint8_t> grid;
    std::vector<std::int32_t> order;
};

} // namespace vadaru
