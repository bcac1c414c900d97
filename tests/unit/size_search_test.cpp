// The search for the highest quality that fits a budget: never below the highest whole quality
// whose file fits, the plain file when the budget does not bind, and the least size named when
// nothing fits. Against coders whose sizes are known and whose estimates are off, and against
// every whole quality of the real encoder written one by one.
#include "engine/jpeg/size_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/jpeg/encode.h"
#include "engine/jpeg/quantise.h"
#include "engine/jpeg/row_source.h"

namespace rastello {
namespace {

// A coder whose files at each whole quality have known sizes (a fraction between two lies on
// the line between them), and whose estimates are those sizes times a bias, with or without
// a size each file is sure to reach.
class KnownCoder final : public QualityCoder {
 public:
  KnownCoder(std::vector<uint64_t> sizes, double bias, bool knowsLeast)
      : sizes_(std::move(sizes)), bias_(bias), knowsLeast_(knowsLeast) {}
  uint64_t SizeAt(double q) const {
    const int whole = std::clamp(int(q), 1, 100);
    if (whole == 100 || q == whole) return sizes_[whole];
    const double t = q - whole;
    return uint64_t(double(sizes_[whole]) + t * (double(sizes_[whole + 1]) - double(sizes_[whole])));
  }
  SizeEstimate Estimate(double q, uint32_t) override {
    SizeEstimate e;
    e.bytes = uint64_t(double(SizeAt(q)) * bias_);
    if (knowsLeast_) e.least = SizeAt(q) - SizeAt(q) / 100;
    return e;
  }
  bool Write(double q, JpegBytes& out) override {
    ++writes;
    written.push_back(q);
    const std::string bytes(SizeAt(q), 'j');
    return out.Assign(bytes.data(), bytes.size());
  }
  uint32_t SampleStep() const override { return 1; }
  uint64_t FixedBytes() const override { return 600; }
  QuantTables Tables(double q) const override { return TablesForQuality(q); }
  int writes = 0;
  std::vector<double> written;  // the qualities written, in turn

 private:
  std::vector<uint64_t> sizes_;  // by whole quality, [0] unused
  double bias_;
  bool knowsLeast_;
};

// Sizes rising with the quality as a JPEG's do, faster towards 100.
std::vector<uint64_t> RisingSizes(double perQuality) {
  std::vector<uint64_t> sizes(101, 0);
  for (int q = 1; q <= 100; ++q) sizes[q] = 600 + uint64_t(perQuality * q * (1 + std::pow(q / 100.0, 4) * 6));
  return sizes;
}

int HighestFitting(const std::function<uint64_t(int)>& sizeAt, int highest, uint64_t budget) {
  for (int q = highest; q >= 1; --q)
    if (sizeAt(q) <= budget) return q;
  return 0;
}

TEST(SizeSearchTest, EstimatesOffEitherWayNeverSettleBelowTheHighestQualityThatFits) {
  const std::vector<uint64_t> sizes = RisingSizes(40);
  for (double bias : {0.85, 0.97, 1.0, 1.04, 1.1, 1.3}) {
    for (bool knowsLeast : {false, true}) {
      for (int highest : {40, 90, 100}) {
        for (double share : {0.15, 0.4, 0.7, 0.95, 1.0, 2.0}) {
          const uint64_t budget = 600 + uint64_t(double(sizes[highest] - 600) * share);
          KnownCoder coder(sizes, bias, knowsLeast);
          const int best = HighestFitting([&](int q) { return sizes[q]; }, highest, budget);
          SCOPED_TRACE("bias " + std::to_string(bias) + (knowsLeast ? ", least known" : "") + ", highest " +
                       std::to_string(highest) + ", budget " + std::to_string(budget));
          JpegBytes out;
          FitReport report;
          ASSERT_TRUE(SearchQuality(coder, highest, budget, out, report));
          EXPECT_LE(out.size, budget);
          EXPECT_EQ(out.size, coder.SizeAt(report.quality));
          EXPECT_GE(int(std::floor(report.quality)), best);
          EXPECT_LE(report.quality, highest);
          if (best == highest) {
            EXPECT_EQ(report.quality, highest);  // not binding: the plain file
          }
        }
      }
    }
  }
}

// Estimates a little low, as a sample's and a first guess of the stuffed zeros are: a quality
// between two whole ones is written only where it fits even so, as a write over the budget
// costs another below it.
TEST(SizeSearchTest, QualitiesBetweenWholeOnesAreWrittenOnlyWhereTheyFitEvenWithEstimatesALittleLow) {
  const std::vector<uint64_t> sizes = RisingSizes(4000);
  for (double bias : {0.997, 1.0}) {
    for (double share : {0.3, 0.45, 0.55, 0.7, 0.8}) {
      const uint64_t budget = 600 + uint64_t(double(sizes[90] - 600) * share);
      SCOPED_TRACE("bias " + std::to_string(bias) + ", budget " + std::to_string(budget));
      KnownCoder coder(sizes, bias, true);
      JpegBytes out;
      FitReport report;
      ASSERT_TRUE(SearchQuality(coder, 90, budget, out, report));
      EXPECT_LE(out.size, budget);
      for (double q : coder.written) {
        if (q != std::floor(q)) {
          EXPECT_LE(coder.SizeAt(q), budget) << "quality " << q;
        }
      }
    }
  }
}

// Sizes that stop falling before quality 1 (tables clipped at their largest step while the
// codes still change): the least is named with its quality, and a budget only a quality above
// 1 meets is met.
TEST(SizeSearchTest, NothingFittingNamesTheLeastSizeAnyQualityReached) {
  std::vector<uint64_t> sizes = RisingSizes(40);
  sizes[1] = 6324;
  sizes[2] = 6319;
  sizes[3] = 6322;
  for (uint64_t q = 4; q <= 100; ++q) sizes[q] = 6300 + q * 20;
  for (bool knowsLeast : {false, true}) {
    SCOPED_TRACE(knowsLeast ? "least known" : "estimates only");
    KnownCoder coder(sizes, 1.0, knowsLeast);
    JpegBytes out;
    FitReport report;
    EXPECT_FALSE(SearchQuality(coder, 90, 6000, out, report));
    EXPECT_TRUE(report.overBudget);
    EXPECT_EQ(report.smallestBytes, 6319u);
    EXPECT_EQ(report.smallestQuality, 2);
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(OverBudgetReason(6000, report),
              "the JPEG cannot be made smaller than 6000 bytes: 6319 bytes at quality 2");

    KnownCoder again(sizes, 1.0, knowsLeast);
    ASSERT_TRUE(SearchQuality(again, 90, 6320, out, report));
    EXPECT_GE(report.quality, 2);
    EXPECT_LT(report.quality, 3);
    EXPECT_LE(out.size, 6320u);
  }
}

// The real encoder, every whole quality written on its own: kinds of picture by budget, in the
// smallest mode and a plain one.
enum class Kind { Photo, Screenshot, Noise };

std::vector<unsigned char> Picture(Kind kind, uint32_t width, uint32_t height) {
  std::vector<unsigned char> pixels(size_t(width) * height * 3);
  uint32_t state = 88172645u;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        int v = 0;
        if (kind == Kind::Photo)
          v = int(128 + 70 * std::sin(x * (0.06 + 0.01 * c)) * std::cos(y * 0.05)) + int(state % 13) - 6;
        else if (kind == Kind::Screenshot)
          v = (x % 50 < 36 && y % 20 > 6 && y % 20 < 15 && (x * 5 + y) % 7 < 3) ? 20
              : (y / 20) % 3                                                    ? 245
                                                                                : 200 - 40 * c;
        else
          v = int(state % 256);
        pixels[(size_t(y) * width + x) * 3 + c] = uint8_t(std::clamp(v, 0, 255));
      }
  return pixels;
}

std::string Encode(const JpegJob& job, const std::vector<unsigned char>& pixels, FitReport& report) {
  const size_t rowBytes = size_t(job.width) * 3;
  RowsMadeBy rows(
      job.height, rowBytes,
      [&](uint32_t row, unsigned char* out) { std::memcpy(out, pixels.data() + row * rowBytes, rowBytes); }, 16);
  JpegBytes out;
  if (!EncodeJpeg(job, 2, rows, out, report)) return "";
  return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

TEST(SizeSearchTest, TheRealEncoderWritesTheHighestWholeQualityThatFitsOrThePlainFile) {
  struct Case {
    const char* what;
    Kind kind;
    JpegMode mode;
    JpegSampling sampling;
  };
  const Case cases[] = {
      {"photo, smallest", Kind::Photo, JpegMode::Smallest, JpegSampling::k444},
      {"screenshot, smallest", Kind::Screenshot, JpegMode::Smallest, JpegSampling::k420},
      {"noise, smallest", Kind::Noise, JpegMode::Smallest, JpegSampling::k444},
      {"photo, standard", Kind::Photo, JpegMode::Standard, JpegSampling::k444},
      {"screenshot, progressive", Kind::Screenshot, JpegMode::Progressive, JpegSampling::k420},
  };
  constexpr int kHighest = 90;
  for (const Case& c : cases) {
    const auto pixels = Picture(c.kind, 120, 88);
    JpegJob job;
    job.width = 120;
    job.height = 88;
    job.options = {kHighest, c.sampling, c.mode};
    std::vector<std::string> plain(kHighest + 1);
    for (int q = 1; q <= kHighest; ++q) {
      JpegJob whole = job;
      whole.options.quality = *JpegQuality::Of(q);
      FitReport unused;
      plain[q] = Encode(whole, pixels, unused);
      ASSERT_FALSE(plain[q].empty());
    }
    const double top = double(plain[kHighest].size());
    for (double share : {0.35, 0.55, 0.75, 0.9, 0.97, 1.0, 1.3}) {
      job.options.maxBytes = int64_t(top * share);
      const uint64_t budget = uint64_t(job.options.maxBytes);
      const int best = HighestFitting([&](int q) { return plain[q].size(); }, kHighest, budget);
      SCOPED_TRACE(std::string(c.what) + ", budget " + std::to_string(budget));
      FitReport report;
      const std::string fitted = Encode(job, pixels, report);
      if (best == 0) {
        EXPECT_TRUE(fitted.empty());
        EXPECT_TRUE(report.overBudget);
        continue;
      }
      ASSERT_FALSE(fitted.empty());
      EXPECT_LE(fitted.size(), budget);
      EXPECT_GE(int(std::floor(report.quality)), best);
      if (best == kHighest) {
        EXPECT_EQ(fitted, plain[kHighest]);  // not binding: the plain bytes
      }
      if (report.quality == std::floor(report.quality)) {
        EXPECT_EQ(fitted, plain[int(report.quality)]);
      }
    }
  }
}

// Noise meets no small budget in the plain modes: the reason names the least size and the
// quality that reached it, which no whole quality goes below, and what the smallest mode would do.
TEST(SizeSearchTest, ABudgetNoQualityMeetsNamesTheLeastSizeAndTheSmallestMode) {
  const auto pixels = Picture(Kind::Noise, 96, 64);
  JpegJob job;
  job.width = 96;
  job.height = 64;
  job.options = {75, JpegSampling::k444, JpegMode::Optimized};
  uint64_t least = UINT64_MAX;
  for (int q = 1; q <= 75; ++q) {
    JpegJob whole = job;
    whole.options.quality = *JpegQuality::Of(q);
    FitReport unused;
    least = std::min<uint64_t>(least, Encode(whole, pixels, unused).size());
  }
  JpegJob smallest = job;
  smallest.options.mode = JpegMode::Smallest;
  smallest.options.quality = 1;
  FitReport unused;
  const uint64_t smallestLeast = Encode(smallest, pixels, unused).size();
  ASSERT_LT(smallestLeast, least) << "the fixture needs a budget only the smallest mode meets";

  job.options.maxBytes = int64_t(least - 1);
  FitReport report;
  EXPECT_TRUE(Encode(job, pixels, report).empty());
  ASSERT_TRUE(report.overBudget);
  EXPECT_EQ(report.smallestBytes, least);
  JpegJob at = job;
  at.options.quality = *JpegQuality::Of(report.smallestQuality);
  at.options.maxBytes = 0;
  EXPECT_EQ(Encode(at, pixels, unused).size(), least);
  if (smallestLeast <= least - 1) {
    EXPECT_GE(report.smallestModeQuality, 1);
    const std::string reason = OverBudgetReason(least - 1, report);
    EXPECT_NE(reason.find("; Save As Smallest reaches it at quality " + std::to_string(report.smallestModeQuality)),
              std::string::npos)
        << reason;
  }

  job.options.maxBytes = 200;  // not even the smallest mode's markers and scan
  EXPECT_TRUE(Encode(job, pixels, report).empty());
  EXPECT_TRUE(report.overBudget);
  EXPECT_EQ(report.smallestModeQuality, 0);
  EXPECT_EQ(OverBudgetReason(200, report).find("Smallest"), std::string::npos);
}

}  // namespace
}  // namespace rastello
