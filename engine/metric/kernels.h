#pragma once
// The row arithmetic of the SSIMULACRA 2 metric: each function works along one row, or a piece
// of one, or eight rows side by side. Planes of floats, padded to a multiple of kLanes samples;
// built for AVX-512, for AVX2 and FMA, and for the baseline on x86-64, picked by the processor
// at run time, every build giving the same bits.
//
// The arithmetic is the published metric's own, step for step: its colour management's sRGB
// curve, its XYB with the cube root it takes, and its blur, the recursive Gaussian of
// Charalampidis (truncated cosines, sigma 1.5) run along each row in steps of four and down
// each column a row at a time, in single precision with fused multiply-adds. The blur's
// response is a nine-tap Gaussian, but its rounding, in the flat parts of a picture where the
// SSIM's variances are next to nothing, is part of the published scores (worth a point and
// more near 90); so every step that feeds it rounds as the published program's does. Where the
// processor has no FMA, each fused step is made in double precision, rounded to odd, which
// gives the same bits.
#include <array>
#include <cstddef>
#include <cstdint>

namespace rastello::metric {

// Samples are handled in runs of this many; planes are padded to a multiple of it.
inline constexpr uint32_t kLanes = 16;
// Rows blurred across side by side.
inline constexpr uint32_t kRowsAcross = 8;

// What is blurred, per channel: the original's samples, the distorted ones, the squares of
// each and their product.
enum Quantity { kOriginal, kDistorted, kOriginalSquared, kDistortedSquared, kProduct, kQuantities };

// The rows the recursion down a column reaches ahead of the row it makes, and behind it (the
// row leaving it): the row made at n takes rows n + kAhead and n - kBehind.
inline constexpr int kAhead = 4;
inline constexpr int kBehind = 6;
// The planes the recursion down keeps for a plane it blurs: per term of the three, its last
// two values.
inline constexpr int kDownState = 6;

// Linear light of each 8-bit sRGB level.
const std::array<float, 256>& LinearLevels();

// `n` RGB pixels (3 bytes each) to planes of linear light.
void ToLinear(const uint8_t* rgb, float* r, float* g, float* b, uint32_t n);

// `n` pixels of linear RGB to the metric's XYB: the opsin absorbance of the JPEG XL colour
// space, cube roots less that of the bias, then X scaled by 14 and moved by 0.42, Y moved by
// 0.01, and B turned into B - Y + 0.55, so that each lies about 0..1 for sRGB colours. With `z`
// null, B (and its cube root) is left out.
void ToXyb(const float* r, const float* g, const float* b, float* x, float* y, float* z, uint32_t n);

// A plane the blur across makes for kRowsAcross rows at once: row j of `original` and
// `distorted` (zeros past the picture) makes `quantity`, blurred into `out[j]` for the first
// `rows` rows.
struct AcrossPlane {
  const float* const* original;
  const float* const* distorted;
  Quantity quantity;
  float* const* out;
  uint32_t rows;
};

// The blur along rows, for `count` (1 or 2) planes of kRowsAcross rows each, side by side where
// the processor's vectors hold both; each plane's rows are written in pieces of `piece` samples
// (a multiple of kRowsAcross), `step` floats apart. Rows hold `width` samples and are read and
// written up to `padded` (a multiple of kRowsAcross, the samples past `width` zero); `scratch`
// holds AcrossScratch(padded) floats.
inline constexpr size_t kAcrossChunk = 64;
constexpr size_t AcrossScratch(size_t padded) { return size_t(2) * padded * 2 * kRowsAcross; }
void BlurAcross(const AcrossPlane* planes, int count, uint32_t piece, size_t step, uint32_t width, uint32_t padded,
                float* scratch);

// The builds of the blur (and of ToLinear), widest first: the processor's widest is taken, or a
// narrower one a test asks for (UseBlurBuild; every build gives the same bits). A processor
// without AVX2 and FMA, or any other than x86-64, has the baseline only.
enum class BlurBuild { kBaseline, kAvx2, kAvx512 };
BlurBuild WidestBlurBuild();
void UseBlurBuild(BlurBuild widest);

// Rows of the blur down `columns` columns of a plane (a multiple of kLanes), one after another: for
// row r, `ahead[r]` and `behind[r]` are the rows kAhead below and kBehind above the one made
// (zeros past the picture's edges), and `out[r]` gets it (null while the recursion warms up
// above the picture). `state` holds the kDownState planes of the recursion, carried on.
void BlurDown(const float* const* ahead, const float* const* behind, float* const* out, uint32_t rows,
              float* const* state, uint32_t columns);

// What the error maps of one channel add up over a piece of a row, kept in kLanes partial sums
// each (pixel x goes to sum x % kLanes) so that the order of the additions never depends on
// how the rows were cut up: the SSIM error, the ringing (edges the distorted picture has and
// the original has not) and the blurring (the other way), each as is and to the 4th power.
// A piece is short enough for single precision; pieces add up in double.
struct MapSums {
  enum { kSsim, kSsim4, kRinging, kRinging4, kBlurring, kBlurring4, kCount };
  float lanes[kCount][kLanes];
};

// Adds `n` pixels of one channel to `sums`, from its five blurred planes (in the order of
// Quantity) and the two pictures' own samples. All may be read up to `n` rounded up to kLanes.
void AddMaps(const float* const* blurred, const float* original, const float* distorted, uint32_t n, MapSums& sums);

// Each of the sums' lanes added up in double, in a fixed tree: `totals` gets MapSums::kCount.
void AddUpLanes(const MapSums& sums, double* totals);

// One row of the picture at half the size from two rows (the same row twice for the last of
// an odd number): the mean of each 2x2 square, the last column taken twice for an odd width.
void Halve(const float* top, const float* bottom, float* out, uint32_t width);

}  // namespace rastello::metric
