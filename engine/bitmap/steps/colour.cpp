// The colour steps: correction, greyscale, threshold and dithering.
#include "engine/bitmap/steps/steps.h"

namespace rastello {

namespace {

unsigned Bpp(const Bitmap& bitmap) { return FreeImage_GetBPP(bitmap.get()); }

// Threshold and dither take 4 to 32 bits; a 1-bit input (the result of an earlier threshold)
// goes through 24 bits.
Bitmap PrepareForBlackAndWhite(Bitmap bitmap) {
  if (Bpp(bitmap) > 32 || Bpp(bitmap) < 4) return Replace(std::move(bitmap), FreeImage_ConvertTo24Bits);
  return bitmap;
}

}  // namespace

Bitmap ColorCorrectionStep(Bitmap bitmap, const ColourSteps& steps) {
  if (!bitmap || !steps.correct) return bitmap;
  if (Bpp(bitmap) < 8 || Bpp(bitmap) > 32) bitmap = Replace(std::move(bitmap), FreeImage_ConvertTo24Bits);
  // In place; a bitmap FreeImage cannot adjust stays as it is.
  if (bitmap)
    FreeImage_AdjustColors(bitmap.get(), steps.brightness, steps.contrast, steps.gamma, steps.invert ? TRUE : FALSE);
  return bitmap;
}

Bitmap GreyscaleStep(Bitmap bitmap, const ColourSteps& steps) {
  if (!bitmap || !steps.greyscale) return bitmap;
  if (Bpp(bitmap) > 32) bitmap = Replace(std::move(bitmap), FreeImage_ConvertTo24Bits);
  return Replace(std::move(bitmap), FreeImage_ConvertToGreyscale);
}

Bitmap ThresholdStep(Bitmap bitmap, const ColourSteps& steps) {
  if (!bitmap || !steps.threshold) return bitmap;
  bitmap = PrepareForBlackAndWhite(std::move(bitmap));
  // The level is passed on as its low eight bits.
  const BYTE level = static_cast<BYTE>(steps.thresholdLevel);
  return Replace(std::move(bitmap), [level](FIBITMAP* dib) { return FreeImage_Threshold(dib, level); });
}

Bitmap DitherStep(Bitmap bitmap, const ColourSteps& steps) {
  if (!bitmap || !steps.dither) return bitmap;
  bitmap = PrepareForBlackAndWhite(std::move(bitmap));
  const FREE_IMAGE_DITHER algorithm = DitherAlgorithm(steps.ditherKind);
  return Replace(std::move(bitmap), [algorithm](FIBITMAP* dib) { return FreeImage_Dither(dib, algorithm); });
}

FREE_IMAGE_DITHER DitherAlgorithm(DitherKind kind) {
  switch (kind) {
    case DitherKind::FloydSteinberg:
      break;
    case DitherKind::Bayer4:
      return FID_BAYER4x4;
    case DitherKind::Bayer8:
      return FID_BAYER8x8;
    case DitherKind::Bayer16:
      return FID_BAYER16x16;
    case DitherKind::Cluster6:
      return FID_CLUSTER6x6;
    case DitherKind::Cluster8:
      return FID_CLUSTER8x8;
    case DitherKind::Cluster16:
      return FID_CLUSTER16x16;
  }
  return FID_FS;
}

}  // namespace rastello
