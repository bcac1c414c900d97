#include "engine/session/geometry.h"

#include <cmath>
#include <limits>

namespace rastello {

namespace {

// Doubles beyond the int32 range saturate instead of overflowing; the size is then refused
// as too large.
int32_t ToInt32(double value) {
  constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  if (!(value >= lo)) return std::numeric_limits<int32_t>::min();
  if (value > hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t ScaledSide(int32_t requested, int32_t longer, int32_t shorter) {
  const float ratio = static_cast<float>(static_cast<double>(longer) / shorter);
  const float side = static_cast<float>(requested / static_cast<double>(ratio));
  return ToInt32(std::floor(static_cast<double>(side) + 0.5));
}

std::string SizeText(int64_t width, int64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

int32_t ResolveDimension(int32_t value, SizeUnit unit, int32_t current) {
  if (unit == SizeUnit::Pixels) return value;
  // nearbyint rounds halves to even in the default rounding mode.
  return ToInt32(std::nearbyint(value / 100.0 * current));
}

std::optional<ImageSize> ResizeTarget(const Resize& resize, int32_t width, int32_t height) {
  if (!resize.on) return std::nullopt;
  const int32_t w = ResolveDimension(resize.width, resize.widthUnit, width);
  const int32_t h = ResolveDimension(resize.height, resize.heightUnit, height);
  if (w <= 0 || h <= 0) return std::nullopt;
  if (w == width && h == height) return std::nullopt;
  // Only images smaller than the request in both directions are left alone.
  if (resize.which == ResizeWhich::LargeImagesOnly && width < w && height < h) return std::nullopt;

  ImageSize target{w, h};
  if (resize.keepAspectRatio) {
    // The requested width rules landscape and square images, the height portrait ones.
    if (width >= height)
      target.height = ScaledSide(w, width, height);
    else
      target.width = ScaledSide(h, height, width);
  }
  // With the ratio kept the size may come out as it was; nothing to do then either.
  if (target == ImageSize{width, height}) return std::nullopt;
  return target;
}

}  // namespace rastello
