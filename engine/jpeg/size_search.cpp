// The search for the highest quality that fits.
//
// Sizes are interpolated against the logarithm of libjpeg's scaling of its tables, on which
// the logarithm of the part of a JPEG's size its quality changes lies nearly straight. Rough
// estimates from a sample of the blocks (on a large picture) bracket the answer between two
// whole qualities; one estimate from all the blocks confirms that the upper one is over, and
// scales the rough ones; between the two, the fraction estimated to fit best is picked. The
// JPEG is then written and measured: a write over the budget moves the answer down, and the
// next whole quality up is written too unless its size is known to be over.
#include "engine/jpeg/size_search.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "engine/jpeg/quantise.h"

namespace rastello {

namespace {

// The slope of log(size) against Position() assumed before two sizes are known, and the least
// one believed after.
constexpr double kFirstSlope = 0.8;
constexpr double kLeastSlope = 0.2;
// How far over the least size written an estimate without a sure lower bound must be for its
// quality to be left unwritten when looking for the least size of a picture that does not fit.
constexpr double kLikelyMargin = 0.03;
// How far under the budget a fraction's estimate must be, as a share of the part of its size
// the quality changes, for it to be written: the estimates of a sample, and the stuffed zeros
// guessed before a write shows them, are off by about that much, and a write over the budget
// costs another write below.
constexpr double kFractionDoubt = 0.006;
// At most this many fractional qualities are tried between two whole ones.
constexpr int kFractionTrials = 3;

// libjpeg's scaling percentage for any quality in 1..100, and back.
double Scaling(double q) { return q < 50 ? 5000 / q : 200 - 2 * q; }
double QualityOfScaling(double s) { return s >= 100 ? 5000 / s : (200 - s) / 2; }
// Where a quality lies on the axis sizes are interpolated along; rises with the quality.
double Position(double q) { return -std::log1p(Scaling(q)); }
double QualityAt(double position) { return QualityOfScaling(std::expm1(-position)); }

void Swap(JpegBytes& a, JpegBytes& b) {
  std::swap(a.data, b.data);
  std::swap(a.size, b.size);
  std::swap(a.capacity, b.capacity);
}

class Search {
 public:
  Search(QualityCoder& coder, int highest, uint64_t budget, FitReport& report)
      : coder_(coder),
        highest_(std::clamp(highest, JpegQuality::kLowest, JpegQuality::kHighest)),
        budget_(budget),
        fixed_(coder.FixedBytes()),
        step_(coder.SampleStep()),
        report_(report) {}

  bool Run(JpegBytes& out) {
    int over = highest_ + 1;  // the lowest whole quality written and found over the budget
    while (true) {
      const int lo = budget_ <= fixed_ ? 0 : Bracketed(over);  // 0: not even the markers fit
      JpegBytes trial;
      if (lo == 0) {  // even the lowest quality is estimated over: only writing it tells
        if (!Write(1, trial)) return false;
        if (trial.size > budget_) return NothingFits(out);
        Keep(1, trial, out);
      } else {
        double quality = lo < over - 1 ? Fraction(lo) : lo;
        if (!Write(quality, trial)) return false;
        if (trial.size > budget_ && quality != lo) {
          quality = lo;
          if (!Write(quality, trial)) return false;
        }
        if (trial.size > budget_) {
          // The estimates were low: they are made again with what writing taught the coder.
          if (lo == 1) return NothingFits(out);
          over = lo;
          estimates_.clear();
          continue;
        }
        Keep(quality, trial, out);
      }
      return WriteAbove(over, out);
    }
  }

 private:
  // The highest whole quality below `over` estimated to fit (0 for none). On a large picture
  // the sample brackets it, and the whole picture confirms that the quality above it is over,
  // which scales the sample's estimates to the whole picture's; where it is not over after
  // all, the scaled sample brackets again from there.
  int Bracketed(int over) {
    const int highest = std::min(highest_, over - 1);
    int lo = 0, hi = highest + 1;
    Bracket(step_, lo, hi, highest);
    while (step_ > 1 && hi <= highest) {
      const SizeEstimate whole = Estimate(hi, 1), rough = Estimate(hi, step_);
      scale_ = double(whole.bytes) / double(std::max<uint64_t>(rough.bytes, 1));
      if (whole.bytes > budget_) break;
      lo = hi;
      hi = highest + 1;
      if (lo < highest) Bracket(step_, lo, hi, lo + 1);
    }
    return lo;
  }

  void Keep(double quality, JpegBytes& trial, JpegBytes& out) {
    Swap(out, trial);
    report_.quality = quality;
  }

  // Brackets the answer at row step `step`: `lo` the highest whole quality estimated to fit,
  // `hi` the lowest estimated not to, `hi` == `lo` + 1 at the end (`lo` 0 when even quality 1
  // does not fit, `hi` above `hi` - 1 on entry when that fits). Starts at `first`, then goes
  // where the line through the nearest sizes on either side meets the budget; halves the
  // bracket instead when the same side has moved three times in a row, as a line that bends
  // would creep.
  void Bracket(uint32_t step, int& lo, int& hi, int first) {
    const int highest = hi - 1;
    const double target = LogPart(budget_);
    double xLo = 0, yLo = 0, xHi = 0, yHi = 0;  // the points at lo and hi, once known
    double xLast = 0, yLast = 0;                // and the one before the latest
    int q = first, sameSide = 0;
    bool lowSide = false;
    for (int guard = 0; guard < 16 && hi - lo > 1; ++guard) {
      const SizeEstimate e{step > 1 ? Scaled(q) : Estimate(q, step).bytes};
      const bool fits = e.bytes <= budget_;
      sameSide = fits == lowSide ? sameSide + 1 : 1;
      lowSide = fits;
      const double x = Position(q), y = LogPart(e.bytes);
      // The slope through this size and the one before, while both lie on one side.
      const double slope = guard > 0 && sameSide >= 2 && x != xLast ? (y - yLast) / (x - xLast) : kFirstSlope;
      xLast = x;
      yLast = y;
      if (fits) {
        lo = q;
        xLo = x;
        yLo = y;
      } else {
        hi = q;
        xHi = x;
        yHi = y;
      }
      if (hi - lo <= 1) break;
      double position;
      if (lo > 0 && hi <= highest)
        position = yHi > yLo ? xLo + (target - yLo) * (xHi - xLo) / (yHi - yLo) : xLo;
      else
        position = x + (target - y) / std::max(slope, kLeastSlope);
      const double guess = std::isfinite(position) ? QualityAt(position) : 1.0;
      q = int(std::floor(std::clamp(guess, kLowestQuality, kHighestQuality)));
      if (sameSide >= 3 && lo > 0 && hi <= highest) q = (lo + hi) / 2;
      q = std::clamp(q, lo + 1, hi - 1);
    }
  }

  // The logarithm of the part of a size that changes with the quality.
  double LogPart(uint64_t bytes) const { return std::log(double(std::max<uint64_t>(bytes, fixed_ + 1) - fixed_)); }

  // The quality between `lo` and `lo` + 1 to write: the highest fraction estimated to fit, or
  // `lo` itself. The tables change only at some fractions, so the fractions tried are the
  // middles of the spans between those changes, picked by interpolating the sizes.
  double Fraction(int lo) {
    // Span i runs from spans[i] to spans[i + 1]; the last one has the next whole quality's tables.
    const std::vector<double> spans = TableChanges([this](double q) { return coder_.Tables(q); }, lo);
    auto middle = [&](size_t i) { return (spans[i] + spans[i + 1]) / 2; };
    // The budget less what the estimates may be off by.
    const uint64_t room = budget_ - uint64_t(double(budget_ - std::min(budget_, fixed_)) * kFractionDoubt);
    const double target = LogPart(room);
    // Spans numbered from 1: those up to `a` are estimated to fit, from `b` on not to; (t, log
    // size) at both ends.
    size_t a = 0, b = spans.size();
    double ta = 0, ya = LogPart(Scaled(lo)), tb = 1, yb = LogPart(Scaled(lo + 1));
    size_t best = 0;  // the fitting span, plus one; 0 for none
    for (int i = 0; i < kFractionTrials && a + 1 < b && yb > ya; ++i) {
      const double t = ta + (target - ya) * (tb - ta) / (yb - ya);
      // The last span starting at or below t, kept strictly between the two ends.
      size_t pick = size_t(std::upper_bound(spans.begin(), spans.end(), t) - spans.begin());
      pick = std::clamp(pick, a + 1, b - 1);
      const double at = middle(pick - 1);
      const uint64_t bytes = Scaled(lo + at);
      if (bytes <= room) {
        best = pick;
        a = pick;
        ta = at;
        ya = LogPart(bytes);
      } else {
        b = pick;
        tb = at;
        yb = LogPart(bytes);
      }
    }
    return best ? lo + middle(best - 1) : lo;
  }

  // The estimate at the row step the search is at, scaled to the whole picture; from the whole
  // picture between two whole qualities when writes are costly.
  uint64_t Scaled(double q) {
    const uint32_t step = q != std::floor(q) && coder_.CostlyWrites() ? 1 : step_;
    return uint64_t(double(Estimate(q, step).bytes) * (step > 1 ? scale_ : 1));
  }

  // The whole qualities above the one kept, up to `over`, written while they fit: an estimate
  // over the budget is no proof that the file is, only a size it is sure to reach.
  bool WriteAbove(int over, JpegBytes& out) {
    JpegBytes trial;
    for (int above = int(report_.quality) + 1; above < over && !SurelyOver(above, budget_); ++above) {
      if (!Write(above, trial)) return false;
      if (trial.size > budget_) break;
      Keep(above, trial, out);
    }
    return true;
  }

  // Quality 1 is over the budget. Sizes need not fall all the way down to it (the tables stop
  // shrinking at 255 while the codes still change), so the qualities above it are written while
  // they may come out smaller still: the least size found is what the file cannot go below, and
  // one of them may even fit.
  bool NothingFits(JpegBytes& out) {
    JpegBytes trial;
    for (int q = 2; q <= highest_ && !LikelyOver(q, smallest_); ++q) {
      if (!Write(q, trial)) return false;
      if (trial.size <= budget_) {
        Keep(q, trial, out);
        return WriteAbove(highest_ + 1, out);
      }
    }
    JpegBytes none;
    Swap(out, none);
    report_.overBudget = true;
    report_.smallestBytes = smallest_;
    report_.smallestQuality = smallestQuality_;
    report_.quality = 1;
    return false;
  }

  // Whether whole quality `q` is known to be over `bytes` without writing it: only a size the
  // file is sure to reach tells.
  bool SurelyOver(int q, uint64_t bytes) {
    const SizeEstimate e = Estimate(q, 1);
    return e.least > bytes;
  }
  // Or, where the coder knows no such size, whether its best guess is well over.
  bool LikelyOver(int q, uint64_t bytes) {
    const SizeEstimate e = Estimate(q, 1);
    if (e.least > 0) return e.least > bytes;
    return double(e.bytes) > double(bytes) * (1 + kLikelyMargin);
  }

  SizeEstimate Estimate(double q, uint32_t step) {
    const auto key = std::make_pair(q, step);
    if (auto found = estimates_.find(key); found != estimates_.end()) return found->second;
    ++report_.trials;
    return estimates_[key] = coder_.Estimate(q, step);
  }

  bool Write(double q, JpegBytes& out) {
    ++report_.trials;
    // A coder whose writes are costly learns from them what its estimates lack: those made
    // before are made again.
    if (coder_.CostlyWrites()) estimates_.clear();
    if (!coder_.Write(q, out)) return false;
    if (out.size < smallest_ || (out.size == smallest_ && q < smallestQuality_)) {
      smallest_ = out.size;
      smallestQuality_ = int(std::floor(q));
    }
    return true;
  }

  QualityCoder& coder_;
  int highest_;
  uint64_t budget_;
  uint64_t fixed_;    // what every JPEG of the picture takes whatever its quality
  uint32_t step_;     // the rows the estimates take: every step_th
  double scale_ = 1;  // the whole picture's size against the sample's
  FitReport& report_;
  std::map<std::pair<double, uint32_t>, SizeEstimate> estimates_;  // by quality and row step
  uint64_t smallest_ = UINT64_MAX;                                 // the least size written, and its quality
  int smallestQuality_ = 0;
};

}  // namespace

bool SearchQuality(QualityCoder& coder, int highest, uint64_t budget, JpegBytes& out, FitReport& report) {
  report = FitReport{};
  return Search(coder, highest, budget, report).Run(out);
}

}  // namespace rastello
