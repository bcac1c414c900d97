#pragma once
// The score from the norms of the error maps: their published weights and the mapping of the
// weighted sum onto the scale that ends at 100.
#include <array>
#include <vector>

#include "engine/metric/kernels.h"

namespace rastello::metric {

inline constexpr int kScales = 6;

// The norms of one scale, per channel (X, Y, B): MapSums' order, with the mean of each map
// where MapSums has its sum and its 4-norm where MapSums has the sum of 4th powers.
using ScaleNorms = std::array<std::array<double, MapSums::kCount>, 3>;

// The score of the norms of the scales measured, from the full size down (at most kScales).
double ScoreFromNorms(const std::vector<ScaleNorms>& scales);

}  // namespace rastello::metric
