// The watermark step: builds the text or picture overlay, places it and merges it.
#include "engine/bitmap/draw/drawing.h"
#include "engine/bitmap/steps/steps.h"

namespace rastello {

namespace {

// The area a watermark is placed in: the image, or the inside of the frame.
struct Room {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

Room RoomOf(int32_t width, int32_t height, const WatermarkPlacement& p, const Frame& frame) {
  // The frame's inside counts only while a frame is switched on.
  if (p.boundary != WatermarkBoundary::Frame || !frame.on()) return {0, 0, width, height};
  return {frame.left, frame.top, int64_t{width} - frame.left - frame.right, int64_t{height} - frame.top - frame.bottom};
}

}  // namespace

Bitmap FitWatermark(Bitmap overlay, int32_t width, int32_t height, const WatermarkPlacement& p, const Frame& frame) {
  if (!overlay) return overlay;
  const Room room = RoomOf(width, height, p, frame);
  const int64_t w = FreeImage_GetWidth(overlay.get()), h = FreeImage_GetHeight(overlay.get());
  if (room.width >= w + p.x && room.height >= h + p.y) return overlay;
  // The top-left part stays, whatever the position.
  const int64_t right = room.width < w + p.x ? room.width - p.x : w;
  const int64_t bottom = room.height < h + p.y ? room.height - p.y : h;
  if (right <= 0 || bottom <= 0) return Bitmap();
  return Replace(std::move(overlay), [&](FIBITMAP* dib) {
    return FreeImage_Copy(dib, 0, 0, static_cast<int>(right), static_cast<int>(bottom));
  });
}

OverlayPosition PlaceWatermark(int32_t width, int32_t height, int32_t overlayWidth, int32_t overlayHeight,
                               const WatermarkPlacement& p, const Frame& frame) {
  const Room room = RoomOf(width, height, p, frame);
  // Offsets count from the anchoring edges and play no part on a centred axis.
  const int64_t cx = (room.width - overlayWidth) / 2, cy = (room.height - overlayHeight) / 2;
  const int64_t rx = room.width - overlayWidth - p.x, by = room.height - overlayHeight - p.y;
  // Top left to bottom right, row by row: left, centre and right in top, middle and bottom.
  const int position = int(p.position);
  const int64_t xs[] = {p.x, cx, rx}, ys[] = {p.y, cy, by};
  return {room.x + xs[position % 3], room.y + ys[position / 3]};
}

PlacedOverlay WatermarkOverlayFor(int32_t width, int32_t height, const RunPlan& plan, const NameValues& names,
                                  std::string* skipped) {
  const WatermarkPlacement* placement = PlacementOf(plan.watermark);
  if (!placement) return {};
  Bitmap overlay;
  if (const auto* text = std::get_if<TextWatermark>(&plan.watermark)) {
    overlay = TextOverlay(*text, plan.watermarkFont, names);
  } else if (const auto* picture = std::get_if<PictureWatermark>(&plan.watermark)) {
    std::string why;
    overlay = PictureOverlay(*picture, width, height, why);
    if (!overlay && skipped) *skipped = why.empty() ? "cannot use the picture" : why;
  }
  overlay = RotateWatermark(std::move(overlay), placement->rotation);
  overlay = FitWatermark(std::move(overlay), width, height, *placement, plan.frame);
  if (!overlay) return {};
  const OverlayPosition at =
      PlaceWatermark(width, height, static_cast<int32_t>(FreeImage_GetWidth(overlay.get())),
                     static_cast<int32_t>(FreeImage_GetHeight(overlay.get())), *placement, plan.frame);
  return {at.x, at.y, std::move(overlay)};
}

Bitmap WatermarkStep(Bitmap bitmap, int32_t width, int32_t height, const RunPlan& plan, const NameValues& names,
                     std::string* skipped) {
  if (!bitmap || !HasWatermark(plan.watermark)) return bitmap;
  if (FreeImage_GetBPP(bitmap.get()) != 24) bitmap = Replace(std::move(bitmap), FreeImage_ConvertTo24Bits);
  if (!bitmap) return bitmap;
  PlacedOverlay overlay = WatermarkOverlayFor(width, height, plan, names, skipped);
  // As on a transparent canvas of the image's size: an overlay reaching beyond it is refused.
  if (overlay.pixels) MergeOverlay(bitmap.get(), overlay.pixels.get(), overlay.x, overlay.y);
  return bitmap;
}

}  // namespace rastello
