#pragma once
// The one gamma rule for every PNG, as browsers show them: a file that states its gamma in a
// gAMA chunk, and describes its colours neither by an sRGB chunk nor by a colour profile, has
// its samples converted to a display gamma of 2.2, at the precision they are stored in.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace rastello {

struct PngLayout;

// The power a sample (as a fraction of its largest value) is raised to; 1 when the samples
// stay as stored.
double SampleExponent(const PngLayout& layout);

// Samples of 8 and of 16 bits raised to `exponent` and rounded, at their own precision.
std::array<uint8_t, 256> GammaTable8(double exponent);
std::vector<uint16_t> GammaTable16(double exponent);

// The tables one file needs; `active` is false when they would change no sample, and then
// nothing else is filled.
struct SampleGamma {
  bool active = false;
  std::array<uint8_t, 256> eight{};
  // For 16-bit files only. 16-bit grey comes out rounded to 8 bits, as the level whose
  // 16-bit value (level * 257) has it for its high byte.
  std::vector<uint16_t> sixteen;

  SampleGamma() = default;
  SampleGamma(const PngLayout& layout);
  // The tables of `curve` (a stored sample, as a fraction of its largest value, to its new
  // value) in place of the gamma rule: a grey picture's colours converted. 16-bit results are
  // rounded to 8 bits where the narrowing takes their high byte (PlacedForNarrowing).
  SampleGamma(const PngLayout& layout, const std::function<double(double)>& curve);

  // The colour samples of `count` pixels of `channels` samples each, in place; a fourth
  // channel is alpha and stays.
  void Apply8(uint8_t* samples, uint64_t count, unsigned channels) const {
    for (uint64_t i = 0; i < count; ++i, samples += channels)
      for (unsigned c = 0; c < channels && c < 3; ++c) samples[c] = eight[samples[c]];
  }
};

}  // namespace rastello
