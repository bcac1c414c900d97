#pragma once
// How the row-by-row path reproduces, for one PNG kind, the bitmap the other path would save:
// its depth as loaded (which the output names and the automatic depth go by), whether alpha
// is flattened, whether the JPEG is grey, and for palettes the finished colour of each entry.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/pixels/blend.h"

namespace rastello {

struct PngColours;
struct PngLayout;
struct SampleGamma;

// Whether a file of this layout streams at all: a kind the rows can read, its chunks sound, and
// within the image limits.
bool StreamableLayout(const PngLayout& layout);

// What the rows look like on their way to the JPEG writer.
struct StreamShape {
  bool alpha = false;                    // decoded with alpha, flattened onto the background
  Backdrop background = kWhiteBackdrop;  // RGB
  bool grey = false;                     // one grey sample a pixel, written as a greyscale JPEG
  // For a resize, which comes first in the bitmap path: the decoder leaves alpha in (four
  // samples a pixel) and 16-bit samples as they are (in the machine's order).
  bool keepAlpha = false;
  bool keepWide = false;
  int channels() const { return grey ? 1 : 3; }
};

struct StreamPlan {
  bool streams = false;
  int32_t sourceBpp = 0;  // the bits per pixel of the loaded bitmap
  bool alpha = false;     // decoded with alpha and flattened onto the background
  bool grey = false;      // one grey sample a pixel, a greyscale JPEG
  bool palette = false;   // pixels are indices into `colours`
  int32_t targetBpp = 0;  // the depth the bitmap path then reports for the JPEG
  // A palette whose flattened entries are partly grey, partly not: whether the JPEG is grey
  // depends on which entries the pixels use, so the file is scanned first (UsedEntries).
  bool scanPalette = false;
  // Per palette entry, through the gamma and flattened onto the background: RGB, or grey in [0].
  std::array<std::array<uint8_t, 3>, 256> colours{};

  // Whether entry `i` comes out grey.
  bool GreyEntry(size_t i) const { return colours[i][0] == colours[i][1] && colours[i][1] == colours[i][2]; }
};

// `targetBpp` is the JPEG depth asked for, or 0 for automatic; transparent parts are laid on
// `background` (RGB).
StreamPlan PlanStream(const PngLayout& layout, const PngColours& colours, const SampleGamma& gamma, int32_t targetBpp,
                      const Backdrop& background = kWhiteBackdrop);

// What a resize, which the bitmap path makes before flattening and choosing the depth, leaves
// to that path, and makes of a palette of greys.
void PlanResize(const PngLayout& layout, const PngColours& colours, StreamPlan& plan);

// For a plan that scans its palette: whether the JPEG is grey, given the entries the pixels use.
bool GreyWithEntries(const StreamPlan& plan, const std::array<bool, 256>& used);

// Threads for the encoder of a picture of this layout and shape: the `cores` a conversion may
// keep busy, less those the stream's other stages keep busy: a resize (`resized`), and the
// inflating thread, unless the image data is smaller than the JPEG's samples (a palette, grey
// of fewer than 8 bits), when the encoder is the slower side by far. At least one.
int EncoderThreads(int cores, const PngLayout& layout, const StreamShape& shape, bool resized);

}  // namespace rastello
