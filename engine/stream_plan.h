#pragma once
// How the row-by-row path reproduces, for one PNG kind, the bitmap the other path would save:
// its depth as loaded (which the output names and the automatic depth go by), whether alpha
// is flattened, whether the JPEG is grey, and for palettes the finished colour of each entry.
#include <array>
#include <cstdint>

namespace rastello {

struct PngLayout;
struct SampleGamma;

// What libpng accepted of a file's palette and transparency.
struct PngColours {
  uint32_t pixelsPerMetreX = 0, pixelsPerMetreY = 0;
  int paletteEntries = 0;
  std::array<uint8_t, 768> palette{};  // RGB, entries past paletteEntries black
  bool transparency = false;           // a tRNS chunk libpng kept
  int alphaEntries = 0;
  std::array<uint8_t, 256> alphas{};  // palette alphas, opaque past alphaEntries
};

struct StreamPlan {
  bool streams = false;
  int32_t sourceBpp = 0;  // the bits per pixel of the loaded bitmap
  bool alpha = false;     // decoded with alpha and flattened onto white
  bool grey = false;      // one grey sample a pixel, a greyscale JPEG
  bool palette = false;   // pixels are indices into `colours`
  int32_t targetBpp = 0;  // the depth the bitmap path then reports for the JPEG
  // A palette whose flattened entries are partly grey, partly not: whether the JPEG is grey
  // depends on which entries the pixels use, so the file is scanned first (UsedEntries).
  bool scanPalette = false;
  // Per palette entry, through the gamma and flattened onto white: RGB, or grey in [0].
  std::array<std::array<uint8_t, 3>, 256> colours{};
  std::array<bool, 256> greyEntry{};  // whether that entry comes out grey
};

// `targetBpp` is the JPEG depth asked for, or 0 for automatic.
StreamPlan PlanStream(const PngLayout& layout, const PngColours& colours, const SampleGamma& gamma, int32_t targetBpp);

// For a plan that scans its palette: whether the JPEG is grey, given the entries the pixels use.
bool GreyWithEntries(const StreamPlan& plan, const std::array<bool, 256>& used);

}  // namespace rastello
