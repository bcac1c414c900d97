// The frame and the watermark as row overlays, for conversions that stream their rows.
#include "engine/bitmap/draw/drawing.h"
#include "engine/bitmap/steps/steps.h"

namespace rastello {

namespace {

// Copies a placed 32-bit overlay into top-down RGBA bytes, four per pixel, reading the channels
// through FI_RGBA_* so the output order holds whatever byte order FreeImage uses.
RowOverlay ToRows(const PlacedOverlay& placed) {
  RowOverlay rows;
  FIBITMAP* dib = placed.pixels.get();
  rows.x = static_cast<uint32_t>(placed.x);
  rows.y = static_cast<uint32_t>(placed.y);
  rows.width = FreeImage_GetWidth(dib);
  rows.height = FreeImage_GetHeight(dib);
  // The size_t cast keeps the product from overflowing 32 bits.
  rows.rgba.resize(size_t(rows.width) * rows.height * 4);
  uint8_t* to = rows.rgba.data();
  for (uint32_t row = 0; row < rows.height; ++row) {
    // FreeImage numbers scanlines from the bottom, so for a height of 3, output row 0 reads
    // scanline 2.
    const BYTE* from = FreeImage_GetScanLine(dib, static_cast<int>(rows.height - 1 - row));
    for (uint32_t col = 0; col < rows.width; ++col, from += 4, to += 4) {
      to[0] = from[FI_RGBA_RED];
      to[1] = from[FI_RGBA_GREEN];
      to[2] = from[FI_RGBA_BLUE];
      to[3] = from[FI_RGBA_ALPHA];
    }
  }
  return rows;
}

}  // namespace

bool MakeRowOverlays(const RunPlan& plan, const NameValues& names, int32_t width, int32_t height,
                     std::vector<RowOverlay>& overlays) {
  overlays.clear();
  std::vector<PlacedOverlay> placed;
  if (!FrameOverlays(width, height, plan.frame, placed)) return false;
  if (HasWatermark(plan.watermark)) {
    std::string skipped;
    PlacedOverlay watermark = WatermarkOverlayFor(width, height, plan, names, &skipped);
    // An unusable watermark picture fails the whole set rather than just leaving the watermark
    // out.
    if (!skipped.empty()) return false;
    placed.push_back(std::move(watermark));
  }
  // Overlays that do not fit the image are dropped here without failing the call.
  for (const PlacedOverlay& p : placed)
    if (OverlayFits(p.pixels.get(), p.x, p.y, width, height)) overlays.push_back(ToRows(p));
  return true;
}

}  // namespace rastello
