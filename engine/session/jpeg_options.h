#pragma once
// How a JPEG is to be written, in the engine's own words: the quality, the chroma sampling and
// the encoding mode a run chooses.
#include <algorithm>
#include <cstdint>
#include <optional>

namespace rastello {

// A JPEG quality, 1 (smallest) to 100 (best): a value out of that range cannot be made, so
// whoever holds one need not check it again.
class JpegQuality {
 public:
  static constexpr int32_t kLowest = 1, kHighest = 100;

  constexpr JpegQuality() = default;
  // A quality written in the code, checked as it compiles.
  consteval JpegQuality(int32_t value) : value_(value) {  // NOLINT(google-explicit-constructor)
    if (value < kLowest || value > kHighest) throw "a JPEG quality is 1 to 100";
  }
  // The quality `number` names; nothing when it lies outside kLowest..kHighest.
  static constexpr std::optional<JpegQuality> Of(int64_t number) {
    if (number < kLowest || number > kHighest) return std::nullopt;
    return JpegQuality(Checked{}, int32_t(number));
  }
  // The whole quality nearest below `number`, taken into the range: what a search between
  // qualities writes when it lands between two or beyond an end.
  static constexpr JpegQuality Nearest(double number) {
    if (!(number >= kLowest)) return JpegQuality(Checked{}, kLowest);  // NaN too
    return JpegQuality(Checked{}, int32_t(std::min<double>(number, kHighest)));
  }

  constexpr int32_t value() const { return value_; }
  // Read as the number it is, compared as one too.
  constexpr operator int32_t() const { return value_; }  // NOLINT(google-explicit-constructor)

 private:
  struct Checked {};
  constexpr JpegQuality(Checked, int32_t value) : value_(value) {}
  int32_t value_ = 75;
};

// Chroma subsampling, as JPG Chroma numbers it: luma sampled 1x1 (4:4:4), 2x1 (4:2:2),
// 2x2 (4:2:0), 4x1 (4:1:1) against each chroma sample.
enum class JpegSampling : uint8_t { k444, k422, k420, k411 };
// The encoding mode, as JPG Save As numbers it. Simple writes no markers at all (no JFIF,
// no metadata); Progressive scans always carry optimized tables; Smallest quantises each
// block for the fewest bits at the look of its quality and takes whichever scans are smallest.
enum class JpegMode : uint8_t { Standard, Simple, Optimized, Progressive, Smallest };

struct JpegOptions {
  JpegQuality quality;
  JpegSampling sampling = JpegSampling::k444;
  JpegMode mode = JpegMode::Standard;
  // The largest file wanted, in bytes; 0 for none. The quality is then the highest, up to
  // `quality`, whose JPEG fits.
  int64_t maxBytes = 0;
  // The SSIMULACRA 2 score the JPEG's look should reach, 1..100; 0 for none. The quality is then
  // the lowest, up to `quality`, whose JPEG scores so (within maxBytes, which comes first).
  double target = 0;

  // Whether markers beyond the frame are written (all but the simple mode).
  bool markers() const { return mode != JpegMode::Simple; }
  bool operator==(const JpegOptions&) const = default;
};

// The luma sampling factors of `sampling` (horizontal, vertical).
struct SamplingFactors {
  int h, v;
};
SamplingFactors LumaFactors(JpegSampling sampling);

}  // namespace rastello
