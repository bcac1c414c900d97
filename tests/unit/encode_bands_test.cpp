#include "engine/jpeg/encode_bands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/jpeg/bit_writer.h"
#include "engine/jpeg/encode.h"
#include "engine/jpeg/encoder.h"
#include "engine/jpeg/huffman.h"
#include "engine/metadata/metadata.h"
#include "engine/png/layout.h"
#include "engine/stream/plan.h"
#include "engine/stream/row_pipe.h"

namespace rastello {
namespace {

// Rows of a picture: smooth where `noise` is 0, grain of up to `noise` levels on top.
std::vector<unsigned char> Picture(uint32_t width, uint32_t height, int channels, int noise) {
  std::vector<unsigned char> pixels(size_t(width) * height * channels);
  uint32_t state = 12345;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        const int smooth = int((x * (3 + c) + y * (5 - c)) / 7 % 256);
        const int grain = noise ? int(state >> 24) % (2 * noise + 1) - noise : 0;
        pixels[(size_t(y) * width + x) * channels + c] = uint8_t(std::clamp(smooth + grain, 0, 255));
      }
  return pixels;
}

JpegOptions Options(int quality, JpegSampling sampling = JpegSampling::k444, JpegMode mode = JpegMode::Standard) {
  return JpegOptions{*JpegQuality::Of(quality), sampling, mode};
}

JpegJob Job(uint32_t width, uint32_t height, const JpegOptions& options = Options(75)) {
  JpegJob job;
  job.width = width;
  job.height = height;
  job.options = options;
  return job;
}

// Encodes the first `rows` rows of `pixels` as a picture of `height` rows on `threads`
// threads; the bytes written, or "" when the encoder gave up.
std::string Encode(uint32_t width, uint32_t height, bool grey, const JpegOptions& options, const JpegMetadata& metadata,
                   const std::vector<unsigned char>& pixels, uint32_t rows, int threads) {
  JpegJob job = Job(width, height, options);
  job.components = grey ? 1 : 3;
  job.pixelsPerMetreX = 2835;
  job.pixelsPerMetreY = 3780;
  job.segments = JpegSegments(metadata);
  const size_t rowBytes = size_t(width) * job.components;
  constexpr uint32_t kRowsPerBlock = 37;  // blocks that do not line up with bands or MCUs
  RowPipe pipe(rowBytes, kRowsPerBlock, int(rows / kRowsPerBlock + 1));
  for (uint32_t at = 0; at < rows; at += kRowsPerBlock) {
    RowBlock* block = pipe.TakeEmpty();
    block->rows = std::min(kRowsPerBlock, rows - at);
    std::memcpy(block->pixels.data(), pixels.data() + at * rowBytes, block->rows * rowBytes);
    pipe.PutFull(block);
  }
  pipe.Finish();
  JpegBytes out;
  FitReport report;
  if (!EncodeJpeg(job, threads, pipe, out, report)) return "";
  return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

struct BandCase {
  const char* what;
  uint32_t width, height;
  bool grey;
  JpegOptions options;
  int noise;
};

// Every sampling, qualities from coarse to the finest (whose long codes make many 0xFF
// bytes to stuff), widths and heights that leave partial blocks and MCUs or end a band
// exactly, flat and grainy pictures.
TEST(EncodeBandsTest, BandsJoinToTheBytesOfOneEncoder) {
  const uint32_t exact = 31 * BandRows(2048, 8);
  const BandCase cases[] = {
      {"4:2:0, partial blocks", 1923, 1201, false, Options(75, JpegSampling::k420), 40},
      {"4:2:2, quality 50", 1601, 1303, false, Options(50, JpegSampling::k422), 20},
      {"4:1:1, quality 30", 2001, 1007, false, Options(30, JpegSampling::k411), 60},
      {"4:4:4, quality 100, bands end with the picture", 2048, exact, false, Options(100), 90},
      {"grey, quality 90", 1500, 1401, true, Options(90), 30},
      {"flat, simple mode", 1600, 1280, false, Options(75, JpegSampling::k420, JpegMode::Simple), 0},
      {"wide and low", 5003, 400, false, Options(85, JpegSampling::k420), 10},
  };
  JpegMetadata metadata;
  metadata.exif = std::string("MM\0*\0\0\0\x08\0\0", 10);
  metadata.comment = "bands";
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(BandsPay(Job(c.width, c.height, c.options), 3));
    const auto pixels = Picture(c.width, c.height, c.grey ? 1 : 3, c.noise);
    const std::string one = Encode(c.width, c.height, c.grey, c.options, metadata, pixels, c.height, 1);
    ASSERT_GT(one.size(), 1000u);
    for (int threads : {2, 3}) {
      const std::string banded = Encode(c.width, c.height, c.grey, c.options, metadata, pixels, c.height, threads);
      size_t diff = 0;
      while (diff < one.size() && diff < banded.size() && one[diff] == banded[diff]) ++diff;
      EXPECT_TRUE(banded == one) << threads << " threads: sizes " << one.size() << " and " << banded.size()
                                 << ", first difference at " << diff;
    }
  }
}

TEST(EncodeBandsTest, OnlyOneBaselineScanOfALargePictureGoesInBands) {
  const JpegJob large = Job(2000, 1500);
  EXPECT_TRUE(BandsPay(large, 2));
  EXPECT_FALSE(BandsPay(large, 1));
  // Only the scans of fixed tables join; a size wanted is met from the coefficients.
  const struct {
    JpegOptions options;
    JpegWriter writer;
  } modes[] = {
      {Options(75, JpegSampling::k444, JpegMode::Standard), JpegWriter::RowsInBands},
      {Options(75, JpegSampling::k420, JpegMode::Simple), JpegWriter::RowsInBands},
      {Options(75, JpegSampling::k444, JpegMode::Optimized), JpegWriter::Rows},
      {Options(75, JpegSampling::k444, JpegMode::Progressive), JpegWriter::Rows},
      {Options(75, JpegSampling::k444, JpegMode::Smallest), JpegWriter::Smallest},
      {JpegOptions{75, JpegSampling::k444, JpegMode::Standard, 50000}, JpegWriter::FittedSequential},
  };
  for (const auto& m : modes) {
    EXPECT_EQ(WriterFor(m.options, true), m.writer) << int(m.options.mode);
    EXPECT_EQ(FromRows(WriterFor(m.options, false)), FromRows(m.writer)) << int(m.options.mode);
  }
  EXPECT_FALSE(BandsPay(Job(2000, 100), 2));
  // Whose bands of one MCU row would take megabytes each.
  EXPECT_FALSE(BandsPay(Job(200000, 1000), 2));
  EXPECT_TRUE(BandsPay(Job(80000, 1000), 2));
}

// The encoder takes the cores the other stages leave: the inflating thread keeps one unless
// the image data is smaller than the JPEG's samples, a resize keeps one.
TEST(EncodeBandsTest, TheEncoderTakesTheCoresTheOtherStagesLeave) {
  struct ThreadsCase {
    const char* what;
    int depth, colourType;
    bool grey, resized;
    int cores, threads;
  };
  const ThreadsCase cases[] = {
      {"8-bit palette", 8, 3, false, false, 2, 2}, {"8-bit palette resized", 8, 3, false, true, 2, 1},
      {"RGB", 8, 2, false, false, 2, 1},           {"RGB on four cores", 8, 2, false, false, 4, 3},
      {"16-bit RGBA", 16, 6, false, false, 4, 3},  {"1-bit grey", 1, 0, true, false, 2, 2},
      {"8-bit grey", 8, 0, true, false, 2, 1},     {"one core", 8, 3, false, false, 1, 1},
  };
  for (const ThreadsCase& c : cases) {
    PngLayout layout;
    layout.width = 4000;
    layout.height = 3000;
    layout.bitDepth = c.depth;
    layout.colourType = c.colourType;
    StreamShape shape;
    shape.grey = c.grey;
    EXPECT_EQ(EncoderThreads(c.cores, layout, shape, c.resized), c.threads) << c.what;
  }
}

// Rows that stop short fail the JPEG, however far the bands have got, and nothing waits.
TEST(EncodeBandsTest, RowsEndingEarlyFailTheJpeg) {
  const uint32_t width = 2000, height = 1100;
  ASSERT_TRUE(BandsPay(Job(width, height, Options(75, JpegSampling::k420)), 3));
  const auto pixels = Picture(width, height, 3, 10);
  for (uint32_t rows : {0u, 1u, 17u, height / 2, height - 1})
    EXPECT_EQ(Encode(width, height, false, Options(75, JpegSampling::k420), {}, pixels, rows, 3), "")
        << rows << " rows";
}

// The codes of the tables a JPEG's DHT segment gives: the canonical ones, and tables no
// decoder could read refused.
TEST(EncodeBandsTest, HuffmanCodesFollowTheCanonicalOrder) {
  uint8_t bits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1};  // the standard luminance DC table
  uint8_t values[256] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  HuffmanCodes codes;
  ASSERT_TRUE(MakeHuffmanCodes(bits, values, codes));
  EXPECT_EQ(codes.size[0], 2);
  EXPECT_EQ(codes.code[0], 0b00u);
  EXPECT_EQ(codes.size[1], 3);
  EXPECT_EQ(codes.code[1], 0b010u);
  EXPECT_EQ(codes.code[5], 0b110u);
  EXPECT_EQ(codes.size[6], 4);
  EXPECT_EQ(codes.code[6], 0b1110u);
  EXPECT_EQ(codes.size[11], 9);
  EXPECT_EQ(codes.code[11], 0b111111110u);

  uint8_t tooMany[17] = {0, 3};  // three codes of one bit
  EXPECT_FALSE(MakeHuffmanCodes(tooMany, values, codes));
  uint8_t allOnes[17] = {0, 2};  // the code of all ones is not allowed
  EXPECT_FALSE(MakeHuffmanCodes(allOnes, values, codes));
  uint8_t twice[256] = {4, 4};
  uint8_t two[17] = {0, 0, 2};
  EXPECT_FALSE(MakeHuffmanCodes(two, twice, codes));
}

// Bits taken from anywhere in a run of bytes go on where the last ended; a 0xFF byte in the
// scan takes a zero byte after it, wherever the bits fall; the last byte is filled with ones.
// Kept first by a writer of its own (a band coded apart) and joined, they make the same scan.
TEST(EncodeBandsTest, JoinedBitsAreStuffedAndPaddedAsInAScan) {
  const uint8_t raw[] = {0x3F, 0xFA, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xED};
  struct JoinCase {
    const char* what;
    uint32_t lead;  // bits put first
    int leadCount;
    uint64_t from, to;
    std::vector<unsigned char> scan;
  };
  const JoinCase cases[] = {
      {"aligned", 0, 0, 2, 13, {0xFF, 0x00, 0xFF, 0x00}},                  // eleven ones, then five of filling
      {"shifted by four", 0x1, 4, 2, 13, {0x1F, 0xFF, 0x00}},              // 0001, eleven ones, one of filling
      {"after seven bits", 0x7F, 7, 0, 9, {0xFE, 0x7F}},                   // 1111111 001111111
      {"whole words", 0, 0, 8, 56, {0xFA, 0x12, 0x34, 0x56, 0x78, 0x9A}},  // bytes 1 to 6
      {"nothing", 0x5, 3, 20, 20, {0xBF}},                                 // 101 + 11111
      // 32 bits, then words that first fill the 64 bits in hand exactly
      {"a full hand",
       0x0F0F0F0F,
       32,
       0,
       96,
       {0x0F, 0x0F, 0x0F, 0x0F, 0x3F, 0xFA, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xED}},
      {"aligned words", 0, 0, 0, 96, {0x3F, 0xFA, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xED}},
      {"long and shifted",
       0x7,
       3,
       5,
       93,
       {0xFF, 0x00, 0xE8, 0x48, 0xD1, 0x59, 0xE2, 0x6A, 0xF3, 0x7B, 0xC0, 0x3F, 0xBF}},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char out[64] = {};
    BitWriter bits(out);
    if (c.leadCount) bits.Put(c.lead, c.leadCount);
    bits.Append(raw, c.from, c.to);
    bits.Finish();
    EXPECT_EQ(std::vector<unsigned char>(out, bits.end()), c.scan);

    BitWriter kept;
    if (c.leadCount) kept.Put(c.lead, c.leadCount);
    kept.Append(raw, c.from, c.to);
    kept.Finish();
    EXPECT_EQ(kept.bits(), uint64_t(c.leadCount) + c.to - c.from);
    unsigned char again[64] = {};
    BitWriter joined(again);
    joined.Append(kept.data(), 0, kept.bits());
    joined.Finish();
    EXPECT_EQ(std::vector<unsigned char>(again, joined.end()), c.scan);
  }
}

}  // namespace
}  // namespace rastello
