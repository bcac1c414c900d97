// Decoding the rows of a plain 8-bit RGB or RGBA PNG three ways, to weigh libdeflate against
// the row reader's streaming inflates:
//
//     rastello_inflate_compare zlib|fast|libdeflate in.png
//
// zlib, fast: the program's own row reader (ReadRowsDirect), rows discarded, inflating with
// zlib or the build's fastest way (ISA-L where it has it).
// libdeflate: every IDAT chunk read (CRCs checked) into one buffer, inflated whole into
// another of all the rows, then unfiltered in place. libdeflate has no streaming interface:
// it needs the whole compressed stream and uses the whole output as its window, so both
// buffers are alive at once.
//
// Prints the seconds from opening the file to the last row, of them the seconds of
// libdeflate's inflate call alone (0 for the others, whose inflate runs between the rows), the peak
// resident memory of the process in KiB, and a sum over the rows that both ways must agree on.
#include <libdeflate.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/png/chunks.h"
#include "engine/png/header.h"
#include "engine/png/layout.h"
#include "engine/png/rows.h"
#include "engine/png/unfilter.h"

using namespace rastello;

namespace {

// `inflateSeconds` is the time of libdeflate's call alone.
bool DecodeWhole(std::FILE* file, const PngLayout& layout, volatile unsigned& sink, double& inflateSeconds) {
  const size_t bpp = layout.colourType == 6 ? 4 : 3;
  const size_t bytes = size_t(layout.width) * bpp;
  std::vector<unsigned char> data;
  data.reserve(layout.dataBytes);
  const int fd = ::fileno(file);
  for (uint64_t at = layout.dataStart; at < layout.dataEnd;) {
    uint32_t length = 0;
    const ChunkRead read = ReadChunkData(
        fd, at, true,
        [&](const unsigned char* piece, size_t n) {
          data.insert(data.end(), piece, piece + n);
          return true;
        },
        &length);
    if (read != ChunkRead::Whole) return false;
    at += 12 + uint64_t(length);
  }
  // 4 bytes of slack past the last row for the vector loads.
  std::vector<unsigned char> rows(PngRowBytes(layout) + 4);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  const libdeflate_result r =
      libdeflate_zlib_decompress(d, data.data(), data.size(), rows.data(), rows.size() - 4, &got);
  inflateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  libdeflate_free_decompressor(d);
  if (r != LIBDEFLATE_SUCCESS || got != rows.size() - 4) return false;
  std::vector<unsigned char> zeros(bytes + 4, 0);
  for (uint32_t y = 0; y < layout.height; ++y) {
    unsigned char* row = rows.data() + size_t(y) * (1 + bytes);
    const unsigned char* prior = y == 0 ? zeros.data() : row - bytes;
    if (!UnfilterPngRow(row[0], row + 1, prior, bytes, bpp)) return false;
    sink = sink + row[1 + bytes / 2];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool streaming = argc == 3 && (std::strcmp(argv[1], "zlib") == 0 || std::strcmp(argv[1], "fast") == 0);
  if (argc != 3 || (!streaming && std::strcmp(argv[1], "libdeflate") != 0)) {
    std::fprintf(stderr, "usage: rastello_inflate_compare zlib|fast|libdeflate in.png\n");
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
  if (streaming) {
    const size_t middle = size_t(layout.width) * (layout.colourType == 6 ? 4 : 3) / 2;
    ok = ReadRowsDirect(
        file, layout,
        [&](const unsigned char* row) {
          sink = sink + row[middle];
          return true;
        },
        std::strcmp(argv[1], "zlib") == 0 ? InflateWay::Zlib : InflateWay::Fast);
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
  std::printf("seconds %.6f inflate %.6f peak_kib %ld check %u\n", seconds, inflateSeconds, peakKib, unsigned(sink));
  return 0;
}
