// The floor of the streamed conversion of a plain 8-bit RGB or RGBA PNG: the decoder thread
// (the program's own row reader, with alpha flattened onto white as the stream does) and the
// encoder thread (the engine's EncodeRows, rows from memory, the default JPEG settings),
// each timed alone in this process. The stream overlaps the two, so the slower of them is
// the best it can do. Prints one line:
//
//     decode SECONDS encode SECONDS quality Q chroma 444|422|420|411 bytes JPEG_BYTES
//
//     rastello_rows_floor [--rounds N] in.png
//
// With N rounds each side runs N times, alternating, and the medians are printed.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/jpeg/metadata.h"
#include "engine/pixels/blend.h"
#include "engine/png/layout.h"
#include "engine/png/rows.h"
#include "engine/session/formats.h"
#include "engine/session/freeimage.h"
#include "engine/stream/encode.h"
#include "engine/stream/plan.h"
#include "engine/stream/row_pipe.h"
#include "settings/settings.h"

using namespace rastello;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char* Chroma(int32_t flags) {
  if ((flags & JPEG_SUBSAMPLING_411) == JPEG_SUBSAMPLING_411) return "411";
  if ((flags & JPEG_SUBSAMPLING_420) == JPEG_SUBSAMPLING_420) return "420";
  if ((flags & JPEG_SUBSAMPLING_422) == JPEG_SUBSAMPLING_422) return "422";
  if ((flags & JPEG_SUBSAMPLING_444) == JPEG_SUBSAMPLING_444) return "444";
  return "default";
}

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "rastello_rows_floor: %s: %s\n", path, what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 1;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      path = argv[i];
  }
  if (!path) {
    std::fprintf(stderr, "usage: rastello_rows_floor [--rounds N] in.png\n");
    return 2;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return Fail("cannot open", path);
  struct stat info;
  PngLayout layout;
  uint32_t dpmX = 0, dpmY = 0;
  if (::fstat(::fileno(file), &info) != 0 || !ReadPngLayout(file, uint64_t(info.st_size), layout) ||
      !StreamableLayout(layout) || !DirectRowsLayout(layout) || std::fseek(file, 0, SEEK_SET) != 0 ||
      !ReadDensity(file, dpmX, dpmY))
    return Fail("not a plain 8-bit RGB or RGBA PNG the row reader takes", path);

  StreamShape shape;
  shape.alpha = layout.colourType == 6;
  const size_t width = layout.width;
  const size_t rowBytes = width * 3;
  std::vector<unsigned char> flat(rowBytes);

  // The pixels as the decoder hands them to the encoder, kept for the encoder's rounds.
  std::vector<unsigned char> pixels(rowBytes * layout.height);
  size_t y = 0;
  if (!ReadRowsDirect(file, layout, [&](const unsigned char* row) {
        if (shape.alpha)
          FlattenOntoWhite(row, pixels.data() + y * rowBytes, width);
        else
          std::memcpy(pixels.data() + y * rowBytes, row, rowBytes);
        ++y;
        return true;
      }))
    return Fail("the row reader gave up", path);

  Settings settings;
  ResetSettings(settings, true);
  const int32_t flags = SaveFlagsFor(settings, "jpg");
  // The stream's block size; every block full before the encoder starts.
  const uint32_t rowsPerBlock = uint32_t(std::max<size_t>(8, (256 * 1024) / rowBytes));
  const int blocks = int((layout.height + rowsPerBlock - 1) / rowsPerBlock);

  std::vector<double> decode, encode;
  unsigned long jpegBytes = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    const bool read = ReadRowsDirect(file, layout, [&](const unsigned char* row) {
      if (shape.alpha) FlattenOntoWhite(row, flat.data(), width);
      return true;
    });
    decode.push_back(Seconds(start));
    if (!read) return Fail("the row reader gave up", path);

    RowPipe pipe(rowBytes, rowsPerBlock, blocks);
    for (uint32_t at = 0; at < layout.height; at += rowsPerBlock) {
      RowPipe::Block* block = pipe.TakeEmpty();
      block->rows = std::min(rowsPerBlock, layout.height - at);
      std::memcpy(block->pixels.data(), pixels.data() + size_t(at) * rowBytes, block->rows * rowBytes);
      pipe.PutFull(block);
    }
    pipe.Finish();
    JpegBytes jpeg;
    start = std::chrono::steady_clock::now();
    const bool written = EncodeRows(layout, shape, flags, dpmX, dpmY, JpegMetadata{}, pipe, jpeg);
    encode.push_back(Seconds(start));
    if (!written) return Fail("the encoder failed", path);
    jpegBytes = jpeg.size;
  }
  std::fclose(file);
  std::printf("decode %.6f encode %.6f quality %d chroma %s bytes %lu\n", Median(decode), Median(encode),
              int(flags & 0x7F), Chroma(flags), jpegBytes);
  return 0;
}
