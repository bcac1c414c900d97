#include "engine/png/gamma.h"

#include <cmath>

#include "engine/colour/transform.h"
#include "engine/png/layout.h"

namespace rastello {

namespace {

constexpr double kDisplayGamma = 2.2;
constexpr double kNoChange = 2e-5;  // 65535 * 2e-5 / e = 0.48, under half a level

template <typename Sample>
Sample Raise(unsigned value, unsigned largest, double exponent) {
  return static_cast<Sample>(std::floor(largest * std::pow(double(value) / largest, exponent) + 0.5));
}

}  // namespace

double SampleExponent(const PngLayout& layout) {
  if (layout.gamma == 0 || layout.standardRgb || layout.profileAt != 0) return 1.0;
  // The file's samples are linear light to the power gAMA / 100000.
  return 100000.0 / (layout.gamma * kDisplayGamma);
}

std::array<uint8_t, 256> GammaTable8(double exponent) {
  std::array<uint8_t, 256> table;
  for (unsigned v = 0; v < 256; ++v) table[v] = Raise<uint8_t>(v, 255, exponent);
  return table;
}

std::vector<uint16_t> GammaTable16(double exponent) {
  std::vector<uint16_t> table(65536);
  for (unsigned v = 0; v < 65536; ++v) table[v] = Raise<uint16_t>(v, 65535, exponent);
  return table;
}

SampleGamma::SampleGamma(const PngLayout& layout) {
  const double exponent = SampleExponent(layout);
  // x^e differs from x by at most |e - 1| / e (the largest x |ln x|) of the full scale, so
  // closer to 1 than kNoChange no 16-bit sample can round elsewhere; that spares building
  // 65,536 powers for the common gAMA of 1/2.2 (45455).
  if (std::abs(exponent - 1.0) < kNoChange) return;
  if (layout.bitDepth == 16 && layout.colourType == 0) {
    // Grey is narrowed by its high byte later, so it is rounded to 8 bits here, each level at
    // the 16-bit value whose high byte it is: exact, where the high byte of the corrected
    // sample falls up to a level short.
    sixteen.resize(65536);
    for (unsigned v = 0; v < 65536; ++v)
      sixteen[v] = static_cast<uint16_t>(257 * std::floor(255 * std::pow(v / 65535.0, exponent) + 0.5));
    for (unsigned v = 0; v < 65536 && !active; ++v) active = sixteen[v] != v;
  } else if (layout.bitDepth == 16) {
    sixteen = GammaTable16(exponent);
    for (unsigned v = 0; v < 65536 && !active; ++v) active = sixteen[v] != v;
    if (!active) sixteen.clear();
  } else {
    eight = GammaTable8(exponent);
    for (unsigned v = 0; v < 256 && !active; ++v) active = eight[v] != v;
  }
}

SampleGamma::SampleGamma(const PngLayout& layout, const std::function<double(double)>& curve) {
  if (layout.bitDepth == 16) {
    // Grey is narrowed by its high byte later, so its levels are rounded to 8 bits here, as
    // the gamma rule does it.
    const bool levels = layout.colourType == 0;
    sixteen.resize(65536);
    for (unsigned v = 0; v < 65536; ++v) {
      const double value = curve(v / 65535.0);
      sixteen[v] = levels ? static_cast<uint16_t>(257 * std::floor(255 * value + 0.5))
                          : PlacedForNarrowing(unsigned(std::floor(65535 * value + 0.5)));
      active = active || sixteen[v] != v;
    }
  } else {
    for (unsigned v = 0; v < 256; ++v) {
      eight[v] = static_cast<uint8_t>(std::floor(255 * curve(v / 255.0) + 0.5));
      active = active || eight[v] != v;
    }
  }
}

}  // namespace rastello
