#pragma once
// What a conversion does with a picture's colour space, as the user chooses it: keeps it (the
// JPEG carries the picture's profile) or converts the pixels to sRGB; and the rendering intent
// a conversion from an ICC profile takes.
#include <cstdint>

namespace rastello {

enum class ColourMode : uint8_t { Keep, Srgb };

// Automatic: perceptual for a profile that has perceptual tables of its own, relative
// colorimetric otherwise (a profile of a matrix and curves renders every intent alike).
enum class ColourIntent : uint8_t { Automatic, Perceptual, Relative };

struct ColourChoice {
  ColourMode mode = ColourMode::Keep;
  ColourIntent intent = ColourIntent::Automatic;

  bool operator==(const ColourChoice&) const = default;
};

}  // namespace rastello
