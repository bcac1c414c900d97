// The search for the lowest quality that looks as good as asked.
#include "engine/jpeg/look_search.h"

#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <map>
#include <utility>

#include "base/text.h"
#include "engine/session/jpeg_options.h"

namespace rastello {

namespace {

// Where the first trial goes for a score: libjpeg qualities at which photos and screenshots
// score about so (a score, a quality), in a straight line between.
constexpr double kFirstGuess[][2] = {{10, 20}, {30, 40}, {50, 55}, {70, 75}, {80, 85}, {90, 94}, {100, 100}};
// The score gained a quality, assumed until two scores are known on one side.
constexpr double kFirstSlope = 1.0;

double GuessFor(double target) {
  for (size_t i = 0; i + 1 < std::size(kFirstGuess); ++i)
    if (target <= kFirstGuess[i + 1][0]) {
      const double t = std::max(0.0, (target - kFirstGuess[i][0]) / (kFirstGuess[i + 1][0] - kFirstGuess[i][0]));
      return kFirstGuess[i][1] + t * (kFirstGuess[i + 1][1] - kFirstGuess[i][1]);
    }
  return 100;
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void Jump(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);  // NOLINT(cert-err52-cpp)
}
void Quiet(j_common_ptr, int) {}

}  // namespace

bool DecodeJpeg(const JpegBytes& jpeg, uint32_t width, uint32_t height, int components,
                std::vector<unsigned char>& pixels) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = Jump;
  error.manager.emit_message = Quiet;
  if (setjmp(error.jump)) {  // NOLINT(cert-err52-cpp)
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data, static_cast<unsigned long>(jpeg.size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_width != width || info.output_height != height || info.output_components != components) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const size_t rowBytes = size_t(width) * size_t(components);
  pixels.resize(rowBytes * height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + size_t(info.output_scanline) * rowBytes;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

std::optional<double> LookTargetOf(const std::string& text) {
  const std::string word = AsciiUpper(text);
  if (word == "OFF") return 0.0;
  if (word == "VISUALLY-LOSSLESS") return 90.0;
  if (word == "HIGH") return 80.0;
  if (word == "MEDIUM") return 70.0;
  if (word == "LOW") return 50.0;
  if (word.empty() || word.size() > 8 || !(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.'))
    return std::nullopt;
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(word, &used);
  } catch (...) {
    return std::nullopt;
  }
  if (used != word.size() || !std::isfinite(value)) return std::nullopt;
  if (value == 0) return 0.0;
  if (value < 1 || value > 100) return std::nullopt;
  return value;
}

bool SearchLook(QualityCoder& coder, const LookScore& score, int highest, double target, JpegBytes& out,
                FitReport& report) {
  highest = std::clamp(highest, JpegQuality::kLowest, JpegQuality::kHighest);
  std::map<int, double> scores;  // by whole quality tried
  JpegBytes passing;             // the JPEG of `hi` once it reached the target
  JpegBytes atHighest;           // the JPEG of `highest`, when it fell short
  int lo = 0, hi = highest;      // lo scored below the target (0: none yet); hi reached it or is untried
  bool hiScored = false;
  auto trial = [&](int q) {
    JpegBytes written;
    ++report.trials;
    if (!coder.Write(q, written)) return false;
    const std::optional<double> s = score(written);
    if (!s) return false;
    ++report.scores;
    scores[q] = *s;
    if (*s >= target) {
      hi = q;
      hiScored = true;
      std::swap(passing, written);
    } else {
      lo = q;
      if (q == highest) std::swap(atHighest, written);
    }
    return true;
  };
  double guess = GuessFor(target);
  while ((hi - lo > 1 || !hiScored) && lo < highest) {
    if (!scores.empty()) {
      const auto below = scores.find(lo), above = hiScored ? scores.find(hi) : scores.end();
      if (below != scores.end() && above != scores.end() && above->second > below->second) {
        // Where the line through the nearest scores on either side meets the target.
        guess = lo + (target - below->second) * (hi - lo) / (above->second - below->second);
      } else {
        // From the nearest score, at the slope of the two nearest (all on one side).
        const bool fell = below != scores.end();
        auto nearest = fell ? std::prev(scores.end()) : scores.begin();
        double slope = kFirstSlope;
        if (scores.size() > 1) {
          const auto second = fell ? std::prev(nearest) : std::next(nearest);
          slope = std::max(0.2, (nearest->second - second->second) / double(nearest->first - second->first));
        }
        guess = nearest->first + (target - nearest->second) / slope;
      }
    }
    const int top = hiScored ? hi - 1 : hi;
    if (!trial(std::clamp(int(std::ceil(guess - 1e-9)), lo + 1, top))) return false;
  }
  if (!hiScored) {  // even the highest quality allowed falls short
    std::swap(out, atHighest);
    report.quality = highest;
    report.score = scores[highest];
    report.targetMissed = true;
    return true;
  }
  std::swap(out, passing);
  report.quality = hi;
  report.score = scores[hi];
  return true;
}

}  // namespace rastello
