#pragma once
// How pixels with alpha meet an opaque image. Both sides keep their channels in the same order
// (RGB or BGR); the pixels with alpha have it fourth.
#include <array>
#include <cstdint>

namespace rastello {

// Laying a straight-alpha overlay (a frame or watermark) on an opaque image, with
// FreeImage_Composite's arithmetic: a shift by 8 bits, the two ends exact.
inline void BlendOver(const uint8_t* overlay, uint8_t* image, uint64_t pixels) {
  for (uint64_t i = 0; i < pixels; ++i, overlay += 4, image += 3) {
    const unsigned alpha = overlay[3];
    if (alpha == 0) continue;
    if (alpha == 255) {
      image[0] = overlay[0];
      image[1] = overlay[1];
      image[2] = overlay[2];
      continue;
    }
    const unsigned rest = 255 - alpha;
    image[0] = static_cast<uint8_t>((alpha * overlay[0] + rest * image[0]) >> 8);
    image[1] = static_cast<uint8_t>((alpha * overlay[1] + rest * image[1]) >> 8);
    image[2] = static_cast<uint8_t>((alpha * overlay[2] + rest * image[2]) >> 8);
  }
}

// The background transparent parts are laid on: three samples in the order of the pixels
// laid on it (RGB or BGR).
using Backdrop = std::array<uint8_t, 3>;
inline constexpr Backdrop kWhiteBackdrop = {255, 255, 255};

// One sample of a picture's own transparency laid on a background sample, rounded to the
// nearest level: the background at any opacity stays itself, and every alpha is exact at
// both ends.
inline uint8_t OntoBackdrop(unsigned sample, unsigned alpha, unsigned back) {
  return static_cast<uint8_t>((sample * alpha + back * (255 - alpha) + 127) / 255);
}

// RGBA pixels onto the background, into RGB (BGRA into BGR, the backdrop in that order too).
inline void FlattenOnto(const uint8_t* rgba, uint8_t* rgb, uint64_t pixels, const Backdrop& back) {
  for (uint64_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
    const unsigned alpha = rgba[3];
    rgb[0] = OntoBackdrop(rgba[0], alpha, back[0]);
    rgb[1] = OntoBackdrop(rgba[1], alpha, back[1]);
    rgb[2] = OntoBackdrop(rgba[2], alpha, back[2]);
  }
}

}  // namespace rastello
