#pragma once
// Sizes and the picture's geometry: the largest image converted, the rotation, resize and flips
// a run asks for, and the size a resize makes, worked out without touching pixels. Both paths
// and the checks before a run go by these.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/session/colour.h"

namespace rastello {

// Largest image converted: the JPEG writer's side limit and a bound on memory.
inline constexpr long long kMaxSide = 65500;
inline constexpr long long kMaxPixels = 500LL * 1000 * 1000;

// Whether an image of this size may be made: the same bounds as for loading.
inline bool WithinImageLimits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// A size as reasons give it: "640 x 480".
std::string SizeText(int64_t width, int64_t height);

struct ImageSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// Rotation by an angle: simple rotation grows the canvas and fills the corners with `back`,
// advanced rotation keeps the size and turns about the centre.
enum class RotationKind : uint8_t { Simple, Advanced };
struct Rotation {
  bool on = false;
  int32_t degrees = 0;
  RotationKind kind = RotationKind::Simple;
  Colour back{0, 0, 0, 255};

  // Whether the picture turns at all: 1 to 359 degrees.
  bool turns() const { return on && degrees >= 1 && degrees <= 359; }
};

// What a requested width or height counts in.
enum class SizeUnit : uint8_t { Pixels, Percent };
// Which pictures a resize changes: all, or only those larger than the request.
enum class ResizeWhich : uint8_t { AllImages, LargeImagesOnly };
// The resampling filters a resize chooses from.
enum class ResampleFilter : uint8_t { Box, Bilinear, BSpline, Bicubic, CatmullRom, Lanczos3 };

struct Resize {
  bool on = false;
  int32_t width = 0, height = 0;
  SizeUnit widthUnit = SizeUnit::Pixels, heightUnit = SizeUnit::Pixels;
  bool keepAspectRatio = false;
  ResizeWhich which = ResizeWhich::AllImages;
  ResampleFilter filter = ResampleFilter::Bicubic;
};

// Rotation, resize and flips, in the order the steps make them.
struct Geometry {
  Rotation rotation;
  Resize resize;
  bool flipHorizontal = false, flipVertical = false;

  // Whether the rotation or the flips change the picture's orientation.
  bool reorients() const { return rotation.turns() || flipHorizontal || flipVertical; }
};

// A requested width or height in pixels: the value itself, or a percentage of `current`
// rounded half to even.
int32_t ResolveDimension(int32_t value, SizeUnit unit, int32_t current);
// The other side of a kept aspect ratio when `requested` is asked of the side `longer` pixels
// long, the other being `shorter`: the ratio is a single-precision float, and so is the
// quotient, which is rounded half up.
int32_t ScaledSide(int32_t requested, int32_t longer, int32_t shorter);
// The size a `width` x `height` image is resized to, or nothing when it stays as it is. The
// size may be 0 or beyond the image limits; the resize then fails.
std::optional<ImageSize> ResizeTarget(const Resize& resize, int32_t width, int32_t height);

}  // namespace rastello
