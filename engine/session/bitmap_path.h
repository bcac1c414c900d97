#pragma once
// The bitmap path as the rest of the engine reaches it. FreeImage, cairo, pango and fontconfig
// cost every start several milliseconds, so they live in a library of their own
// (engine/bitmap/) that the program loads as a module only for a run that needs it; plain
// conversions stream without it. The core calls the bitmap path through the table below and
// never names a function of that library, so the two link one way only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/file_in_hand.h"
#include "engine/session/naming.h"
#include "engine/session/records.h"

namespace rastello {

class Font;
struct FontRequest;

// A piece of frame or watermark ready to lay over the rows of an image: RGBA rows from the
// top, placed with its top-left corner at (x, y), inside the image.
struct RowOverlay {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// What the bitmap path offers; engine/bitmap/entry.h hands out its table.
struct BitmapPath {
  int version;
  Font* (*loadFont)(const FontRequest& request);
  void (*destroyFont)(Font* font);
  void (*convert)(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options,
                  FileResult& result);
  bool (*prepareOverlays)(const RunPlan& plan, const NameValues& names, int32_t width, int32_t height,
                          std::vector<RowOverlay>& overlays);
  void (*convertLadder)(const std::vector<RunPlan>& plans, const FileJob& job, FileInHand& file,
                        const ConvertOptions& options, std::vector<FileResult>& results);
};
inline constexpr int kBitmapPathVersion = 10;  // the records it is handed

// How the core finds the bitmap path: the program loads its module on first use, tests and
// tools that link the library hand out its table. Null, with `why` set, when it cannot be had.
using BitmapPathFinder = const BitmapPath* (*)(std::string& why);
// Set once at start, before any conversion.
void UseBitmapPath(BitmapPathFinder find);

// The whole pipeline on a FreeImage bitmap: load, every step, depth, and the JPEG in memory,
// which the result carries (converted) or why not (failed). The pipeline runs on a thread of
// its own, one conversion at a time in a process (FreeImage, cairo and pango are not known to be
// safe side by side): when the file in hand is abandoned this returns at once, failed as
// stopped, and the pipeline's thread ends by itself at its next step; the next conversion waits
// for it.
FileResult ConvertBitmap(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options);
// The outputs of a ladder on the bitmap path, as ConvertBitmap converts one: `plans` differ in
// their resize alone; the picture is loaded once and the steps before the resize run once. A
// result each, in the order of `plans` (every one failed as stopped when the file in hand is
// abandoned).
std::vector<FileResult> ConvertBitmapLadder(const std::vector<RunPlan>& plans, const FileJob& job, FileInHand& file,
                                            const ConvertOptions& options);

// What the frame and watermark steps would merge into a 24-bit image of this size, in their
// order, for rows that never become a bitmap. False when those steps would have more to say
// than pixels (a piece that cannot be drawn, a picture that cannot be read): such a file
// takes the bitmap path.
bool PrepareOverlays(const RunPlan& plan, const NameValues& names, int32_t width, int32_t height,
                     std::vector<RowOverlay>& overlays);

// Fonts are made and freed by the bitmap path; holders outside it keep them in a FontHandle.
struct FontDeleter {
  void operator()(Font* font) const;
};
using FontHandle = std::unique_ptr<Font, FontDeleter>;
// Null when the family cannot be loaded (see Font::Load) or the bitmap path cannot be had,
// which standard error then says.
FontHandle LoadFont(const FontRequest& request);

}  // namespace rastello
