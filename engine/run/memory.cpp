#include "engine/run/memory.h"

#include <algorithm>
#include <optional>

#include "engine/jpeg/coefficients.h"
#include "engine/png/header.h"
#include "engine/session/geometry.h"
#include "engine/stream/convert.h"

namespace rastello {

uint64_t MemoryEstimate(const RunPlan& plan, const std::string& path) {
  PngHeader header;
  std::string reason;
  if (!ReadPngHeader(path, header, reason)) header = PngHeader();
  const uint64_t pixels = uint64_t(header.width) * header.height;
  // Rows in flight, the JPEG in memory, and what the libraries keep.
  constexpr uint64_t kStreamed = uint64_t(8) << 20;
  // A JPEG fitted into a size, or made in the smallest mode, keeps the picture's coefficients.
  uint64_t coefficients = 0;
  if (plan.jpeg.maxBytes > 0 || plan.jpeg.mode == JpegMode::Smallest) {
    JpegJob job;
    job.width = header.width;
    job.height = header.height;
    job.options = plan.jpeg;
    coefficients = CoefficientBytes(job);
  }
  if (StreamableSettings(plan) && header.interlace == 0) return kStreamed + pixels + coefficients;
  // An interlaced file streams through one picture of finished rows; the bitmap path holds the
  // picture as loaded (up to 8 bytes a pixel), a step's result beside it, and the JPEG.
  if (StreamableSettings(plan)) return kStreamed + pixels * 4 + coefficients;
  const int type = header.colourType;
  const uint64_t samples = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
  const uint64_t loaded = std::max<uint64_t>(pixels * samples * (header.bitDepth == 16 ? 2 : 1), pixels);
  // A resize or a rotation may make the picture larger than it was loaded.
  uint64_t made = pixels;
  if (const std::optional<ImageSize> target =
          ResizeTarget(plan.settings, int32_t(std::min<uint64_t>(header.width, kMaxSide)),
                       int32_t(std::min<uint64_t>(header.height, kMaxSide))))
    made = std::max<uint64_t>(made, uint64_t(std::max(target->width, 0)) * uint64_t(std::max(target->height, 0)));
  if (plan.settings.DoImageRotation) made *= 2;
  // The coefficients are those of the picture the steps made.
  if (coefficients > 0)
    coefficients = uint64_t(double(coefficients) / double(std::max<uint64_t>(pixels, 1)) * double(made));
  return kStreamed + loaded + made * 4 * 2 + made + coefficients;
}

}  // namespace rastello
