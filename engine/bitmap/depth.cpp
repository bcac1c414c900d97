#include "engine/bitmap/depth.h"

#include <string>

#include "engine/session/formats.h"

namespace rastello {

namespace {

// True when some pixel of a 24- or 32-bit bitmap is not grey. Other depths count as colour.
bool HasColour(FIBITMAP* dib) {
  unsigned bpp = FreeImage_GetBPP(dib);
  if (FreeImage_GetImageType(dib) != FIT_BITMAP || (bpp != 24 && bpp != 32)) return true;
  unsigned step = bpp / 8, width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib);
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* p = FreeImage_GetScanLine(dib, y);
    for (unsigned x = 0; x < width; ++x, p += step)
      if (p[FI_RGBA_RED] != p[FI_RGBA_GREEN] || p[FI_RGBA_GREEN] != p[FI_RGBA_BLUE]) return true;
  }
  return false;
}

// True when every pixel of a standard bitmap is grey: those of 24 and 32 bits by their
// samples, those of 8 bits and fewer by their palette.
bool AllGrey(FIBITMAP* dib) {
  if (FreeImage_GetImageType(dib) != FIT_BITMAP) return false;
  const unsigned bpp = FreeImage_GetBPP(dib);
  if (bpp == 24 || bpp == 32) return !HasColour(dib);
  if (bpp > 8) return false;
  const RGBQUAD* palette = FreeImage_GetPalette(dib);
  for (unsigned i = 0; i < FreeImage_GetColorsUsed(dib); ++i)
    if (palette[i].rgbRed != palette[i].rgbGreen || palette[i].rgbGreen != palette[i].rgbBlue) return false;
  return true;
}

}  // namespace

FIBITMAP* GreyByLevels(FIBITMAP* dib) {
  const unsigned bpp = FreeImage_GetBPP(dib), width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib);
  if (bpp != 4 && bpp != 8) return nullptr;
  FIBITMAP* grey = FreeImage_Allocate(int(width), int(height), 8);
  if (!grey) return nullptr;
  const RGBQUAD* palette = FreeImage_GetPalette(dib);
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* index = FreeImage_GetScanLine(dib, int(y));
    BYTE* level = FreeImage_GetScanLine(grey, int(y));
    for (unsigned x = 0; x < width; ++x)
      level[x] = palette[bpp == 8 ? index[x] : (index[x / 2] >> (x % 2 ? 0 : 4)) & 15].rgbRed;
  }
  FreeImage_CloneMetadata(grey, dib);
  return grey;
}

Bitmap ConvertBitDepth(const RunPlan& plan, ImageFacts& st, Bitmap bitmap, bool greyJpeg) {
  if (!bitmap) return bitmap;
  const std::string& ext = plan.OutputFormat;
  const int32_t bpp = static_cast<int32_t>(FreeImage_GetBPP(bitmap.get()));
  bool byLevels = false;  // a palette of greys made grey by its levels
  st.TargetBpp = plan.TargetBpp;
  if (plan.autoBpp()) {
    st.TargetBpp = AutoBitDepth(ext, st.SourceBpp);
    // Eight bits are greyscale in a JPEG. A palette picture that an earlier step made
    // true-colour (flattening, rotation) keeps its colours rather than turning grey.
    if (st.TargetBpp == 8 && bpp > 8 && HasColour(bitmap.get())) st.TargetBpp = AutoBitDepth(ext, bpp);
    // A grey picture with a grey profile: a grey JPEG, which the profile fits.
    if (greyJpeg && AllGrey(bitmap.get())) {
      byLevels = bpp == 4 || (bpp == 8 && FreeImage_GetColorType(bitmap.get()) != FIC_MINISBLACK);
      st.TargetBpp = 8;
    }
  }
  if (byLevels) return Replace(std::move(bitmap), GreyByLevels);
  if (bpp == st.TargetBpp) return bitmap;
  switch (st.TargetBpp) {
    case 24:
      return Replace(std::move(bitmap), FreeImage_ConvertTo24Bits);
    case 8:
      // FreeImage widens a 4-bit grey ramp running down as one running up.
      if (bpp == 4 && FreeImage_GetColorType(bitmap.get()) == FIC_MINISWHITE)
        return Replace(std::move(bitmap), GreyByLevels);
      return Replace(std::move(bitmap), FreeImage_ConvertTo8Bits);
    default:
      return Bitmap();  // no depth a JPEG is written at
  }
}

}  // namespace rastello
