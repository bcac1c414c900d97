#include "engine/bitmap/load_png.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/bitmap/depth.h"
#include "engine/bitmap/messages.h"
#include "engine/png/gamma.h"
#include "engine/png/header.h"
#include "engine/png/layout.h"
#include "engine/png/metadata.h"
#include "engine/png/rows.h"
#include "engine/session/file_in_hand.h"
#include "engine/session/geometry.h"
#include "platform/files.h"

namespace rastello {

namespace {

// How FreeImage's standard bitmaps and palette entries (RGBQUAD) lay their samples: blue first
// on little-endian machines, red first on the others.
constexpr bool kBlueFirst = FI_RGBA_RED == 2;
constexpr PixelLayout kPixels24 = kBlueFirst ? PixelLayout::Bgr8 : PixelLayout::Rgb8;
constexpr PixelLayout kPixels32 = kBlueFirst ? PixelLayout::Bgra8 : PixelLayout::Rgba8;

// A plain RGB or RGBA file read by our own row reader into the bitmap FreeImage's loader
// would make: the same depth, masks, pixels and density, the samples through the file's
// gamma and colour transform. Null when the reader gives up.
Bitmap LoadDirect(std::FILE* file, const PngLayout& layout, const PngColourPlan& colours, const FileInHand* inHand,
                  const LoadProgress& progress) {
  const unsigned bytes = layout.colourType == 6 ? 4 : 3;  // RGBA, else RGB
  const SampleGamma& gamma = colours.gamma;
  Bitmap dib(FreeImage_AllocateT(FIT_BITMAP, static_cast<int>(layout.width), static_cast<int>(layout.height),
                                 static_cast<int>(8 * bytes), FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
  if (!dib) return Bitmap();
  uint32_t y = 0;
  const bool read = ReadRowsDirect(file, layout, [&](const unsigned char* pixels) {
    if (inHand && inHand->Abandoned()) return false;
    if (progress && y % 64 == 0) progress(double(y) / layout.height);
    BYTE* line = FreeImage_GetScanLine(dib.get(), static_cast<int>(layout.height - 1 - y++));
    for (uint32_t x = 0; x < layout.width; ++x, line += bytes, pixels += bytes) {
      line[FI_RGBA_RED] = pixels[0];
      line[FI_RGBA_GREEN] = pixels[1];
      line[FI_RGBA_BLUE] = pixels[2];
      if (bytes == 4) line[FI_RGBA_ALPHA] = pixels[3];
    }
    line -= size_t(layout.width) * bytes;
    if (gamma.active) gamma.Apply8(line, layout.width, bytes);
    if (colours.transform) colours.transform->Convert(line, line, layout.width, bytes == 4 ? kPixels32 : kPixels24);
    return true;
  });
  uint32_t densityX = 0, densityY = 0;
  if (!read || !ReadDensity(PngFile::Of(file), densityX, densityY)) return Bitmap();
  FreeImage_SetDotsPerMeterX(dib.get(), densityX);
  FreeImage_SetDotsPerMeterY(dib.get(), densityY);
  return dib;
}

// A file read by FreeImage while a watch looks at its image data: once the data is known to
// run on past the rows, reading stops, and the load with it. FreeImage sees the file without
// its text chunks (`skipped`), which our own reader takes within its limits: its libpng would
// inflate every one of them first.
struct WatchedFile {
  std::FILE* file;
  const PngTailWatch* watch;
  const FileInHand* inHand;      // reading stops when it is abandoned; may be null
  const LoadProgress* progress;  // hears the share of the file read; may be null
  uint64_t size;
  std::vector<PngSpan> skipped;  // in file order
  uint64_t at = 0;               // where FreeImage reads, in the file it sees

  // Where `seen` lies in the file itself.
  uint64_t InFile(uint64_t seen) const {
    for (const PngSpan& span : skipped) {
      if (span.begin > seen) break;
      seen += span.end - span.begin;
    }
    return seen;
  }
  uint64_t SeenSize() const {
    uint64_t seen = size;
    for (const PngSpan& span : skipped) seen -= std::min(seen, span.end - span.begin);
    return seen;
  }
  // Up to `count` bytes from `at` on, as seen; how many came. Small reads are served from a
  // stretch read ahead, as libpng takes some chunks a byte at a time (a 16 MB EXIF chunk is 16
  // million reads).
  size_t Read(unsigned char* into, size_t count) {
    size_t got = 0;
    while (got < count) {
      if (at >= aheadAt && at < aheadAt + ahead.size()) {
        const size_t n = size_t(std::min<uint64_t>(count - got, aheadAt + ahead.size() - at));
        std::memcpy(into + got, ahead.data() + (at - aheadAt), n);
        got += n;
        at += n;
        continue;
      }
      const uint64_t from = InFile(at);
      uint64_t to = size;
      for (const PngSpan& span : skipped)
        if (span.begin > from) {
          to = std::min(to, span.begin);
          break;
        }
      if (from >= to) break;
      if (from != position && std::fseek(file, long(from), SEEK_SET) != 0) break;
      // A small read fills the stretch ahead (never past a skipped span); a large one goes
      // straight to its place.
      const bool small = count - got < kAhead;
      if (small) ahead.resize(size_t(std::min<uint64_t>(kAhead, to - from)));
      unsigned char* target = small ? ahead.data() : into + got;
      const size_t n =
          std::fread(target, 1, size_t(std::min<uint64_t>(small ? ahead.size() : count - got, to - from)), file);
      position = from + n;
      if (small) {
        ahead.resize(n);
        aheadAt = at;
      } else {
        got += n;
        at += n;
      }
      if (n == 0) break;
    }
    return got;
  }
  static constexpr size_t kAhead = size_t{64} * 1024;
  std::vector<unsigned char> ahead{};  // the stretch read ahead, as seen from `aheadAt` on
  uint64_t aheadAt = 0;
  uint64_t position = UINT64_MAX;  // of `file`, when known
  uint64_t told = 0;               // where in the file the progress was last told
};

FreeImageIO WatchedReader() {
  struct Proc {
    static WatchedFile* File(fi_handle handle) { return static_cast<WatchedFile*>(handle); }
    static unsigned DLL_CALLCONV Read(void* buffer, unsigned size, unsigned count, fi_handle handle) {
      WatchedFile* watched = File(handle);
      if (size == 0 || watched->watch->RunsOn() || (watched->inHand && watched->inHand->Abandoned())) return 0;
      const size_t got = watched->Read(static_cast<unsigned char*>(buffer), size_t(size) * count);
      // The share read is told when the file has moved on: small reads, served from the stretch
      // read ahead, leave it where it is.
      if (watched->progress && *watched->progress && watched->size > 0) {
        const uint64_t in = watched->position == UINT64_MAX ? 0 : watched->position;
        if (in != watched->told) {
          watched->told = in;
          (*watched->progress)(std::min(1.0, double(in) / double(watched->size)));
        }
      }
      return static_cast<unsigned>(got / size);
    }
    static unsigned DLL_CALLCONV Write(void*, unsigned, unsigned, fi_handle) { return 0; }
    static int DLL_CALLCONV Seek(fi_handle handle, long offset, int origin) {
      WatchedFile* watched = File(handle);
      const int64_t base = origin == SEEK_SET   ? 0
                           : origin == SEEK_CUR ? int64_t(watched->at)
                                                : int64_t(watched->SeenSize());
      if (base + offset < 0) return -1;
      watched->at = uint64_t(base + offset);
      return 0;
    }
    static long DLL_CALLCONV Tell(fi_handle handle) { return long(File(handle)->at); }
  };
  return FreeImageIO{Proc::Read, Proc::Write, Proc::Seek, Proc::Tell};
}

// The file's gamma (SampleGamma) on what FreeImage's loader made of it with the samples as
// stored. A palette changes its entries; grey changes its pixels and stays grey, except that
// grey with a transparent level changes its palette instead (the level is an index) and 4-bit
// grey becomes 8-bit, as sixteen grey levels through a gamma are no longer evenly spaced.
Bitmap CorrectGamma(Bitmap bitmap, const PngLayout& layout, const SampleGamma& gamma) {
  if (!bitmap || !gamma.active) return bitmap;
  FIBITMAP* dib = bitmap.get();
  const unsigned width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib), bpp = FreeImage_GetBPP(dib);
  switch (FreeImage_GetImageType(dib)) {
    case FIT_UINT16:
    case FIT_RGB16:
    case FIT_RGBA16: {
      const unsigned channels = bpp / 16, colours = std::min(channels, 3u);
      for (unsigned y = 0; y < height; ++y) {
        WORD* sample = reinterpret_cast<WORD*>(FreeImage_GetScanLine(dib, int(y)));
        for (unsigned x = 0; x < width; ++x, sample += channels)
          for (unsigned c = 0; c < colours; ++c) sample[c] = gamma.sixteen[sample[c]];
      }
      return bitmap;
    }
    case FIT_BITMAP:
      break;
    default:
      return bitmap;
  }
  if (bpp == 24 || bpp == 32) {
    for (unsigned y = 0; y < height; ++y) gamma.Apply8(FreeImage_GetScanLine(dib, int(y)), width, bpp / 8);
    return bitmap;
  }
  if (bpp > 8) return bitmap;
  RGBQUAD* palette = FreeImage_GetPalette(dib);
  if (layout.colourType != 0 || FreeImage_IsTransparent(dib)) {  // not grey, or with a transparent level
    for (unsigned i = 0; i < FreeImage_GetColorsUsed(dib); ++i) {
      palette[i].rgbRed = gamma.eight[palette[i].rgbRed];
      palette[i].rgbGreen = gamma.eight[palette[i].rgbGreen];
      palette[i].rgbBlue = gamma.eight[palette[i].rgbBlue];
    }
    return bitmap;
  }
  if (bpp == 8) {
    for (unsigned y = 0; y < height; ++y) {
      BYTE* level = FreeImage_GetScanLine(dib, int(y));
      for (unsigned x = 0; x < width; ++x) level[x] = gamma.eight[level[x]];
    }
    return bitmap;
  }
  if (bpp != 4) return bitmap;  // black and white stay black and white
  Bitmap grey(GreyByLevels(dib));
  if (!grey) return grey;
  for (unsigned y = 0; y < height; ++y) gamma.Apply8(FreeImage_GetScanLine(grey.get(), int(y)), width, 1);
  return grey;
}

// Colour samples to sRGB on what FreeImage's loader made of them, a row at a time; a
// palette changes its entries.
void ConvertColours(FIBITMAP* dib, const ColourTransform& transform) {
  const unsigned width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib), bpp = FreeImage_GetBPP(dib);
  PixelLayout layout;
  switch (FreeImage_GetImageType(dib)) {
    case FIT_RGB16:
      layout = PixelLayout::Rgb16;
      break;
    case FIT_RGBA16:
      layout = PixelLayout::Rgba16;
      break;
    case FIT_BITMAP:
      if (bpp <= 8) {
        transform.ConvertPalette(reinterpret_cast<unsigned char*>(FreeImage_GetPalette(dib)),
                                 FreeImage_GetColorsUsed(dib), kPixels32);
        return;
      }
      if (bpp != 24 && bpp != 32) return;
      layout = bpp == 32 ? kPixels32 : kPixels24;
      break;
    default:
      return;
  }
  for (unsigned y = 0; y < height; ++y) {
    BYTE* line = FreeImage_GetScanLine(dib, int(y));
    transform.Convert(line, line, width, layout);
  }
}

// FreeImage widens grey of 1, 2 and 4 bits to 8 bits but marks the transparent level by its
// value as stored (level 5 of 4-bit grey, not 85), so that the transparent pixels stayed
// opaque; the mark is moved to the widened level.
void MendGreyTransparency(FIBITMAP* dib, const PngLayout& layout) {
  if (!dib || layout.colourType != 0 || layout.bitDepth >= 8 || FreeImage_GetBPP(dib) != 8 ||
      FreeImage_GetTransparencyCount(dib) != 256)
    return;
  const BYTE* table = FreeImage_GetTransparencyTable(dib);
  const size_t levels = size_t(1) << layout.bitDepth, step = 255 / (levels - 1);
  BYTE mended[256];
  std::memset(mended, 255, sizeof mended);
  for (size_t level = 0; level < levels; ++level) mended[level * step] = table[level];
  FreeImage_SetTransparencyTable(dib, mended, 256);
}

// FreeImage's PNG loader on `memory` when given, else on `file` under the watch; the samples
// as stored, for CorrectGamma.
Bitmap DecodeWithFreeImage(FIMEMORY* memory, WatchedFile* file, std::string& reason) {
  ClearFreeImageMessage();
  Bitmap bitmap;
  if (memory) {
    bitmap.reset(FreeImage_LoadFromMemory(FIF_PNG, memory, PNG_IGNOREGAMMA));
  } else if (file) {
    FreeImageIO io = WatchedReader();
    bitmap.reset(FreeImage_LoadFromHandle(FIF_PNG, &io, static_cast<fi_handle>(file), PNG_IGNOREGAMMA));
  }
  if (!bitmap || FreeImage_GetWidth(bitmap.get()) == 0 || FreeImage_GetHeight(bitmap.get()) == 0) {
    const std::string why = FreeImageMessage();
    reason = "cannot decode the PNG data" + (why.empty() ? std::string() : ": " + why);
    bitmap.reset();
  } else {
    // The profile and the text go into the JPEG by our own reading (ReadPngMetadata), not by
    // FreeImage's writer.
    FreeImage_DestroyICCProfile(bitmap.get());
    FreeImage_SetMetadata(FIMD_COMMENTS, bitmap.get(), nullptr, nullptr);
    FreeImage_SetMetadata(FIMD_XMP, bitmap.get(), nullptr, nullptr);
  }
  return bitmap;
}

}  // namespace

FreeImageIO FileReader() {
  struct Proc {
    static unsigned DLL_CALLCONV Read(void* buffer, unsigned size, unsigned count, fi_handle handle) {
      return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<std::FILE*>(handle)));
    }
    static unsigned DLL_CALLCONV Write(void*, unsigned, unsigned, fi_handle) { return 0; }
    static int DLL_CALLCONV Seek(fi_handle handle, long offset, int origin) {
      return std::fseek(static_cast<std::FILE*>(handle), offset, origin);
    }
    static long DLL_CALLCONV Tell(fi_handle handle) { return std::ftell(static_cast<std::FILE*>(handle)); }
  };
  return FreeImageIO{Proc::Read, Proc::Write, Proc::Seek, Proc::Tell};
}

// The header and the chunks are read first, then the pixels from the same open file. Plain
// RGB or RGBA goes to our own row reader, as FreeImage's filters run a byte at a time; it
// still reads anything out of the ordinary.
Bitmap LoadPngFile(const std::string& path, std::string& reason, bool direct, PngMetadata* metadata,
                   const FileInHand* inHand, const LoadProgress& progress, const ColourPlanner& colours) {
  std::string why;
  std::FILE* file = OpenRegularFile(path, why);
  if (!file) {
    reason = "cannot open the file: " + why;
    return Bitmap();
  }
  struct stat st;
  uint64_t size = ::fstat(::fileno(file), &st) == 0 ? uint64_t(st.st_size) : 0;
  PngHeader header;
  PngLayout layout;
  Bitmap bitmap;
  if (!ReadPngHeader(file, header, reason)) {
    // reason set
  } else if (header.width > kMaxSide || header.height > kMaxSide ||
             static_cast<long long>(header.width) * header.height > kMaxPixels) {
    reason = "image too large: " + SizeText(header.width, header.height) +
             " pixels (the limit is 500 megapixels and 65500 pixels a side)";
  } else if (!ReadPngLayout(file, size, layout) || !layout.chunksSound) {
    reason = "cannot decode the PNG data: the file is cut short";
  } else if (!PngCanHoldImage(layout.width, layout.height, layout.bitDepth, layout.colourType, size)) {
    reason =
        "cannot decode the PNG data: the file is too short for " + SizeText(header.width, header.height) + " pixels";
  } else {
    PngMetadata read;
    if (metadata || colours) read = ReadPngMetadata(file, layout);
    PngColourPlan plan;
    if (colours)
      plan = colours(layout, read);
    else
      plan.gamma = SampleGamma(layout);
    if (metadata) *metadata = std::move(read);
    if (direct && DirectRowsLayout(layout) && !layout.transparentColour)
      bitmap = LoadDirect(file, layout, plan, inHand, progress);
    const auto abandoned = [inHand] { return inHand && inHand->Abandoned(); };
    if (!bitmap && !abandoned() && std::fseek(file, 0, SEEK_SET) == 0) {
      // libpng inflates all that follows the last row. Whether that is much is found out
      // beside the load; if it is, the load stops and libpng is given the rows alone.
      PngTailWatch watch(file, layout);
      WatchedFile watched{file, &watch, inHand, &progress, size, PngTextSpans(::fileno(file), layout)};
      bitmap = DecodeWithFreeImage(nullptr, &watched, reason);
      if (!bitmap && !abandoned() && watch.Wait()) {
        std::vector<unsigned char> trimmed;
        FIMEMORY* memory = TrimPngData(file, layout, trimmed)
                               ? FreeImage_OpenMemory(trimmed.data(), static_cast<DWORD>(trimmed.size()))
                               : nullptr;
        if (memory) {
          bitmap = DecodeWithFreeImage(memory, nullptr, reason);
          FreeImage_CloseMemory(memory);
        } else {
          reason = "cannot decode the PNG data: the image data is damaged";
        }
      }
      MendGreyTransparency(bitmap.get(), layout);
      bitmap = CorrectGamma(std::move(bitmap), layout, plan.gamma);
      if (bitmap && plan.transform) ConvertColours(bitmap.get(), *plan.transform);
      if (!bitmap && reason.empty()) reason = "out of memory";
    }
  }
  std::fclose(file);
  return bitmap;
}

}  // namespace rastello
