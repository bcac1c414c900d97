// Our SSIMULACRA 2 on two pictures: the score of the second (PNG or JPEG, decoded by
// libjpeg-turbo) against the first (a PNG, laid on white where it has alpha), printed as the
// reference program prints it. With --rounds, the score is also timed: one line a round, then
// the median and the slowest, the memory the process held before scoring (the two pictures)
// and its peak.
//
//     rastello_metric [--threads N] [--band-rows N] [--rounds N] original.png distorted.(jpg|png)
//
// --threads: the threads the score may keep busy (1); --band-rows: rows a band (0: the
// metric's own choice).
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// After <cstdio> and <cstddef>, whose types jpeglib.h needs (a block of its own, so sorting
// keeps it here).
#include <jpeglib.h>

#include "engine/metric/ssimulacra2.h"

using namespace rastello;

namespace {

struct Picture {
  std::vector<uint8_t> pixels;
  MetricPicture view;
};

bool ReadPng(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  picture.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) return false;
  picture.view = {picture.pixels.data(), image.width, image.height, size_t(PNG_IMAGE_ROW_STRIDE(image)), alpha ? 4 : 3};
  return true;
}

bool ReadJpeg(const std::string& path, Picture& picture) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  // A broken file ends the tool, which is all a check tool needs.
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t stride = size_t(info.output_width) * 3;
  picture.pixels.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture.pixels.data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  picture.view = {picture.pixels.data(), info.output_width, info.output_height, stride, 3};
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return true;
}

bool ReadPicture(const std::string& path, Picture& picture) {
  std::ifstream in(path, std::ios::binary);
  unsigned char magic[2] = {};
  in.read(reinterpret_cast<char*>(magic), 2);
  if (magic[0] == 0xFF && magic[1] == 0xD8) return ReadJpeg(path, picture);
  return ReadPng(path, picture);
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  MetricOptions options;
  int rounds = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const int value = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
    if (a == "--threads") {
      options.threads = std::max(1, value);
      ++i;
    } else if (a == "--band-rows") {
      options.bandRows = uint32_t(std::max(0, value));
      ++i;
    } else if (a == "--rounds") {
      rounds = std::max(1, value);
      ++i;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) {
    std::fprintf(stderr,
                 "usage: rastello_metric [--threads N] [--band-rows N] [--rounds N] original.png distorted.jpg\n");
    return 2;
  }
  Picture original, distorted;
  if (!ReadPicture(paths[0], original) || !ReadPicture(paths[1], distorted)) {
    std::fprintf(stderr, "Could not read %s\n", (original.pixels.empty() ? paths[0] : paths[1]).c_str());
    return 1;
  }
  if (original.view.width != distorted.view.width || original.view.height != distorted.view.height) {
    std::fprintf(stderr, "The pictures differ in size\n");
    return 1;
  }
  const long loaded = PeakMiB();
  const Ssimulacra2Reference reference(original.view);
  std::vector<double> times, cpu;
  std::optional<double> score;
  for (int r = 0; r < std::max(rounds, 1); ++r) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    score = reference.Score(distorted.view, options);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back(CpuSeconds() - cpuStart);
    if (rounds) std::printf("round %d %.4f s cpu %.4f s\n", r + 1, times.back(), cpu.back());
  }
  if (!score) {
    std::fprintf(stderr, "The pictures are smaller than %ux%u pixels\n", kMetricLeastSide, kMetricLeastSide);
    return 1;
  }
  std::printf("%.8f\n", *score);
  if (rounds) {
    std::printf("median %.4f s slowest %.4f s cpu %.4f s pictures %ld MiB peak %ld MiB\n", Median(times),
                *std::max_element(times.begin(), times.end()), Median(cpu), loaded, PeakMiB());
  }
  return 0;
}
