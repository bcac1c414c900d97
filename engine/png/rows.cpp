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

// Bits a pixel as stored.
size_t PixelBits(const PngLayout& l) {
  const size_t samples = l.colourType == 2 ? 3 : l.colourType == 4 ? 2 : l.colourType == 6 ? 4 : 1;
  return samples * size_t(l.bitDepth & 0xFF);
}

// Pieces of image data read from the file at a time.
constexpr size_t kPiece = 1 << 16;

}  // namespace

bool DirectRowsLayout(const PngLayout& l) {
  return (l.colourType == 2 || l.colourType == 6) && l.bitDepth == 8 && l.interlace == 0;
}

std::vector<PngPass> PngPasses(const PngLayout& layout) {
  const size_t bits = PixelBits(layout);
  auto pass = [&](uint32_t x0, uint32_t dx, uint32_t y0, uint32_t dy) {
    const uint32_t columns = layout.width > x0 ? (layout.width - x0 + dx - 1) / dx : 0;
    const uint32_t rows = layout.height > y0 ? (layout.height - y0 + dy - 1) / dy : 0;
    return PngPass{columns, rows, x0, dx, y0, dy, (size_t(columns) * bits + 7) / 8};
  };
  if (layout.interlace == 0) return {pass(0, 1, 0, 1)};
  // Adam7: the first column and row of each pass and the steps between them.
  static const uint32_t kAdam7[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                        {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
  std::vector<PngPass> passes;
  for (const auto& p : kAdam7) {
    const PngPass g = pass(p[0], p[1], p[2], p[3]);
    if (g.columns > 0 && g.rows > 0) passes.push_back(g);
  }
  return passes;
}

size_t PngFilterBytes(const PngLayout& layout) { return std::max<size_t>(1, PixelBits(layout) / 8); }

PngDataReader::PngDataReader(const PngFile& file, const PngLayout& layout, InflateWay way)
    : file_(file), layout_(layout), inflater_(Inflater::Make(way)), buffer_(kPiece) {}

PngDataReader::PngDataReader(std::FILE* file, const PngLayout& layout, InflateWay way)
    : own_(PngFile::Of(file)), file_(own_), layout_(layout), inflater_(Inflater::Make(way)), buffer_(kPiece) {}

bool PngDataReader::Take(unsigned char* into, size_t count) {
  if (!file_.Read(at_, into, count)) return false;
  at_ += count;
  return true;
}

PngDataReader::~PngDataReader() = default;

bool PngDataReader::Fail() {
  failed_ = true;
  return false;
}

bool PngDataReader::Start() {
  started_ = true;
  unsigned char head[8];
  at_ = 0;
  if (!Take(head, 8) || std::memcmp(head, kPngSignature, 8) != 0) return Fail();
  // Up to the first chunk of image data.
  while (!inData_)
    if (!NextChunk()) return Fail();
  return true;
}

bool PngDataReader::NextChunk() {
  unsigned char head[8];
  if (!Take(head, 8)) return false;
  const uint32_t length = PngNumber(head);
  const unsigned char* type = head + 4;
  if (length > 0x7FFFFFFF) return false;
  crc_ = PngCrc(0, type, 4);
  const bool header = Is(type, "IHDR");
  if (header == sawHeader_) return false;  // the header first, and once
  sawHeader_ = true;
  if (Is(type, "IDAT")) {
    if (dataDone_) return false;  // a second run of image data
    inData_ = true;
    chunkLeft_ = length;
    return true;
  }
  if (inData_) {
    inData_ = false;
    dataDone_ = true;
  }
  const bool critical = type[0] >= 'A' && type[0] <= 'Z';
  if (Is(type, "PLTE")) {
    // Only where the colour type has a palette (libpng forgives a stray one), once, before the data.
    if (sawPalette_ || inData_ || dataDone_ || (layout_.colourType & 2) == 0) return false;
    sawPalette_ = true;
  } else if (Is(type, "IEND")) {
    iend_ = true;
  } else if (critical && !header) {
    return false;
  }
  std::vector<unsigned char> body;
  for (uint32_t left = length; left > 0;) {
    const size_t n = std::min<size_t>(left, buffer_.size());
    if (!Take(buffer_.data(), n)) return false;
    crc_ = PngCrc(crc_, buffer_.data(), n);
    if (header && body.size() < 13) body.insert(body.end(), buffer_.begin(), buffer_.begin() + std::min<size_t>(n, 13));
    left -= static_cast<uint32_t>(n);
  }
  // Compression and filter methods 0, and an interlace method libpng knows.
  if (header && (length != 13 || body[10] != 0 || body[11] != 0 || body[12] > 1)) return false;
  unsigned char stored[4];
  return Take(stored, 4) && PngNumber(stored) == crc_;
}

bool PngDataReader::FillInput() {
  while (chunkLeft_ == 0) {
    if (!inData_) return false;
    unsigned char stored[4];
    if (!Take(stored, 4) || PngNumber(stored) != crc_) return Fail();
    if (!NextChunk()) return Fail();
    if (!inData_) return false;  // the image data has ended
  }
  const size_t n = std::min<size_t>(chunkLeft_, buffer_.size());
  if (!Take(buffer_.data(), n)) return Fail();
  crc_ = PngCrc(crc_, buffer_.data(), n);
  chunkLeft_ -= static_cast<uint32_t>(n);
  in_ = buffer_.data();
  inLeft_ = n;
  if (windowBits_ == 0 && n > 0) windowBits_ = (buffer_[0] >> 4) + 8;  // the zlib header's
  return true;
}

bool PngDataReader::WithinWindow(size_t made) {
  // libpng's zlib holds a stream to the window it states, in a way that depends on how it is
  // called; a stream that makes no more than its window cannot reach past it.
  inflated_ += made;
  return windowBits_ >= 15 || inflated_ <= uint64_t(1) << windowBits_;
}

bool PngDataReader::Read(unsigned char* out, size_t size) {
  if (failed_ || (!started_ && !Start()) || (layout_.colourType == 3 && !sawPalette_)) return Fail();
  while (size > 0) {
    // An inflater may hold input it has taken and not yet inflated: it gets the chance to
    // give that out before more is read.
    const size_t room = size, input = inLeft_;
    const Inflater::Status status = inflater_->Run(in_, inLeft_, out, size);
    if (!WithinWindow(room - size)) return Fail();
    if (status == Inflater::Status::Working && size == room && (inLeft_ > 0 ? inLeft_ == input : !FillInput()))
      return Fail();  // stuck, or out of image data
    switch (status) {
      case Inflater::Status::Working:
        break;
      case Inflater::Status::Ended:
        if (size > 0) return Fail();  // before the rows did
        ended_ = true;
        break;
      case Inflater::Status::Broken:
        return Fail();
    }
  }
  return true;
}

bool PngDataReader::SkipData() {
  while (true) {
    if (chunkLeft_ > 0) {
      const size_t n = std::min<size_t>(chunkLeft_, buffer_.size());
      if (!Take(buffer_.data(), n)) return false;
      crc_ = PngCrc(crc_, buffer_.data(), n);
      chunkLeft_ -= static_cast<uint32_t>(n);
      // After the end of the stream the image data must end too, as libpng wants.
      if (ended_) return false;
      continue;
    }
    if (!inData_) return true;
    unsigned char stored[4];
    if (!Take(stored, 4) || PngNumber(stored) != crc_ || !NextChunk()) return false;
  }
}

bool PngDataReader::Finish() {
  if (failed_ || !started_) return Fail();
  // The end of the stream, looked for in what follows the rows, as far as the slack goes.
  std::vector<unsigned char> tail(std::min<uint64_t>(kPngTailSlack + 1, 16 << 10));
  uint64_t seen = 0;
  while (!ended_ && seen <= kPngTailSlack) {
    unsigned char* out = tail.data();
    size_t room = tail.size();
    const size_t input = inLeft_;
    const Inflater::Status status = inflater_->Run(in_, inLeft_, out, room);
    seen += tail.size() - room;
    if (status == Inflater::Status::Broken || !WithinWindow(tail.size() - room)) return Fail();
    if (status == Inflater::Status::Ended) ended_ = true;
    if (status == Inflater::Status::Working && room == tail.size() && (inLeft_ > 0 ? inLeft_ == input : !FillInput()))
      return Fail();
  }
  // Nothing after the end of the stream; past the slack, the rest is left alone.
  if (ended_ && inLeft_ > 0) return Fail();
  if (!SkipData()) return Fail();
  while (!iend_)
    if (!NextChunk()) return Fail();
  return true;
}

PngUnfilter::PngUnfilter(const PngLayout& layout) : cursor_(layout), bpp_(PngFilterBytes(layout)) {
  size_t widest = 0;
  for (const PngPass& p : cursor_.passes()) widest = std::max(widest, p.rowBytes);
  kept_.assign(widest + kUnfilterSlack, 0);
  zeros_.assign(widest + kUnfilterSlack, 0);
}

bool ReadRowsDirect(std::FILE* file, const PngLayout& layout, const std::function<bool(const unsigned char* row)>& row,
                    InflateWay way) {
  if (!DirectRowsLayout(layout)) return false;
  PngDataReader reader(file, layout, way);
  PngUnfilter unfilter(layout);
  PngRowCursor cursor(layout);
  // Rows a piece at a time, as many as fit in about 256 KiB.
  const size_t rowBytes = cursor.RawBytes();
  std::vector<unsigned char> raw(std::max<size_t>(rowBytes, 1 << 18) + kUnfilterSlack);
  while (!cursor.Done()) {
    const size_t bytes = cursor.Take(raw.size() - kUnfilterSlack);
    if (!reader.Read(raw.data(), bytes) ||
        !unfilter.Rows(raw.data(), bytes, [&](size_t, uint32_t, const unsigned char* samples) { return row(samples); }))
      return false;
  }
  return reader.Finish();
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
  auto copyPlain = [&](uint64_t from, uint64_t to) {
    while (from < to) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(to - from, rows.size()));
      if (!ReadAt(fd, from, rows.data(), n)) return false;
      png.insert(png.end(), rows.begin(), rows.begin() + static_cast<ptrdiff_t>(n));
      from += n;
    }
    return true;
  };
  // The text chunks are left out of the copy, as they are of the file its reader sees.
  const std::vector<PngSpan> text = PngTextSpans(fd, layout);
  auto copy = [&](uint64_t from, uint64_t to) {
    for (const PngSpan& span : text) {
      if (span.begin < from || span.end > to) continue;
      if (!copyPlain(from, span.begin)) return false;
      from = span.end;
    }
    return copyPlain(from, to);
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
