#pragma once
// The filters and weights of resampling, computed as FreeImage_Rescale computes them.
#include "engine/freeimage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rastello {

struct Kernel {
  double width;  // support on each side, in source pixels when magnifying
  double (*at)(double);
};

// FreeImage's filter of that kind; null for one it does not have.
const Kernel* KernelOf(FREE_IMAGE_FILTER filter);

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

}  // namespace rastello
