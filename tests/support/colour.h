#pragma once
// Colour spaces for tests, made with lcms2 itself: ICC profiles of well-known spaces, the
// reference conversion of a picture to sRGB by lcms2's own transform, and the colour
// difference ΔE76 between two 8-bit sRGB pictures.
#include <cstdint>
#include <string>
#include <vector>

namespace rastello::test {

// Primaries, white and curve of an RGB space: a pure gamma, or sRGB's curve when 0.
struct RgbSpace {
  const char* name;
  double white[2], red[2], green[2], blue[2];
  double gamma;
};
extern const RgbSpace kDisplayP3, kAdobeRgb, kProPhoto, kBt2020;

// An ICC profile (version 4, a matrix and curves) of `space`; of its curve alone for grey.
std::string IccOf(const RgbSpace& space);
std::string GreyIccOf(double gamma);

// Packed RGB samples of 8 bits, or of 16 bits in the machine's order.
using Samples8 = std::vector<uint8_t>;
using Samples16 = std::vector<uint16_t>;

// The picture `rgb` (of 8 or 16 bits, `pixels` pixels) converted to sRGB by lcms2 from the
// profile `icc`, at float precision, with `intent` (lcms2's number), rounded to 8 bits.
Samples8 LcmsToSrgb(const std::string& icc, const Samples8& rgb, int intent = 1);
Samples8 LcmsToSrgb(const std::string& icc, const Samples16& rgb, int intent = 1);
// The same from a space of these primaries and white (x, y) whose light each channel's stored
// sample gives by `linear`: 4096 steps of it tabulated for lcms2.
Samples8 LcmsToSrgb(const double white[2], const double primaries[6], double (*linear)(double), const Samples16& rgb);

// ΔE76 between two pictures of packed 8-bit sRGB, pixel by pixel (in CIELAB, D65): the mean.
double MeanDeltaE(const Samples8& a, const Samples8& b);

}  // namespace rastello::test
