#include "engine/png/rows.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/png/chunks.h"
#include "engine/png/header.h"
#include "engine/png/layout.h"
#include "engine/png/unfilter.h"

namespace rastello {

namespace {

// A chunk type's letters; a critical chunk's first letter is upper case.
bool Is(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

}  // namespace

bool DirectRowsLayout(const PngLayout& l) {
  return (l.colourType == 2 || l.colourType == 6) && l.bitDepth == 8 && l.interlace == 0;
}

bool ReadRowsDirect(std::FILE* file, const PngLayout& layout,
                    const std::function<bool(const unsigned char* row)>& row) {
  const size_t bpp = layout.colourType == 6 ? 4 : 3;
  const size_t bytes = size_t(layout.width) * bpp;
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  unsigned char head[8];
  if (std::fread(head, 1, 8, file) != 8 || std::memcmp(head, kPngSignature, 8) != 0) return false;

  // Filter byte, then the row; 4 bytes of slack after each row for the vector loads.
  std::vector<unsigned char> current(1 + bytes + 4), prior(1 + bytes + 4, 0);
  std::vector<unsigned char> input(1 << 16);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};

  uint32_t rows = 0;
  size_t filled = 0;  // bytes of `current` inflated so far
  uint64_t tail = 0;  // bytes inflated after the last row
  bool sawHeader = false, sawPalette = false, inData = false, dataDone = false, streamEnd = false;
  bool tailIgnored = false;  // the data ran on past the rows and the slack, and was left alone

  // Inflates what `z` holds. False when the stream is broken or does not end as libpng wants.
  auto inflateRows = [&]() {
    while (true) {
      if (tailIgnored) return true;
      if (streamEnd) return z.avail_in == 0;
      const bool allRows = rows == layout.height;
      // After the last row only the end of the stream is looked for, in the row buffer.
      z.next_out = current.data() + (allRows ? 0 : filled);
      z.avail_out = static_cast<uInt>(allRows ? current.size() : 1 + bytes - filled);
      const uInt inBefore = z.avail_in, outBefore = z.avail_out;
      const int status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_STREAM_END)
        streamEnd = true;
      else if (status != Z_OK && status != Z_BUF_ERROR)
        return false;
      if (allRows) {
        tail += outBefore - z.avail_out;
        // libpng would inflate all of it; its rows are complete, so the rest is not looked at.
        if (tail > kPngTailSlack) tailIgnored = true;
      } else {
        filled = 1 + bytes - z.avail_out;
        if (filled == 1 + bytes) {
          if (!UnfilterPngRow(current[0], current.data() + 1, prior.data() + 1, bytes, bpp)) return false;
          if (!row(current.data() + 1)) return false;
          current.swap(prior);
          filled = 0;
          ++rows;
          continue;  // more may be waiting inside the inflater
        }
      }
      if (streamEnd || tailIgnored) continue;
      if (z.avail_in == inBefore && z.avail_out == outBefore) return z.avail_in == 0;  // stuck
      if (z.avail_in == 0) return true;
    }
  };

  while (true) {
    if (std::fread(head, 1, 8, file) != 8) return false;
    const uint32_t length = PngNumber(head);
    unsigned char type[4];
    std::memcpy(type, head + 4, 4);
    if (length > 0x7FFFFFFF) return false;
    uLong crc = crc32(0, type, 4);
    const bool data = Is(type, "IDAT");
    if (!sawHeader) {
      if (!Is(type, "IHDR") || length != 13) return false;
      sawHeader = true;
    } else if (data) {
      if (dataDone) return false;
      inData = true;
    } else {
      if (inData) dataDone = true;
      const bool critical = type[0] >= 'A' && type[0] <= 'Z';
      if (Is(type, "PLTE")) {
        if (sawPalette || inData) return false;
        sawPalette = true;
      } else if (critical && !Is(type, "IEND")) {
        return false;
      }
    }
    for (uint32_t left = length; left > 0;) {
      const size_t n = std::min<size_t>(left, input.size());
      if (std::fread(input.data(), 1, n, file) != n) return false;
      crc = crc32(crc, input.data(), static_cast<uInt>(n));
      left -= static_cast<uint32_t>(n);
      // Compression, filter and interlace methods 0, as libpng requires of this layout.
      if (Is(type, "IHDR") && (input[10] != 0 || input[11] != 0 || input[12] != 0)) return false;
      if (!data) continue;
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(n);
      if (!inflateRows()) return false;
    }
    unsigned char stored[4];
    if (std::fread(stored, 1, 4, file) != 4 || PngNumber(stored) != uint32_t(crc)) return false;
    if (Is(type, "IEND")) break;
  }
  return (streamEnd || tailIgnored) && rows == layout.height && filled == 0;
}

uint64_t PngRowBytes(const PngLayout& layout) {
  const uint64_t samples = layout.colourType == 2 ? 3 : layout.colourType == 4 ? 2 : layout.colourType == 6 ? 4 : 1;
  const uint64_t bits = samples * uint64_t(layout.bitDepth & 0xFF);
  auto passBytes = [&](uint64_t columns, uint64_t lines) {
    // A pass without pixels has no rows at all, not even filter bytes.
    return columns == 0 || lines == 0 ? 0 : lines * (1 + (columns * bits + 7) / 8);
  };
  if (layout.interlace == 0) return passBytes(layout.width, layout.height);
  // Adam7: the first column and row of each pass and the steps between them.
  static const uint32_t kPasses[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                         {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& p : kPasses) {
    const uint64_t columns = layout.width > p[0] ? (uint64_t(layout.width) - p[0] + p[1] - 1) / p[1] : 0;
    const uint64_t lines = layout.height > p[2] ? (uint64_t(layout.height) - p[2] + p[3] - 1) / p[3] : 0;
    total += passBytes(columns, lines);
  }
  return total;
}

namespace {

// Feeds the data of the first run of IDAT chunks to `take`, a piece at a time, with each
// chunk's CRC checked when `checkCrc`; `take` returns false to stop. False when the chunks
// cannot be read, a CRC is wrong, or `take` stopped.
bool ForEachDataPiece(int fd, const PngLayout& layout, bool checkCrc,
                      const std::function<bool(const unsigned char* data, size_t size)>& take) {
  for (uint64_t at = layout.dataStart; at < layout.dataEnd;) {
    uint32_t length = 0;
    if (ReadChunkData(fd, at, checkCrc, take, &length) != ChunkRead::Whole) return false;
    at += 12 + uint64_t(length);
  }
  return true;
}

}  // namespace

bool PngDataRunsOn(std::FILE* file, const PngLayout& layout, const std::atomic<bool>* stop) {
  const uint64_t limit = PngRowBytes(layout) + kPngTailSlack;
  // Data that cannot inflate past the limit need not be looked at.
  if (!layout.chunksSound || layout.dataBytes > UINT64_MAX / kMaxDeflateRatio ||
      layout.dataBytes * kMaxDeflateRatio <= limit)
    return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  // Only the amount counts: no check sum, and few calls, each of which copies the window.
  inflateValidate(&z, 0);
  std::vector<unsigned char> out(1 << 20);
  uint64_t total = 0;
  bool runsOn = false;
  ForEachDataPiece(::fileno(file), layout, false, [&](const unsigned char* data, size_t size) {
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(size);
    while (z.avail_in > 0) {
      if (stop && stop->load(std::memory_order_relaxed)) return false;
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int status = inflate(&z, Z_NO_FLUSH);
      total += out.size() - z.avail_out;
      if (total > limit) runsOn = true;
      // Past the limit, at the end, or broken: libpng stops there too, or need not be asked.
      if (runsOn || (status != Z_OK && status != Z_BUF_ERROR) || (status == Z_BUF_ERROR && z.avail_out > 0))
        return false;
    }
    return true;
  });
  return runsOn;
}

PngTailWatch::PngTailWatch(std::FILE* file, const PngLayout& layout)
    : thread_([this, file, layout] {
        if (PngDataRunsOn(file, layout, &stop_)) runsOn_ = true;
      }) {}

PngTailWatch::~PngTailWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool PngTailWatch::Wait() {
  if (thread_.joinable()) thread_.join();
  return runsOn_;
}

bool TrimPngData(std::FILE* file, const PngLayout& layout, std::vector<unsigned char>& png) {
  png.clear();
  const int fd = ::fileno(file);
  struct stat st;
  if (!layout.chunksSound || layout.dataStart == 0 || ::fstat(fd, &st) != 0 || uint64_t(st.st_size) < layout.dataEnd)
    return false;
  const uint64_t size = uint64_t(st.st_size);
  std::vector<unsigned char> rows(1 << 18), packed(1 << 18);
  auto copy = [&](uint64_t from, uint64_t to) {
    while (from < to) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(to - from, rows.size()));
      if (!ReadAt(fd, from, rows.data(), n)) return false;
      png.insert(png.end(), rows.begin(), rows.begin() + static_cast<ptrdiff_t>(n));
      from += n;
    }
    return true;
  };
  if (!copy(0, layout.dataStart)) return false;

  z_stream in{}, out{};
  if (inflateInit(&in) != Z_OK) return false;
  if (deflateInit(&out, 1) != Z_OK) {
    inflateEnd(&in);
    return false;
  }
  struct End {
    z_stream &in, &out;
    ~End() {
      inflateEnd(&in);
      deflateEnd(&out);
    }
  } end{in, out};
  // Deflates the first `n` bytes of `rows` and appends what comes out as IDAT chunks.
  auto pack = [&](size_t n, int flush) {
    out.next_in = rows.data();
    out.avail_in = static_cast<uInt>(n);
    do {
      out.next_out = packed.data();
      out.avail_out = static_cast<uInt>(packed.size());
      if (deflate(&out, flush) == Z_STREAM_ERROR) return false;
      const uint32_t made = static_cast<uint32_t>(packed.size() - out.avail_out);
      if (made == 0) continue;
      const unsigned char head[8] = {
          uint8_t(made >> 24), uint8_t(made >> 16), uint8_t(made >> 8), uint8_t(made), 'I', 'D', 'A', 'T'};
      const uLong crc = crc32(crc32(0, head + 4, 4), packed.data(), made);
      const unsigned char tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
      png.insert(png.end(), head, head + 8);
      png.insert(png.end(), packed.begin(), packed.begin() + made);
      png.insert(png.end(), tail, tail + 4);
    } while (out.avail_out == 0);
    return true;
  };
  // Every chunk of the data is read for its CRC, as libpng reads it; only the rows inflate.
  uint64_t left = PngRowBytes(layout);
  const bool read = ForEachDataPiece(fd, layout, true, [&](const unsigned char* data, size_t n) {
    in.next_in = const_cast<unsigned char*>(data);
    in.avail_in = static_cast<uInt>(n);
    while (left > 0 && in.avail_in > 0) {
      in.next_out = rows.data();
      in.avail_out = static_cast<uInt>(std::min<uint64_t>(left, rows.size()));
      const uInt room = in.avail_out, before = in.avail_in;
      const int status = inflate(&in, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END) return false;
      const size_t got = room - in.avail_out;
      left -= got;
      if (!pack(got, left == 0 ? Z_FINISH : Z_NO_FLUSH)) return false;
      if ((status == Z_STREAM_END && left > 0) || (got == 0 && in.avail_in == before)) return false;
    }
    return true;
  });
  return read && left == 0 && copy(layout.dataEnd, size);
}

}  // namespace rastello
