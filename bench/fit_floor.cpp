// The encoder alone, with and without a budget or in the smallest mode, on rows already in
// memory (a binary PPM or PGM, as `vips copy in.png out.ppm` writes it). Each round encodes
// the plain way and the asked way (EncodeJpeg both) and prints one line:
//
//     plain S bytes B fitting S bytes B quality Q trials T
//
// then the medians, and the peak memory of the process. The JPEG of the last fitting round is
// written to OUT when given.
//
//     rastello_fit_floor [--rounds N] [--quality Q] [--chroma 444|422|420|411]
//                        [--mode standard|simple|optimized|progressive|smallest]
//                        [--max-size BYTES] [--threads N] [--band-threads N] in.ppm [out.jpg]
//
// --band-threads: the encoder threads both encoders take for the rows (the streamed conversion
// of a photo gives one, its other core inflating); --threads: the threads the search may use.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/jpeg/encode.h"
#include "engine/stream/row_pipe.h"
#include "settings/vocabulary.h"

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

// A binary PPM (P6) or PGM (P5) of 8-bit samples.
bool ReadPnm(const char* path, JpegJob& job, std::vector<unsigned char>& pixels) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  // The header's four words, "#" comments skipped.
  std::string words[4];
  int c = std::fgetc(f);
  for (std::string& word : words) {
    while (c == '#' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (c == '#')
        while (c != '\n' && c != EOF) c = std::fgetc(f);
      c = std::fgetc(f);
    }
    for (; c != EOF && c != ' ' && c != '\n' && c != '\r' && c != '\t'; c = std::fgetc(f)) word += char(c);
  }
  const char* magic = words[0].c_str();
  const unsigned width = unsigned(std::atoi(words[1].c_str())), height = unsigned(std::atoi(words[2].c_str()));
  const bool read = words[3] == "255";
  const int channels = std::strcmp(magic, "P6") == 0 ? 3 : std::strcmp(magic, "P5") == 0 ? 1 : 0;
  if (read && channels) {
    pixels.resize(size_t(width) * height * channels);
    job.width = width;
    job.height = height;
    job.components = channels;
  }
  const bool whole = read && channels && std::fread(pixels.data(), 1, pixels.size(), f) == pixels.size();
  std::fclose(f);
  return whole;
}

// The rows, fed by another thread as the decoder would.
template <class Encode>
bool Feed(const JpegJob& job, const std::vector<unsigned char>& pixels, Encode encode) {
  const size_t rowBytes = size_t(job.width) * job.components;
  constexpr uint32_t kRows = 16;
  RowPipe pipe(rowBytes, kRows, 4);
  std::thread feeder([&] {
    for (uint32_t at = 0; at < job.height; at += kRows) {
      RowBlock* block = pipe.TakeEmpty();
      if (!block) return;
      block->rows = std::min(kRows, job.height - at);
      std::memcpy(block->pixels.data(), pixels.data() + at * rowBytes, block->rows * rowBytes);
      pipe.PutFull(block);
    }
    pipe.Finish();
  });
  const bool done = encode(pipe);
  if (!done) pipe.Stop();
  feeder.join();
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3, threads = 2, bandThreads = 1;
  JpegJob job;
  job.options.sampling = JpegSampling::k420;
  const char* in = nullptr;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--rounds") {
      rounds = std::max(1, std::atoi(value));
      ++i;
    } else if (a == "--quality") {
      const std::optional<JpegQuality> quality = JpegQuality::Of(std::atoi(value));
      if (!quality) {
        std::fprintf(stderr, "--quality: 1 to 100\n");
        return 2;
      }
      job.options.quality = *quality;
      ++i;
    } else if (a == "--chroma") {
      const std::string c = value;
      job.options.sampling = c == "444"   ? JpegSampling::k444
                             : c == "422" ? JpegSampling::k422
                             : c == "411" ? JpegSampling::k411
                                          : JpegSampling::k420;
      ++i;
    } else if (a == "--mode") {
      job.options.mode = JpegMode(VocabularyValue(kVocJpgSaveAs, value));
      ++i;
    } else if (a == "--max-size") {
      job.options.maxBytes = std::atoll(value);
      ++i;
    } else if (a == "--threads") {
      threads = std::max(1, std::atoi(value));
      ++i;
    } else if (a == "--band-threads") {
      bandThreads = std::max(1, std::atoi(value));
      ++i;
    } else if (!in) {
      in = argv[i];
    } else {
      out = argv[i];
    }
  }
  std::vector<unsigned char> pixels;
  if (!in || !ReadPnm(in, job, pixels)) {
    std::fprintf(stderr, "usage: rastello_fit_floor [options] in.ppm [out.jpg]\n");
    return 2;
  }
  JpegJob plainJob = job;
  plainJob.options.maxBytes = 0;
  if (plainJob.options.mode == JpegMode::Smallest) plainJob.options.mode = JpegMode::Optimized;
  std::vector<double> plain, fitting;
  for (int r = 0; r < rounds; ++r) {
    JpegBytes a, b;
    auto start = std::chrono::steady_clock::now();
    FitReport plainReport;
    Feed(plainJob, pixels, [&](RowSource& rows) { return EncodeJpeg(plainJob, bandThreads, rows, a, plainReport); });
    plain.push_back(Seconds(start));
    FitReport report;
    start = std::chrono::steady_clock::now();
    const bool fitted =
        Feed(job, pixels, [&](RowSource& rows) { return EncodeJpeg(job, bandThreads, rows, b, report, threads); });
    fitting.push_back(Seconds(start));
    std::printf("plain %.4f bytes %zu fitting %.4f bytes %zu quality %.2f trials %d%s\n", plain.back(), a.size,
                fitting.back(), b.size, report.quality, report.trials, fitted ? "" : " (did not fit)");
    if (r + 1 == rounds && out && b.size) {
      std::FILE* f = std::fopen(out, "wb");
      if (f) {
        std::fwrite(b.data, 1, b.size, f);
        std::fclose(f);
      }
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("median plain %.4f fitting %.4f ratio %.2f peak %ld MB\n", Median(plain), Median(fitting),
              Median(fitting) / Median(plain), usage.ru_maxrss / 1024);
  return 0;
}
