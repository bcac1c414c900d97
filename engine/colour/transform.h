#pragma once
// Colours to sRGB. lcms2 reads the ICC profiles and builds the profiles of what the other
// statements say (cICP, gAMA, cHRM); a profile of a matrix and curves (nearly every RGB
// profile, and every statement but an ICC one) is then applied by tables and a matrix here
// (in integers for 8-bit samples, in floats for 16-bit ones), which lcms2's own transforms are
// several times slower than. A profile of colour
// tables is sampled by lcms2 at float precision on a grid, into sRGB's linear light, and
// interpolated here: lcms2's own 8- and 16-bit transforms clip before they interpolate, which
// puts colours near the edge of sRGB's gamut several levels off. Grey pictures are converted
// sample by sample (Grey), so that they stay grey.
//
// High dynamic range (PQ, HLG) is tone-mapped to standard range, channel by channel, before the
// primaries are converted (ToneMapped below).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/colour/colour_choice.h"
#include "engine/colour/colour_space.h"

namespace rastello {

// How the samples of a row lie: three a pixel, or four with alpha last (copied as it is); of 8
// bits, or of 16 in the machine's order or most significant byte first (as PNG stores them);
// red first, or blue first (FreeImage's standard bitmaps, RGBQUAD palettes).
enum class PixelLayout : uint8_t { Rgb8, Rgba8, Bgr8, Bgra8, Rgb16, Rgba16, Rgb16Big, Rgba16Big };

enum class RenderingIntent : uint8_t { Perceptual, Relative };

class ColourTransform {
 public:
  // The transform from the colours `space` states to sRGB, for a picture of grey samples
  // (`grey`) or of colours. `intent` applies to an ICC profile (Automatic: perceptual where it
  // has perceptual tables). Null, with `why` set, when the statement makes no transform: a
  // profile lcms2 cannot read or that does not fit the picture's samples, primaries that make
  // no colour space, cICP codes KnownCicp refuses.
  static std::shared_ptr<const ColourTransform> ToSrgb(const ColourSpace& space, ColourIntent intent, bool grey,
                                                       std::string& why);
  ~ColourTransform();
  ColourTransform(const ColourTransform&) = delete;
  ColourTransform& operator=(const ColourTransform&) = delete;

  bool grey() const;
  RenderingIntent intent() const;
  // Whether high dynamic range is tone-mapped on the way.
  bool toneMapped() const;

  // Colour pictures: `pixels` pixels at `in`, laid out as `layout`, converted into `out` (which
  // may be `in`). A 16-bit result is placed so that its high byte, which is how every narrowing
  // to 8 bits here takes a sample, is the result rounded to 8 bits.
  void Convert(const unsigned char* in, unsigned char* out, size_t pixels, PixelLayout layout) const;
  // Palette entries in place, as Convert, except that an entry of grey stays grey (its
  // converted channels are made their middle value), so that a palette of greys stays one.
  void ConvertPalette(unsigned char* entries, size_t count, PixelLayout layout) const;
  // Grey pictures: a stored sample, as a fraction of its largest value, to its sRGB value.
  double Grey(double sample) const;

  struct Parts;

 private:
  explicit ColourTransform(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// A 16-bit sample placed so that its high byte is the sample rounded to 8 bits (`v` / 257,
// rounded), off `v` by at most half of 1/256: how 16-bit results are stored here, as every
// narrowing to 8 bits takes the high byte.
inline uint16_t PlacedForNarrowing(unsigned v) { return uint16_t((v * 256 + 32896) / 257); }

// The documented tone mapping of high dynamic range: a PQ or HLG `signal` (0..1) to linear
// light of standard range (0..1, 1 being sRGB's white), for each channel alike. PQ gives light
// in cd/m²; HLG is taken as shown on a display of 1000 cd/m² (system gamma 1.2). 203 cd/m²,
// the reference white of HDR, is 1.0; light up to a knee of 0.75 stays as it is; above it,
// light up to a peak of 1000 cd/m² is rolled off towards white by an extended Reinhard curve
// that meets the straight part with the same slope; brighter light is white.
double ToneMapped(uint8_t transfer, double signal);

// sRGB's transfer, both ways (linear light and samples as fractions 0..1).
double SrgbFromLinear(double linear);
double LinearFromSrgb(double sample);

// The compact profile a JPEG converted to sRGB carries (for a grey JPEG: grey with sRGB's
// curve), a few hundred bytes, the same bytes each time.
const std::string& CompactSrgbProfile(bool grey);

// Whether the ICC profile, for grey or for colour pictures as `grey` says, is sRGB's in all but
// name: relative colorimetric, it moves no 8-bit colour of a grid over the cube (or grey level)
// by more than a level. Nothing when lcms2 cannot read it or it is for the other kind of picture.
std::optional<bool> ProfileNearlySrgb(const std::string& profile, bool grey);

// An ICC profile's description, as lcms2 reads it (printable ASCII, at most 64 characters);
// "" when it cannot be read.
std::string ProfileDescription(const std::string& profile);

}  // namespace rastello
