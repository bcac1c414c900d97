#pragma once
// The colour steps a run asks for, in the order they run: correction (brightness, contrast,
// gamma, inversion), greyscale, threshold and dithering.
#include <cstdint>

namespace rastello {

// The dithering algorithms, as Image Dither Algorithm lists them.
enum class DitherKind : uint8_t { FloydSteinberg, Bayer4, Bayer8, Bayer16, Cluster6, Cluster8, Cluster16 };

struct ColourSteps {
  bool correct = false;                  // brightness, contrast, gamma and inversion together
  int32_t brightness = 0, contrast = 0;  // -100..100
  float gamma = 1.0f;                    // 0.01..9.99
  bool invert = false;
  bool greyscale = false;
  bool threshold = false;
  int32_t thresholdLevel = 0;  // taken as its low eight bits
  bool dither = false;
  DitherKind ditherKind = DitherKind::FloydSteinberg;

  // Whether any step edits the pixels' colours.
  bool any() const { return correct || greyscale || threshold || dither; }
};

}  // namespace rastello
