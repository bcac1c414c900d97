/*
 * Reads a PNG's chunk layout, its header, colour chunks, text and EXIF positions and the first
 * IDAT run, and keeps the file's head in memory on the way. ReadPngLayout walks the chunks and
 * fills PngFile.head, growing it a block at a time. PngFile::Read then serves bytes from that head
 * where it reaches and from the descriptor past it. ReadPngColours hands libpng the same reader
 * through ReadFromHead. So a ReadPngLayout before it spares libpng most file reads.
 */
#include "engine/png/layout.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/png/chunks.h"
#include "engine/png/header.h"
#include "engine/png/libpng_decoder.h"

namespace rastello {

PngFile PngFile::Of(std::FILE* file) {
  PngFile png;
  png.fd = ::fileno(file);
  struct stat info;
  // When fileno or fstat fails, size stays 0.
  if (png.fd >= 0 && ::fstat(png.fd, &info) == 0) png.size = uint64_t(info.st_size);
  return png;
}

bool PngFile::Read(uint64_t at, unsigned char* into, size_t count) const {
  if (at < head.size()) {
    // A read that straddles the head's end takes the part inside from memory and reads only the
    // rest from the file.
    const size_t n = std::min<uint64_t>(count, head.size() - at);
    std::memcpy(into, head.data() + at, n);
    at += n;
    into += n;
    count -= n;
  }
  return count == 0 || ReadAt(fd, at, into, count);
}

namespace {

// libpng reads the head from memory, and what lies past it from the file.
struct HeadReader {
  const PngFile* file;
  uint64_t at = 0;
};

void ReadFromHead(png_structp png, png_bytep into, size_t count) {
  auto* reader = static_cast<HeadReader*>(png_get_io_ptr(png));
  // png_error does not return: it reaches OnPngError, which jumps back to the setjmp in
  // ReadPngColours.
  if (!reader->file->Read(reader->at, into, count)) png_error(png, "Read Error");
  reader->at += count;
}

}  // namespace

bool ReadPngColours(const PngFile& file, PngColours& colours) {
  // The 72 dots per inch the header names, in metres: 72 / 0.0254 ≈ 2834.6, rounded to 2835.
  constexpr uint32_t kDefaultDensity = 2835;
  PngDecoder d;
  if (!d.Open()) return false;
  // Any libpng error from here on lands here with the structs still allocated, so they are freed
  // before failing.
  if (setjmp(png_jmpbuf(d.png))) {
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    return false;
  }
  HeadReader reader{&file};
  png_set_read_fn(d.png, &reader, ReadFromHead);
  png_read_info(d.png, d.info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  // A pHYs in an unknown unit is treated as if there were none, and both axes get the default.
  const bool metres = png_get_pHYs(d.png, d.info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER;
  colours.pixelsPerMetreX = metres ? x : kDefaultDensity;
  colours.pixelsPerMetreY = metres ? y : kDefaultDensity;
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(d.png, d.info, &palette, &entries) && palette) {
    // Capped at 256 so the copy stays inside the 768-byte palette array.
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

bool ReadDensity(const PngFile& file, uint32_t& pixelsPerMetreX, uint32_t& pixelsPerMetreY) {
  PngColours colours;
  if (!ReadPngColours(file, colours)) return false;
  pixelsPerMetreX = colours.pixelsPerMetreX;
  pixelsPerMetreY = colours.pixelsPerMetreY;
  return true;
}

std::vector<PngSpan> PngTextSpans(int fd, const PngLayout& layout) {
  std::vector<PngSpan> spans;
  spans.reserve(layout.textAt.size());
  for (const uint64_t at : layout.textAt) {
    unsigned char length[4];
    // The span covers length, type, data and check sum, so 12 bytes besides the data: a chunk at
    // 100 with length 10 spans [100, 122).
    if (ReadAt(fd, at, length, 4)) spans.push_back({at, at + 12 + PngNumber(length)});
  }
  return spans;
}

bool ReadPngLayout(std::FILE* file, uint64_t size, PngLayout& layout) {
  PngFile png = PngFile::Of(file);
  png.size = size;
  return ReadPngLayout(png, layout);
}

bool ReadPngLayout(PngFile& file, PngLayout& layout) {
  file.head.clear();
  // The head is read a block at a time as the walk needs it, up to the first image data.
  bool keepHead = true;
  // Grows the head to cover at least `end`, at least doubling it so a run of small chunks costs
  // few reads. Example: a head of 64 KiB and an end of 70 KiB reads up to 128 KiB, or the file's
  // size if smaller. An end past kMaxPngHead, or a failed read, drops the head for good.
  auto extend = [&](uint64_t end) {
    if (!keepHead || end <= file.head.size()) return;
    end = std::min(std::max<uint64_t>(end, std::min<uint64_t>(file.head.size() * 2, kMaxPngHead)), file.size);
    if (end > kMaxPngHead) {
      keepHead = false;
      file.head.clear();
      return;
    }
    const size_t had = file.head.size();
    file.head.resize(size_t(end));
    if (!ReadAt(file.fd, had, reinterpret_cast<unsigned char*>(file.head.data() + had), file.head.size() - had)) {
      keepHead = false;
      file.head.clear();
    }
  };
  // The first 64 KiB, or the whole file if smaller, usually hold every chunk before the pixels in
  // one read.
  extend(std::min<uint64_t>(file.size, 1 << 16));
  unsigned char signature[8];
  if (!file.Read(0, signature, 8) || std::memcmp(signature, kPngSignature, 8) != 0) return false;

  bool first = true;
  bool colourSpace = false;  // an sRGB or iCCP chunk came
  bool pastHeader = false;   // the palette or the pixels came: colour chunks are out of place
  bool sawGamma = false;
  bool inHead = true;  // before the image data, whose chunks the head holds
  // The first bytes of a chunk's data.
  auto body = [&](const PngChunkHead& c, unsigned char* into, size_t count) {
    return file.Read(c.at + 8, into, std::min<size_t>(count, c.length));
  };
  WalkPngChunks(file.fd, file.size, 8, [&](const PngChunkHead& c) {
    // Past a non-IDAT chunk this covers its data, its check sum and the next chunk's 8-byte head.
    // For an IDAT it stops at its own head.
    if (inHead) extend(c.at + 8 + (c.type == "IDAT" ? 0 : c.length + 12));
    unsigned char buf[80];
    const std::string_view type = c.type;
    if (first) {
      PngHeader header;
      std::string reason;
      unsigned char ihdr[kPngHeadBytes];
      if (c.at != 8 || c.length != 13 || !file.Read(0, ihdr, sizeof ihdr) ||
          !ParsePngHeader(std::string_view(reinterpret_cast<const char*>(ihdr), sizeof ihdr), header, reason))
        return false;
      layout.width = header.width;
      layout.height = header.height;
      layout.bitDepth = header.bitDepth;
      layout.colourType = header.colourType;
      layout.interlace = header.interlace;
      first = false;
    } else if (type == "tRNS") {
      layout.transparentColour = true;
    } else if ((type == "sRGB" || type == "iCCP") && !pastHeader) {
      if (!colourSpace && type == "sRGB") layout.standardRgb = true;
      if (!colourSpace && type == "iCCP") layout.profileAt = c.at;
      colourSpace = true;
    } else if (type == "gAMA" && !pastHeader && !sawGamma) {
      sawGamma = true;
      // A gAMA of the wrong length still counts as the first one, so any later gAMA is ignored.
      if (c.length == 4) {
        if (!body(c, buf, 4)) return false;
        layout.gamma = PngNumber(buf);
      }
    } else if (type == "cICP" && !pastHeader && !layout.hasCicp && c.length == 4) {
      if (!body(c, buf, 4)) return false;
      layout.hasCicp = true;
      std::copy_n(buf, 4, layout.cicp.begin());
    } else if (type == "cHRM" && !pastHeader && !layout.hasChromaticities && c.length == 32) {
      if (!body(c, buf, 32)) return false;
      layout.hasChromaticities = true;
      for (size_t i = 0; i < 8; ++i) layout.chromaticities[i] = PngNumber(buf + 4 * i);
    } else if (type == "eXIf") {
      if (layout.exifAt == 0) {
        layout.exifAt = c.at;
        layout.exifBytes = c.length;
      }
    } else if (type == "PLTE" && c.length % 3 == 0 && c.length <= 768) {
      // A palette of greys makes a grey bitmap, which the bitmap path may save as a grey JPEG.
      unsigned char palette[768];
      if (!body(c, palette, c.length)) return false;
      layout.greyPalette = true;
      // Each entry must have red, green and blue equal; one coloured entry clears the flag.
      for (uint32_t i = 0; i < c.length; i += 3)
        if (palette[i] != palette[i + 1] || palette[i + 1] != palette[i + 2]) layout.greyPalette = false;
    } else if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
      layout.textAt.push_back(c.at);
    } else if (type == "IDAT") {
      if (inHead) {
        inHead = false;
        // Trims whatever the doubling read past this IDAT's head, so the head ends exactly there.
        if (keepHead) file.head.resize(size_t(c.at + 8));
      }
      if (layout.dataStart == 0) layout.dataStart = c.at;
      // Only IDATs that follow each other directly extend the run. A new IDAT must begin where the
      // last ended: one at 1000 of length 100 ends at 1112, and the next must begin at 1112. Later
      // IDATs after some other chunk are not counted.
      if (layout.dataEnd == 0 || layout.dataEnd == c.at) {
        layout.dataEnd = c.at + 12 + c.length;
        layout.dataBytes += c.length;
      }
    } else if (type == "IEND") {
      layout.chunksSound = true;
    }
    if (type == "PLTE" || type == "IDAT") pastHeader = true;
    return true;
  });
  // A file whose chunks are unsound is read all the same: chunksSound says so.
  return true;
}

}  // namespace rastello
