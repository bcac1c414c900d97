#pragma once
// SSIMULACRA 2, the perceptual metric: how close a distorted picture (a decoded JPEG) looks to
// its original, on a scale up to 100 (identical) where 90 is very hard to tell apart, 70 a
// high quality and 50 a medium one; very poor pictures go below 0. Both pictures go to linear
// light and to the XYB colour space; at six scales, each half the one before (in linear light),
// three error maps per channel (SSIM, ringing, blurring) are taken as means and 4-norms, and
// their weighted sum is mapped to the score. The arithmetic is the published program's, step
// for step (engine/metric/kernels.h says why): the scores agree with it to a few thousandths.
// A channel whose weights at a scale are all next to nothing is not measured there (X and B at
// the full size, which alone is three quarters of the work: metric::Measured), which moves a
// score by well under a thousandth.
//
// Computed from the top of the picture to the bottom in bands of a few rows, every scale
// streamed through buffers of a few rows, so no plane of the whole picture is ever held (a few
// kilobytes a column: some 20 MB for a picture 4,000 pixels wide); the threads share out
// each band's work (its rows across, its columns down). The score is the same, to the bit,
// whatever the bands and threads, and on every processor.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/pixels/blend.h"

namespace rastello {

// A picture whole in memory, 8-bit samples: grey, grey and alpha, RGB or RGBA; rows from the
// top, `stride` bytes apart.
struct MetricPicture {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  size_t stride = 0;
  int channels = 3;
};

struct MetricOptions {
  int threads = 1;        // threads the score may keep busy, this one included
  uint32_t bandRows = 0;  // rows a band (at most 256); 0: few enough that a band stays in the cache
};

// A picture read a band of rows at a time, from the top, for a picture that need not be held
// whole (a JPEG decoded as it is scored): `read(first, count, to)` writes rows first ..
// first + count - 1, `width * channels` bytes each, packed from `to`; false when they cannot be
// had.
struct MetricRows {
  uint32_t width = 0, height = 0;
  int channels = 3;
  std::function<bool(uint32_t first, uint32_t count, uint8_t* to)> read;
};

// The smallest picture the metric scores: its first scale needs 8 x 8 pixels.
inline constexpr uint32_t kMetricLeastSide = 8;

// The original picture a score is taken against, prepared once for the scores of many
// distorted versions of it (the trials of a search); Score may be called from several threads
// at once. It keeps the pixels where they are: they must stay until the last score. Nothing of
// the original is worked out ahead of the trials: what would be worth keeping between them (its
// XYB and its blurred means and squares at every scale) takes some 48 bytes a pixel, past the
// memory a conversion of a large picture may hold.
class Ssimulacra2Reference {
 public:
  // The original as a JPEG of it shows it: where it has alpha, laid on `backdrop` as the
  // conversion lays it.
  explicit Ssimulacra2Reference(const MetricPicture& original, const Backdrop& backdrop = kWhiteBackdrop);

  uint32_t width() const { return original_.width; }
  uint32_t height() const { return original_.height; }

  // The score of `distorted` against the original; none when the two differ in size, the
  // picture is smaller than kMetricLeastSide on either side, or either lacks its pixels, and
  // when `stop`, asked before each band, gives it up.
  std::optional<double> Score(const MetricPicture& distorted, const MetricOptions& options = {},
                              const std::function<bool()>& stop = nullptr) const;
  // The same for a picture that comes a band of rows at a time (a band's rows are held, never
  // the whole picture); none also when a band cannot be read.
  std::optional<double> Score(const MetricRows& distorted, const MetricOptions& options = {},
                              const std::function<bool()>& stop = nullptr) const;

 private:
  MetricPicture original_;
  Backdrop backdrop_;
};

// The score of `distorted` against `original` (opaque, or laid on white).
std::optional<double> Ssimulacra2(const MetricPicture& original, const MetricPicture& distorted,
                                  const MetricOptions& options = {});

}  // namespace rastello
