// Resizing a bitmap to the size a run asks for.

#include "engine/bitmap/steps/rescale.h"
#include "engine/bitmap/steps/steps.h"

namespace rastello {

// A null bitmap, or one whose ResizeTarget gives no size, comes back as given.
Bitmap ResizeStep(Bitmap bitmap, int32_t width, int32_t height, const Resize& resize, const FileInHand* file) {
  if (!bitmap || !ResizeTarget(resize, width, height)) return bitmap;
  return ResizedCopy(bitmap.get(), width, height, resize, file);
}

Bitmap ResizedCopy(FIBITMAP* source, int32_t width, int32_t height, const Resize& resize, const FileInHand* file) {
  if (!source) return Bitmap();
  const std::optional<ImageSize> target = ResizeTarget(resize, width, height);
  // With no target, a clone keeps the result separate from `source`.
  if (!target) return Bitmap(FreeImage_Clone(source));
  // Null before any allocation when the target exceeds the image limits.
  if (!WithinImageLimits(target->width, target->height)) return Bitmap();
  // 0 threads lets Rescale choose a count from the image's size and the cores.
  return Bitmap(Rescale(source, target->width, target->height, resize.filter, 0, file));
}

}  // namespace rastello
