// Resampling filters and weights: FreeImage's formulas with its constants and its order of
// operations, so that every weight comes out the same to the last bit.
#include "engine/steps/rescale_taps.h"

#include <algorithm>
#include <cmath>

#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace rastello {
namespace {

constexpr double kPi = 3.1415926535897932384626433832795;

// Inclusive at 0.5, so a sample exactly half a pixel away still gets full weight.
double Box(double x) { return std::fabs(x) <= 0.5 ? 1.0 : 0.0; }

double Bilinear(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// Mitchell and Netravali's cubic with b = c = 1/3.
struct Cubic {
  double p0, p2, p3, q0, q1, q2, q3;
};
// p holds the pieces for |x| < 1 (there is no linear term), q those for 1 <= |x| < 2, each over 6;
// with b = c = 1/3, p0 = (6 - 2/3) / 6 = 8/9.
constexpr Cubic MakeCubic(double b, double c) {
  return {(6 - 2 * b) / 6,        (-18 + 12 * b + 6 * c) / 6, (12 - 9 * b - 6 * c) / 6, (8 * b + 24 * c) / 6,
          (-12 * b - 48 * c) / 6, (6 * b + 30 * c) / 6,       (-b - 6 * c) / 6};
}
constexpr Cubic kMitchell = MakeCubic(1 / double(3), 1 / double(3));

double Bicubic(double x) {
  const Cubic& k = kMitchell;
  x = std::fabs(x);
  if (x < 1) return k.p0 + x * x * (k.p2 + x * k.p3);
  if (x < 2) return k.q0 + x * (k.q1 + x * (k.q2 + x * k.q3));
  return 0;
}

// Each side of zero has its own polynomial rather than taking |x|, so arithmetic on negative
// arguments runs exactly as written here.
double CatmullRom(double x) {
  if (x < -2) return 0;
  if (x < -1) return 0.5 * (4 + x * (8 + x * (5 + x)));
  if (x < 0) return 0.5 * (2 + x * x * (-5 - 3 * x));
  if (x < 1) return 0.5 * (2 + x * x * (-5 + 3 * x));
  if (x < 2) return 0.5 * (4 + x * (-8 + x * (5 - x)));
  return 0;
}

// At zero it returns the limit 1 instead of dividing by zero.
double Sinc(double x) {
  if (x != 0) {
    x *= kPi;
    return std::sin(x) / x;
  }
  return 1;
}

double Lanczos3(double x) {
  x = std::fabs(x);
  if (x < 3) return Sinc(x) * Sinc(x / 3);
  return 0;
}

double BSpline(double x) {
  x = std::fabs(x);
  if (x < 1) return (4 + x * x * (-6 + 3 * x)) / 6;
  if (x < 2) {
    const double t = 2 - x;
    return t * t * t / 6;
  }
  return 0;
}

}  // namespace

// Any other filter yields null, and Rescale then leaves the work to FreeImage_Rescale.
const Kernel* KernelOf(FREE_IMAGE_FILTER filter) {
  static constexpr Kernel kBox{0.5, Box}, kBilinear{1, Bilinear}, kBicubic{2, Bicubic}, kCatmullRom{2, CatmullRom},
      kLanczos3{3, Lanczos3}, kBSpline{2, BSpline};
  switch (filter) {
    case FILTER_BOX:
      return &kBox;
    case FILTER_BILINEAR:
      return &kBilinear;
    case FILTER_BICUBIC:
      return &kBicubic;
    case FILTER_CATMULLROM:
      return &kCatmullRom;
    case FILTER_LANCZOS3:
      return &kLanczos3;
    case FILTER_BSPLINE:
      return &kBSpline;
  }
  return nullptr;
}

Taps MakeTaps(const Kernel& kernel, unsigned dstSize, unsigned srcSize) {
  const double scale = double(dstSize) / double(srcSize);
  // Shrinking widens the filter so that it covers every source pixel.
  const double width = scale < 1.0 ? kernel.width / scale : kernel.width;
  const double filterScale = scale < 1.0 ? scale : 1.0;
  const double offset = 0.5 / scale;

  Taps taps;
  taps.first.resize(dstSize);
  taps.count.resize(dstSize);
  taps.start.resize(dstSize);
  taps.weights.reserve(size_t(dstSize) * size_t(2 * std::ceil(width) + 1));
  for (unsigned u = 0; u < dstSize; ++u) {
    // In that example, u = 0 gives center 1.0, sources 0..2 and weights 0.375, 0.375, 0.125; their
    // total of 0.875 normalises them to about 0.429, 0.429, 0.143.
    const double center = double(u) / scale + offset;
    const int left = std::max(0, int(center - width + 0.5));
    const int right = std::min(int(center + width + 0.5), int(srcSize));
    const size_t start = taps.weights.size();
    double total = 0;
    for (int s = left; s < right; ++s) {
      const double weight = filterScale * kernel.at(filterScale * (double(s) + 0.5 - center));
      taps.weights.push_back(weight);
      total += weight;
    }
    // A zero or negative total is left alone, so there is no division by zero, and an exact 1
    // skips the division.
    if (total > 0 && total != 1)
      for (size_t i = start; i < taps.weights.size(); ++i) taps.weights[i] /= total;
    size_t count = taps.weights.size() - start;
    while (count > 0 && taps.weights[start + count - 1] == 0) --count;
    taps.first[u] = unsigned(left);
    taps.count[u] = unsigned(count);
    taps.start[u] = start;
    taps.total += count;
  }
  return taps;
}


}  // namespace rastello
