// Flattening transparency onto the background before the JPEG is written.
#include "engine/bitmap/steps/steps.h"
#include "engine/pixels/blend.h"

namespace rastello {

// Standard 8-bit-per-channel bitmaps pass through unchanged. 16-bit RGB becomes 24 bits, 16-bit
// RGBA becomes 32 so its alpha survives for the flattening, and 16-bit grey becomes 8. Any other
// type goes through FreeImage's standard-type conversion, with TRUE asking for linear scaling.
Bitmap NormalizeDeepImage(Bitmap bitmap) {
  if (!bitmap) return bitmap;
  switch (FreeImage_GetImageType(bitmap.get())) {
    case FIT_BITMAP:
      return bitmap;
    case FIT_RGB16:
      return Replace(std::move(bitmap), FreeImage_ConvertTo24Bits);
    case FIT_RGBA16:
      return Replace(std::move(bitmap), FreeImage_ConvertTo32Bits);
    case FIT_UINT16:
      return Replace(std::move(bitmap), FreeImage_ConvertTo8Bits);
    default:
      return Replace(std::move(bitmap), [](FIBITMAP* dib) { return FreeImage_ConvertToStandardType(dib, TRUE); });
  }
}

namespace {

// A 32-bit bitmap, or an 8-bit one with a transparency table, onto the background as a
// 24-bit bitmap, with the rounding of OntoBackdrop; what FreeImage keeps beside the pixels
// goes along.
FIBITMAP* OntoBackdropBitmap(FIBITMAP* dib, const Colour& background) {
  // Indexed by FI_RGBA_* so the backdrop's bytes sit in the same order as the scan lines that
  // FlattenOnto reads.
  Backdrop back;
  back[FI_RGBA_RED] = background.red;
  back[FI_RGBA_GREEN] = background.green;
  back[FI_RGBA_BLUE] = background.blue;
  const unsigned bpp = FreeImage_GetBPP(dib), width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib);
  FIBITMAP* flat = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24, FI_RGBA_RED_MASK,
                                      FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  // Null when the 24-bit allocation fails.
  if (!flat) return nullptr;
  if (bpp == 32) {
    for (unsigned y = 0; y < height; ++y)
      FlattenOnto(FreeImage_GetScanLine(dib, int(y)), FreeImage_GetScanLine(flat, int(y)), width, back);
  } else {
    // Each palette entry once, then the pixels by their index.
    const RGBQUAD* palette = FreeImage_GetPalette(dib);
    const BYTE* table = FreeImage_GetTransparencyTable(dib);
    const unsigned entries = FreeImage_GetColorsUsed(dib), alphas = FreeImage_GetTransparencyCount(dib);
    // Zeroed, so an index beyond the palette's used entries comes out black. An entry past the
    // transparency count takes alpha 255, meaning opaque.
    BYTE colours[256][3] = {};
    for (unsigned i = 0; i < entries && i < 256; ++i) {
      const unsigned alpha = i < alphas ? table[i] : 255;
      colours[i][FI_RGBA_RED] = OntoBackdrop(palette[i].rgbRed, alpha, background.red);
      colours[i][FI_RGBA_GREEN] = OntoBackdrop(palette[i].rgbGreen, alpha, background.green);
      colours[i][FI_RGBA_BLUE] = OntoBackdrop(palette[i].rgbBlue, alpha, background.blue);
    }
    for (unsigned y = 0; y < height; ++y) {
      const BYTE* index = FreeImage_GetScanLine(dib, int(y));
      BYTE* out = FreeImage_GetScanLine(flat, int(y));
      for (unsigned x = 0; x < width; ++x, out += 3) {
        // An 8-bit index is at most 255, so the 256-row table always covers it.
        const BYTE* c = colours[index[x]];
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
      }
    }
  }
  FreeImage_CloneMetadata(flat, dib);
  return flat;
}

}  // namespace

Bitmap FlattenTransparency(Bitmap bitmap, const Colour& background) {
  // An opaque bitmap is returned as it is, keeping its depth.
  if (!bitmap || !FreeImage_IsTransparent(bitmap.get())) return bitmap;
  const unsigned bpp = FreeImage_GetBPP(bitmap.get());
  // Other depths, such as a 4-bit palette with transparency, go to 32 bits so OntoBackdropBitmap
  // meets only its two layouts. An 8-bit palette stays indexed, so each entry is blended once
  // rather than each pixel.
  if (bpp != 8 && bpp != 32) bitmap = Replace(std::move(bitmap), FreeImage_ConvertTo32Bits);
  return Replace(std::move(bitmap), [&background](FIBITMAP* dib) { return OntoBackdropBitmap(dib, background); });
}

}  // namespace rastello
