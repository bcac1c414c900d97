#pragma once
// Sizes: the largest image converted, and the size a resize asks for, worked out without
// touching pixels. Both paths and the command line's checks go by these.
#include <cstdint>
#include <optional>
#include <string>

namespace rastello {

struct Settings;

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

// Image Width Unit and Image Height Unit.
inline constexpr int kUnitPixels = 0;
inline constexpr int kUnitPercent = 1;

// A requested width or height in pixels: the value itself, or a percentage of `current`
// rounded half to even; 0 for an unknown unit.
int32_t ResolveDimension(int32_t value, int unit, int32_t current);
// The resampling filters Image Resize Algorithm names.
enum class ResampleFilter : uint8_t { Box, Bilinear, BSpline, Bicubic, CatmullRom, Lanczos3 };
// The filter of Image Resize Algorithm; bicubic for an unknown value.
ResampleFilter ResizeFilter(int algorithm);
// The size a `width` x `height` image is resized to, or nothing when it stays as it is. The
// size may be 0 or beyond the image limits; the resize then fails.
std::optional<ImageSize> ResizeTarget(const Settings& settings, int32_t width, int32_t height);

}  // namespace rastello
