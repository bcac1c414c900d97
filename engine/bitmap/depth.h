#pragma once
// The depth a bitmap is saved at, and grey palettes read by their levels.
#include "engine/bitmap/bitmap.h"
#include "engine/session/records.h"

namespace rastello {

// Brings the bitmap to the run's target depth, and says which in facts.TargetBpp (chosen per
// file when automatic, from facts.SourceBpp). With `greyJpeg` (WantsGreyJpeg) an automatic
// depth is 8 bits of grey for a JPEG whose pixels are all grey.
Bitmap ConvertBitDepth(const RunPlan& plan, ImageFacts& facts, Bitmap bitmap, bool greyJpeg = false);
// An 8-bit grey bitmap of the levels a 4- or 8-bit grey palette gives its pixels, its palette
// a ramp up; null for other depths or without memory.
FIBITMAP* GreyByLevels(FIBITMAP* dib);

}  // namespace rastello
