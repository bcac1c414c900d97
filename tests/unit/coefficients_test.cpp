#include "engine/jpeg/coefficients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/jpeg/coefficient_writer.h"
#include "engine/jpeg/encoder.h"
#include "engine/jpeg/fitting.h"
#include "engine/jpeg/quantise.h"
#include "engine/jpeg/scan_coder.h"
#include "engine/jpeg/scan_size.h"
#include "engine/stream/row_pipe.h"

namespace rastello {
namespace {

// Pictures of the kinds a budget meets: `channels` 1 or 3 samples a pixel, row by row.
enum class Kind { Photo, Screenshot, Palette, Noise, Flat };

std::vector<unsigned char> Picture(Kind kind, uint32_t width, uint32_t height, int channels) {
  std::vector<unsigned char> pixels(size_t(width) * height * channels);
  uint32_t state = 2463534242u;
  auto random = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        int v = 0;
        switch (kind) {
          case Kind::Photo: {  // soft shapes, an edge and grain
            const double s =
                128 + 60 * std::sin(x * (0.05 + 0.01 * c)) * std::cos(y * 0.07) + 40 * std::sin((x + y) * 0.013);
            v = int(s) + (x > width / 2 && y < height / 3 ? 50 : 0) + int(random() % 17) - 8;
            break;
          }
          case Kind::Screenshot:  // flat panels, thin rules and text-like strokes
            v = (y / 24) % 2 ? 240 : 210 - 30 * c;
            if (x % 40 < 30 && y % 24 > 8 && y % 24 < 18 && (x * 7 + y * 3) % 5 < 2) v = 20;
            if (y % 24 == 0 || x % 97 == 0) v = 90 + 40 * c;
            break;
          case Kind::Palette: {  // a few colours in a dither
            const int level = int((x * 4 + y * 3 + ((x ^ y) & 3) * 16) / 37) % 5;
            v = (level * 60 + c * 37) % 256;
            break;
          }
          case Kind::Noise:
            v = int(random() % 256);
            break;
          case Kind::Flat:
            v = 100 + 50 * c;
            break;
        }
        pixels[(size_t(y) * width + x) * channels + c] = uint8_t(std::clamp(v, 0, 255));
      }
  return pixels;
}

// The rows of `pixels` as a source an encoder takes them from.
class Rows {
 public:
  Rows(const std::vector<unsigned char>& pixels, uint32_t width, uint32_t height, int channels)
      : pipe_(size_t(width) * channels, kRowsPerBlock, int(height / kRowsPerBlock + 2)) {
    const size_t rowBytes = size_t(width) * channels;
    for (uint32_t at = 0; at < height; at += kRowsPerBlock) {
      RowBlock* block = pipe_.TakeEmpty();
      block->rows = std::min(kRowsPerBlock, height - at);
      std::memcpy(block->pixels.data(), pixels.data() + at * rowBytes, block->rows * rowBytes);
      pipe_.PutFull(block);
    }
    pipe_.Finish();
  }
  RowSource& source() { return pipe_; }

 private:
  static constexpr uint32_t kRowsPerBlock = 13;  // blocks that do not line up with MCUs
  RowPipe pipe_;
};

struct Picture_ {
  const char* what;
  Kind kind;
  uint32_t width, height;
  bool grey;
};

JpegJob Job(const Picture_& p, JpegOptions options) {
  JpegJob job;
  job.width = p.width;
  job.height = p.height;
  job.components = p.grey ? 1 : 3;
  job.options = options;
  job.pixelsPerMetreX = 3780;
  job.pixelsPerMetreY = 2835;
  return job;
}

std::string Text(const JpegBytes& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size); }

std::string EncodeRowsOf(const JpegJob& job, const std::vector<unsigned char>& pixels) {
  Rows rows(pixels, job.width, job.height, job.components);
  JpegBytes out;
  if (!EncodeRows(job, 1, rows.source(), out)) return "";
  return Text(out);
}

bool Capture(const JpegJob& job, const std::vector<unsigned char>& pixels, Coefficients& coefficients) {
  Rows rows(pixels, job.width, job.height, job.components);
  return CaptureCoefficients(job, rows.source(), coefficients);
}

std::string Written(const Coefficients& coefficients, const JpegJob& job, double quality,
                    const WriteChoices& choices = {}) {
  JpegBytes out;
  if (!WriteCoefficients(coefficients, job, TablesForQuality(quality), choices, out)) return "";
  return Text(out);
}

size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return at;
}

JpegMetadata SomeMetadata() {
  JpegMetadata metadata;
  metadata.exif = std::string("MM\0*\0\0\0\x08\0\0", 10);
  metadata.profile = std::string(300, '\x5a');
  metadata.comment = "coefficients";
  return metadata;
}

constexpr JpegMode kPlainModes[] = {JpegMode::Standard, JpegMode::Simple, JpegMode::Optimized, JpegMode::Progressive};
constexpr JpegSampling kSamplings[] = {JpegSampling::k444, JpegSampling::k422, JpegSampling::k420, JpegSampling::k411};

// libjpeg divides by each step (times 8) through a reciprocal; that it rounds exactly as the
// division would is what lets a whole quality's JPEG come out the same from the coefficients.
TEST(QuantiseTest, ReciprocalsRoundAsTheDivisionWould) {
  for (int step = 1; step <= 255; ++step) {
    QuantTable table;
    std::fill(table.step, table.step + 64, uint16_t(step));
    const Divisors d = DivisorsFor(table);
    const int divisor = 8 * step;
    for (int raw = -32767; raw <= 32767; ++raw) {
      const int magnitude = (std::abs(raw) + divisor / 2) / divisor;
      const int expected = raw < 0 ? -magnitude : magnitude;
      int16_t block[64] = {}, quantised[64];
      block[5] = int16_t(raw);
      QuantiseBlock(block, d, quantised);
      if (QuantiseValue(raw, d, 5) != expected || quantised[5] != expected) {
        ADD_FAILURE() << "step " << step << ", value " << raw;
        return;
      }
    }
  }
}

TEST(QuantiseTest, TablesBetweenWholeQualitiesLieBetweenTheirs) {
  for (int q = 1; q < 100; ++q) {
    const QuantTables low = TablesForQuality(q), high = TablesForQuality(q + 1);
    for (double part : {0.1, 0.25, 0.5, 0.9}) {
      const QuantTables mid = TablesForQuality(q + part);
      for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 64; ++i) {
          EXPECT_LE(mid.table[t].step[i], low.table[t].step[i]) << q + part;
          EXPECT_GE(mid.table[t].step[i], high.table[t].step[i]) << q + part;
          EXPECT_GE(mid.table[t].step[i], 1);
          EXPECT_LE(mid.table[t].step[i], 255);
        }
    }
  }
  // Steps move between the two; some of them must at half-way.
  EXPECT_NE(TablesForQuality(60.5), TablesForQuality(60));
  EXPECT_NE(TablesForQuality(60.5), TablesForQuality(61));
  EXPECT_EQ(TablesForQuality(1).table[0].step[63], 255);
  EXPECT_EQ(TablesForQuality(100).table[1].step[0], 1);
}

// The coefficients written at a whole quality make the very JPEG the row encoder writes: every
// mode and sampling, grey and colour, sizes that leave partial blocks and MCUs, and metadata.
TEST(CoefficientsTest, WholeQualitiesWriteTheBytesOfTheRowEncoder) {
  const Picture_ pictures[] = {
      {"photo", Kind::Photo, 61, 45, false},
      {"screenshot", Kind::Screenshot, 96, 50, false},
      {"grey photo", Kind::Photo, 37, 29, true},
      {"noise", Kind::Noise, 40, 24, false},
      {"one pixel", Kind::Photo, 1, 1, false},
      {"one block wide", Kind::Photo, 8, 70, false},
      {"one pixel high", Kind::Screenshot, 90, 1, true},
  };
  for (const Picture_& p : pictures) {
    const auto pixels = Picture(p.kind, p.width, p.height, p.grey ? 1 : 3);
    for (JpegSampling sampling : kSamplings) {
      if (p.grey && sampling != JpegSampling::k444) continue;  // grey has no chroma to sample
      for (JpegMode mode : kPlainModes) {
        JpegJob job = Job(p, {75, sampling, mode});
        job.metadata = mode == JpegMode::Simple ? JpegMetadata{} : SomeMetadata();
        Coefficients coefficients;
        ASSERT_TRUE(Capture(job, pixels, coefficients));
        for (int quality : {1, 23, 75, 96, 100}) {
          SCOPED_TRACE(std::string(p.what) + ", sampling " + std::to_string(int(sampling)) + ", mode " +
                       std::to_string(int(mode)) + ", quality " + std::to_string(quality));
          job.options.quality = quality;
          const std::string expected = EncodeRowsOf(job, pixels);
          ASSERT_FALSE(expected.empty());
          const std::string written = Written(coefficients, job, quality);
          EXPECT_TRUE(written == expected) << "sizes " << written.size() << " and " << expected.size()
                                           << ", first difference at " << FirstDifference(written, expected);
          if (mode == JpegMode::Progressive) continue;
          // The baseline scan coded here, on three threads, with libjpeg's markers around it.
          const QuantTables tables = TablesForQuality(quality);
          WriteChoices choices;
          SizeOfBaseline(job, job.components, CountAllSymbols(coefficients, tables, 3), HeadBytes(job), &choices);
          JpegBytes coded;
          ASSERT_TRUE(WriteBaselineJpeg(coefficients, job, tables, choices, 3, coded));
          EXPECT_TRUE(Text(coded) == expected) << "coded here: sizes " << coded.size << " and " << expected.size()
                                               << ", first difference at " << FirstDifference(Text(coded), expected);
        }
      }
    }
  }
}

// Large enough for the scan to be coded in several bands, which join into libjpeg's one scan.
TEST(CoefficientsTest, ScansCodedInBandsJoinIntoLibjpegsScan) {
  const Picture_ pictures[] = {
      {"photo", Kind::Photo, 801, 603, false},
      {"grey noise", Kind::Noise, 900, 610, true},
  };
  for (const Picture_& p : pictures) {
    const auto pixels = Picture(p.kind, p.width, p.height, p.grey ? 1 : 3);
    for (JpegSampling sampling : {JpegSampling::k444, JpegSampling::k420})
      for (JpegMode mode : {JpegMode::Standard, JpegMode::Optimized}) {
        JpegJob job = Job(p, {75, sampling, mode});
        Coefficients coefficients;
        ASSERT_TRUE(Capture(job, pixels, coefficients));
        ASSERT_GT(coefficients.blocks(), 2u * 4096);  // two bands at least
        for (double quality : {30.0, 92.0, 99.5}) {
          SCOPED_TRACE(std::string(p.what) + ", sampling " + std::to_string(int(sampling)) + ", mode " +
                       std::to_string(int(mode)) + ", quality " + std::to_string(quality));
          const QuantTables tables = TablesForQuality(quality);
          WriteChoices choices;
          SizeOfBaseline(job, job.components, CountAllSymbols(coefficients, tables, 3), HeadBytes(job), &choices);
          const std::string expected = Written(coefficients, job, quality, choices);
          JpegBytes coded;
          ASSERT_TRUE(WriteBaselineJpeg(coefficients, job, tables, choices, 3, coded));
          EXPECT_TRUE(Text(coded) == expected) << "sizes " << coded.size << " and " << expected.size()
                                               << ", first difference at " << FirstDifference(Text(coded), expected);
        }
      }
  }
}

}  // namespace
}  // namespace rastello

namespace rastello {
namespace {

// The sizes counted from the coefficients are those of the files written, but for the zero
// bytes stuffed after 0xFF bytes, which only writing tells; and the tables made from the counts
// are libjpeg's own, so that a write given them is the JPEG libjpeg makes with its own.
TEST(ScanSizeTest, CountedSizesAreTheWrittenOnesAndTheTablesLibjpegs) {
  const Picture_ pictures[] = {
      {"photo", Kind::Photo, 130, 97, false},
      {"screenshot", Kind::Screenshot, 120, 64, false},
      {"grey noise", Kind::Noise, 33, 41, true},
      {"flat", Kind::Flat, 64, 64, false},
  };
  for (const Picture_& p : pictures) {
    const auto pixels = Picture(p.kind, p.width, p.height, p.grey ? 1 : 3);
    for (JpegSampling sampling : {JpegSampling::k444, JpegSampling::k420, JpegSampling::k411})
      for (JpegMode mode : {JpegMode::Standard, JpegMode::Optimized, JpegMode::Simple}) {
        JpegJob job = Job(p, {75, sampling, mode});
        job.metadata = mode == JpegMode::Simple ? JpegMetadata{} : SomeMetadata();
        Coefficients coefficients;
        ASSERT_TRUE(Capture(job, pixels, coefficients));
        for (double quality : {5.0, 50.0, 88.5, 100.0}) {
          SCOPED_TRACE(std::string(p.what) + ", sampling " + std::to_string(int(sampling)) + ", mode " +
                       std::to_string(int(mode)) + ", quality " + std::to_string(quality));
          const QuantTables tables = TablesForQuality(quality);
          WriteChoices choices;
          const BaselineSize size =
              SizeOfBaseline(job, job.components, CountAllSymbols(coefficients, tables, 2), HeadBytes(job), &choices);
          const std::string plain = Written(coefficients, job, quality);
          size_t stuffed = 0;
          for (size_t at = HeadBytes(job); at + 1 < plain.size(); ++at)
            stuffed += plain[at] == '\xFF' && plain[at + 1] == 0;
          EXPECT_EQ(size.bytes + stuffed, plain.size());
          EXPECT_EQ(Written(coefficients, job, quality, choices), plain);
        }
      }
  }
}

// A table of pictures and budgets: the JPEG is never over its budget, and no whole quality
// above the one it was written at (up to the job's) would fit, which writing every one of them
// shows; between whole qualities only when one fits that the whole one above does not.
TEST(FittingTest, TheHighestQualityThatFitsIsWritten) {
  struct FitCase {
    Picture_ picture;
    JpegOptions options;
    double budget;  // of the size at the job's quality, less its markers
  };
  JpegMetadata exifAndProfile;
  exifAndProfile.exif = std::string("II*\0\x08\0\0\0\0\0", 10) + std::string(900, 'e');
  exifAndProfile.profile = std::string(3000, 'p');
  const FitCase cases[] = {
      {{"photo", Kind::Photo, 160, 120, false}, {95, JpegSampling::k420, JpegMode::Optimized}, 0.5},
      {{"photo", Kind::Photo, 160, 120, false}, {95, JpegSampling::k444, JpegMode::Standard}, 0.31},
      {{"photo", Kind::Photo, 160, 120, false}, {80, JpegSampling::k422, JpegMode::Progressive}, 0.7},
      {{"screenshot", Kind::Screenshot, 200, 90, false}, {90, JpegSampling::k444, JpegMode::Optimized}, 0.6},
      {{"screenshot", Kind::Screenshot, 200, 90, false}, {75, JpegSampling::k420, JpegMode::Simple}, 0.8},
      {{"palette", Kind::Palette, 120, 120, false}, {100, JpegSampling::k420, JpegMode::Optimized}, 0.45},
      {{"grey", Kind::Photo, 150, 100, true}, {92, JpegSampling::k444, JpegMode::Standard}, 0.6},
      {{"noise", Kind::Noise, 64, 64, false}, {85, JpegSampling::k411, JpegMode::Optimized}, 0.2},
      {{"photo", Kind::Photo, 160, 120, false}, {90, JpegSampling::k420, JpegMode::Optimized}, 1.0},  // fits
  };
  for (const FitCase& c : cases) {
    const Picture_& p = c.picture;
    const auto pixels = Picture(p.kind, p.width, p.height, p.grey ? 1 : 3);
    for (const JpegMetadata& metadata : {JpegMetadata{}, exifAndProfile}) {
      JpegJob job = Job(p, c.options);
      if (c.options.mode != JpegMode::Simple) job.metadata = metadata;
      const std::string atHighest = EncodeRowsOf(job, pixels);
      const double head = double(HeadBytes(job));
      job.options.maxBytes = int64_t(head + (double(atHighest.size()) - head) * c.budget);
      SCOPED_TRACE(std::string(p.what) + ", mode " + std::to_string(int(c.options.mode)) + ", budget " +
                   std::to_string(job.options.maxBytes) + (job.metadata.empty() ? "" : ", with metadata"));
      Rows rows(pixels, p.width, p.height, p.grey ? 1 : 3);
      JpegBytes out;
      FitReport report;
      ASSERT_TRUE(EncodeFitting(job, 2, rows.source(), out, report));
      EXPECT_LE(out.size, uint64_t(job.options.maxBytes));
      EXPECT_GE(report.quality, 1);
      EXPECT_LE(report.quality, c.options.quality);
      EXPECT_GT(report.trials, 0);
      EXPECT_FALSE(report.overBudget);
      // What it wrote is the JPEG of that quality.
      Coefficients coefficients;
      ASSERT_TRUE(Capture(job, pixels, coefficients));
      EXPECT_EQ(Text(out), Written(coefficients, job, report.quality));
      if (c.budget >= 1) {
        EXPECT_EQ(report.quality, c.options.quality);
        EXPECT_EQ(Text(out), atHighest);  // a budget that is not binding changes nothing
      }
      for (int q = int(std::floor(report.quality)) + 1; q <= c.options.quality; ++q) {
        JpegJob whole = job;
        whole.options.quality = q;
        EXPECT_GT(EncodeRowsOf(whole, pixels).size(), uint64_t(job.options.maxBytes)) << "quality " << q << " fits";
      }
    }
  }
}

TEST(FittingTest, ABudgetBelowTheLowestQualityFailsWithItsSize) {
  const Picture_ p{"noise", Kind::Noise, 96, 64, false};
  const auto pixels = Picture(p.kind, p.width, p.height, 3);
  JpegJob job = Job(p, {75, JpegSampling::k444, JpegMode::Optimized});
  job.options.quality = 1;
  const size_t lowest = EncodeRowsOf(job, pixels).size();
  job.options.quality = 75;
  for (int64_t budget : {int64_t(lowest) - 1, int64_t(100), int64_t(1)}) {
    job.options.maxBytes = budget;
    Rows rows(pixels, p.width, p.height, 3);
    JpegBytes out;
    FitReport report;
    EXPECT_FALSE(EncodeFitting(job, 2, rows.source(), out, report));
    EXPECT_TRUE(report.overBudget);
    EXPECT_EQ(report.smallestBytes, lowest);
    EXPECT_EQ(out.size, 0u);
  }
  job.options.maxBytes = int64_t(lowest);  // exactly the lowest quality's size fits
  Rows rows(pixels, p.width, p.height, 3);
  JpegBytes out;
  FitReport report;
  ASSERT_TRUE(EncodeFitting(job, 2, rows.source(), out, report));
  EXPECT_EQ(out.size, lowest);
  EXPECT_LT(report.quality, 2);
}

}  // namespace
}  // namespace rastello
