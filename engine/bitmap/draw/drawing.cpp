/*
 * Wraps a cairo ARGB32 image surface as a Canvas that is empty when creation fails, and every
 * drawing call returns early on an empty one. The vector fills each make a short-lived cairo
 * context shifted by the stored origin, while Fill and Paint work in buffer pixels. DrawPicture
 * bypasses cairo and writes premultiplied pixels straight into the surface memory, flushing the
 * surface before and marking it dirty after.
 */
#include "engine/bitmap/draw/drawing.h"

#include <algorithm>

namespace rastello {

namespace {

struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

void SetColour(cairo_t* cr, Colour colour) {
  cairo_set_source_rgba(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0);
}

// c * a / 255 rounded to nearest, exactly, as pixman multiplies channels.
uint32_t Premultiply(uint32_t c, uint32_t a) {
  // For example, with c = 255 and a = 255: t = 65153, t >> 8 = 254, and (65153 + 254) >> 8 = 255.
  uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// Packs one pixel in cairo's ARGB32 layout: alpha in the top byte, then red, green and blue, each
// multiplied by alpha.
uint32_t PackArgb(Colour c) {
  return (uint32_t{c.alpha} << 24) | (Premultiply(c.red, c.alpha) << 16) | (Premultiply(c.green, c.alpha) << 8) |
         Premultiply(c.blue, c.alpha);
}

}  // namespace

Canvas Canvas::Create(int width, int height) {
  Canvas canvas;
  if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) return canvas;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // A failed creation still yields a surface object, which is destroyed here, leaving the canvas
  // empty.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return canvas;
  }
  canvas.surface_.reset(surface);
  return canvas;
}

int Canvas::width() const { return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0; }
int Canvas::height() const { return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0; }

void Canvas::SetOrigin(int x, int y) {
  originX_ = x;
  originY_ = y;
}

void Canvas::FillRectangle(double x, double y, double width, double height, Colour colour) {
  if (!surface_) return;
  Context cr(cairo_create(surface_.get()));
  // With origin (100, 50), a rectangle drawn at (100, 50) lands on pixel (0, 0).
  cairo_translate(cr.get(), -originX_, -originY_);
  cairo_rectangle(cr.get(), x, y, width, height);
  SetColour(cr.get(), colour);
  cairo_fill(cr.get());
}

void Canvas::FillPolygon(const std::vector<PointF>& points, Colour colour) {
  if (!surface_ || points.empty()) return;
  Context cr(cairo_create(surface_.get()));
  cairo_translate(cr.get(), -originX_, -originY_);
  cairo_move_to(cr.get(), points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr.get(), points[i].x, points[i].y);
  cairo_close_path(cr.get());
  SetColour(cr.get(), colour);
  cairo_fill(cr.get());
}

void Canvas::Fill(Colour colour) {
  if (!surface_) return;
  Context cr(cairo_create(surface_.get()));
  // SOURCE replaces pixels, so a transparent colour clears the buffer instead of leaving it
  // unchanged.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  SetColour(cr.get(), colour);
  cairo_paint(cr.get());
}

void Canvas::Paint(const Canvas& source, int x, int y, int opacity) {
  if (!surface_ || !source || opacity <= 0) return;
  Context cr(cairo_create(surface_.get()));
  cairo_set_source_surface(cr.get(), source.surface(), x, y);
  cairo_paint_with_alpha(cr.get(), std::min(opacity, 255) / 255.0);
}

void DrawPicture(Canvas& canvas, const Picture& picture, int opacity, PixelFilter filter) {
  if (!canvas || !picture.pixels) return;
  const uint32_t o = static_cast<uint32_t>(std::clamp(opacity, 0, 255));
  FIBITMAP* dib = picture.pixels.get();
  const int height = std::min<int>(canvas.height(), static_cast<int>(FreeImage_GetHeight(dib)));
  const int width = std::min<int>(canvas.width(), static_cast<int>(FreeImage_GetWidth(dib)));
  cairo_surface_t* surface = canvas.surface();
  // Cairo's pending drawing is flushed before its memory is written, and the surface is marked
  // dirty afterwards so that cairo rereads it.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int pictureHeight = static_cast<int>(FreeImage_GetHeight(dib));
  for (int y = 0; y < height; ++y) {
    const BYTE* in = FreeImage_GetScanLine(dib, pictureHeight - 1 - y);  // FreeImage rows run bottom-up
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    // Stepping 4 bytes assumes a 32-bit picture, as LoadPicture gives.
    for (int x = 0; x < width; ++x, in += 4) {
      // Opacity 128 turns alpha 255 into 128 and alpha 100 into 50.
      Colour c{in[FI_RGBA_RED], in[FI_RGBA_GREEN], in[FI_RGBA_BLUE], static_cast<uint8_t>(o * in[FI_RGBA_ALPHA] / 255)};
      if (filter) c = filter(c);
      out[x] = PackArgb(c);
    }
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace rastello
