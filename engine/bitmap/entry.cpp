/*
 * Builds the bitmap path's entry table once, as a function-local static; LinkedBitmapPath returns
 * that same table, never null, and leaves its reason string untouched.
 */
#include "engine/bitmap/entry.h"

#include "engine/bitmap/draw/font.h"
#include "engine/bitmap/pipeline.h"
#include "engine/bitmap/steps/steps.h"

namespace rastello {

namespace {

// The caller owns the released Font and hands it back through DestroyFontEntry.
Font* LoadFontEntry(const FontRequest& request) { return Font::Load(request).release(); }
void DestroyFontEntry(Font* font) { delete font; }

}  // namespace

const BitmapPath& BitmapEntry() {
  static const BitmapPath path = {kBitmapPathVersion, LoadFontEntry,   DestroyFontEntry,
                                  RunBitmapPipeline,  MakeRowOverlays, RunBitmapLadder};
  return path;
}

const BitmapPath* LinkedBitmapPath(std::string&) { return &BitmapEntry(); }

}  // namespace rastello
