#include "engine/metric/ssimulacra2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/metric/kernels.h"
#include "engine/metric/scale_pass.h"
#include "engine/metric/score.h"
#include "engine/metric/team.h"

namespace rastello {

namespace {

using metric::MapSums;
using metric::RowTotals;
using metric::ScaleNorms;
using metric::ScalePass;

// Full-size rows a band when the options leave it open: few enough that what a band makes
// across (five planes at the full size) is still in the cache when the blur goes down it, and
// two groups of rows, so the planes of a band pair up for the blur across.
constexpr uint32_t kBandRows = 16;

struct ScaleSize {
  uint32_t width, height;
};

// The scales a picture is measured at: each half the one before (rounded up), for as long as
// the one before is at least 8 x 8, so the last may be as small as 4 x 4.
std::vector<ScaleSize> ScaleSizes(uint32_t width, uint32_t height) {
  std::vector<ScaleSize> sizes;
  ScaleSize size{width, height};
  for (int s = 0; s < metric::kScales && size.width >= kMetricLeastSide && size.height >= kMetricLeastSide; ++s) {
    if (s > 0) size = {(size.width + 1) / 2, (size.height + 1) / 2};
    sizes.push_back(size);
  }
  return sizes;
}

// Whether the picture's pixels are there, of a kind the metric reads, with whole rows.
bool Readable(const MetricPicture& picture) {
  return picture.pixels && picture.channels >= 1 && picture.channels <= 4 &&
         picture.stride >= size_t(picture.width) * picture.channels;
}

// Row `y` of a picture as 8-bit RGB: its own bytes when it is RGB, else made in `buffer`, with
// any alpha laid on `backdrop`.
const uint8_t* RgbRow(const MetricPicture& picture, uint32_t y, const Backdrop& backdrop, uint8_t* buffer) {
  const uint8_t* row = picture.pixels + size_t(y) * picture.stride;
  const uint32_t width = picture.width;
  switch (picture.channels) {
    case 3:
      return row;
    case 4:
      FlattenOnto(row, buffer, width, backdrop);
      return buffer;
    case 2:
      for (uint32_t x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          buffer[size_t(3) * x + c] = OntoBackdrop(row[size_t(2) * x], row[size_t(2) * x + 1], backdrop[c]);
      return buffer;
    default:
      for (size_t x = 0; x < width; ++x) buffer[3 * x] = buffer[3 * x + 1] = buffer[3 * x + 2] = row[x];
      return buffer;
  }
}

}  // namespace

Ssimulacra2Reference::Ssimulacra2Reference(const MetricPicture& original, const Backdrop& backdrop)
    : original_(original), backdrop_(backdrop) {}

std::optional<double> Ssimulacra2Reference::Score(const MetricPicture& distorted, const MetricOptions& options,
                                                  const std::function<bool()>& stop) const {
  const uint32_t width = original_.width, height = original_.height;
  if (!Readable(original_) || !Readable(distorted) || distorted.width != width || distorted.height != height ||
      width < kMetricLeastSide || height < kMetricLeastSide)
    return std::nullopt;
  const std::vector<ScaleSize> sizes = ScaleSizes(width, height);
  const int scales = int(sizes.size());
  std::vector<std::vector<RowTotals>> totals(scales);
  for (int s = 0; s < scales; ++s) totals[s].resize(sizes[s].height);

  // The scales, each feeding the next; rows come to the first a band at a time.
  metric::Team team(std::max(options.threads, 1));
  const uint32_t bandRows = std::min(options.bandRows ? options.bandRows : kBandRows, ScalePass::kMostBandRows);
  std::vector<std::unique_ptr<ScalePass>> passes(scales);
  for (int s = scales - 1; s >= 0; --s)
    passes[s] =
        std::make_unique<ScalePass>(sizes[s].width, sizes[s].height, bandRows,
                                    std::array<bool, 3>{metric::Measured(scales, s, 0), metric::Measured(scales, s, 1),
                                                        metric::Measured(scales, s, 2)},
                                    team, totals[s].data(), s + 1 < scales ? passes[s + 1].get() : nullptr);
  std::vector<uint8_t> rgb(size_t(team.size()) * 2 * 3 * width);
  for (uint32_t top = 0; top < height; top += bandRows) {
    if (stop && stop()) return std::nullopt;
    const uint32_t rows = std::min(bandRows, height - top);
    team.Run(rows, [&](uint32_t i, int member) {
      uint8_t* originalRgb = rgb.data() + size_t(member) * 2 * 3 * width;
      uint8_t* distortedRgb = originalRgb + 3 * size_t(width);
      const std::array<float*, 6> row = passes[0]->Row(i);
      metric::ToLinear(RgbRow(original_, top + i, backdrop_, originalRgb), row[0], row[1], row[2], width);
      metric::ToLinear(RgbRow(distorted, top + i, backdrop_, distortedRgb), row[3], row[4], row[5], width);
      passes[0]->Convert(i);
    });
    passes[0]->Took(rows);
  }

  // Each row's totals added in order of rows, so the sums never depend on the bands.
  std::vector<ScaleNorms> norms(scales);
  for (int s = 0; s < scales; ++s) {
    const double perPixel = 1.0 / (double(sizes[s].width) * sizes[s].height);
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < MapSums::kCount; ++k) {
        double sum = 0;
        for (const RowTotals& row : totals[s]) sum += row[c][k];
        norms[s][c][k] = k % 2 == 0 ? perPixel * sum : std::sqrt(std::sqrt(perPixel * sum));
      }
    }
  }
  return metric::ScoreFromNorms(norms);
}

std::optional<double> Ssimulacra2(const MetricPicture& original, const MetricPicture& distorted,
                                  const MetricOptions& options) {
  return Ssimulacra2Reference(original).Score(distorted, options);
}

}  // namespace rastello
