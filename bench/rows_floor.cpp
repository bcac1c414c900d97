// The floor of the streamed conversion of a PNG of any kind that streams: its stages, each
// timed alone in this process on what the stage before it made, kept in memory. The stream
// inflates on one thread while the rows are converted and encoded on the other, so the
// slower of those two sides is the best it can do. Prints one line:
//
//     inflate S unfilter S make S encode S zlib S floor S quality Q chroma C bytes JPEG_BYTES
//
// `inflate` is the image data inflated into raw rows the program's way (ISA-L where the build
// has it), `zlib` the same with zlib; `unfilter` the filters undone; `make` the rows converted
// as the bitmap path would save them; `encode` the engine's EncodeRows on those rows from
// memory on one thread, with the default JPEG settings. The filters go to whichever side has
// time, so `floor` is the slower side at best: inflate; make and encode (unless the program
// encodes the picture in bands on several threads); or half of all four.
//
//     rastello_rows_floor [--rounds N] in.png
//
// With N rounds each stage runs N times, alternating, and the medians are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/jpeg/encode_bands.h"
#include "engine/jpeg/encoder.h"
#include "engine/png/rows.h"
#include "engine/run/checks.h"
#include "engine/stream/decode.h"
#include "engine/stream/input.h"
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

const char* Chroma(JpegSampling sampling) {
  static const char* const kNames[] = {"444", "422", "420", "411"};
  return kNames[int(sampling)];
}

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "rastello_rows_floor: %s: %s\n", path, what);
  return 1;
}

// The raw rows of the file, inflated `way`, into `raw` (one buffer, whole rows).
bool Inflate(std::FILE* file, const PngLayout& layout, InflateWay way, std::vector<unsigned char>& raw) {
  PngDataReader reader(file, layout, way);
  return reader.Read(raw.data(), raw.size() - kUnfilterSlack) && reader.Finish();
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
  Settings settings;
  ResetSettings(settings, true);
  const RunPlan plan = PlanRun(settings, "", "jpg");
  const JpegOptions options = plan.jpeg;
  StreamInput in;
  if (!ReadStreamInput(file, plan, InflateWay::Fast, in)) return Fail("not a PNG the stream takes", path);

  const std::vector<PngPass> passes = PngPasses(in.layout);
  std::vector<unsigned char> raw(PngRowBytes(in.layout) + kUnfilterSlack), scratch(raw.size());
  const size_t rowBytes = size_t(in.layout.width) * in.shape.channels();
  std::vector<unsigned char> rows(rowBytes * in.layout.height);
  const std::vector<RowOverlay> none;

  JpegJob job;
  job.width = in.layout.width;
  job.height = in.layout.height;
  job.components = in.shape.channels();
  job.options = options;
  job.pixelsPerMetreX = in.colours.pixelsPerMetreX;
  job.pixelsPerMetreY = in.colours.pixelsPerMetreY;

  std::vector<double> inflate, zlib, unfilter, make, encode;
  unsigned long jpegBytes = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const InflateWay way : {InflateWay::Fast, InflateWay::Zlib}) {
      const auto start = std::chrono::steady_clock::now();
      const bool read = Inflate(file, in.layout, way, raw);
      (way == InflateWay::Fast ? inflate : zlib).push_back(Seconds(start));
      if (!read) return Fail("the row reader gave up", path);
    }

    // Unfiltered in a copy, as the rows are unfiltered in place.
    std::memcpy(scratch.data(), raw.data(), raw.size());
    PngUnfilter filters(in.layout);
    auto start = std::chrono::steady_clock::now();
    const bool unfiltered = filters.Rows(scratch.data(), raw.size() - kUnfilterSlack,
                                         [](size_t, uint32_t, const unsigned char*) { return true; });
    unfilter.push_back(Seconds(start));
    if (!unfiltered) return Fail("the rows could not be unfiltered", path);
    RowMaker maker(in.layout, in.colours, in.plan, in.shape, in.gamma, none, rowBytes, in.transform.get());
    start = std::chrono::steady_clock::now();
    const bool given = maker.Give(scratch.data(), raw.size() - kUnfilterSlack);
    for (uint32_t y = 0; given && y < in.layout.height; ++y) maker.Make(rows.data() + size_t(y) * rowBytes);
    make.push_back(Seconds(start));
    if (!given) return Fail("the rows could not be made", path);

    // The stream's block size; every block full before the encoder starts.
    const uint32_t rowsPerBlock = uint32_t(std::max<size_t>(8, size_t(256) * 1024 / rowBytes));
    const int blocks = int((in.layout.height + rowsPerBlock - 1) / rowsPerBlock);
    RowPipe pipe(rowBytes, rowsPerBlock, blocks);
    for (uint32_t at = 0; at < in.layout.height; at += rowsPerBlock) {
      RowPipe::Block* block = pipe.TakeEmpty();
      block->rows = std::min(rowsPerBlock, in.layout.height - at);
      std::memcpy(block->pixels.data(), rows.data() + size_t(at) * rowBytes, block->rows * rowBytes);
      pipe.PutFull(block);
    }
    pipe.Finish();
    JpegBytes jpeg;
    start = std::chrono::steady_clock::now();
    const bool written = EncodeRows(job, 1, pipe, jpeg);
    encode.push_back(Seconds(start));
    if (!written) return Fail("the encoder failed", path);
    jpegBytes = jpeg.size;
  }
  std::fclose(file);
  // The filters go to whichever side has time: at best the work splits evenly, but the
  // inflating side keeps its inflate and the taking side its conversion and encoding, unless
  // the program encodes this picture in bands on the cores the inflate leaves (a palette:
  // rows smaller than the JPEG's samples), when the encoding spreads too.
  const double total = Median(inflate) + Median(unfilter) + Median(make) + Median(encode);
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const bool banded = BandsPay(job, EncoderThreads(cores, in.layout, in.shape, false));
  const double floor = std::max({Median(inflate), banded ? 0.0 : Median(make) + Median(encode), total / 2});
  std::printf("inflate %.6f unfilter %.6f make %.6f encode %.6f zlib %.6f floor %.6f quality %d chroma %s bytes %lu\n",
              Median(inflate), Median(unfilter), Median(make), Median(encode), Median(zlib), floor,
              int(options.quality), Chroma(options.sampling), jpegBytes);
  return 0;
}
