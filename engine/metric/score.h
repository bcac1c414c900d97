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

// Whether channel `channel` (X, Y, B) is measured at scale `scale` of `scales`: not where all
// six of its weights there are under kLeastWeight. Those (X and B at the full size, B at the
// next two, X and Y at the last: 0.0017 at most, Y's last all 0) add under a thousandth of a
// point to a score, but the full size alone is three quarters of the work; the norms of a
// channel not measured count as 0.
inline constexpr double kLeastWeight = 0.01;
bool Measured(int scales, int scale, int channel);

}  // namespace rastello::metric
