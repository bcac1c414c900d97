#pragma once
// What a PNG carries besides its pixels that a JPEG can carry too: its colour profile (iCCP)
// and its EXIF data (eXIf), read and checked before they go into the JPEG's markers, and
// what ImageMagick's raw profile keys hold of the same kinds and of IPTC.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rastello {

struct PngLayout;

// One text chunk (tEXt, zTXt or iTXt) of a PNG.
struct PngTextEntry {
  std::string keyword;   // as stored: 1 to 79 bytes of Latin-1
  std::string text;      // in UTF-8 (Latin-1 of tEXt and zTXt converted), up to its first NUL
  std::string language;  // iTXt's language tag, "" otherwise
};

// The text of a PNG: the comment and XMP packet the JPEG's comment and XMP markers have
// always carried (of its text chunks, before the pixels and after them, the last with the
// keyword "Comment" and the last with "XML:com.adobe.xmp", each as stored up to its first NUL
// byte), and every other keyword's text in file order.
struct PngText {
  std::string comment, xmp;
  std::vector<PngTextEntry> entries;
};

struct PngMetadata {
  std::string profile;               // an ICC profile, as embedded; "" without a usable one
  std::string exif;                  // EXIF data as the eXIf chunk holds it: a TIFF header and its directories
  PngText text;                      // its text chunks (ReadPngText), without the raw profile keys
  std::string iptc;                  // IPTC records (of raw profile keys)
  std::string photoshop;             // Photoshop image resources, which may hold IPTC (of raw profile keys)
  std::vector<std::string> dropped;  // what was left out, and why, e.g. "colour profile dropped: ..."
  bool greyPixels = false;  // the picture stores grey samples (with or without alpha), which a grey profile fits
};

// A profile is inflated this far and no further; a larger one is left out.
inline constexpr uint32_t kMaxProfileBytes = 1 << 20;
// The most EXIF data one JPEG marker holds after its "Exif" signature.
inline constexpr uint32_t kMaxExifBytes = 65533 - 6;

// Reads the colour profile, EXIF data and text whose chunks the layout found (ReadPngLayout),
// at their offsets in `file` and without moving its position. Whatever cannot be used is
// left out with a line in `dropped`: a chunk whose check sum is wrong, a profile that does not
// inflate, inflates past kMaxProfileBytes or is no ICC profile (its header's size is not its
// size, or its signature is not "acsp"), EXIF data that is empty, larger than kMaxExifBytes
// or does not begin with a TIFF header, and text as ReadPngText says.
// The raw profile keys (RawProfileKindOf) become the data they hold (TakeRawProfiles).
PngMetadata ReadPngMetadata(std::FILE* file, const PngLayout& layout);

// Takes the raw profile keys out of `metadata.text` and puts the data they hold where the
// PNG's own of that kind goes: EXIF data, an XMP packet, a colour profile, IPTC records or
// Photoshop resources, checked as the PNG's own are. The PNG's own data of a kind wins; a
// colour profile is taken only from a PNG that states nothing of its colours (no iCCP, sRGB,
// cICP or gAMA chunk), as nothing else would say which to believe. Whatever is left out is
// named in `metadata.dropped`, and of two keys of a kind the first is taken.
void TakeRawProfiles(const PngLayout& layout, PngMetadata& metadata);

// The colour components of a profile's colour space that a JPEG can be written in: 3 for RGB,
// 1 for grey, 0 for anything else.
int ProfileComponents(const std::string& profile);

// Whether an RGB profile is sRGB or one of its kin, as its description says: colours tagged
// with it look the same untagged.
bool SrgbLikeProfile(const std::string& profile);

// The most text chunks, the longest text of one (inflated), and the most text of them all,
// that ReadPngText takes.
inline constexpr size_t kMaxTextChunks = 512;
inline constexpr size_t kMaxTextBytes = size_t(4) << 20;
inline constexpr size_t kMaxAllTextBytes = size_t(16) << 20;

// Reads the text chunks the layout found (ReadPngLayout), at their offsets in `file`, without
// moving its position. A chunk out of the ordinary is left out with a line in `dropped`, as
// libpng leaves it out: a wrong CRC, a keyword that is empty, longer than 79 bytes or not
// ended, an unknown compression, compressed text that does not inflate cleanly to its end,
// text past kMaxTextBytes, and the chunks past kMaxTextChunks or kMaxAllTextBytes.
PngText ReadPngText(std::FILE* file, const PngLayout& layout, std::vector<std::string>& dropped);

}  // namespace rastello
