#include "engine/jpeg/coefficients.h"

#include <gtest/gtest.h>
// jpeglib.h takes size_t and FILE as declared.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/jpeg/coefficient_writer.h"
#include "engine/jpeg/encode.h"
#include "engine/jpeg/encoder.h"
#include "engine/jpeg/quantise.h"
#include "engine/jpeg/quantiser.h"
#include "engine/jpeg/scan_writer.h"
#include "engine/jpeg/smallest.h"
#include "engine/jpeg/symbols.h"
#include "engine/jpeg/trellis.h"
#include "engine/metadata/metadata.h"
#include "engine/metric/ssimulacra2.h"
#include "support/images.h"

namespace rastello {
namespace {

// Pictures of the kinds a budget meets: `channels` 1 or 3 samples a pixel, row by row.
enum class Kind { Photo, Screenshot, Panels, Palette, Noise, Flat };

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
          case Kind::Panels:  // flat panels between thin rules
            v = x % 64 == 0 || y % 48 == 0 ? 60 : ((x / 64 + y / 48) % 2 ? 230 : 180) - 40 * c;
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

// The rows of `pixels` as a source an encoder takes them from, in blocks that do not line up
// with MCUs.
class Rows {
 public:
  Rows(const std::vector<unsigned char>& pixels, uint32_t width, uint32_t height, int channels)
      : rows_(
            height, size_t(width) * channels,
            [&pixels, rowBytes = size_t(width) * channels](uint32_t row, unsigned char* out) {
              std::memcpy(out, pixels.data() + row * rowBytes, rowBytes);
            },
            13) {}
  RowSource& source() { return rows_; }

 private:
  RowsMadeBy rows_;
};

struct Picture_ {
  const char* what;
  Kind kind;
  uint32_t width, height;
  bool grey;
  bool greyInColour = false;  // RGB rows whose every pixel is grey
};

// The pixels of `p`: one sample a pixel for a grey picture, three for the others (all three
// alike for a grey picture in colour).
std::vector<unsigned char> PixelsOf(const Picture_& p) {
  if (!p.greyInColour) return Picture(p.kind, p.width, p.height, p.grey ? 1 : 3);
  const std::vector<unsigned char> grey = Picture(p.kind, p.width, p.height, 1);
  std::vector<unsigned char> rgb;
  rgb.reserve(grey.size() * 3);
  for (unsigned char v : grey) rgb.insert(rgb.end(), 3, v);
  return rgb;
}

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
  if (!EncodeRows(job, rows.source(), out)) return "";
  return Text(out);
}

bool Capture(const JpegJob& job, const std::vector<unsigned char>& pixels, Coefficients& coefficients) {
  Rows rows(pixels, job.width, job.height, job.components);
  return CaptureCoefficients(job, rows.source(), coefficients);
}

// The JPEG libjpeg's own coder writes of the coefficients at `quality`.
std::string Written(const Coefficients& coefficients, const JpegJob& job, double quality) {
  JpegBytes out;
  if (!WriteCoefficients(job, Quantiser(coefficients, TablesForQuality(quality)), {}, out)) return "";
  return Text(out);
}

// The sequential JPEG whose scan is coded here, with the tables a count makes (or the standard
// ones, as the mode says).
std::string WrittenHere(const Quantiser& quantiser, const JpegJob& job, int threads) {
  const std::vector<Scan> script = {SequentialScan(job.components)};
  std::vector<ScanTables> tables;
  SizeOfScript(job, job.components, script, {CountSequential(quantiser, threads)}, HeadBytes(job), &tables);
  JpegBytes out;
  if (!WriteScript(job, quantiser, script, tables, threads, out)) return "";
  return Text(out);
}

// Quantised with some places of each block one step nearer zero, by a rule of its own: a
// quantiser the walks and coders take as any other.
class LoweringQuantiser final : public Quantiser {
 public:
  using Quantiser::Quantiser;
  uint64_t Block(size_t ci, const int16_t* raw, int16_t* out) const override {
    const size_t b = coefficients().components[ci].Index(raw);
    return QuantiseLowered(raw, DivisorsOf(ci), 0x5555555555555554u >> (b % 7), out);
  }
};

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
    // Every value a DCT can give, 64 at a time.
    for (int first = -32768 + 1; first <= 32767; first += 64) {
      int16_t block[64], quantised[64];
      for (int k = 0; k < 64; ++k) block[k] = int16_t(std::min(first + k, 32767));
      QuantiseBlock(block, d, quantised);
      for (int k = 0; k < 64; ++k) {
        const int magnitude = (std::abs(int(block[k])) + divisor / 2) / divisor;
        const int expected = block[k] < 0 ? -magnitude : magnitude;
        if (quantised[k] != expected || QuantiseValue(block[k], d, k) != expected) {
          ADD_FAILURE() << "step " << step << ", value " << block[k];
          return;
        }
      }
    }
  }
}

// The vector DCT and the plain one (for processors without the vectors) agree to the bit, on
// samples at both ends of their range and anywhere between.
TEST(QuantiseTest, TheVectorDctIsThePlainOne) {
  uint32_t state = 7;
  std::vector<unsigned char> samples(size_t(8) * 16);
  for (int round = 0; round < 2000; ++round) {
    for (unsigned char& s : samples) {
      state = state * 1103515245u + 12345u;
      s = round % 3 == 0 ? uint8_t((state >> 16) & 1 ? 255 : 0) : uint8_t(state >> 16);
    }
    const unsigned char* rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = samples.data() + ptrdiff_t(r) * 16;
    int16_t vector[64], plain[64];
    ForwardDct(rows, size_t(round % 9), vector);
    ForwardDctPortable(rows, size_t(round % 9), plain);
    ASSERT_TRUE(std::equal(vector, vector + 64, plain)) << "round " << round;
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
        job.segments = mode == JpegMode::Simple ? std::vector<JpegSegment>{} : JpegSegments(SomeMetadata());
        Coefficients coefficients;
        ASSERT_TRUE(Capture(job, pixels, coefficients));
        EXPECT_EQ(CoefficientBytes(job), coefficients.bytes());
        for (int quality : {1, 23, 75, 96, 100}) {
          SCOPED_TRACE(std::string(p.what) + ", sampling " + std::to_string(int(sampling)) + ", mode " +
                       std::to_string(int(mode)) + ", quality " + std::to_string(quality));
          job.options.quality = *JpegQuality::Of(quality);
          const std::string expected = EncodeRowsOf(job, pixels);
          ASSERT_FALSE(expected.empty());
          const std::string written = Written(coefficients, job, quality);
          EXPECT_TRUE(written == expected) << "sizes " << written.size() << " and " << expected.size()
                                           << ", first difference at " << FirstDifference(written, expected);
          if (mode == JpegMode::Progressive) continue;
          // The sequential scan and the markers written here, on three threads.
          const std::string coded = WrittenHere(Quantiser(coefficients, TablesForQuality(quality)), job, 3);
          EXPECT_TRUE(coded == expected) << "coded here: sizes " << coded.size() << " and " << expected.size()
                                         << ", first difference at " << FirstDifference(coded, expected);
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
          const std::string expected = Written(coefficients, job, quality);
          const std::string coded = WrittenHere(Quantiser(coefficients, TablesForQuality(quality)), job, 3);
          EXPECT_TRUE(coded == expected) << "sizes " << coded.size() << " and " << expected.size()
                                         << ", first difference at " << FirstDifference(coded, expected);
        }
      }
  }
}

// Scripts of first scans are coded here as libjpeg codes them, tables and markers included,
// with plain rounding and with values lowered; their size is counted but for the stuffing.
TEST(CoefficientsTest, FirstScansAreCodedAsLibjpegCodesThem) {
  const Picture_ pictures[] = {
      {"photo", Kind::Photo, 301, 203, false},
      {"screenshot", Kind::Screenshot, 240, 130, false},
      {"grey photo", Kind::Photo, 133, 77, true},
      {"one pixel", Kind::Photo, 1, 1, false},
  };
  for (const Picture_& p : pictures) {
    const auto pixels = Picture(p.kind, p.width, p.height, p.grey ? 1 : 3);
    for (JpegSampling sampling : kSamplings) {
      if (p.grey && sampling != JpegSampling::k444) continue;
      JpegJob job = Job(p, {75, sampling, JpegMode::Progressive});
      job.segments = JpegSegments(SomeMetadata());
      Coefficients coefficients;
      ASSERT_TRUE(Capture(job, pixels, coefficients));
      std::vector<std::vector<Scan>> scripts = {
          {Scan{p.grey ? 1 : 3, {0, 1, 2}, 0, 0, 0, 0}, Scan{1, {0}, 1, 63, 0, 0}},
          {Scan{p.grey ? 1 : 3, {0, 1, 2}, 0, 0, 0, 0}, Scan{1, {0}, 1, 2, 0, 0}, Scan{1, {0}, 3, 9, 0, 0},
           Scan{1, {0}, 10, 63, 0, 0}},
      };
      if (!p.grey) {
        scripts.push_back({Scan{1, {1}, 0, 0, 0, 0}, Scan{2, {0, 2}, 0, 0, 0, 0}, Scan{1, {2}, 1, 63, 0, 0},
                           Scan{1, {0}, 1, 63, 0, 0}, Scan{1, {1}, 1, 5, 0, 0}, Scan{1, {1}, 6, 63, 0, 0}});
        for (std::vector<Scan>& script : scripts)
          if (script.size() == 2 || script.size() == 4) {
            script.push_back(Scan{1, {1}, 1, 63, 0, 0});
            script.push_back(Scan{1, {2}, 1, 63, 0, 0});
          }
      }
      for (size_t s = 0; s < scripts.size(); ++s)
        for (const bool lowered : {false, true})
          for (double quality : {20.0, 90.5}) {
            SCOPED_TRACE(std::string(p.what) + ", sampling " + std::to_string(int(sampling)) + ", script " +
                         std::to_string(s) + (lowered ? ", lowered" : "") + ", quality " + std::to_string(quality));
            ASSERT_TRUE(CodedHere(scripts[s]));
            const QuantTables tables = TablesForQuality(quality);
            const Quantiser plain(coefficients, tables);
            const LoweringQuantiser lowering(coefficients, tables);
            const Quantiser& quantiser = lowered ? lowering : plain;
            JpegBytes libjpeg, here;
            ASSERT_TRUE(WriteCoefficients(job, quantiser, scripts[s], libjpeg));
            std::vector<ScanTables> huffman;
            const ScriptSize counted = SizeOfScript(job, job.components, scripts[s],
                                                    CountScans(quantiser, scripts[s], 2), HeadBytes(job), &huffman);
            ASSERT_TRUE(WriteScript(job, quantiser, scripts[s], huffman, 3, here));
            EXPECT_TRUE(Text(here) == Text(libjpeg))
                << "sizes " << here.size << " and " << libjpeg.size << ", first difference at "
                << FirstDifference(Text(here), Text(libjpeg));
            size_t stuffed = 0;
            for (size_t at = HeadBytes(job); at + 1 < here.size; ++at)
              stuffed += here.data[at] == 0xFF && here.data[at + 1] == 0;
            EXPECT_EQ(counted.bytes + stuffed, here.size);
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
        job.segments = mode == JpegMode::Simple ? std::vector<JpegSegment>{} : JpegSegments(SomeMetadata());
        Coefficients coefficients;
        ASSERT_TRUE(Capture(job, pixels, coefficients));
        for (double quality : {5.0, 50.0, 88.5, 100.0}) {
          SCOPED_TRACE(std::string(p.what) + ", sampling " + std::to_string(int(sampling)) + ", mode " +
                       std::to_string(int(mode)) + ", quality " + std::to_string(quality));
          const Quantiser quantiser(coefficients, TablesForQuality(quality));
          const std::vector<Scan> script = {SequentialScan(job.components)};
          std::vector<ScanTables> tables;
          const ScriptSize size =
              SizeOfScript(job, job.components, script, {CountSequential(quantiser, 2)}, HeadBytes(job), &tables);
          const std::string plain = Written(coefficients, job, quality);
          size_t stuffed = 0;
          for (size_t at = HeadBytes(job); at + 1 < plain.size(); ++at)
            stuffed += plain[at] == '\xFF' && plain[at + 1] == 0;
          EXPECT_EQ(size.bytes + stuffed, plain.size());
          JpegBytes here;
          ASSERT_TRUE(WriteScript(job, quantiser, script, tables, 2, here));
          EXPECT_EQ(Text(here), plain);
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
      if (c.options.mode != JpegMode::Simple) job.segments = JpegSegments(metadata);
      const std::string atHighest = EncodeRowsOf(job, pixels);
      const double head = double(HeadBytes(job));
      job.options.maxBytes = int64_t(head + (double(atHighest.size()) - head) * c.budget);
      SCOPED_TRACE(std::string(p.what) + ", mode " + std::to_string(int(c.options.mode)) + ", budget " +
                   std::to_string(job.options.maxBytes) + (job.segments.empty() ? "" : ", with metadata"));
      Rows rows(pixels, p.width, p.height, p.grey ? 1 : 3);
      JpegBytes out;
      FitReport report;
      ASSERT_TRUE(EncodeJpeg(job, 2, rows.source(), out, report));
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
        whole.options.quality = *JpegQuality::Of(q);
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
    EXPECT_FALSE(EncodeJpeg(job, 2, rows.source(), out, report));
    EXPECT_TRUE(report.overBudget);
    EXPECT_EQ(report.smallestBytes, lowest);
    EXPECT_EQ(out.size, 0u);
  }
  job.options.maxBytes = int64_t(lowest);  // exactly the lowest quality's size fits
  Rows rows(pixels, p.width, p.height, 3);
  JpegBytes out;
  FitReport report;
  ASSERT_TRUE(EncodeJpeg(job, 2, rows.source(), out, report));
  EXPECT_EQ(out.size, lowest);
  EXPECT_LT(report.quality, 2);
}

}  // namespace
}  // namespace rastello

namespace rastello {
namespace {

// The trellis quantiser keeps what it chose: a walk that takes its choices again finds the
// symbols the walk that chose them found, on any number of threads, and the picture's values as
// chosen cost fewer bits at the code lengths they were priced at than plainly rounded.
TEST(SmallestTest, TheTrellisTakesWhatItChoseAgain) {
  const Picture_ p{"photo", Kind::Photo, 160, 96, false};
  const auto pixels = Picture(p.kind, p.width, p.height, 3);
  for (JpegSampling sampling : {JpegSampling::k444, JpegSampling::k420}) {
    const JpegJob job = Job(p, {75, sampling, JpegMode::Smallest});
    Coefficients coefficients;
    ASSERT_TRUE(Capture(job, pixels, coefficients));
    const QuantTables tables = TablesForQuality(60);
    const SymbolCounts plain = CountSequential(Quantiser(coefficients, tables), 1);
    HuffmanCodes ac[2], dc[2];
    for (int t = 0; t < 2; ++t) {
      ASSERT_TRUE(MakeHuffmanCodes(OptimalTable(plain.ac[t], 256), ac[t]));
      ASSERT_TRUE(MakeHuffmanCodes(OptimalTable(plain.dc[t], 17), dc[t]));
    }
    const float lambda[2] = {0.2f, 0.2f};
    TrellisChoices choices;
    choices.Fit(coefficients);
    TrellisQuantiser trellis(coefficients, tables, ac, lambda, choices);
    const SymbolCounts chosen = CountSequential(trellis, 1);
    trellis.Keep();
    const SymbolCounts again = CountSequential(trellis, 3);
    for (int t = 0; t < 2; ++t) {
      EXPECT_TRUE(std::equal(chosen.dc[t], chosen.dc[t] + 17, again.dc[t]));
      EXPECT_TRUE(std::equal(chosen.ac[t], chosen.ac[t] + 256, again.ac[t]));
    }
    EXPECT_EQ(chosen.extraBits, again.extraBits);
    // Fewer bits at the lengths priced (the choices trade error for them).
    auto bits = [&](const SymbolCounts& s) {
      uint64_t total = s.extraBits;
      for (int t = 0; t < 2; ++t)
        for (int sym = 0; sym < 256; ++sym) total += s.ac[t][sym] * ac[t].size[sym];
      return total;
    };
    EXPECT_LT(bits(again), bits(plain));
  }
}

}  // namespace
}  // namespace rastello

namespace rastello {
namespace {

// The samples of a JPEG decoded by libjpeg (as djpeg decodes it); empty when it fails.
struct Decoder {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  std::jmp_buf jump;
};
std::vector<unsigned char> LibjpegDecode(const std::string& jpeg, uint32_t& width, uint32_t& height, int& channels) {
  Decoder d;
  d.cinfo.err = jpeg_std_error(&d.error);
  d.error.error_exit = [](j_common_ptr cinfo) { std::longjmp(static_cast<Decoder*>(cinfo->client_data)->jump, 1); };
  d.cinfo.client_data = &d;
  std::vector<unsigned char> pixels;
  if (setjmp(d.jump)) {
    jpeg_destroy_decompress(&d.cinfo);
    return {};
  }
  jpeg_create_decompress(&d.cinfo);
  jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  jpeg_start_decompress(&d.cinfo);
  width = d.cinfo.output_width;
  height = d.cinfo.output_height;
  channels = d.cinfo.output_components;
  pixels.resize(size_t(width) * height * size_t(channels));
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = pixels.data() + size_t(d.cinfo.output_scanline) * width * size_t(channels);
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d.cinfo);
  jpeg_destroy_decompress(&d.cinfo);
  return pixels;
}

double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

std::string EncodeJpegOf(const JpegJob& job, const std::vector<unsigned char>& pixels, FitReport& report) {
  Rows rows(pixels, job.width, job.height, job.components);
  JpegBytes out;
  if (!EncodeJpeg(job, 2, rows.source(), out, report)) return "";
  return Text(out);
}

// The smallest mode's JPEGs are read by libjpeg and by FreeImage (the bitmap path's library),
// look like the picture, and are never larger than the optimized JPEG of the same quality:
// colour at full and quarter chroma, grey, flat, noise, one block, one block wide, one pixel
// wide or high, sizes that leave parts of blocks and MCUs.
TEST(SmallestTest, EveryKindDecodesAndIsNoLargerThanOptimized) {
  const Picture_ pictures[] = {
      {"photo", Kind::Photo, 213, 141, false},
      {"screenshot", Kind::Screenshot, 230, 120, false},
      {"grey photo", Kind::Photo, 120, 90, true},
      {"flat", Kind::Flat, 64, 48, false},
      {"noise", Kind::Noise, 96, 64, false},
      {"palette", Kind::Palette, 100, 100, false},
      {"one block wide", Kind::Photo, 8, 200, false},
      {"one block", Kind::Photo, 8, 8, false},
      {"one pixel", Kind::Photo, 1, 1, false},
      {"one column", Kind::Photo, 1, 77, false},
      {"one row", Kind::Screenshot, 93, 1, false},
      {"odd", Kind::Photo, 37, 29, false},
      // Tall enough for the check against the optimized size to start from a sample of rows.
      {"tall photo", Kind::Photo, 300, 1100, false},
      {"grey photo in colour", Kind::Photo, 120, 90, false, true},
      {"grey screenshot in colour", Kind::Screenshot, 93, 61, false, true},
  };
  for (const Picture_& p : pictures) {
    const auto pixels = PixelsOf(p);
    for (JpegSampling sampling : {JpegSampling::k444, JpegSampling::k420}) {
      if ((p.grey || p.height > 1000) && sampling != JpegSampling::k444) continue;
      for (int quality : {30, 75, 95}) {
        SCOPED_TRACE(std::string(p.what) + ", sampling " + std::to_string(int(sampling)) + ", quality " +
                     std::to_string(quality));
        JpegJob job = Job(p, {*JpegQuality::Of(quality), sampling, JpegMode::Optimized});
        const std::string optimized = EncodeRowsOf(job, pixels);
        job.options.mode = JpegMode::Smallest;
        FitReport report;
        const std::string smallest = EncodeJpegOf(job, pixels, report);
        ASSERT_FALSE(smallest.empty());
        EXPECT_LE(smallest.size(), optimized.size());
        // A colour photo has detail to trade: plainly smaller, not just no larger. (A small grey
        // one may not be, at the look of the optimized JPEG.)
        if (p.kind == Kind::Photo && !p.grey && !p.greyInColour && p.width > 100 && quality == 75) {
          EXPECT_LT(double(smallest.size()), 0.97 * double(optimized.size()));
        }
        uint32_t width = 0, height = 0;
        int channels = 0;
        const std::vector<unsigned char> decoded = LibjpegDecode(smallest, width, height, channels);
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(width, p.width);
        EXPECT_EQ(height, p.height);
        // A grey picture in colour is a grey JPEG.
        EXPECT_EQ(channels, p.grey || p.greyInColour ? 1 : 3);
        // Near what the optimized JPEG shows (noise can not look like anything but itself, and a
        // picture thinner than a block is all edge).
        if (p.kind != Kind::Noise && quality >= 75 && p.width >= 8 && p.height >= 8) {
          uint32_t w2, h2;
          int c2;
          const std::vector<unsigned char> other = LibjpegDecode(optimized, w2, h2, c2);
          if (p.greyInColour) {
            std::vector<unsigned char> grey, otherGrey;
            for (size_t i = 0; i < pixels.size(); i += 3) grey.push_back(pixels[i]);
            for (size_t i = 0; i < other.size(); i += 3) otherGrey.push_back(other[i]);
            EXPECT_GT(Psnr(decoded, grey), Psnr(otherGrey, grey) - 3);
          } else {
            EXPECT_GT(Psnr(decoded, pixels), Psnr(other, pixels) - 3);
          }
        }
        FIMEMORY* memory =
            FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(smallest.data())), DWORD(smallest.size()));
        test::Bitmap read(FreeImage_LoadFromMemory(FIF_JPEG, memory, JPEG_ACCURATE));
        FreeImage_CloseMemory(memory);
        ASSERT_TRUE(read);
        EXPECT_EQ(FreeImage_GetWidth(read.get()), p.width);
        EXPECT_EQ(FreeImage_GetHeight(read.get()), p.height);
      }
    }
  }
}

// The components of a JPEG and the sampling of its first, as its header says.
struct Shape {
  int components = 0, h = 0, v = 0;
  bool operator==(const Shape&) const = default;
};
Shape ShapeOf(const std::string& jpeg) {
  Decoder d;
  d.cinfo.err = jpeg_std_error(&d.error);
  d.error.error_exit = [](j_common_ptr cinfo) { std::longjmp(static_cast<Decoder*>(cinfo->client_data)->jump, 1); };
  d.cinfo.client_data = &d;
  Shape shape;
  if (setjmp(d.jump)) {
    jpeg_destroy_decompress(&d.cinfo);
    return {};
  }
  jpeg_create_decompress(&d.cinfo);
  jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  shape = {d.cinfo.num_components, d.cinfo.comp_info[0].h_samp_factor, d.cinfo.comp_info[0].v_samp_factor};
  jpeg_destroy_decompress(&d.cinfo);
  return shape;
}

// A picture whose every pixel is grey is written as a grey JPEG in the smallest mode, the very
// JPEG its grey rows give; not with a colour profile, which is of RGB; not when one pixel has
// colour; and never in the other modes, whose bytes stay.
TEST(SmallestTest, APictureOfGreyPixelsIsAGreyJpegInTheSmallestModeOnly) {
  struct Case {
    const char* what;
    JpegMode mode;
    JpegSampling sampling;
    bool profile, onePixelColoured;
    int components;
  };
  const Case cases[] = {
      {"smallest", JpegMode::Smallest, JpegSampling::k444, false, false, 1},
      {"smallest, quarter chroma", JpegMode::Smallest, JpegSampling::k420, false, false, 1},
      {"smallest with a profile", JpegMode::Smallest, JpegSampling::k444, true, false, 3},
      {"smallest, one pixel coloured", JpegMode::Smallest, JpegSampling::k420, false, true, 3},
      {"optimized", JpegMode::Optimized, JpegSampling::k444, false, false, 3},
      {"progressive", JpegMode::Progressive, JpegSampling::k420, false, false, 3},
  };
  const Picture_ p{"grey photo in colour", Kind::Photo, 203, 77, false, true};
  const Picture_ grey{"grey photo", Kind::Photo, 203, 77, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto pixels = PixelsOf(p);
    if (c.onePixelColoured) pixels[(size_t(76) * 203 + 202) * 3 + 2] ^= 1;
    JpegJob job = Job(p, {80, c.sampling, c.mode});
    if (c.profile) job.segments.push_back({0xE2, std::string("ICC_PROFILE\0\1\1", 14) + "profile"});
    FitReport report;
    const std::string jpeg = EncodeJpegOf(job, pixels, report);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(ShapeOf(jpeg).components, c.components);
    if (c.components == 1) {
      JpegJob greyJob = Job(grey, job.options);
      greyJob.segments = job.segments;
      EXPECT_TRUE(jpeg == EncodeJpegOf(greyJob, PixelsOf(grey), report));
    }
  }
}

// At the default chroma setting (full) the smallest mode samples the chroma down where full
// chroma does not pay: in a photo, whose colours change smoothly, and not where colours are
// dithered pixel by pixel; the size search keeps the choice. A setting asked for is kept.
TEST(SmallestTest, TheChromaSamplingIsChosenPerPictureAtTheDefaultSetting) {
  struct Case {
    const char* what;
    Kind kind;
    JpegSampling sampling;
    bool sized;
    Shape shape;
  };
  const Case cases[] = {
      {"photo", Kind::Photo, JpegSampling::k444, false, {3, 2, 2}},
      {"photo in a size", Kind::Photo, JpegSampling::k444, true, {3, 2, 2}},
      {"dithered colours", Kind::Palette, JpegSampling::k444, false, {3, 1, 1}},
      {"dithered colours in a size", Kind::Palette, JpegSampling::k444, true, {3, 1, 1}},
      {"photo at 4:2:2", Kind::Photo, JpegSampling::k422, false, {3, 2, 1}},
      {"dithered colours at 4:2:0", Kind::Palette, JpegSampling::k420, false, {3, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture_ p{c.what, c.kind, 240, 160, false};
    const auto pixels = PixelsOf(p);
    JpegJob job = Job(p, {75, c.sampling, JpegMode::Smallest});
    FitReport report;
    if (c.sized) job.options.maxBytes = int64_t(EncodeJpegOf(job, pixels, report).size() * 3 / 4);
    const std::string jpeg = EncodeJpegOf(job, pixels, report);
    ASSERT_FALSE(jpeg.empty());
    if (c.sized) {
      EXPECT_LE(jpeg.size(), uint64_t(job.options.maxBytes));
    }
    EXPECT_EQ(ShapeOf(jpeg), c.shape);
  }
}

// What the smallest mode promises: at the same quality number and chroma setting it looks like
// the optimized JPEG (its SSIMULACRA 2 within a point of that one's, or above) and is no
// larger; photos, drawings and dithered colours, at either chroma setting.
TEST(SmallestTest, AtTheSameQualityItLooksLikeTheOptimizedJpegAndIsNoLarger) {
  const Kind kinds[] = {Kind::Photo, Kind::Screenshot, Kind::Panels, Kind::Palette};
  for (Kind kind : kinds) {
    const Picture_ p{"picture", kind, 256, 192, false};
    const auto pixels = PixelsOf(p);
    const MetricPicture original{pixels.data(), p.width, p.height, size_t(p.width) * 3, 3};
    const Ssimulacra2Reference reference(original);
    auto score = [&](const std::string& jpeg) {
      uint32_t width = 0, height = 0;
      int channels = 0;
      const std::vector<unsigned char> decoded = LibjpegDecode(jpeg, width, height, channels);
      const MetricPicture distorted{decoded.data(), width, height, size_t(width) * size_t(channels), channels};
      return reference.Score(distorted).value_or(-1000);
    };
    for (JpegSampling sampling : {JpegSampling::k444, JpegSampling::k420}) {
      for (int quality : {50, 75, 90}) {
        SCOPED_TRACE("kind " + std::to_string(int(kind)) + ", sampling " + std::to_string(int(sampling)) +
                     ", quality " + std::to_string(quality));
        JpegJob job = Job(p, {*JpegQuality::Of(quality), sampling, JpegMode::Optimized});
        FitReport report;
        const std::string optimized = EncodeJpegOf(job, pixels, report);
        job.options.mode = JpegMode::Smallest;
        const std::string smallest = EncodeJpegOf(job, pixels, report);
        ASSERT_FALSE(optimized.empty());
        ASSERT_FALSE(smallest.empty());
        EXPECT_LE(smallest.size(), optimized.size());
        EXPECT_GE(score(smallest), score(optimized) - 1);
      }
    }
  }
}

// Drawn pictures keep the example tables' shape, finer than the other modes' tables at the same
// quality; photos get their own, coarser in the fine detail.
TEST(SmallestTest, DrawnPicturesKeepTheExampleTablesAndPhotosGetTheirOwn) {
  for (const Picture_& p :
       {Picture_{"panels", Kind::Panels, 240, 160, false}, Picture_{"photo", Kind::Photo, 240, 160, false}}) {
    SCOPED_TRACE(p.what);
    const auto pixels = Picture(p.kind, p.width, p.height, 3);
    const JpegJob job = Job(p, {75, JpegSampling::k420, JpegMode::Smallest});
    Coefficients coefficients;
    ASSERT_TRUE(Capture(job, pixels, coefficients));
    const SmallestStyle style = StyleFor(coefficients, job.options.sampling);
    const bool drawn = p.kind == Kind::Panels;
    EXPECT_EQ(style.drawn, drawn ? 1.0 : 0.0);
    for (double quality : {10.0, 50.0, 75.5, 97.0}) {
      const QuantTables own = SmallestTables(style, quality), other = TablesForQuality(quality);
      bool finer = true, sameShape = true;
      for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 64; ++i) {
          finer = finer && own.table[t].step[i] <= other.table[t].step[i];
          // The example tables scaled: steps in the same order as the example's.
          for (int j = 0; j < 64; ++j)
            if (ExampleTable(t)[i] < ExampleTable(t)[j] && own.table[t].step[i] > own.table[t].step[j])
              sameShape = false;
        }
      EXPECT_EQ(finer && sameShape, drawn) << quality;
    }
    // A photo's tables are flatter than the example's: fine detail costs little, the coarse
    // shapes matter.
    if (!drawn) {
      const QuantTable own = SmallestTables(style, 75).table[0], other = TablesForQuality(75).table[0];
      const auto [ownLeast, ownMost] = std::minmax_element(own.step, own.step + 64);
      const auto [least, most] = std::minmax_element(other.step, other.step + 64);
      EXPECT_LT(double(*ownMost) / *ownLeast, double(*most) / *least);
    }
  }
}

// Whatever the number of threads, the same JPEG: a file of a run of many is the file of a run
// of its own.
TEST(SmallestTest, TheThreadsDoNotChangeTheBytes) {
  const Picture_ p{"photo", Kind::Photo, 640, 1200, false};
  const auto pixels = Picture(p.kind, p.width, p.height, 3);
  for (int64_t budget : {int64_t(0), int64_t(60000)}) {
    for (JpegMode mode : {JpegMode::Smallest, JpegMode::Optimized}) {
      if (mode == JpegMode::Optimized && budget == 0) continue;
      JpegJob job = Job(p, {85, JpegSampling::k444, mode});
      job.options.maxBytes = budget;
      std::string first;
      for (int threads : {1, 2, 5}) {
        Rows rows(pixels, p.width, p.height, 3);
        JpegBytes out;
        FitReport report;
        ASSERT_TRUE(EncodeJpeg(job, 1, rows.source(), out, report, threads));
        if (first.empty()) first = Text(out);
        EXPECT_TRUE(Text(out) == first) << "mode " << int(mode) << ", budget " << budget << ", threads " << threads;
      }
    }
  }
}

// An estimate from a sample of rows is of the whole picture, whether the rows chosen last were
// a sample or all of them (after a write).
TEST(SmallestTest, AnEstimateIsOfTheWholePictureWhateverWasCountedBefore) {
  const Picture_ p{"tall photo", Kind::Photo, 300, 1100, false};
  const auto pixels = Picture(p.kind, p.width, p.height, 3);
  const JpegJob job = Job(p, {75, JpegSampling::k444, JpegMode::Smallest});
  Coefficients coefficients;
  ASSERT_TRUE(Capture(job, pixels, coefficients));
  SmallestCoder coder(coefficients, job, 1);
  const uint32_t step = coder.SampleStep();
  ASSERT_GT(step, 1u);
  const double sampled = double(coder.Estimate(70, step).bytes);
  const double whole = double(coder.Estimate(70, 1).bytes);
  EXPECT_NEAR(sampled, whole, whole * 0.1);
  EXPECT_NEAR(double(coder.Estimate(70, step).bytes), whole, whole * 0.1);
  JpegBytes written;
  ASSERT_TRUE(coder.Write(70, written));
  EXPECT_NEAR(double(coder.Estimate(70, step).bytes), double(written.size), double(written.size) * 0.1);
}

// The choice between full and a quarter of the chroma is made at whole qualities, each counted
// once (two trellis passes over a sample of the picture): a search that looks at a thousand
// fractions of a quality for where the tables change counts one choice, and a quality between
// two whole ones takes the choice of the one below, as a coder asked at it alone gives it.
TEST(SmallestTest, TheChromaChoiceIsCountedOnceAWholeQuality) {
  const Picture_ p{"photo", Kind::Photo, 240, 160, false};
  const auto pixels = PixelsOf(p);
  const JpegJob job = Job(p, {75, JpegSampling::k444, JpegMode::Smallest});
  ChromaSamples chroma;
  Coefficients full, quarter;
  Rows rows(pixels, p.width, p.height, 3);
  ASSERT_TRUE(CaptureCoefficients(job, rows.source(), full, &chroma));
  ASSERT_TRUE(QuarterChromaOf(full, chroma, quarter));
  for (const int whole : {40, 94}) {
    SCOPED_TRACE("between " + std::to_string(whole) + " and the next");
    ChromaChoosingCoder coder(full, quarter, job, 1);
    EXPECT_FALSE(TableChanges([&](double q) { return coder.Tables(q); }, whole).empty());
    EXPECT_EQ(coder.ChoicesCounted(), 1u);
    for (const double t : {0.25, 0.5, 0.999}) {
      ChromaChoosingCoder alone(full, quarter, job, 1);
      EXPECT_EQ(alone.FullAt(whole + t), coder.FullAt(whole)) << "at " << whole + t;
    }
  }
}

// With a budget the search runs on the smallest encoding: at most the budget, and no whole
// quality above the one written fits in the smallest mode either.
TEST(SmallestTest, TheLargestSizeIsFoundOnTheSmallestEncoding) {
  const Picture_ pictures[] = {
      {"photo", Kind::Photo, 200, 150, false},
      {"screenshot", Kind::Screenshot, 240, 120, false},
  };
  for (const Picture_& p : pictures) {
    const auto pixels = Picture(p.kind, p.width, p.height, 3);
    JpegJob job = Job(p, {90, JpegSampling::k420, JpegMode::Smallest});
    FitReport report;
    const size_t highest = EncodeJpegOf(job, pixels, report).size();
    job.options.maxBytes = int64_t(double(highest) * 0.6);
    SCOPED_TRACE(std::string(p.what) + ", budget " + std::to_string(job.options.maxBytes));
    const std::string fitted = EncodeJpegOf(job, pixels, report);
    ASSERT_FALSE(fitted.empty());
    EXPECT_LE(fitted.size(), uint64_t(job.options.maxBytes));
    EXPECT_LT(report.quality, 90);
    for (int q = int(std::floor(report.quality)) + 1; q <= 90; ++q) {
      JpegJob whole = job;
      whole.options.quality = *JpegQuality::Of(q);
      whole.options.maxBytes = 0;
      FitReport plain;
      EXPECT_GT(EncodeJpegOf(whole, pixels, plain).size(), uint64_t(job.options.maxBytes)) << "quality " << q;
    }
  }
}

}  // namespace
}  // namespace rastello

namespace rastello {
namespace {

// The chroma at a quarter made from the capture at 4:4:4 is what a capture at 4:2:0 takes of
// the same rows, block for block, with the luma blocks shared: sizes that leave parts of
// blocks and MCUs (odd widths and heights, whose last column and row libjpeg repeats), one
// pixel, and kinds from flat to noise.
TEST(CoefficientsTest, AQuarterOfTheChromaIsWhatACaptureAt420Takes) {
  const Picture_ pictures[] = {
      {"one pixel", Kind::Noise, 1, 1, false},
      {"one row", Kind::Noise, 37, 1, false},
      {"one column", Kind::Noise, 1, 29, false},
      {"odd", Kind::Noise, 15, 17, false},
      {"one MCU", Kind::Photo, 16, 16, false},
      {"past an MCU", Kind::Noise, 33, 19, false},
      {"photo", Kind::Photo, 95, 61, false},
      {"dithered", Kind::Palette, 160, 96, false},
      {"screenshot", Kind::Screenshot, 241, 99, false},
  };
  for (const Picture_& p : pictures) {
    SCOPED_TRACE(p.what);
    const auto pixels = PixelsOf(p);
    const JpegJob full = Job(p, {75, JpegSampling::k444, JpegMode::Smallest});
    const JpegJob quarterJob = Job(p, {75, JpegSampling::k420, JpegMode::Smallest});
    Coefficients whole, captured, made;
    ChromaSamples chroma;
    Rows rows(pixels, p.width, p.height, 3);
    ASSERT_TRUE(CaptureCoefficients(full, rows.source(), whole, &chroma));
    ASSERT_TRUE(Capture(quarterJob, pixels, captured));
    ASSERT_TRUE(QuarterChromaOf(whole, chroma, made));
    EXPECT_EQ(made.mcusWide, captured.mcusWide);
    EXPECT_EQ(made.mcusHigh, captured.mcusHigh);
    ASSERT_EQ(made.components.size(), captured.components.size());
    for (size_t ci = 0; ci < made.components.size(); ++ci) {
      const ComponentBlocks &a = made.components[ci], &b = captured.components[ci];
      SCOPED_TRACE("component " + std::to_string(ci));
      EXPECT_EQ(a.hSamp, b.hSamp);
      EXPECT_EQ(a.vSamp, b.vSamp);
      EXPECT_EQ(a.table, b.table);
      ASSERT_EQ(a.wide, b.wide);
      ASSERT_EQ(a.high, b.high);
      EXPECT_EQ(0, std::memcmp(a.values.get(), b.values.get(), a.blocks() * 64 * sizeof(int16_t)));
    }
    EXPECT_EQ(made.components[0].values.get(), whole.components[0].values.get());
  }
}

// The chroma samples are kept of colour at 4:4:4 only, and a quarter is made of samples of the
// same picture only.
TEST(CoefficientsTest, ChromaSamplesAreKeptAt444AndTakenOfTheirOwnPicture) {
  const Picture_ colour{"colour", Kind::Photo, 40, 24, false}, grey{"grey", Kind::Photo, 40, 24, true};
  ChromaSamples chroma;
  Coefficients coefficients, quarter;
  for (const auto& [p, sampling] : {std::pair{colour, JpegSampling::k420}, std::pair{grey, JpegSampling::k444}}) {
    SCOPED_TRACE(p.what);
    const auto pixels = PixelsOf(p);
    Rows rows(pixels, p.width, p.height, p.grey ? 1 : 3);
    ASSERT_TRUE(CaptureCoefficients(Job(p, {75, sampling, JpegMode::Smallest}), rows.source(), coefficients, &chroma));
    EXPECT_TRUE(chroma.plane[0].empty() && chroma.plane[1].empty());
    EXPECT_FALSE(QuarterChromaOf(coefficients, chroma, quarter));
  }
  const auto pixels = PixelsOf(colour);
  Rows rows(pixels, colour.width, colour.height, 3);
  ASSERT_TRUE(CaptureCoefficients(Job(colour, {75, JpegSampling::k444, JpegMode::Smallest}), rows.source(),
                                  coefficients, &chroma));
  EXPECT_EQ(chroma.plane[0].size(), size_t(colour.width) * colour.height);
  chroma.plane[1].pop_back();
  EXPECT_FALSE(QuarterChromaOf(coefficients, chroma, quarter));
}

// Blocks of given values, zig-zag order, as one component of `count` blocks in a row.
ComponentBlocks BlocksOf(const std::vector<std::vector<std::pair<int, int16_t>>>& blocks, int table) {
  ComponentBlocks c;
  c.table = table;
  c.wide = uint32_t(blocks.size());
  c.high = 1;
  c.values.reset(new int16_t[c.blocks() * 64]());
  for (size_t b = 0; b < blocks.size(); ++b)
    for (const auto& [k, v] : blocks[b]) c.values[b * 64 + size_t(k)] = v;
  return c;
}

// A luma block is flat when its AC values are all zero (whatever its DC value), nearly flat up
// to 8 either way, at any place: the share of flat blocks against nearly flat ones makes a
// picture a drawing (1), a photo (0) or between.
TEST(SmallestTest, BlocksAreFlatOrNearlyFlatByTheirLargestAcValue) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int16_t>> block;
    double drawn;  // with one flat block and eight that are not nearly flat beside it
  };
  const Case cases[] = {
      {"nothing", {}, 1},
      {"a DC value alone", {{0, -1000}}, 1},
      {"8 at the first place", {{1, 8}}, 0},
      {"-8 at the last", {{63, -8}}, 0},
      {"8 and -8 between", {{20, 8}, {41, -8}, {0, 900}}, 0},
      {"9 at the last place", {{63, 9}}, 1.0 / 3},
      {"-9 at the first", {{1, -9}}, 1.0 / 3},
      {"a large value", {{33, 20000}}, 1.0 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::pair<int, int16_t>>> blocks = {c.block, {}};
    for (int i = 0; i < 8; ++i) blocks.push_back({{1 + i * 7, int16_t(i % 2 ? 40 : -40)}});
    Coefficients coefficients;
    coefficients.components.push_back(BlocksOf(blocks, 0));
    coefficients.mcusWide = coefficients.components[0].wide;
    coefficients.mcusHigh = 1;
    EXPECT_NEAR(StyleFor(coefficients, JpegSampling::k444).drawn, c.drawn, 1e-9);
  }
}

// What only full chroma keeps is summed the same to the bit however it is added up: values at
// and just under half a step, the largest a DCT gives, of both signs, at every place.
TEST(SmallestTest, TheFineChromaIsTheSumValueByValue) {
  uint32_t state = 12345u;
  auto random = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (double quality : {5.0, 50.0, 85.5, 100.0}) {
    SCOPED_TRACE(quality);
    const QuantTables tables = TablesForQuality(quality);
    Coefficients coefficients;
    coefficients.components.push_back(BlocksOf({{}}, 0));
    for (int ci = 1; ci < 3; ++ci) {
      std::vector<std::vector<std::pair<int, int16_t>>> blocks(300);
      for (auto& block : blocks)
        for (int k = 0; k < 64; ++k) {
          const int half = 4 * tables.table[1].step[kZigZagToNatural[k]];
          const int pick = int(random() % 6);
          const int magnitude = pick == 0   ? half
                                : pick == 1 ? half - 1
                                : pick == 2 ? 16383
                                : pick == 3 ? 0
                                            : int(random() % 3000);
          block.emplace_back(k, int16_t(random() % 2 ? magnitude : -magnitude));
        }
      coefficients.components.push_back(BlocksOf(blocks, 1));
    }
    const double plain = FineChromaPlain(coefficients, tables);
    EXPECT_GT(plain, 0);
    EXPECT_EQ(FineChroma(coefficients, tables), plain);
  }
}

}  // namespace
}  // namespace rastello
