#pragma once
// What a PNG carries besides its pixels that a JPEG can carry too: its colour profile (iCCP)
// and its EXIF data (eXIf), read and checked before they go into the JPEG's markers.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rastello {

struct PngLayout;

struct PngMetadata {
  std::string profile;               // an ICC profile, as embedded; "" without a usable one
  std::string exif;                  // EXIF data as the eXIf chunk holds it: a TIFF header and its directories
  std::vector<std::string> dropped;  // what was left out, and why, e.g. "colour profile dropped: ..."
  bool greyPixels = false;  // the picture stores grey samples (with or without alpha), which a grey profile fits
};

// A profile is inflated this far and no further; a larger one is left out.
inline constexpr uint32_t kMaxProfileBytes = 1 << 20;
// The most EXIF data one JPEG marker holds after its "Exif" signature.
inline constexpr uint32_t kMaxExifBytes = 65533 - 6;

// Reads the colour profile and EXIF data whose chunks the layout found (ReadPngLayout), at
// their offsets in `file` and without moving its position. Whatever cannot be used is left
// out with a line in `dropped`: a chunk whose check sum is wrong, a profile that does not
// inflate, inflates past kMaxProfileBytes or is no ICC profile (its header's size is not its
// size, or its signature is not "acsp"), EXIF data that is empty, larger than kMaxExifBytes
// or does not begin with a TIFF header.
PngMetadata ReadPngMetadata(std::FILE* file, const PngLayout& layout);

// The colour components of a profile's colour space that a JPEG can be written in: 3 for RGB,
// 1 for grey, 0 for anything else.
int ProfileComponents(const std::string& profile);

// The text of a PNG that the bitmap path's JPEG writer copies into its comment and XMP
// markers: of its tEXt, zTXt and iTXt chunks, before the pixels and after them, the last with
// the keyword "Comment" and the last with "XML:com.adobe.xmp", each up to its first NUL byte,
// as libpng hands them on.
struct PngText {
  std::string comment, xmp;
};

// The most text chunks, and the longest inflated text, that ReadPngText takes.
inline constexpr size_t kMaxTextChunks = 64;
inline constexpr size_t kMaxTextBytes = 1 << 20;

// Reads the text chunks the layout found (ReadPngLayout), at their offsets in `file`, without
// moving its position. False when one is out of the ordinary, for the bitmap path to judge:
// a wrong CRC, a keyword that is empty, longer than 79 bytes or not ended, an unknown
// compression, compressed text that does not inflate cleanly to its end or inflates past
// kMaxTextBytes, or more than kMaxTextChunks of them.
bool ReadPngText(std::FILE* file, const PngLayout& layout, PngText& text);

}  // namespace rastello
