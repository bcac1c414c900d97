// A look asked for: the JPEG written reaches the target by its own score and the next lower
// whole quality does not (whether it is whole or lies between two, and whether a forecast from
// bands of the picture leads the search or not), the cap and the largest size come first, and
// the words and numbers the target is given in.
#include "engine/jpeg/look_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/encode.h"
#include "engine/jpeg/plain_coder.h"
#include "engine/jpeg/row_source.h"
#include "engine/jpeg/smallest.h"
#include "engine/metric/ssimulacra2.h"

namespace rastello {
namespace {

std::vector<unsigned char> Picture(bool drawn, uint32_t width, uint32_t height) {
  std::vector<unsigned char> pixels(size_t(width) * height * 3);
  uint32_t state = 12345u;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        const int v = drawn
                          ? ((x % 40 < 28 && y % 16 > 4 && y % 16 < 12 && (x * 3 + y) % 5 < 2) ? 30
                             : (y / 16) % 3                                                    ? 240
                                                                                               : 190 - 50 * c)
                          : int(128 + 80 * std::sin(x * (0.05 + 0.02 * c)) * std::cos(y * 0.04)) + int(state >> 28) - 8;
        pixels[(size_t(y) * width + x) * 3 + c] = uint8_t(std::clamp(v, 0, 255));
      }
  return pixels;
}

struct Outcome {
  std::string jpeg;
  FitReport report;
};

// The rows of a picture's RGB pixels, as an encoder takes them.
RowsMadeBy RowsOf(const JpegJob& job, const std::vector<unsigned char>& pixels) {
  const size_t rowBytes = size_t(job.width) * 3;
  return RowsMadeBy(
      job.height, rowBytes,
      [&pixels, rowBytes](uint32_t row, unsigned char* out) {
        std::memcpy(out, pixels.data() + row * rowBytes, rowBytes);
      },
      16);
}

Outcome Encode(const JpegJob& job, const std::vector<unsigned char>& pixels) {
  RowsMadeBy rows = RowsOf(job, pixels);
  JpegBytes out;
  Outcome o;
  if (EncodeJpeg(job, 2, rows, out, o.report)) o.jpeg.assign(reinterpret_cast<const char*>(out.data), out.size);
  return o;
}

// Our own score of a JPEG against the pixels it was made of.
double ScoreOf(const std::string& jpeg, const JpegJob& job, const std::vector<unsigned char>& pixels) {
  JpegBytes bytes;
  EXPECT_TRUE(bytes.Assign(jpeg.data(), jpeg.size()));
  std::vector<unsigned char> decoded;
  EXPECT_TRUE(DecodeJpeg(bytes, job.width, job.height, 3, decoded));
  const size_t stride = size_t(job.width) * 3;
  return Ssimulacra2({pixels.data(), job.width, job.height, stride, 3},
                     {decoded.data(), job.width, job.height, stride, 3})
      .value_or(-1000);
}

JpegJob Job(JpegMode mode, int cap, double target, uint32_t width = 96, uint32_t height = 80) {
  JpegJob job;
  job.width = width;
  job.height = height;
  job.options = {*JpegQuality::Of(cap), JpegSampling::k444, mode};
  job.options.target = target;
  return job;
}

TEST(LookSearchTest, TheFileReachesTheTargetAndTheWholeQualityBelowDoesNot) {
  struct Size {
    uint32_t width, height;
    bool forecast;  // tall enough for bands of it to foretell the scores
  };
  for (const Size size : {Size{96, 80, false}, Size{200, 448, true}}) {
    for (bool drawn : {false, true}) {
      const auto pixels = Picture(drawn, size.width, size.height);
      for (JpegMode mode : {JpegMode::Standard, JpegMode::Progressive, JpegMode::Smallest}) {
        for (double target : {50.0, 70.0, 80.0, 90.0}) {
          SCOPED_TRACE(std::string(drawn ? "drawn" : "photo") + " " + std::to_string(size.width) + "x" +
                       std::to_string(size.height) + ", mode " + std::to_string(int(mode)) + ", target " +
                       std::to_string(target));
          const JpegJob job = Job(mode, 100, target, size.width, size.height);
          const Outcome o = Encode(job, pixels);
          ASSERT_FALSE(o.jpeg.empty());
          EXPECT_FALSE(o.report.targetMissed);
          EXPECT_GE(o.report.score, target);
          EXPECT_GT(o.report.scores, 0);
          EXPECT_EQ(o.report.forecasts > 0, size.forecast);
          EXPECT_DOUBLE_EQ(ScoreOf(o.jpeg, job, pixels), o.report.score);  // the score of the file written
          const double q = o.report.quality;
          const int below = int(std::ceil(q)) - 1;
          // A whole quality writes the same bytes as a plain conversion at it.
          if (q == std::floor(q)) {
            EXPECT_EQ(Encode(Job(mode, int(q), 0, size.width, size.height), pixels).jpeg, o.jpeg);
          }
          // The whole quality below falls short.
          if (below >= 1) {
            EXPECT_LT(ScoreOf(Encode(Job(mode, below, 0, size.width, size.height), pixels).jpeg, job, pixels), target)
                << "quality " << below;
          }
        }
      }
    }
  }
}

TEST(LookSearchTest, BandsKeepTheirBlocksAndSpreadDownThePicture) {
  struct Case {
    JpegSampling sampling;
    uint32_t height;
    uint32_t step;
  };
  const Case cases[] = {{JpegSampling::k444, 500, 2}, {JpegSampling::k420, 500, 2}, {JpegSampling::k420, 1000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " rows, step " + std::to_string(c.step));
    JpegJob job = Job(JpegMode::Standard, 90, 0, 64, c.height);
    job.options.sampling = c.sampling;
    const auto pixels = Picture(false, job.width, job.height);
    RowsMadeBy rows = RowsOf(job, pixels);
    Coefficients whole;
    ASSERT_TRUE(CaptureCoefficients(job, rows, whole));
    Coefficients sample;
    uint32_t sampleRows = 0;
    std::vector<uint32_t> firstRows;
    SampleBands(whole, 64, c.step, sample, sampleRows, firstRows);
    ASSERT_GE(firstRows.size(), 2u);
    const uint32_t band = sampleRows / uint32_t(firstRows.size());
    EXPECT_EQ(band, 64u);
    // Evenly apart, c.step bands, and as far from the top as the last is from the bottom (to an MCU row).
    for (size_t b = 1; b < firstRows.size(); ++b) EXPECT_EQ(firstRows[b] - firstRows[b - 1], band * c.step);
    const uint32_t mcuRows = c.sampling == JpegSampling::k420 ? 16 : 8;
    const uint32_t wholeRows = (whole.mcusHigh - 1) * mcuRows;  // the last MCU row is never taken
    EXPECT_LE(firstRows.back() + band, wholeRows);
    EXPECT_LE(int(wholeRows - (firstRows.back() + band)) - int(firstRows.front()), int(mcuRows));
    EXPECT_LE(int(firstRows.front()) - int(wholeRows - (firstRows.back() + band)), int(mcuRows));
    // Every block of a band is the block of its rows in the whole picture.
    for (size_t i = 0; i < whole.components.size(); ++i) {
      const ComponentBlocks& from = whole.components[i];
      const ComponentBlocks& to = sample.components[i];
      const uint32_t blockRows = 8 * uint32_t(mcuRows / 8) / uint32_t(from.vSamp);  // pixel rows a block row
      ASSERT_EQ(to.wide, from.wide);
      for (uint32_t r = 0; r < to.high; ++r) {
        const uint32_t b = r * blockRows / band;
        const uint32_t source = firstRows[b] / blockRows + r % (band / blockRows);
        EXPECT_EQ(std::memcmp(to.Block(r, 0), from.Block(source, 0), size_t(to.wide) * 64 * sizeof(int16_t)), 0)
            << "component " << i << ", block row " << r;
      }
    }
  }
}

TEST(LookSearchTest, TheCapAndTheLargestSizeComeFirst) {
  const auto pixels = Picture(false, 96, 80);
  // A cap below what reaches the target: written at the cap, the target said to be missed.
  const Outcome capped = Encode(Job(JpegMode::Standard, 20, 90), pixels);
  ASSERT_FALSE(capped.jpeg.empty());
  EXPECT_EQ(capped.report.quality, 20);
  EXPECT_TRUE(capped.report.targetMissed);
  EXPECT_LT(capped.report.score, 90);
  EXPECT_EQ(capped.jpeg, Encode(Job(JpegMode::Standard, 20, 0), pixels).jpeg);
  EXPECT_NE(TargetMissedNote(capped.report).find("at quality 20"), std::string::npos);

  // A size the target's file is over: the file that fits, the target missed.
  const Outcome looked = Encode(Job(JpegMode::Standard, 100, 90), pixels);
  ASSERT_FALSE(looked.jpeg.empty());
  JpegJob budgeted = Job(JpegMode::Standard, 100, 90);
  budgeted.options.maxBytes = int64_t(looked.jpeg.size() * 3 / 4);
  const Outcome fitted = Encode(budgeted, pixels);
  ASSERT_FALSE(fitted.jpeg.empty());
  EXPECT_LE(fitted.jpeg.size(), uint64_t(budgeted.options.maxBytes));
  EXPECT_TRUE(fitted.report.targetMissed);
  EXPECT_LT(fitted.report.quality, looked.report.quality);
  // A size the target's file is within changes nothing.
  budgeted.options.maxBytes = int64_t(looked.jpeg.size());
  EXPECT_EQ(Encode(budgeted, pixels).jpeg, looked.jpeg);
}

bool IsProgressive(const JpegBytes& jpeg) {
  const std::string bytes(reinterpret_cast<const char*>(jpeg.data), jpeg.size);
  return bytes.find("\xFF\xC2") < bytes.find("\xFF\xDA");
}

// A progressive trial is scored from its sequential twin, which must decode to its very pixels
// (a decoder holds every block of a progressive file, none of a sequential one's).
TEST(LookSearchTest, ASequentialTwinDecodesToTheProgressiveFilesPixels) {
  for (bool drawn : {false, true}) {
    for (JpegSampling sampling : {JpegSampling::k444, JpegSampling::k420}) {
      JpegJob job = Job(JpegMode::Progressive, 90, 0, 200, 136);
      job.options.sampling = sampling;
      const auto pixels = Picture(drawn, job.width, job.height);
      RowsMadeBy rows = RowsOf(job, pixels);
      Coefficients coefficients;
      ASSERT_TRUE(CaptureCoefficients(job, rows, coefficients));
      JpegJob smallestJob = job;
      smallestJob.options.mode = JpegMode::Smallest;
      PlainCoder plain(coefficients, job, 2, true);
      SmallestCoder smallest(coefficients, smallestJob, 2);
      int progressive = 0;
      for (QualityCoder* coder : {static_cast<QualityCoder*>(&plain), static_cast<QualityCoder*>(&smallest)}) {
        for (double quality : {30.0, 75.5, 95.0}) {
          SCOPED_TRACE(testing::Message() << (drawn ? "drawn" : "photo") << ", sampling " << int(sampling)
                                          << (coder == &plain ? ", plain" : ", smallest") << ", quality " << quality);
          JpegBytes written, twin;
          ASSERT_TRUE(coder->Write(quality, written));
          if (!IsProgressive(written)) continue;
          ++progressive;
          ASSERT_TRUE(coder->WriteSequential(quality, twin));
          EXPECT_FALSE(IsProgressive(twin));
          std::vector<unsigned char> a, b;
          ASSERT_TRUE(DecodeJpeg(written, job.width, job.height, 3, a));
          ASSERT_TRUE(DecodeJpeg(twin, job.width, job.height, 3, b));
          EXPECT_TRUE(a == b);
        }
      }
      EXPECT_GE(progressive, 3);  // the plain coder's three at least
    }
  }
}

// A JPEG read a band at a time gives the rows the whole decoding gives; rows out of order, past
// the end, or of a picture of another size are refused.
TEST(LookSearchTest, DecodedRowsComeAsTheWholeDecodingHasThem) {
  const JpegJob job = Job(JpegMode::Standard, 80, 0, 72, 50);
  const auto pixels = Picture(false, job.width, job.height);
  const Outcome o = Encode(job, pixels);
  ASSERT_FALSE(o.jpeg.empty());
  JpegBytes bytes;
  ASSERT_TRUE(bytes.Assign(o.jpeg.data(), o.jpeg.size()));
  std::vector<unsigned char> whole;
  ASSERT_TRUE(DecodeJpeg(bytes, job.width, job.height, 3, whole));
  const size_t rowBytes = size_t(job.width) * 3;
  for (uint32_t band : {1u, 7u, 16u, 50u}) {
    SCOPED_TRACE(band);
    DecodedRows rows(bytes, job.width, job.height, 3);
    ASSERT_TRUE(rows.ok());
    std::vector<unsigned char> got(rowBytes * band);
    for (uint32_t top = 0; top < job.height; top += band) {
      const uint32_t count = std::min(band, job.height - top);
      ASSERT_TRUE(rows.Read(top, count, got.data()));
      EXPECT_EQ(std::memcmp(got.data(), whole.data() + top * rowBytes, count * rowBytes), 0) << top;
    }
    EXPECT_FALSE(rows.failed());
    EXPECT_FALSE(rows.Read(job.height, 1, got.data()));
    EXPECT_TRUE(rows.failed());
  }
  DecodedRows skipping(bytes, job.width, job.height, 3);
  std::vector<unsigned char> row(rowBytes);
  EXPECT_FALSE(skipping.Read(1, 1, row.data()));
  EXPECT_FALSE(DecodedRows(bytes, job.width + 1, job.height, 3).ok());
  JpegBytes broken;
  ASSERT_TRUE(broken.Assign(o.jpeg.data(), 40));
  EXPECT_FALSE(DecodedRows(broken, job.width, job.height, 3).ok());
}

TEST(LookSearchTest, TargetsAreNumbersOrWords) {
  struct Case {
    const char* text;
    std::optional<double> target;
  };
  const Case cases[] = {
      {"90", 90.0},   {"1", 1.0},       {"100", 100.0}, {"87.5", 87.5}, {"visually-lossless", 90.0},
      {"HIGH", 80.0}, {"Medium", 70.0}, {"low", 50.0},  {"0", 0.0},     {"off", 0.0},
      {"101", {}},    {"0.5", {}},      {"-3", {}},     {"", {}},       {"90x", {}},
      {"nan", {}},    {"visually", {}}, {"1e2", 100.0}, {" 90", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LookTargetOf(c.text), c.target) << c.text;
}

}  // namespace
}  // namespace rastello
