#include "engine/stream/plan.h"

#include <png.h>

#include <algorithm>

#include "engine/pixels/blend.h"
#include "engine/png/gamma.h"
#include "engine/png/layout.h"
#include "engine/png/rows.h"
#include "engine/session/formats.h"
#include "engine/session/geometry.h"

namespace rastello {

namespace {

enum class PaletteKind { Black, White, Colours };  // a grey ramp up, a grey ramp down, anything else

// How FreeImage classes a palette of 2, 16 or 256 entries.
PaletteKind KindOf(const std::array<uint8_t, 768>& rgb, int entries) {
  if (entries == 2) {
    auto is = [&](int i, int v) {
      return rgb[size_t(3 * i)] == v && rgb[size_t(3 * i + 1)] == v && rgb[size_t(3 * i + 2)] == v;
    };
    if (is(0, 0) && is(1, 255)) return PaletteKind::Black;
    if (is(0, 255) && is(1, 0)) return PaletteKind::White;
    return PaletteKind::Colours;
  }
  bool black = true;
  for (int i = 0; i < entries; ++i) {
    const uint8_t r = rgb[size_t(3 * i)], g = rgb[size_t(3 * i + 1)], b = rgb[size_t(3 * i + 2)];
    if (r != g || r != b) return PaletteKind::Colours;
    if (r != i) {
      if (entries - i - 1 != r) return PaletteKind::Colours;
      black = false;
    }
  }
  return black ? PaletteKind::Black : PaletteKind::White;
}

// Whether an unflattened palette of `depth` bits comes out as a grey JPEG from the bitmap
// path, whose pixels then have their palette's levels. FreeImage loads 2-bit palettes as 8-bit
// ones and widens 1- and 4-bit ones to 8 bits before saving: a grey ramp stays one, a palette
// of colours is copied over a grey ramp (1-bit into its first and last entries) and may pass
// FreeImage's loose test for a ramp then.
bool PaletteSavedGrey(const std::array<uint8_t, 768>& rgb, int depth) {
  const int loaded = depth == 2 ? 8 : depth;
  const PaletteKind kind = KindOf(rgb, 1 << loaded);
  if (loaded == 8 || kind != PaletteKind::Colours) return kind != PaletteKind::Colours;
  std::array<uint8_t, 768> widened;
  for (size_t i = 0; i < widened.size(); ++i) widened[i] = uint8_t(i / 3);
  if (loaded == 1) {
    for (int k = 0; k < 3; ++k) {
      widened[size_t(k)] = rgb[size_t(k)];
      widened[size_t(3 * 255 + k)] = rgb[size_t(3 + k)];
    }
  } else {
    for (int i = 0; i < 3 * 16; ++i) widened[size_t(i)] = rgb[size_t(i)];
  }
  return KindOf(widened, 256) != PaletteKind::Colours;
}

}  // namespace

StreamPlan PlanStream(const PngLayout& layout, const PngColours& colours, const SampleGamma& gamma, int32_t targetBpp,
                      const Backdrop& background) {
  StreamPlan plan;
  const int depth = layout.bitDepth;
  const bool deep = depth == 16, transparent = colours.transparency;
  switch (layout.colourType) {
    case PNG_COLOR_TYPE_GRAY:
      // Grey with a transparent level loads as 8-bit grey, or as 16-bit RGBA; 2-bit grey as
      // 8-bit grey and 4-bit grey as a palette of its own, unless a gamma makes it 8-bit.
      plan.alpha = transparent;
      plan.sourceBpp = deep                                                        ? (transparent ? 64 : 16)
                       : transparent || depth == 2 || (depth == 4 && gamma.active) ? 8
                                                                                   : depth;
      break;
    case PNG_COLOR_TYPE_RGB:
      plan.alpha = transparent;
      plan.sourceBpp = deep ? (transparent ? 64 : 48) : (transparent ? 32 : 24);
      break;
    case PNG_COLOR_TYPE_PALETTE:
      plan.palette = true;
      plan.sourceBpp = transparent || depth == 2 ? 8 : depth;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      plan.alpha = true;
      plan.sourceBpp = deep ? 64 : 32;
      break;
    default:
      return plan;
  }
  plan.streams = true;
  plan.targetBpp = targetBpp != 0 ? targetBpp : AutoBitDepth("jpg", plan.sourceBpp);
  const bool eightBits = plan.targetBpp == 8;

  if (plan.palette) {
    std::array<uint8_t, 768> rgb = colours.palette;
    if (gamma.active)
      for (uint8_t& v : rgb) v = gamma.eight[v];
    for (int i = 0; i < 256; ++i) {
      const unsigned alpha = transparent && i < colours.alphaEntries ? colours.alphas[size_t(i)] : 255;
      auto& c = plan.colours[size_t(i)];
      for (int k = 0; k < 3; ++k) c[size_t(k)] = OntoBackdrop(rgb[size_t(3 * i + k)], alpha, background[size_t(k)]);
    }
    if (!eightBits) return plan;
    if (!transparent) {
      plan.grey = PaletteSavedGrey(rgb, depth);
      return plan;
    }
    // Flattened to true colour first, then saved grey when no pixel has colour.
    int grey = 0;
    const int entries = 1 << depth;
    for (int i = 0; i < entries; ++i) grey += plan.GreyEntry(size_t(i));
    plan.grey = grey == entries;
    plan.scanPalette = grey > 0 && grey < entries;
    if (!plan.grey && !plan.scanPalette) plan.targetBpp = AutoBitDepth("jpg", 24);
    return plan;
  }
  // Grey stays grey at 8 bits, but for 4-bit grey loaded as a palette.
  plan.grey = eightBits && layout.colourType == PNG_COLOR_TYPE_GRAY && (plan.sourceBpp == 8 || depth == 1);
  return plan;
}

void PlanResize(const PngLayout& layout, const PngColours& colours, StreamPlan& plan) {
  // A palette or grey of 8 bits or fewer with a transparency table is resized there before
  // it is flattened, which rows flattened as they are read cannot follow; 1-bit pictures
  // FreeImage may resample by arithmetic of its own.
  if ((colours.transparency && (plan.palette || (layout.colourType == PNG_COLOR_TYPE_GRAY && layout.bitDepth < 16))) ||
      layout.bitDepth == 1)
    plan.streams = false;
  // A resized palette is a true-colour bitmap there, saved grey when no pixel came out with
  // colour: certain only for a palette of greys.
  if (plan.palette && plan.targetBpp == 8) {
    for (size_t i = 0; i < size_t(1) << layout.bitDepth; ++i)
      if (!plan.GreyEntry(i)) plan.streams = false;
    plan.grey = true;
  }
}

bool GreyWithEntries(const StreamPlan& plan, const std::array<bool, 256>& used) {
  for (size_t i = 0; i < 256; ++i)
    if (used[i] && !plan.GreyEntry(i)) return false;
  return true;
}

bool StreamableLayout(const PngLayout& l) {
  bool kind;
  switch (l.colourType) {
    case PNG_COLOR_TYPE_GRAY:
      kind = l.bitDepth == 1 || l.bitDepth == 2 || l.bitDepth == 4 || l.bitDepth == 8 || l.bitDepth == 16;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      kind = l.bitDepth == 1 || l.bitDepth == 2 || l.bitDepth == 4 || l.bitDepth == 8;
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      kind = l.bitDepth == 8 || l.bitDepth == 16;
      break;
    default:
      kind = false;
  }
  return kind && l.chunksSound && l.interlace <= 1 && WithinImageLimits(l.width, l.height);
}

int EncoderThreads(int cores, const PngLayout& layout, const StreamShape& shape, bool resized) {
  const uint64_t samples = uint64_t(layout.width) * layout.height * uint64_t(shape.channels());
  const int busy = (resized ? 1 : 0) + (PngRowBytes(layout) < samples ? 0 : 1);
  return std::max(1, cores - busy);
}

}  // namespace rastello
