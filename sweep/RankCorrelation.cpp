#include "sweep/RankCorrelation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vadaru {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Inverts a symmetric positive definite matrix (a correlation matrix) by
// Gauss-Jordan elimination with partial pivoting; false when it is singular
// or nearly so.
bool invert(std::vector<std::vector<double>>& m)
{
    const std::size_t n = m.size();
    std::vector<std::vector<double>> inverse(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        inverse[i][i] = 1.0;
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < n; ++row)
            if (std::abs(m[row][col]) > std::abs(m[pivot][col]))
                pivot = row;
        // The diagonal of a correlation matrix is 1: a pivot this small
        // means a column is (nearly) a combination of the others.
        if (std::abs(m[pivot][col]) < 1e-10)
            return false;
        std::swap(m[pivot], m[col]);
        std::swap(inverse[pivot], inverse[col]);
        const double scale = 1.0 / m[col][col];
        for (std::size_t k = 0; k < n; ++k) {
            m[col][k] *= scale;
            inverse[col][k] *= scale;
        }
        for (std::size_t row = 0; row < n; ++row) {
            if (row == col || m[row][col] == 0.0)
                continue;
            const double factor = m[row][col];
            for (std::size_t k = 0; k < n; ++k) {
                m[row][k] -= factor * m[col][k];
                inverse[row][k] -= factor * inverse[col][k];
            }
        }
    }
    m = std::move(inverse);
    return true;
}

} // namespace

std::vector<double> rankValues(std::span<const double> values)
{
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<double> ranks(values.size());
    for (std::size_t first = 0; first < order.size();) {
        std::size_t last = first;
        while (last + 1 < order.size() && values[order[last + 1]] == values[order[first]])
            ++last;
        // Ranks first + 1 .. last + 1 shared by the tied values.
        const double shared = (static_cast<double>(first + last) + 2.0) / 2.0;
        for (std::size_t k = first; k <= last; ++k)
            ranks[order[k]] = shared;
        first = last + 1;
    }
    return ranks;
}

double correlation(std::span<const double> a, std::span<const double> b)
{
    const std::size_t n = std::min(a.size(), b.size());
    if (n == 0)
        return NaN;
    const double meanA =
        std::accumulate(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), 0.0) /
        static_cast<double>(n);
    const double meanB =
        std::accumulate(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), 0.0) /
        static_cast<double>(n);
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    if (aa == 0.0 || bb == 0.0)
        return NaN;
    return std::clamp(ab / std::sqrt(aa * bb), -1.0, 1.0);
}

std::vector<double> partialRankCorrelations(const std::vector<std::vector<double>>& inputs,
                                            std::span<const double> outcome)
{
    std::vector<double> result(inputs.size(), NaN);
    // The inputs that vary; one that does not has nothing to say and is left out.
    std::vector<std::size_t> used;
    std::vector<std::vector<double>> ranks;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].size() != outcome.size())
            return result;
        const auto [lowest, highest] = std::minmax_element(inputs[i].begin(), inputs[i].end());
        if (lowest != inputs[i].end() && *lowest != *highest) {
            used.push_back(i);
            ranks.push_back(rankValues(inputs[i]));
        }
    }
    ranks.push_back(rankValues(outcome));
    const std::size_t k = used.size();
    if (k == 0 || outcome.size() <= k + 1)
        return result;
    // The correlation matrix of the ranks; its inverse P gives the partial
    // correlation of input i and the outcome as -P[i][y] / sqrt(P[i][i] P[y][y]).
    std::vector<std::vector<double>> m(k + 1, std::vector<double>(k + 1, 1.0));
    for (std::size_t a = 0; a <= k; ++a)
        for (std::size_t b = a + 1; b <= k; ++b) {
            const double r = correlation(ranks[a], ranks[b]);
            if (std::isnan(r))
                return result; // the outcome does not vary
            m[a][b] = m[b][a] = r;
        }
    if (!invert(m))
        return result;
    for (std::size_t a = 0; a < k; ++a) {
        const double denominator = m[a][a] * m[k][k];
        if (denominator > 0.0)
            result[used[a]] = std::clamp(-m[a][k] / std::sqrt(denominator), -1.0, 1.0);
    }
    return result;
}

} // namespace vadaru
