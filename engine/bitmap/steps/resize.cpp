// Resizing a bitmap to the size a run asks for.

#include "engine/bitmap/steps/rescale.h"
#include "engine/bitmap/steps/steps.h"

namespace rastello {

Bitmap ResizeStep(Bitmap bitmap, int32_t width, int32_t height, const Resize& resize, const FileInHand* file) {
  if (!bitmap) return bitmap;
  std::optional<ImageSize> target = ResizeTarget(resize, width, height);
  if (!target) return bitmap;
  if (!WithinImageLimits(target->width, target->height)) return Bitmap();
  const ResampleFilter filter = resize.filter;
  return Replace(std::move(bitmap),
                 [&](FIBITMAP* dib) { return Rescale(dib, target->width, target->height, filter, 0, file); });
}

}  // namespace rastello
