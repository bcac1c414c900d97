// The search for the lowest quality that looks as good as asked.
//
// Scoring the whole picture is what costs: a trial is written, decoded and scored. So where
// the score meets the target is foretold by a cheap forecast (the score of a few bands of the
// picture at whole qualities, a fraction of a whole score each), moved by how far the whole
// picture scored from it on average; once whole scores lie on both sides of the target, the
// line through the nearest two takes over. A trial aims a little above the target, and not past
// the whole quality above the crossing, so that it often lands between two whole qualities;
// the search ends once the whole quality just below the quality kept was tried and fell short.
#include "engine/jpeg/look_search.h"

#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <utility>

#include "base/text.h"
#include "engine/session/jpeg_options.h"

namespace rastello {

namespace {

// Where the first trial goes for a score without a forecast: libjpeg qualities at which photos
// and screenshots score about so (a score, a quality), in a straight line between.
constexpr double kFirstGuess[][2] = {{10, 20}, {30, 40}, {50, 55}, {70, 75}, {80, 85}, {90, 94}, {100, 100}};
// The score gained a quality, assumed until two scores are known on one side, and the least
// believed after.
constexpr double kFirstSlope = 1.0;
constexpr double kLeastSlope = 0.2;
// How far above the target a trial aims (in points of the score): enough that it tends to
// reach the target, little enough that the whole quality below it tends not to.
constexpr double kAboveScore = 0.3;
// How far the whole picture scores from the forecast before it has been scored: bands of it
// side by side score a little above the whole (a point or two on photos and screenshots).
constexpr double kFirstOffset = -1.0;
// How close the whole qualities on either side of the forecast's crossing must be for the line
// between them to place it: closer is not worth its cost, as the whole scores move it anyway.
constexpr int kForecastReach = 2;
// Whole qualities the forecast tries at most to find its own crossing.
constexpr int kForecastTrials = 8;
// Trials at most: the search ends long before, this only guards against a score that jumps.
constexpr int kMostTrials = 24;

double GuessFor(double target) {
  for (size_t i = 0; i + 1 < std::size(kFirstGuess); ++i)
    if (target <= kFirstGuess[i + 1][0]) {
      const double t = std::max(0.0, (target - kFirstGuess[i][0]) / (kFirstGuess[i + 1][0] - kFirstGuess[i][0]));
      return kFirstGuess[i][1] + t * (kFirstGuess[i + 1][1] - kFirstGuess[i][1]);
    }
  return 100;
}

// The whole quality below `quality`: the next lower one, which the search must show falls short.
int WholeBelow(double quality) { return int(std::ceil(quality - 1e-9)) - 1; }

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void Jump(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);  // NOLINT(cert-err52-cpp)
}
void Quiet(j_common_ptr, int) {}

class Search {
 public:
  Search(QualityCoder& coder, const LookScore& score, const LookForecast& forecast, int highest, double target,
         FitReport& report)
      : coder_(coder),
        score_(score),
        forecast_(forecast),
        highest_(std::clamp(highest, JpegQuality::kLowest, JpegQuality::kHighest)),
        target_(target),
        report_(report) {}

  bool Run(JpegBytes& out) {
    for (int guard = 0; guard < kMostTrials; ++guard) {
      if (passed() && Short(WholeBelow(hi_))) break;  // the next lower whole quality falls short
      if (lo_ >= highest_) break;                     // even the highest quality allowed does
      if (!Trial(Next())) return false;
    }
    if (!passed()) {
      if (atHighest_.size == 0 && !Trial(highest_)) return false;
      std::swap(out, atHighest_);
      report_.quality = highest_;
      report_.score = whole_[highest_];
      report_.targetMissed = !passed();
      if (passed()) std::swap(out, passing_);
      return true;
    }
    std::swap(out, passing_);
    report_.quality = hi_;
    report_.score = whole_[hi_];
    return true;
  }

 private:
  bool passed() const { return hi_ > 0; }
  // Whether whole quality `q` was tried and fell short (0, below the lowest, always does).
  bool Short(int q) const {
    if (q < JpegQuality::kLowest) return true;
    const auto found = whole_.find(q);
    return found != whole_.end() && found->second < target_;
  }

  // The quality of the next trial. Once a trial reached the target, the whole quality just
  // below where the score is believed to meet it is tried first, as it should fall short;
  // once it has, a trial goes a little above the crossing, below the next whole quality.
  double Next() {
    double from = lo_, to = highest_;  // the trial goes above `from`, at most to `to`
    if (passed()) {
      const int below = WholeBelow(hi_);
      const int check = std::clamp(WholeBelow(Crossing(0)), int(std::floor(lo_)) + 1, below);
      if (!Short(check)) return check;
      from = check;
      to = std::min(hi_, check + 1.0);
    }
    // Not past the whole quality above the crossing: the one below that should fall short.
    const double crossing = Crossing(0);
    const double aim = std::min(Crossing(kAboveScore), std::max(std::ceil(crossing - 1e-9), crossing));
    double q = Representative(std::clamp(aim, from, to));
    // A trial must show something new: the tables of a quality not yet tried on either side.
    const bool sameAsLow = from >= kLowestQuality && coder_.Tables(q) == coder_.Tables(from);
    const bool sameAsHigh = passed() && coder_.Tables(q) == coder_.Tables(hi_);
    if (sameAsLow || sameAsHigh || q <= from || q > to) return std::min(std::floor(from) + 1, to);
    return q;
  }

  // Where the score is believed to reach the target and `extra` more.
  double Crossing(double extra) {
    const double wanted = target_ + extra;
    // Scores on both sides: the line through them.
    const auto below = whole_.find(lo_), above = whole_.find(hi_);
    if (below != whole_.end() && above != whole_.end() && above->second > below->second)
      return lo_ + (wanted - below->second) * (hi_ - lo_) / (above->second - below->second);
    if (forecast_) {
      // The forecast moved by how far the whole picture scored from it so far, on average.
      double offset = kFirstOffset;
      if (!whole_.empty()) {
        double sum = 0;
        for (const auto& [q, s] : whole_) {
          const std::optional<double> at = ForecastWhole(int(std::lround(q)));
          if (!at) return FromWholeScores(wanted);
          sum += s - *at;
        }
        offset = sum / double(whole_.size());
      }
      if (const std::optional<double> q = ForecastCrossing(wanted - offset)) return *q;
    }
    return FromWholeScores(wanted);
  }

  // Without a forecast: from the nearest whole scores, at the slope of the two nearest.
  double FromWholeScores(double wanted) const {
    if (whole_.empty()) return GuessFor(wanted);
    const auto below = whole_.find(lo_), above = whole_.find(hi_);
    if (below != whole_.end() && above != whole_.end() && above->second > below->second)
      return lo_ + (wanted - below->second) * (hi_ - lo_) / (above->second - below->second);
    const auto nearest = below != whole_.end() ? below : above;
    double slope = kFirstSlope;
    const auto second =
        below != whole_.end() ? (nearest == whole_.begin() ? whole_.end() : std::prev(nearest)) : std::next(nearest);
    if (second != whole_.end() && second->first != nearest->first)
      slope = std::max(kLeastSlope, (nearest->second - second->second) / (nearest->first - second->first));
    return nearest->first + (wanted - nearest->second) / slope;
  }

  std::optional<double> ForecastWhole(int quality) {
    if (auto found = forecasts_.find(quality); found != forecasts_.end()) return found->second;
    const std::optional<double> s = forecast_(quality);
    if (!s) return std::nullopt;
    ++report_.forecasts;
    return forecasts_[quality] = *s;
  }

  // Where the forecast meets `wanted`: the whole qualities on either side found by the line
  // through the nearest, then the fraction between them; 1 or beyond the highest when the
  // forecast meets it nowhere. None when the forecast fails.
  std::optional<double> ForecastCrossing(double wanted) {
    int a = 0, b = highest_ + 1;  // a: forecast below `wanted`; b: at least `wanted`
    for (const auto& [q, s] : forecasts_) {
      if (q > highest_) continue;
      if (s < wanted)
        a = std::max(a, q);
      else
        b = std::min(b, q);
    }
    int q = int(std::lround(GuessFor(wanted)));
    if (!whole_.empty()) q = int(std::lround(last_));
    for (int i = 0; i < kForecastTrials && b - a > kForecastReach; ++i) {
      if (a > 0 && b <= highest_) {
        const double fa = forecasts_[a], fb = forecasts_[b];
        q = fb > fa ? int(std::lround(a + (wanted - fa) * (b - a) / (fb - fa))) : (a + b) / 2;
      } else if (i > 0 || forecasts_.count(q)) {
        // From the nearest on one side, at the slope of the two nearest.
        const int near = a > 0 ? a : b;
        double slope = kFirstSlope;
        const auto it = forecasts_.find(near);
        const auto other = a > 0 ? (it == forecasts_.begin() ? forecasts_.end() : std::prev(it)) : std::next(it);
        if (other != forecasts_.end() && other->first != near)
          slope = std::max(kLeastSlope, (it->second - other->second) / double(it->first - other->first));
        q = int(std::lround(near + (wanted - forecasts_[near]) / slope));
      }
      q = std::clamp(q, a + 1, std::min(b - 1, highest_));
      const std::optional<double> s = ForecastWhole(q);
      if (!s) return std::nullopt;
      if (*s < wanted)
        a = q;
      else
        b = q;
    }
    if (a == 0) return b - 1.0;
    if (b > highest_) return highest_ + 1.0;
    const double fa = forecasts_[a], fb = forecasts_[b];
    return fb > fa ? a + (wanted - fa) * (b - a) / (fb - fa) : (a + b) / 2.0;
  }

  // The quality that stands for all those of the same tables as `quality`: a whole one where
  // its tables are a whole quality's, else the middle of the span between two changes.
  double Representative(double quality) const {
    const int whole = int(std::floor(quality));
    if (quality == whole || whole >= JpegQuality::kHighest) return whole;
    const auto tables = [this](double q) { return coder_.Tables(q); };
    const std::vector<double> changes = TableChanges(tables, whole);
    const double t = quality - whole;
    const auto at = std::upper_bound(changes.begin(), changes.end(), t);
    if (at == changes.begin()) return whole;
    const double start = *std::prev(at);
    if (at == changes.end()) {
      if (tables(whole + start) == tables(whole + 1)) return whole + 1;
      return whole + (start + 1) / 2;
    }
    return whole + (start + *at) / 2;
  }

  bool Trial(double quality) {
    JpegBytes written;
    ++report_.trials;
    if (!coder_.Write(quality, written)) return false;
    const std::optional<double> s = score_(written);
    if (!s) return false;
    ++report_.scores;
    whole_[quality] = *s;
    last_ = quality;
    if (*s >= target_ && (!passed() || quality < hi_)) {
      hi_ = quality;
      std::swap(passing_, written);
      // Where the score falls as the quality rises, the shortfalls above no longer bound.
      lo_ = 0;
      for (const auto& [q, score] : whole_)
        if (q < hi_ && score < target_) lo_ = q;
    } else if (*s < target_) {
      if (!passed() || quality < hi_) lo_ = std::max(lo_, quality);
      if (quality == highest_) std::swap(atHighest_, written);
    }
    return true;
  }

  QualityCoder& coder_;
  const LookScore& score_;
  const LookForecast& forecast_;
  int highest_;
  double target_;
  FitReport& report_;
  std::map<double, double> whole_;   // the whole picture's scores by quality tried
  std::map<int, double> forecasts_;  // the forecast's by whole quality
  double lo_ = 0;                    // the highest quality found short of the target (0: none)
  double hi_ = 0;                    // the lowest found to reach it (0: none)
  double last_ = 0;                  // the quality tried last
  JpegBytes passing_;                // the JPEG of hi_
  JpegBytes atHighest_;              // the JPEG of the highest quality allowed, when short
};

}  // namespace

struct DecodedRows::State {
  jpeg_decompress_struct info{};
  JpegError error{};
  bool created = false;
};

DecodedRows::DecodedRows(const JpegBytes& jpeg, uint32_t width, uint32_t height, int components)
    : state_(std::make_unique<State>()), rowBytes_(size_t(width) * size_t(components)) {
  jpeg_decompress_struct& info = state_->info;
  info.err = jpeg_std_error(&state_->error.manager);
  state_->error.manager.error_exit = Jump;
  state_->error.manager.emit_message = Quiet;
  if (setjmp(state_->error.jump)) return;  // NOLINT(cert-err52-cpp)
  jpeg_create_decompress(&info);
  state_->created = true;
  jpeg_mem_src(&info, jpeg.data, static_cast<unsigned long>(jpeg.size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  ok_ = info.output_width == width && info.output_height == height && info.output_components == components;
}

DecodedRows::~DecodedRows() {
  if (state_->created) jpeg_destroy_decompress(&state_->info);
}

bool DecodedRows::Read(uint32_t first, uint32_t count, unsigned char* to) {
  if (!ok_ || failed_ || first != next_ || count > state_->info.output_height - next_) {
    failed_ = true;
    return false;
  }
  jpeg_decompress_struct& info = state_->info;
  if (setjmp(state_->error.jump)) {  // NOLINT(cert-err52-cpp)
    failed_ = true;
    return false;
  }
  while (info.output_scanline < first + count) {
    JSAMPROW row = to + size_t(info.output_scanline - first) * rowBytes_;
    jpeg_read_scanlines(&info, &row, 1);
  }
  next_ = first + count;
  return true;
}

bool DecodeJpeg(const JpegBytes& jpeg, uint32_t width, uint32_t height, int components,
                std::vector<unsigned char>& pixels) {
  DecodedRows rows(jpeg, width, height, components);
  if (!rows.ok()) return false;
  pixels.resize(size_t(width) * size_t(components) * height);
  return rows.Read(0, height, pixels.data());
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

bool SearchLook(QualityCoder& coder, const LookScore& score, const LookForecast& forecast, int highest, double target,
                JpegBytes& out, FitReport& report) {
  return Search(coder, score, forecast, highest, target, report).Run(out);
}

bool SearchLook(QualityCoder& coder, const LookScore& score, int highest, double target, JpegBytes& out,
                FitReport& report) {
  return SearchLook(coder, score, LookForecast{}, highest, target, out, report);
}

void SampleBands(const Coefficients& from, uint32_t bandRows, uint32_t step, Coefficients& to, uint32_t& rows,
                 std::vector<uint32_t>& firstRows) {
  firstRows.clear();
  const bool interleaved = from.components.size() > 1;
  int mostV = 1;
  for (const ComponentBlocks& c : from.components) mostV = std::max(mostV, interleaved ? c.vSamp : 1);
  const uint32_t mcuRows = uint32_t(mostV) * DCTSIZE;
  const uint32_t band = std::max<uint32_t>(1, bandRows / mcuRows);  // MCU rows a band
  // Whole bands only, and never the last MCU row, which may be partial.
  const uint32_t whole = from.mcusHigh > 0 ? from.mcusHigh - 1 : 0;
  std::vector<uint32_t> starts;
  for (uint32_t r = 0; r + band <= whole; r += band * std::max<uint32_t>(step, 1)) starts.push_back(r);
  // Spread over the picture: as far below its first band as above its last.
  if (!starts.empty()) {
    const uint32_t shift = (whole - (starts.back() + band)) / 2;
    for (uint32_t& r : starts) r += shift;
  }
  CopyMcuRows(from, starts, band, to);
  for (uint32_t r : starts) firstRows.push_back(r * mcuRows);
  rows = to.mcusHigh * mcuRows;
}

}  // namespace rastello
