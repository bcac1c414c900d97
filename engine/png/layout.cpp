#include "engine/png/layout.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/png/header.h"
#include "engine/png/libpng_decoder.h"

namespace rastello {

namespace {

// Keywords of text chunks that the JPEG writer would carry over as markers. A keyword ends
// at its NUL byte, within the first 80 bytes of the chunk.
bool CarriedKeyword(const unsigned char* body, size_t length) {
  const void* end = std::memchr(body, 0, length);
  if (!end) return false;
  const std::string keyword(reinterpret_cast<const char*>(body), static_cast<const unsigned char*>(end) - body);
  return keyword == "Comment" || keyword == "XML:com.adobe.xmp";
}

}  // namespace

bool ReadPngColours(std::FILE* file, PngColours& colours) {
  constexpr uint32_t kDefaultDensity = 2835;
  PngDecoder d;
  if (!d.Open()) return false;
  if (setjmp(png_jmpbuf(d.png))) {
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    return false;
  }
  png_init_io(d.png, file);
  png_read_info(d.png, d.info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  const bool metres = png_get_pHYs(d.png, d.info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER;
  colours.pixelsPerMetreX = metres ? x : kDefaultDensity;
  colours.pixelsPerMetreY = metres ? y : kDefaultDensity;
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(d.png, d.info, &palette, &entries) && palette) {
    colours.paletteEntries = std::min(entries, 256);
    for (int i = 0; i < colours.paletteEntries; ++i) {
      colours.palette[size_t(3 * i)] = palette[i].red;
      colours.palette[size_t(3 * i + 1)] = palette[i].green;
      colours.palette[size_t(3 * i + 2)] = palette[i].blue;
    }
  }
  png_bytep alphas = nullptr;
  int alphaEntries = 0;
  png_color_16p transparent = nullptr;
  colours.transparency = png_get_tRNS(d.png, d.info, &alphas, &alphaEntries, &transparent) != 0;
  if (colours.transparency && alphas) {
    colours.alphaEntries = std::min(alphaEntries, 256);
    for (int i = 0; i < colours.alphaEntries; ++i) colours.alphas[size_t(i)] = alphas[i];
  }
  if (colours.transparency && transparent) {
    colours.transparentGrey = transparent->gray;
    colours.transparentRgb = {transparent->red, transparent->green, transparent->blue};
  }
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  return true;
}

bool ReadDensity(std::FILE* file, uint32_t& pixelsPerMetreX, uint32_t& pixelsPerMetreY) {
  PngColours colours;
  if (!ReadPngColours(file, colours)) return false;
  pixelsPerMetreX = colours.pixelsPerMetreX;
  pixelsPerMetreY = colours.pixelsPerMetreY;
  return true;
}

bool ReadPngLayout(std::FILE* file, uint64_t size, PngLayout& layout) {
  unsigned char buf[80];
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(buf, 1, 8, file) != 8 || std::memcmp(buf, kPngSignature, 8) != 0)
    return false;
  uint64_t offset = 8;
  bool first = true;
  bool colourSpace = false;  // an sRGB or iCCP chunk came
  bool pastHeader = false;   // the palette or the pixels came: colour chunks are out of place
  bool sawGamma = false;
  while (std::fread(buf, 1, 8, file) == 8) {
    const uint32_t length = PngNumber(buf);
    const std::string type(reinterpret_cast<char*>(buf + 4), 4);
    if (length > 0x7FFFFFFF || offset + 12 + length > size) return true;  // not sound
    const size_t want = std::min<size_t>(length, sizeof buf);
    auto body = [&]() { return std::fread(buf, 1, want, file) == want; };
    if (first) {
      if (type != "IHDR" || length != 13 || !body()) return true;
      layout.width = PngNumber(buf);
      layout.height = PngNumber(buf + 4);
      layout.bitDepth = buf[8];
      layout.colourType = buf[9];
      layout.interlace = buf[12];
      first = false;
    } else if (type == "tRNS") {
      layout.transparentColour = true;
    } else if ((type == "sRGB" || type == "iCCP") && !pastHeader) {
      if (!colourSpace && type == "sRGB") layout.standardRgb = true;
      if (!colourSpace && type == "iCCP") layout.profileAt = offset;
      colourSpace = true;
    } else if (type == "gAMA" && !pastHeader && !sawGamma) {
      sawGamma = true;
      if (length == 4) {
        if (!body()) return true;
        layout.gamma = PngNumber(buf);
      }
    } else if (type == "eXIf") {
      if (layout.exifAt == 0) {
        layout.exifAt = offset;
        layout.exifBytes = length;
      }
    } else if (type == "PLTE" && length % 3 == 0 && length <= 768) {
      // A palette of greys makes a grey bitmap, which the bitmap path may save as a grey JPEG.
      unsigned char palette[768];
      if (std::fread(palette, 1, length, file) != length) return true;
      layout.greyPalette = true;
      for (uint32_t i = 0; i < length; i += 3)
        if (palette[i] != palette[i + 1] || palette[i + 1] != palette[i + 2]) layout.greyPalette = false;
    } else if ((type == "tEXt" || type == "zTXt" || type == "iTXt") && body()) {
      layout.textAt.push_back(offset);
      if (CarriedKeyword(buf, want)) layout.carriedText = true;
    } else if (type == "IDAT") {
      if (layout.dataStart == 0) layout.dataStart = offset;
      if (layout.dataEnd == 0 || layout.dataEnd == offset) {
        layout.dataEnd = offset + 12 + length;
        layout.dataBytes += length;
      }
    } else if (type == "IEND") {
      layout.chunksSound = true;
      return true;
    }
    if (type == "PLTE" || type == "IDAT") pastHeader = true;
    offset += 12 + uint64_t(length);
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return true;
  }
  return true;
}

}  // namespace rastello
