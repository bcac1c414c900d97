// The across pass, plain and with AVX, against the sums written out tap by tap: the same bytes
// for every filter, pixel size, pair of widths and number of rows.
#include "engine/pixels/resample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rastello {
namespace {

constexpr ResampleFilter kFilters[] = {ResampleFilter::Box,     ResampleFilter::Bilinear,   ResampleFilter::BSpline,
                                       ResampleFilter::Bicubic, ResampleFilter::CatmullRom, ResampleFilter::Lanczos3};

const char* NameOf(ResampleFilter filter) {
  switch (filter) {
    case ResampleFilter::Box:
      return "box";
    case ResampleFilter::Bilinear:
      return "bilinear";
    case ResampleFilter::BSpline:
      return "bspline";
    case ResampleFilter::Bicubic:
      return "bicubic";
    case ResampleFilter::CatmullRom:
      return "catmullrom";
    case ResampleFilter::Lanczos3:
      return "lanczos";
  }
  return "?";
}

// Rows of pseudo-random bytes with a few bytes of padding after each, so that a sample read
// from the wrong row or past a row's end shows.
struct Plane {
  unsigned width, height;
  int channels;
  size_t pitch;
  std::vector<uint8_t> bytes;
  Plane(unsigned w, unsigned h, int c, unsigned seed)
      : width(w), height(h), channels(c), pitch(size_t(w) * c + 3), bytes(pitch * h) {
    for (uint8_t& b : bytes) {
      seed = seed * 1103515245u + 12345u;
      b = uint8_t(seed >> 24);
    }
  }
  RowPlane Rows() { return {bytes.data(), pitch}; }
};

// out = the sum over the taps of weight * sample, first tap first, rounded and clamped.
std::vector<uint8_t> Expected(const Plane& src, const Taps& taps, unsigned y0, unsigned y1, std::vector<uint8_t> out,
                              size_t pitch) {
  const int c = src.channels;
  for (unsigned y = y0; y < y1; ++y)
    for (size_t x = 0; x < taps.first.size(); ++x)
      for (int k = 0; k < c; ++k) {
        double sum = 0;
        for (unsigned i = 0; i < taps.count[x]; ++i)
          sum += taps.weights[taps.start[x] + i] * double(src.bytes[y * src.pitch + size_t(taps.first[x] + i) * c + k]);
        const int v = int(sum + 0.5);
        out[y * pitch + x * c + k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return out;
}

// Where `actual` first differs from `expected`, as "row y byte i"; empty when nowhere.
std::string Difference(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, size_t pitch) {
  for (size_t i = 0; i < actual.size(); ++i)
    if (actual[i] != expected[i])
      return "row " + std::to_string(i / pitch) + " byte " + std::to_string(i % pitch) + ": " +
             std::to_string(actual[i]) + " instead of " + std::to_string(expected[i]);
  return "";
}

class ResampleAcrossTest : public ::testing::Test {
 protected:
  void TearDown() override { AllowAvxAcross(true); }
};

TEST_F(ResampleAcrossTest, PlainAndAvxGiveTheSumsTapByTap) {
  struct Widths {
    unsigned src, dst;
  };
  // Up and down, odd sizes, a single pixel, and lines wider than one strip of the pass.
  constexpr Widths kWidths[] = {{1001, 333}, {333, 1001}, {37, 5}, {5, 37}, {1001, 7}, {7, 1}, {1, 9}, {2, 3}};
  // Rows: one, fewer than a block, and a block or two and a bit for each pixel size.
  constexpr unsigned kHeights[] = {1, 5, 19, 35};
  constexpr int kChannels[] = {1, 3, 4};

  std::vector<bool> ways = {false};
  if ([] {
        AllowAvxAcross(true);
        return AvxAcross();
      }())
    ways.push_back(true);
  AllowAvxAcross(false);
  EXPECT_FALSE(AvxAcross());

  unsigned seed = 1;
  for (ResampleFilter filter : kFilters)
    for (int channels : kChannels)
      for (const Widths& w : kWidths)
        for (unsigned height : kHeights) {
          const Taps taps = MakeTaps(*KernelOf(filter), w.dst, w.src);
          Plane src(w.src, height, channels, ++seed);
          const Plane before(w.dst, height, channels, ++seed);
          // The first row is left out when there are others, to check that only [y0, y1) is written.
          const unsigned y0 = height > 1 ? 1 : 0;
          const std::vector<uint8_t> expected = Expected(src, taps, y0, height, before.bytes, before.pitch);
          for (bool avx : ways) {
            SCOPED_TRACE(std::string(NameOf(filter)) + ", " + std::to_string(channels) + " channels, " +
                         std::to_string(w.src) + " to " + std::to_string(w.dst) + " wide, " + std::to_string(height) +
                         " rows, " + (avx ? "AVX" : "plain"));
            AllowAvxAcross(avx);
            ASSERT_EQ(AvxAcross(), avx);
            Plane dst = before;
            AcrossScratch scratch = MakeAcrossScratch(taps, channels);
            ResampleAcross(channels, src.Rows(), dst.Rows(), taps, y0, height, scratch);
            EXPECT_EQ(Difference(dst.bytes, expected, dst.pitch), "");
          }
        }
  if (ways.size() == 1) GTEST_SKIP() << "no AVX on this processor: only the plain way was checked";
}

}  // namespace
}  // namespace rastello
