#pragma once
// What a PNG's chunks say before its pixels are read: the image header, what describes the
// colours, where the metadata and the image data lie, and the density, palette and
// transparency as libpng keeps them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rastello {

// What libpng accepted of a file's palette and transparency.
struct PngColours {
  uint32_t pixelsPerMetreX = 0, pixelsPerMetreY = 0;
  int paletteEntries = 0;
  std::array<uint8_t, 768> palette{};  // RGB, entries past paletteEntries black
  bool transparency = false;           // a tRNS chunk libpng kept
  int alphaEntries = 0;
  std::array<uint8_t, 256> alphas{};  // palette alphas, opaque past alphaEntries
  // The transparent sample of grey, or colour of RGB, as stored (not yet cut to the depth).
  uint16_t transparentGrey = 0;
  std::array<uint16_t, 3> transparentRgb{};
};

// What the chunks of a PNG file say about reading it.
struct PngLayout {
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  bool chunksSound = false;        // every chunk lies inside the file, up to IEND
  bool transparentColour = false;  // tRNS
  std::vector<uint64_t> textAt;    // where each text chunk (tEXt, zTXt, iTXt) begins, in order
  bool greyPalette = false;        // a PLTE of greys only
  // What describes the colours, from the chunks before the palette and the pixels, where
  // they belong: the first gAMA, in units of 1/100000 (0 without one); and the first of an
  // sRGB chunk and a colour profile (iCCP), and where that profile's chunk begins.
  uint32_t gamma = 0;
  bool standardRgb = false;
  uint64_t profileAt = 0;
  // The first cICP (primaries, transfer, matrix, full range) and cHRM (white, red, green and
  // blue x and y, in units of 1/100000) before the palette and the pixels.
  bool hasCicp = false;
  std::array<uint8_t, 4> cicp{};
  bool hasChromaticities = false;
  std::array<uint32_t, 8> chromaticities{};
  // The first eXIf chunk, wherever it is: where it begins and its size; at 0 without one.
  uint64_t exifAt = 0;
  uint32_t exifBytes = 0;
  // The first run of IDAT chunks: where it begins and ends in the file, and its data bytes.
  uint64_t dataStart = 0, dataEnd = 0, dataBytes = 0;
};
// A PNG file as its readers share it: an open descriptor read with pread (so that several
// threads may read it), its size, and its head, the bytes from its signature up to and
// including the head of its first chunk of image data, read once by ReadPngLayout. A head
// larger than kMaxPngHead is not kept; its chunks are read from the file where they are.
struct PngFile {
  int fd = -1;
  uint64_t size = 0;
  std::string head;

  // The descriptor of `file` and its size.
  static PngFile Of(std::FILE* file);
  // `count` bytes at `at`, from the head where it holds them; false when the file ends first.
  bool Read(uint64_t at, unsigned char* into, size_t count) const;
};
inline constexpr uint64_t kMaxPngHead = uint64_t(16) << 20;

// A stretch of a file, [begin, end).
struct PngSpan {
  uint64_t begin = 0, end = 0;
};
// Where the text chunks the layout found lie, each whole (its length, type and check sum with
// it), in file order: what a reader that need not see them is spared. A chunk whose length
// cannot be read is left where it is.
std::vector<PngSpan> PngTextSpans(int fd, const PngLayout& layout);

// Walks the chunk headers (and the few chunk bodies that matter) of a PNG, reading its head
// into `file.head` on the way. False when it is no PNG.
bool ReadPngLayout(PngFile& file, PngLayout& layout);
// The same for an open file of `size` bytes, its head not kept.
bool ReadPngLayout(std::FILE* file, uint64_t size, PngLayout& layout);
// The density as libpng gives it to the bitmap path, which ignores a pHYs chunk that is
// damaged, repeated or after the pixels: pixels per metre, else FreeImage's 72 dots per inch.
// Reads the chunks before the pixels; false when they are unsound.
bool ReadDensity(const PngFile& file, uint32_t& pixelsPerMetreX, uint32_t& pixelsPerMetreY);
// The density, palette and transparency as libpng keeps them (see PngColours), from the
// chunks before the pixels (the head, where it is read); false when they are unsound.
bool ReadPngColours(const PngFile& file, PngColours& colours);

}  // namespace rastello
