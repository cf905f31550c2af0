// Partial rank correlation coefficients (PRCC): how strongly an outcome
// rises or falls with each input once the other inputs are accounted for,
// measured on ranks so that any monotone relation counts, not only a
// straight line. Used for the sensitivity of a sweep's outcome to its
// varied inputs, above all over a Latin hypercube.
#pragma once

#include <span>
#include <vector>

namespace vadaru {

// The ranks 1 .. n of the values; equal values share the mean of their ranks.
std::vector<double> rankValues(std::span<const double> values);

// The Pearson correlation of two series of the same length; NaN when one
// of them does not vary.
double correlation(std::span<const double> a, std::span<const double> b);

// The partial rank correlation of each input with the outcome, controlling
// for all other inputs: the correlation of the residuals of the ranks of
// input i and of the outcome, each regressed linearly on the ranks of the
// other inputs. inputs[i] holds input i's value of every observation, in
// the outcome's order. NaN for an input that does not vary, and for every
// input when the outcome does not vary, when the inputs' ranks are linearly
// dependent, or when there are no more observations than inputs + 1.
// Between -1 and 1 otherwise.
std::vector<double> partialRankCorrelations(const std::vector<std::vector<double>>& inputs,
                                            std::span<const double> outcome);

} // namespace vadaru
