#pragma once
// The arithmetic of resampling as FreeImage_Rescale does it: its filters and weights, and the
// sums of one pass across a row and one pass down a window of rows. Both the bitmap step
// (bitmap/steps/rescale) and the streamed resize (stream/resize) are built on these, so that they
// cannot come apart.
//
// FreeImage resamples in two passes, across and down, through an intermediate image of the
// output's depth. Every value it writes is a sum of weight * sample in double precision, taken
// from the first tap to the last, then rounded by (int)(v + 0.5) and clamped to a byte. The
// code here computes the weights and each of those sums operation for operation as FreeImage
// does. It only visits the values in another order (several rows or columns at once), and no
// value depends on that order.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/session/geometry.h"

namespace rastello {

// Sums that are rounded differently (x87 excess precision, fast-math reassociation) could not
// match FreeImage's; such a build leaves all resampling to FreeImage.
#if defined(__FAST_MATH__) || FLT_EVAL_METHOD != 0
inline constexpr bool kExactResampling = false;
#else
inline constexpr bool kExactResampling = true;
#endif

struct Kernel {
  double width;  // support on each side, in source pixels when magnifying
  double (*at)(double);
};

// FreeImage's filter of that kind; null for one it does not have.
const Kernel* KernelOf(ResampleFilter filter);

// Which source pixels, with which weights, make each pixel of a resampled line.
struct Taps {
  std::vector<unsigned> first;  // first source pixel
  std::vector<unsigned> count;  // how many, without the zero weights at the end
  std::vector<size_t> start;    // where the pixel's weights begin in `weights`
  std::vector<double> weights;
  uint64_t total = 0;  // all the counts: the multiplications per value of a line
};

// The taps of every pixel of a line of `dstSize` pixels made from `srcSize` source pixels.
Taps MakeTaps(const Kernel& kernel, unsigned dstSize, unsigned srcSize);

// Rows of bytes `pitch` apart.
struct RowPlane {
  uint8_t* bits;
  size_t pitch;
  uint8_t* Row(unsigned y) const { return bits + y * pitch; }
};

// Working memory of the across pass, for one thread.
struct AcrossScratch {
  std::vector<double> columns;  // a strip of a few rows' samples, source column by column
  std::vector<double> row;      // a strip of one row's samples
  std::vector<uint8_t> spare;   // output of the rows that pad the last few
};

// Whether the across pass may use the processor's AVX instructions where it has them (it may
// unless told otherwise). The bytes are the same either way; this lets the plain way be checked
// on any processor.
void AllowAvxAcross(bool allow);
// Whether the across pass uses AVX now: allowed and the processor has it.
bool AvxAcross();

// Scratch for resampling rows of `channels`-byte pixels (1 grey, 3 or 4) across by `taps`.
AcrossScratch MakeAcrossScratch(const Taps& taps, int channels);
// Resamples rows [y0, y1) of `src` across, to the width of `taps`, into the same rows of `dst`.
void ResampleAcross(int channels, RowPlane src, RowPlane dst, const Taps& taps, unsigned y0, unsigned y1,
                    AcrossScratch& scratch);
// One row of the down pass: out[j] = the sum of weights[i] * rows[i][j] over i = 0 .. count-1
// in that order, rounded to a byte, for j < length. rows[i] is the source row of tap i.
void ResampleDown(const uint8_t* const* rows, const double* weights, unsigned count, size_t length, uint8_t* out);

// The same two passes on 16-bit samples, rounded and clamped to 16 bits, as FreeImage
// resamples 16-bit grey, 48-bit and 64-bit bitmaps: one row of `channels`-sample pixels
// across, and one row down.
void ResampleAcrossWide(int channels, const uint16_t* in, uint16_t* out, const Taps& taps);
void ResampleDownWide(const uint16_t* const* rows, const double* weights, unsigned count, size_t length, uint16_t* out);

}  // namespace rastello
