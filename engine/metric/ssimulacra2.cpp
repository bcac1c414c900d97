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

// The rows of a band of the distorted picture, from row `top`: where the band's first row lies,
// its rows `stride` bytes apart (null when they cannot be had).
struct Band {
  const uint8_t* rows;
  size_t stride;
};
using BandOf = std::function<Band(uint32_t top, uint32_t rows)>;

std::optional<double> ScoreBands(const MetricPicture& original, const Backdrop& backdrop, int channels,
                                 const BandOf& bandOf, const MetricOptions& options,
                                 const std::function<bool()>& stop) {
  const uint32_t width = original.width, height = original.height;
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
    const Band band = bandOf(top, rows);
    if (!band.rows) return std::nullopt;
    MetricPicture distorted{band.rows, width, rows, band.stride, channels};
    team.Run(rows, [&](uint32_t i, int member) {
      uint8_t* originalRgb = rgb.data() + size_t(member) * 2 * 3 * width;
      uint8_t* distortedRgb = originalRgb + 3 * size_t(width);
      const std::array<float*, 6> row = passes[0]->Row(i);
      metric::ToLinear(RgbRow(original, top + i, backdrop, originalRgb), row[0], row[1], row[2], width);
      metric::ToLinear(RgbRow(distorted, i, backdrop, distortedRgb), row[3], row[4], row[5], width);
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

// Whether the two sizes match and the metric can measure them.
bool Scorable(const MetricPicture& original, uint32_t width, uint32_t height) {
  return Readable(original) && width == original.width && height == original.height && width >= kMetricLeastSide &&
         height >= kMetricLeastSide;
}

}  // namespace

Ssimulacra2Reference::Ssimulacra2Reference(const MetricPicture& original, const Backdrop& backdrop)
    : original_(original), backdrop_(backdrop) {}

std::optional<double> Ssimulacra2Reference::Score(const MetricPicture& distorted, const MetricOptions& options,
                                                  const std::function<bool()>& stop) const {
  if (!Readable(distorted) || !Scorable(original_, distorted.width, distorted.height)) return std::nullopt;
  const BandOf bandOf = [&](uint32_t top, uint32_t) {
    return Band{distorted.pixels + size_t(top) * distorted.stride, distorted.stride};
  };
  return ScoreBands(original_, backdrop_, distorted.channels, bandOf, options, stop);
}

std::optional<double> Ssimulacra2Reference::Score(const MetricRows& distorted, const MetricOptions& options,
                                                  const std::function<bool()>& stop) const {
  if (!distorted.read || distorted.channels < 1 || distorted.channels > 4 ||
      !Scorable(original_, distorted.width, distorted.height))
    return std::nullopt;
  const size_t stride = size_t(distorted.width) * size_t(distorted.channels);
  std::vector<uint8_t> rows;
  const BandOf bandOf = [&](uint32_t top, uint32_t count) {
    rows.resize(stride * count);
    return distorted.read(top, count, rows.data()) ? Band{rows.data(), stride} : Band{nullptr, 0};
  };
  return ScoreBands(original_, backdrop_, distorted.channels, bandOf, options, stop);
}

std::optional<double> Ssimulacra2(const MetricPicture& original, const MetricPicture& distorted,
                                  const MetricOptions& options) {
  return Ssimulacra2Reference(original).Score(distorted, options);
}

}  // namespace rastello
