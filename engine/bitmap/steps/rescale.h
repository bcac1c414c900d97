#pragma once
// Resampling to a new size with FreeImage's filters, spread over threads.
#include "engine/bitmap/freeimage.h"
#include "engine/session/geometry.h"

namespace rastello {

class FileInHand;

// The result of FreeImage_Rescale(dib, width, height, filter), bit for bit: the same pixels,
// depth, palette, resolution and metadata. 8-bit grey, 24- and 32-bit bitmaps are resampled
// here, each pass split into bands of rows over `threads` threads (0: as many as the image's
// size and the cores make worthwhile); any other bitmap goes to FreeImage_Rescale itself.
// The caller owns the result; null where FreeImage_Rescale gives null. When `file` is given
// and abandoned, the passes here stop within a few rows and give null.
FIBITMAP* Rescale(FIBITMAP* dib, int width, int height, ResampleFilter filter, unsigned threads = 0,
                  const FileInHand* file = nullptr);
// FreeImage's number for `filter`.
FREE_IMAGE_FILTER FreeImageFilter(ResampleFilter filter);

}  // namespace rastello
