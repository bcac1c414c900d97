#pragma once
// How a JPEG is to be written, in the engine's own words: the quality, the chroma sampling and
// the encoding mode the settings choose.
#include <cstdint>

namespace rastello {

struct Settings;

// Chroma subsampling, as JPG Chroma numbers it: luma sampled 1x1 (4:4:4), 2x1 (4:2:2),
// 2x2 (4:2:0), 4x1 (4:1:1) against each chroma sample.
enum class JpegSampling : uint8_t { k444, k422, k420, k411 };
// The encoding mode, as JPG Save As numbers it. Simple writes no markers at all (no JFIF,
// no metadata); Progressive scans always carry optimized tables; Smallest quantises each
// block for the fewest bits at the look of its quality and takes whichever scans are smallest.
enum class JpegMode : uint8_t { Standard, Simple, Optimized, Progressive, Smallest };

struct JpegOptions {
  int32_t quality = 75;  // 1..100
  JpegSampling sampling = JpegSampling::k444;
  JpegMode mode = JpegMode::Standard;
  // The largest file wanted, in bytes; 0 for none. The quality is then the highest, up to
  // `quality`, whose JPEG fits.
  int64_t maxBytes = 0;

  // Whether markers beyond the frame are written (all but the simple mode).
  bool markers() const { return mode != JpegMode::Simple; }
  bool operator==(const JpegOptions&) const = default;
};

// The options JPG Quality, JPG Chroma, JPG Save As and JPG Max Size choose; the quality is
// kept to 1..100, and a size below 0 (no size the settings can mean) is none.
JpegOptions JpegOptionsFor(const Settings& settings);

// The luma sampling factors of `sampling` (horizontal, vertical).
struct SamplingFactors {
  int h, v;
};
SamplingFactors LumaFactors(JpegSampling sampling);

}  // namespace rastello
