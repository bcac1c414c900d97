// Between the drawing buffers and FreeImage: pictures in, finished overlays out, and the
// merge of an overlay into the image.
#include <algorithm>
#include <cstdio>

#include "engine/bitmap/draw/drawing.h"
#include "engine/bitmap/load_png.h"
#include "engine/bitmap/picture_header.h"
#include "engine/pixels/blend.h"
#include "platform/files.h"

namespace rastello {

namespace {

// Both sides must be in 1..kMaxCanvasSide and the area within maxPixels; sides that small keep the
// product from overflowing. For example, 4000 x 3000 is refused under a limit of 10,000,000.
bool FitsCanvas(int64_t width, int64_t height, int64_t maxPixels) {
  return width > 0 && height > 0 && width <= kMaxCanvasSide && height <= kMaxCanvasSide && width * height <= maxPixels;
}

std::string SizeText(int64_t width, int64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

Picture LoadPicture(const std::string& path, int64_t maxPixels, std::string& why) {
  Picture picture;
  // Only the three kinds offered for pictures, known by their content, reach a decoder, and
  // only once their header's size is known to be acceptable.
  std::string unopened;
  // On failure, unopened holds the reason, which is passed on in why.
  std::FILE* file = OpenRegularFile(path, unopened);
  if (!file) {
    why = "cannot open the file: " + unopened;
    return picture;
  }
  PictureHeader header;
  Bitmap dib;
  // ReadPictureHeader sets why itself, and dib stays null.
  if (!ReadPictureHeader(file, header, why)) {
    // why set
  } else if (!FitsCanvas(header.width, header.height, maxPixels)) {
    why = "the picture is too large: " + SizeText(header.width, header.height) + " pixels";
  } else if (header.kind == PictureKind::Png) {
    // As the images converted are read, with the same checks and limits.
    std::fclose(file);
    // Cleared so that the close at the end does not close the file a second time.
    file = nullptr;
    dib = LoadPngFile(path, why, false);
  } else if (header.kind == PictureKind::Bmp && BmpNeedsRewrite(header.bmpInfoSize)) {
    // FreeImage reads only the older headers; ImageMagick and others write the V5 one.
    std::string bytes;
    if (BmpAsVersion3(file, bytes, why)) {
      FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
      // The rewritten bytes are decoded from a memory stream, which is closed right after loading.
      dib.reset(FreeImage_LoadFromMemory(FIF_BMP, memory, 0));
      FreeImage_CloseMemory(memory);
      if (!dib || !FreeImage_HasPixels(dib.get())) why = "cannot decode the picture";
    }
  } else if (std::fseek(file, 0, SEEK_SET) == 0) {
    FreeImageIO io = FileReader();
    dib.reset(FreeImage_LoadFromHandle(header.kind == PictureKind::Jpeg ? FIF_JPEG : FIF_BMP, &io,
                                       static_cast<fi_handle>(file), 0));
    if (!dib || !FreeImage_HasPixels(dib.get())) why = "cannot decode the picture";
  }
  if (file) std::fclose(file);
  if (!dib) {
    // A reason set by a branch is kept; only an unexplained failure gets the generic one.
    if (why.empty()) why = "cannot decode the picture";
    return picture;
  }
  // The file may have changed since its header was read.
  const int64_t w = FreeImage_GetWidth(dib.get()), h = FreeImage_GetHeight(dib.get());
  if (!FitsCanvas(w, h, maxPixels)) {
    why = "the picture is too large: " + SizeText(w, h) + " pixels";
    return picture;
  }
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib.get());
  // Types other than standard, RGB16 and RGBA16 are first brought to a standard bitmap with
  // scaling; those three go straight to the 32-bit conversion.
  if (type != FIT_BITMAP && type != FIT_RGB16 && type != FIT_RGBA16)
    dib = Replace(std::move(dib), [](FIBITMAP* d) { return FreeImage_ConvertToStandardType(d, TRUE); });
  if (!dib) {
    why = "cannot convert the picture";
    return picture;
  }
  // The depth is taken before widening, so an 8-bit palette picture reports 8.
  picture.depth = static_cast<int>(FreeImage_GetBPP(dib.get()));
  picture.pixels.reset(FreeImage_ConvertTo32Bits(dib.get()));
  if (!picture.pixels) why = "out of memory";
  return picture;
}

Bitmap ToBitmap(const Canvas& canvas) {
  if (!canvas) return Bitmap();
  const int width = canvas.width(), height = canvas.height();
  Bitmap dib(FreeImage_Allocate(width, height, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
  if (!dib) return dib;
  cairo_surface_t* surface = canvas.surface();
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    BYTE* out = FreeImage_GetScanLine(dib.get(), height - 1 - y);  // FreeImage rows run bottom-up
    for (int x = 0; x < width; ++x, out += 4) {
      const uint32_t pixel = in[x];
      // Cairo pixels are premultiplied, so a fully transparent one holds no colour; it is written
      // as all zeros, which also avoids dividing by zero.
      const uint32_t alpha = pixel >> 24;
      if (alpha == 0) {
        out[FI_RGBA_RED] = out[FI_RGBA_GREEN] = out[FI_RGBA_BLUE] = out[FI_RGBA_ALPHA] = 0;
        continue;
      }
      // Rounded as cairo's PNG writer does it, so that the result equals a PNG round trip.
      out[FI_RGBA_RED] = static_cast<BYTE>((((pixel >> 16) & 0xff) * 255 + alpha / 2) / alpha);
      out[FI_RGBA_GREEN] = static_cast<BYTE>((((pixel >> 8) & 0xff) * 255 + alpha / 2) / alpha);
      out[FI_RGBA_BLUE] = static_cast<BYTE>(((pixel & 0xff) * 255 + alpha / 2) / alpha);
      out[FI_RGBA_ALPHA] = static_cast<BYTE>(alpha);
    }
  }
  return dib;
}

bool OverlayFits(FIBITMAP* overlay, int64_t x, int64_t y, int64_t width, int64_t height) {
  // The sums are taken in 64 bits: a 200-wide overlay at x = 900 on a 1000-wide image gives 1100 >
  // 1000 and is refused.
  return overlay && FreeImage_GetImageType(overlay) == FIT_BITMAP && FreeImage_GetBPP(overlay) == 32 && x >= 0 &&
         y >= 0 && x + FreeImage_GetWidth(overlay) <= width && y + FreeImage_GetHeight(overlay) <= height;
}

bool MergeOverlay(FIBITMAP* image, FIBITMAP* overlay, int64_t x, int64_t y) {
  // Only a 24-bit standard image is merged into; anything else returns false and is left
  // untouched.
  if (!image || FreeImage_GetImageType(image) != FIT_BITMAP || FreeImage_GetBPP(image) != 24) return false;
  const int64_t imageWidth = FreeImage_GetWidth(image), imageHeight = FreeImage_GetHeight(image);
  if (!OverlayFits(overlay, x, y, imageWidth, imageHeight)) return false;
  const int64_t width = FreeImage_GetWidth(overlay), height = FreeImage_GetHeight(overlay);
  for (int64_t row = 0; row < height; ++row) {
    const BYTE* fg = FreeImage_GetScanLine(overlay, static_cast<int>(height - 1 - row));
    // Both rows are flipped from top-down to FreeImage's bottom-up order, and the image row is
    // advanced 3 bytes per pixel to column x.
    BYTE* bg = FreeImage_GetScanLine(image, static_cast<int>(imageHeight - 1 - (y + row))) + 3 * x;
    static_assert(FI_RGBA_ALPHA == 3, "alpha comes fourth");
    // BlendOver gets one overlay row of 32-bit pixels and the image row starting at column x,
    // width pixels long.
    BlendOver(fg, bg, uint64_t(width));
  }
  return true;
}

}  // namespace rastello
