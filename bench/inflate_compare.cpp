// Decoding the rows of a plain 8-bit RGB or RGBA PNG two ways, to weigh libdeflate against
// the row reader's streaming zlib inflate:
//
//     rastello_inflate_compare zlib|libdeflate in.png
//
// zlib: the program's own row reader (ReadRowsDirect), rows discarded.
// libdeflate: every IDAT chunk read (CRCs checked) into one buffer, inflated whole into
// another of all the rows, then unfiltered in place. libdeflate has no streaming interface:
// it needs the whole compressed stream and uses the whole output as its window, so both
// buffers are alive at once.
//
// Prints the seconds from opening the file to the last row, of them the seconds of
// libdeflate's inflate call alone (0 for zlib, whose inflate runs between the rows), the peak
// resident memory of the process in KiB, and a sum over the rows that both ways must agree on.
#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/png_header.h"
#include "engine/png_rows.h"
#include "engine/stream.h"

using namespace rastello;

namespace {

// The filters exactly as png_rows.cpp undoes them.
inline unsigned char PaethByte(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes one row's filter in place. `prior` is the row above (zeros above the first);
// `bpp` bytes a pixel. Both rows carry 4 bytes of slack at their ends.
// Kept out of line, compiled as the reader compiles it (inlined here, GCC copies the pixel
// with rep movsb, several times slower).
__attribute__((noinline)) bool Unfilter(int filter, unsigned char* row, const unsigned char* prior, size_t bytes,
                                        size_t bpp) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + prior[i]);
      return true;
    case 3:
      for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<unsigned char>(row[i] + (prior[i] >> 1));
      for (size_t i = bpp; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
      return true;
    case 4: {
      for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<unsigned char>(row[i] + prior[i]);
#if defined(__SSE2__)
      // A pixel at a time in 16-bit lanes, choosing with masks as the scalar rule does.
      const __m128i zero = _mm_setzero_si128();
      auto load = [&](const unsigned char* p) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
      };
      auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
      __m128i a = load(row), c = load(prior);
      for (size_t i = bpp; i < bytes; i += bpp) {
        const __m128i b = load(prior + i);
        const __m128i pa = abs16(_mm_sub_epi16(b, c)), pb = abs16(_mm_sub_epi16(a, c));
        const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
        const __m128i useC = _mm_and_si128(_mm_cmpgt_epi16(pb, pc), _mm_or_si128(_mm_cmpgt_epi16(pa, pb),
                                                                                  _mm_cmpgt_epi16(pa, pc)));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        __m128i pred = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, b));
        pred = _mm_or_si128(_mm_andnot_si128(useC, pred), _mm_and_si128(useC, c));
        const __m128i x = _mm_add_epi8(_mm_packus_epi16(load(row + i), zero), _mm_packus_epi16(pred, zero));
        const int out = _mm_cvtsi128_si32(x);
        std::memcpy(row + i, &out, bpp);  // the slack keeps a 4-byte load in bounds
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
      }
#else
      for (size_t i = bpp; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + PaethByte(row[i - bpp], prior[i], prior[i - bpp]));
#endif
      return true;
    }
    default:
      return false;
  }
}

// `inflateSeconds` is the time of libdeflate's call alone.
bool DecodeWhole(std::FILE* file, const PngLayout& layout, volatile unsigned& sink, double& inflateSeconds) {
  const size_t bpp = layout.colourType == 6 ? 4 : 3;
  const size_t bytes = size_t(layout.width) * bpp;
  std::vector<unsigned char> data;
  data.reserve(layout.dataBytes);
  std::vector<unsigned char> piece(1 << 16);
  for (uint64_t at = layout.dataStart; at < layout.dataEnd;) {
    unsigned char head[8];
    if (std::fseek(file, long(at), SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8) return false;
    const uint32_t length = PngNumber(head);
    uLong crc = crc32(0, head + 4, 4);
    for (uint32_t left = length; left > 0;) {
      const size_t n = std::min<size_t>(left, piece.size());
      if (std::fread(piece.data(), 1, n, file) != n) return false;
      crc = crc32(crc, piece.data(), uInt(n));
      data.insert(data.end(), piece.begin(), piece.begin() + long(n));
      left -= uint32_t(n);
    }
    unsigned char stored[4];
    if (std::fread(stored, 1, 4, file) != 4 || PngNumber(stored) != uint32_t(crc)) return false;
    at += 12 + uint64_t(length);
  }
  // 4 bytes of slack past the last row for the vector loads.
  std::vector<unsigned char> rows(PngRowBytes(layout) + 4);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  const libdeflate_result r = libdeflate_zlib_decompress(d, data.data(), data.size(), rows.data(), rows.size() - 4, &got);
  inflateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  libdeflate_free_decompressor(d);
  if (r != LIBDEFLATE_SUCCESS || got != rows.size() - 4) return false;
  std::vector<unsigned char> zeros(bytes + 4, 0);
  for (uint32_t y = 0; y < layout.height; ++y) {
    unsigned char* row = rows.data() + size_t(y) * (1 + bytes);
    const unsigned char* prior = y == 0 ? zeros.data() : row - bytes;
    if (!Unfilter(row[0], row + 1, prior, bytes, bpp)) return false;
    sink = sink + row[1 + bytes / 2];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "zlib") != 0 && std::strcmp(argv[1], "libdeflate") != 0)) {
    std::fprintf(stderr, "usage: rastello_inflate_compare zlib|libdeflate in.png\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::FILE* file = std::fopen(argv[2], "rb");
  struct stat info;
  PngLayout layout;
  if (!file || ::fstat(::fileno(file), &info) != 0 || !ReadPngLayout(file, uint64_t(info.st_size), layout) ||
      !DirectRowsLayout(layout)) {
    std::fprintf(stderr, "%s: not a plain 8-bit RGB or RGBA PNG\n", argv[2]);
    return 1;
  }
  volatile unsigned sink = 0;
  double inflateSeconds = 0;
  bool ok;
  if (std::strcmp(argv[1], "zlib") == 0) {
    const size_t middle = size_t(layout.width) * (layout.colourType == 6 ? 4 : 3) / 2;
    ok = ReadRowsDirect(file, layout, [&](const unsigned char* row) {
      sink = sink + row[middle];
      return true;
    });
  } else {
    ok = DecodeWhole(file, layout, sink, inflateSeconds);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fclose(file);
  if (!ok) {
    std::fprintf(stderr, "%s: decoding failed\n", argv[2]);
    return 1;
  }
  // VmHWM starts afresh with the program, where getrusage's peak may carry its parent's
  // from before the exec.
  long peakKib = -1;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmHWM: %ld kB", &peakKib) == 1) break;
    std::fclose(status);
  }
  std::printf("seconds %.6f inflate %.6f peak_kib %ld check %u\n", seconds, inflateSeconds, peakKib,
              unsigned(sink));
  return 0;
}
