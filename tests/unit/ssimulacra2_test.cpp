#include "engine/metric/ssimulacra2.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/metric/kernels.h"
#include "engine/metric/score.h"

namespace rastello {
namespace {

struct Picture {
  uint32_t width = 0, height = 0;
  int channels = 3;
  std::vector<uint8_t> pixels;
  MetricPicture view() const { return {pixels.data(), width, height, size_t(width) * channels, channels}; }
  // The part from (x, y) of `w` x `h` pixels, in place.
  MetricPicture crop(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
    return {pixels.data() + (size_t(y) * width + x) * channels, w, h, size_t(width) * channels, channels};
  }
};

Picture LoadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) return Picture{};
  picture.width = image.width;
  picture.height = image.height;
  return picture;
}

const std::string kTable = std::string(RASTELLO_TESTDATA) + "/ssimulacra2/";

// A photo-like picture: smooth colours, a few hard edges and some grain.
Picture Photo(uint32_t width, uint32_t height, uint32_t seed) {
  Picture picture{width, height, 3, std::vector<uint8_t>(size_t(width) * height * 3)};
  uint32_t state = seed;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        int v = int(128 + 90 * std::sin(0.05 * (x * (c + 1)) + 0.07 * y * (3 - c)));
        if ((x / 7 + y / 5) % 4 == 0) v = 255 - v;
        v += int(state >> 28) - 8;
        picture.pixels[(size_t(y) * width + x) * 3 + c] = uint8_t(std::clamp(v, 0, 255));
      }
  return picture;
}

// What a coarse coder would make of it: every 2x2 block flattened to its mean, rounded to a
// step of 4.
Picture Blocky(const Picture& from) {
  Picture picture = from;
  for (uint32_t by = 0; by < from.height; by += 2)
    for (uint32_t bx = 0; bx < from.width; bx += 2)
      for (int c = 0; c < 3; ++c) {
        int sum = 0, count = 0;
        for (uint32_t y = by; y < std::min(by + 2, from.height); ++y)
          for (uint32_t x = bx; x < std::min(bx + 2, from.width); ++x, ++count)
            sum += from.pixels[(size_t(y) * from.width + x) * 3 + c];
        const int mean = std::min(255, (sum / count + 2) / 4 * 4);
        for (uint32_t y = by; y < std::min(by + 2, from.height); ++y)
          for (uint32_t x = bx; x < std::min(bx + 2, from.width); ++x)
            picture.pixels[(size_t(y) * from.width + x) * 3 + c] = uint8_t(mean);
      }
  return picture;
}

TEST(Ssimulacra2, AgreesWithThePublishedProgramWithinHalfAPoint) {
  std::ifstream table(kTable + "scores.tsv");
  ASSERT_TRUE(table) << kTable;
  std::string line;
  std::getline(table, line);  // the heading
  int pairs = 0;
  double worst = 0;
  std::map<std::string, Picture> originals;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string source, distorted;
    double expected = 0;
    fields >> source >> distorted >> expected;
    SCOPED_TRACE(distorted);
    if (!originals.count(source)) originals[source] = LoadPng(kTable + source);
    const Picture& original = originals[source];
    const Picture decoded = LoadPng(kTable + distorted);
    ASSERT_FALSE(original.pixels.empty());
    ASSERT_FALSE(decoded.pixels.empty());
    const std::optional<double> score = Ssimulacra2(original.view(), decoded.view(), {.threads = 2});
    ASSERT_TRUE(score);
    EXPECT_NEAR(*score, expected, 0.5);
    worst = std::max(worst, std::abs(*score - expected));
    ++pairs;
  }
  EXPECT_EQ(pairs, 48);
  RecordProperty("worst difference", std::to_string(worst));
}

// The score to the bit, however the rows are cut into bands and shared among threads. The
// sizes are odd at every scale, so each band's rows at the small scales begin and end midway
// through a pair of the scale above.
TEST(Ssimulacra2, TheSameToTheBitInAnyBandsOnAnyThreads) {
  const Picture original = LoadPng(kTable + "photo4.png"), decoded = LoadPng(kTable + "photo4-q40.png");
  ASSERT_FALSE(original.pixels.empty());
  ASSERT_FALSE(decoded.pixels.empty());
  struct Case {
    uint32_t width, height, bandRows;
    int threads;
  };
  const Case cases[] = {{765, 509, 0, 2},   {765, 509, 7, 3},   {765, 509, 64, 2}, {765, 509, 100, 1},
                        {765, 509, 255, 4}, {765, 509, 256, 2}, {211, 97, 1, 2},   {211, 97, 2, 1},
                        {211, 97, 3, 5},    {211, 97, 33, 2},   {211, 97, 96, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in bands of " << c.bandRows << " on "
                                    << c.threads << " threads");
    const MetricPicture a = original.crop(3, 2, c.width, c.height), b = decoded.crop(3, 2, c.width, c.height);
    const std::optional<double> whole = Ssimulacra2(a, b, {.threads = 1, .bandRows = 0});
    const std::optional<double> banded = Ssimulacra2(a, b, {.threads = c.threads, .bandRows = c.bandRows});
    ASSERT_TRUE(whole && banded);
    EXPECT_LT(*whole, 95);  // a picture that differs, so that the bands had something to add up
    EXPECT_EQ(*whole, *banded);
  }
}

// A distorted picture that comes a band of rows at a time scores as the same picture held whole,
// whatever its bands; a band that cannot be read gives no score.
TEST(Ssimulacra2, APictureReadInBandsScoresAsThePictureWhole) {
  const Picture original = LoadPng(kTable + "photo1.png"), decoded = LoadPng(kTable + "photo1-q40.png");
  ASSERT_FALSE(original.pixels.empty());
  ASSERT_FALSE(decoded.pixels.empty());
  const Ssimulacra2Reference reference(original.view());
  const size_t stride = size_t(decoded.width) * 3;
  for (const MetricOptions options : {MetricOptions{1, 0}, MetricOptions{2, 5}, MetricOptions{3, 256}}) {
    SCOPED_TRACE(testing::Message() << options.threads << " threads, bands of " << options.bandRows);
    uint32_t next = 0;
    bool inOrder = true;
    const MetricRows rows{decoded.width, decoded.height, 3, [&](uint32_t first, uint32_t count, uint8_t* to) {
                            inOrder = inOrder && first == next;
                            next = first + count;
                            std::copy_n(decoded.pixels.data() + first * stride, count * stride, to);
                            return true;
                          }};
    const std::optional<double> whole = reference.Score(decoded.view(), options);
    ASSERT_TRUE(whole);
    EXPECT_LT(*whole, 90);
    EXPECT_EQ(reference.Score(rows, options), whole);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, decoded.height);
  }
  uint32_t reads = 0;
  const MetricRows failing{decoded.width, decoded.height, 3, [&](uint32_t, uint32_t, uint8_t*) { return ++reads < 3; }};
  EXPECT_FALSE(reference.Score(failing));
  EXPECT_EQ(reads, 3u);
  const MetricRows otherSize{decoded.width, decoded.height - 1, 3, [](uint32_t, uint32_t, uint8_t*) { return true; }};
  EXPECT_FALSE(reference.Score(otherSize));
}

// The blur is built for AVX-512, for AVX2 and FMA and for the baseline (its fused steps made in
// double precision): each the processor can run gives the score to the bit.
TEST(Ssimulacra2, EveryBuildOfTheBlurGivesTheSameBits) {
  const Picture original = LoadPng(kTable + "screen2.png"), decoded = LoadPng(kTable + "screen2-q90.png");
  ASSERT_FALSE(original.pixels.empty());
  ASSERT_FALSE(decoded.pixels.empty());
  const metric::BlurBuild widest = metric::WidestBlurBuild();
  struct Restore {
    ~Restore() { metric::UseBlurBuild(metric::BlurBuild::kAvx512); }
  } restore;
  const std::optional<double> score = Ssimulacra2(original.view(), decoded.view(), {.threads = 2});
  ASSERT_TRUE(score);
  for (int build = int(metric::BlurBuild::kBaseline); build < int(widest); ++build) {
    SCOPED_TRACE(testing::Message() << "build " << build << " of " << int(widest));
    metric::UseBlurBuild(metric::BlurBuild(build));
    EXPECT_EQ(Ssimulacra2(original.view(), decoded.view(), {.threads = 2}), score);
  }
}

// Eight-bit samples to linear light, eight pixels at a time where the processor can, the
// rest of a row one by one: every sample its level's, at every row length about the eights.
TEST(Ssimulacra2, EveryBuildReadsEverySampleAsItsLevel) {
  struct Restore {
    ~Restore() { metric::UseBlurBuild(metric::BlurBuild::kAvx512); }
  } restore;
  const std::array<float, 256>& level = metric::LinearLevels();
  // Every level in every channel (the levels are looked up in pieces of the table), then a photo.
  Picture row = Photo(41, 1, 3);
  std::vector<uint8_t> levels(size_t(256) * 3);
  for (size_t i = 0; i < 256; ++i) {
    levels[3 * i] = uint8_t(i);
    levels[3 * i + 1] = uint8_t(255 - i);
    levels[3 * i + 2] = uint8_t(i * 7);
  }
  row.pixels.insert(row.pixels.begin(), levels.begin(), levels.end());
  for (int build = int(metric::BlurBuild::kBaseline); build <= int(metric::WidestBlurBuild()); ++build) {
    metric::UseBlurBuild(metric::BlurBuild(build));
    for (const uint32_t n : {1u, 7u, 8u, 9u, 16u, 17u, 40u, 41u, 256u, 297u}) {
      SCOPED_TRACE(testing::Message() << "build " << build << ", " << n << " pixels");
      // Exactly the row's bytes, so a read past its end is one past the allocation.
      const std::vector<uint8_t> rgb(row.pixels.begin(), row.pixels.begin() + ptrdiff_t(3) * n);
      std::vector<float> r(n + 1, -1), g(n + 1, -1), b(n + 1, -1);
      metric::ToLinear(rgb.data(), r.data(), g.data(), b.data(), n);
      for (uint32_t x = 0; x < n; ++x) {
        ASSERT_EQ(r[x], level[rgb[size_t(3) * x]]) << x;
        ASSERT_EQ(g[x], level[rgb[size_t(3) * x + 1]]) << x;
        ASSERT_EQ(b[x], level[rgb[size_t(3) * x + 2]]) << x;
      }
      EXPECT_EQ(r[n], -1);
      EXPECT_EQ(b[n], -1);
    }
  }
}

TEST(Ssimulacra2, IdenticalPicturesScore100) {
  const Picture photo = LoadPng(kTable + "photo2.png"), screen = LoadPng(kTable + "screen2.png");
  ASSERT_FALSE(photo.pixels.empty());
  ASSERT_FALSE(screen.pixels.empty());
  Picture flat{40, 30, 3, std::vector<uint8_t>(size_t(40) * 30 * 3, 77)};
  const Picture small = Photo(8, 8, 5), odd = Photo(37, 9, 6);
  const Picture* pictures[] = {&photo, &screen, &flat, &small, &odd};
  for (const Picture* picture : pictures) {
    SCOPED_TRACE(testing::Message() << picture->width << "x" << picture->height);
    const Picture copy = *picture;
    EXPECT_EQ(Ssimulacra2(picture->view(), copy.view(), {.threads = 2}), 100.0);
  }
}

// The published program refuses pictures under 8 x 8 pixels (its first scale needs them), and
// so does this one: no score rather than a made-up one.
TEST(Ssimulacra2, NoScoreUnder8x8ForPicturesOfTwoSizesOrWithoutPixels) {
  struct Case {
    uint32_t width, height;
  };
  for (const Case c : {Case{1, 1}, Case{1, 500}, Case{500, 1}, Case{7, 7}, Case{7, 64}, Case{64, 7}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const Picture a = Photo(c.width, c.height, 1), b = Blocky(a);
    EXPECT_FALSE(Ssimulacra2(a.view(), b.view()));
  }
  const Picture a = Photo(40, 30, 1), b = Photo(40, 31, 1);
  EXPECT_FALSE(Ssimulacra2(a.view(), b.view()));
  MetricPicture rowsTooShort = a.view();
  rowsTooShort.stride = 40 * 3 - 1;
  EXPECT_FALSE(Ssimulacra2(a.view(), rowsTooShort));
  EXPECT_FALSE(Ssimulacra2(a.view(), MetricPicture{nullptr, 40, 30, 120, 3}));
  EXPECT_TRUE(Ssimulacra2(Photo(8, 8, 1).view(), Blocky(Photo(8, 8, 1)).view()));
}

// The metric the plain way, to hold the banded one to on small pictures whose scales run out
// early: whole planes, each scale halved from the whole one above, the blur as a direct sum
// with zeros past the edges, the maps in double precision.
class PlainMetric {
 public:
  static double Score(const Picture& a, const Picture& b) {
    Planes one = Linear(a), two = Linear(b);
    std::vector<metric::ScaleNorms> scales;
    for (int s = 0; s < metric::kScales && one.width >= 8 && one.height >= 8; ++s) {
      if (s > 0) {
        one = Half(one);
        two = Half(two);
      }
      scales.push_back(Norms(Xyb(one), Xyb(two)));
    }
    return metric::ScoreFromNorms(scales);
  }

 private:
  struct Planes {
    Planes(uint32_t w, uint32_t h) : width(w), height(h) {}
    uint32_t width, height;
    std::array<std::vector<float>, 3> plane;
    float& at(int c, int64_t x, int64_t y) { return plane[c][size_t(y) * width + size_t(x)]; }
  };

  static Planes Linear(const Picture& picture) {
    Planes out(picture.width, picture.height);
    for (auto& plane : out.plane) plane.resize(size_t(out.width) * out.height);
    for (size_t i = 0; i < out.plane[0].size(); ++i)
      for (int c = 0; c < 3; ++c) {
        const double v = picture.pixels[i * 3 + c] / 255.0;
        out.plane[c][i] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
      }
    return out;
  }

  static Planes Half(Planes& in) {
    Planes out((in.width + 1) / 2, (in.height + 1) / 2);
    for (int c = 0; c < 3; ++c) {
      out.plane[c].resize(size_t(out.width) * out.height);
      for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
          const int64_t x0 = 2 * int64_t(x), y0 = 2 * int64_t(y);
          const int64_t x1 = std::min<int64_t>(x0 + 1, in.width - 1), y1 = std::min<int64_t>(y0 + 1, in.height - 1);
          out.at(c, x, y) = (in.at(c, x0, y0) + in.at(c, x1, y0) + in.at(c, x0, y1) + in.at(c, x1, y1)) * 0.25f;
        }
    }
    return out;
  }

  static Planes Xyb(Planes& in) {
    Planes out(in.width, in.height);
    for (auto& plane : out.plane) plane.resize(in.plane[0].size());
    metric::ToXyb(in.plane[0].data(), in.plane[1].data(), in.plane[2].data(), out.plane[0].data(), out.plane[1].data(),
                  out.plane[2].data(), uint32_t(in.plane[0].size()));
    return out;
  }

  // The blur of a plane given pixel by pixel, with zeros past the edges: the nine taps the
  // recursive Gaussian of sigma 1.5 comes to, free of its rounding.
  template <class Pixel>
  static std::vector<double> Blur(uint32_t width, uint32_t height, Pixel pixel) {
    static constexpr double kTaps[] = {0.26462110548819856, 0.2129285920104222, 0.10933537277746029,
                                       0.03601111465836436, 0.009414367809653715};
    constexpr int kRadius = 4;
    std::vector<double> across(size_t(width) * height), out(across.size());
    const auto tap = [](int k) { return kTaps[std::abs(k)]; };
    for (int64_t y = 0; y < height; ++y)
      for (int64_t x = 0; x < width; ++x)
        for (int k = -kRadius; k <= kRadius; ++k)
          if (x + k >= 0 && x + k < width) across[y * width + x] += tap(k) * pixel(x + k, y);
    for (int64_t y = 0; y < height; ++y)
      for (int64_t x = 0; x < width; ++x)
        for (int k = -kRadius; k <= kRadius; ++k)
          if (y + k >= 0 && y + k < height) out[y * width + x] += tap(k) * across[(y + k) * width + x];
    return out;
  }

  static metric::ScaleNorms Norms(Planes one, Planes two) {
    const uint32_t w = one.width, h = one.height;
    metric::ScaleNorms norms{};
    for (int c = 0; c < 3; ++c) {
      const auto a = [&](int64_t x, int64_t y) { return double(one.at(c, x, y)); };
      const auto b = [&](int64_t x, int64_t y) { return double(two.at(c, x, y)); };
      const std::vector<double> mu1 = Blur(w, h, a), mu2 = Blur(w, h, b);
      const std::vector<double> s11 = Blur(w, h, [&](int64_t x, int64_t y) { return a(x, y) * a(x, y); });
      const std::vector<double> s22 = Blur(w, h, [&](int64_t x, int64_t y) { return b(x, y) * b(x, y); });
      const std::vector<double> s12 = Blur(w, h, [&](int64_t x, int64_t y) { return a(x, y) * b(x, y); });
      double sums[metric::MapSums::kCount] = {};
      for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
          const size_t i = size_t(y) * w + size_t(x);
          const double numM = 1 - (mu1[i] - mu2[i]) * (mu1[i] - mu2[i]);
          const double numS = 2 * (s12[i] - mu1[i] * mu2[i]) + 0.0009;
          const double denS = (s11[i] - mu1[i] * mu1[i]) + (s22[i] - mu2[i] * mu2[i]) + 0.0009;
          const double ssim = std::max(1 - numM * numS / denS, 0.0);
          const double edge = (1 + std::abs(b(x, y) - mu2[i])) / (1 + std::abs(a(x, y) - mu1[i])) - 1;
          const double terms[3] = {ssim, std::max(edge, 0.0), std::max(-edge, 0.0)};
          for (size_t m = 0; m < 3; ++m) {
            sums[2 * m] += terms[m];
            sums[2 * m + 1] += std::pow(terms[m], 4);
          }
        }
      for (int k = 0; k < metric::MapSums::kCount; ++k) {
        const double mean = sums[k] / (double(w) * h);
        norms[c][k] = k % 2 == 0 ? mean : std::sqrt(std::sqrt(mean));
      }
    }
    return norms;
  }
};

TEST(Ssimulacra2, SmallPicturesScoreAsTheWholePictureComputationDoes) {
  struct Case {
    uint32_t width, height, bandRows;
  };
  // From one scale (8 x 8: the next would be 4 x 4, which is still measured) to all six.
  const Case cases[] = {{8, 8, 0},   {8, 8, 1},    {9, 9, 2},   {15, 8, 3},   {8, 31, 5},  {17, 23, 4},
                        {33, 65, 7}, {64, 64, 16}, {67, 45, 9}, {130, 99, 0}, {257, 9, 1}, {301, 277, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in bands of " << c.bandRows);
    const Picture a = Photo(c.width, c.height, c.width * 131 + c.height), b = Blocky(a);
    const std::optional<double> score = Ssimulacra2(a.view(), b.view(), {.threads = 2, .bandRows = c.bandRows});
    ASSERT_TRUE(score);
    EXPECT_LT(*score, 99);
    // Apart from the rounding of the recursive blur, which the plain way does not share, and
    // the channels whose weights at a scale are next to nothing, which it measures.
    EXPECT_NEAR(*score, PlainMetric::Score(a, b), 0.02);
  }
}

// The channels left out at some scales are those whose weights there are next to nothing: a
// picture that differs in one colour only still scores as the whole computation has it, at
// sizes with every number of scales, where the weights fall differently.
TEST(Ssimulacra2, APictureDifferingInOneColourScoresAsTheWholeComputationHasIt) {
  struct Case {
    uint32_t width, height;
    int colour;  // the one Blocky is applied to: red, green or blue
  };
  const Case cases[] = {{8, 8, 2},    {20, 17, 2},   {40, 33, 0},   {70, 64, 2},
                        {130, 99, 1}, {260, 257, 2}, {301, 277, 0}, {301, 277, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", colour " << c.colour);
    const Picture a = Photo(c.width, c.height, c.width + 7 * c.height), blocky = Blocky(a);
    Picture b = a;
    for (size_t i = size_t(c.colour); i < b.pixels.size(); i += 3) b.pixels[i] = blocky.pixels[i];
    const std::optional<double> score = Ssimulacra2(a.view(), b.view(), {.threads = 2});
    ASSERT_TRUE(score);
    EXPECT_LT(*score, 99.5);
    // The recursive blur's rounding weighs a little more here than where every colour differs;
    // a channel left out where it counts would move the score by points.
    EXPECT_NEAR(*score, PlainMetric::Score(a, b), 0.05);
  }
}

// The original is scored as the JPEG shows it: alpha laid on the conversion's background by
// the engine's own blending, grey taken as the grey RGB it stands for.
TEST(Ssimulacra2, TheOriginalIsTakenAsTheJpegShowsIt) {
  const uint32_t width = 61, height = 43;
  const Picture photo = Photo(width, height, 9);
  Picture rgba{width, height, 4, std::vector<uint8_t>(size_t(width) * height * 4)};
  Picture grey{width, height, 1, std::vector<uint8_t>(size_t(width) * height)};
  Picture greyAlpha{width, height, 2, std::vector<uint8_t>(size_t(width) * height * 2)};
  Picture greyRgb{width, height, 3, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    const uint8_t alpha = uint8_t(i * 37 % 256);
    for (int c = 0; c < 3; ++c) rgba.pixels[i * 4 + c] = photo.pixels[i * 3 + c];
    rgba.pixels[i * 4 + 3] = alpha;
    grey.pixels[i] = greyAlpha.pixels[i * 2] = photo.pixels[i * 3];
    greyAlpha.pixels[i * 2 + 1] = alpha;
    for (int c = 0; c < 3; ++c) greyRgb.pixels[i * 3 + c] = photo.pixels[i * 3];
  }
  const Backdrop backdrop = {30, 160, 250};
  Picture flattened{width, height, 3, std::vector<uint8_t>(size_t(width) * height * 3)};
  FlattenOnto(rgba.pixels.data(), flattened.pixels.data(), uint64_t(width) * height, backdrop);
  Picture greyFlattened = flattened;
  for (size_t i = 0; i < size_t(width) * height; ++i)
    for (int c = 0; c < 3; ++c)
      greyFlattened.pixels[i * 3 + c] = OntoBackdrop(grey.pixels[i], greyAlpha.pixels[i * 2 + 1], backdrop[c]);

  EXPECT_EQ(Ssimulacra2Reference(rgba.view(), backdrop).Score(flattened.view()), 100.0);
  EXPECT_EQ(Ssimulacra2Reference(greyAlpha.view(), backdrop).Score(greyFlattened.view()), 100.0);
  EXPECT_EQ(Ssimulacra2(grey.view(), greyRgb.view()), 100.0);
  // And not merely everything at 100: the same picture on white is another picture.
  const std::optional<double> onWhite = Ssimulacra2Reference(rgba.view()).Score(flattened.view());
  ASSERT_TRUE(onWhite);
  EXPECT_LT(*onWhite, 90);
  const Picture blocky = Blocky(photo);
  EXPECT_EQ(Ssimulacra2(grey.view(), blocky.view()), Ssimulacra2(greyRgb.view(), blocky.view()));
}

}  // namespace
}  // namespace rastello
