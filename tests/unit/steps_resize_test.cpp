// Resizing: the requested size, the kept aspect ratio, the cases left alone, the filters.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/bitmap/steps/rescale.h"
#include "engine/bitmap/steps/steps.h"
#include "engine/run/plan_builder.h"
#include "settings/settings.h"
#include "support/images.h"

namespace rastello {
namespace {

// The resize with the record the plan's builder reads from these settings.
std::optional<ImageSize> ResizeTarget(const Settings& s, int32_t width, int32_t height) {
  // Qualified lookup in rastello also sees this wrapper through the unnamed namespace; overload
  // resolution picks the library function because the first argument is the resize record, not a
  // Settings.
  return rastello::ResizeTarget(GeometryOf(s).resize, width, height);
}
// The bitmap is taken by value and moved on, so each caller gives up ownership; the width and
// height travel beside it, as the step receives them.
Bitmap ResizeStep(Bitmap bitmap, int32_t width, int32_t height, const Settings& s) {
  return rastello::ResizeStep(std::move(bitmap), width, height, GeometryOf(s).resize);
}
// The filter Image Resize Algorithm's number picks.
ResampleFilter ResizeFilter(int number) {
  Settings s;
  // Numbers outside the named algorithms, such as 6 and -1, still reach the mapping; the algorithm
  // test below expects both to give Bicubic.
  s.ImageResizeAlgorithm = int8_t(number);
  return GeometryOf(s).resize.filter;
}

// A smooth, photo-like picture of that size.
Bitmap Photo(int w, int h) {
  return test::MakeRgb(w, h, [w, h](int x, int y) { return test::Gradient(x, y, w, h); });
}

using test::MakeRgb;
using test::Rgba;
using test::SameBits;

// Integer forms of the units let a case table hold a raw number, including one that no SizeUnit
// names, as the unknown-unit row does.
constexpr int kPixels = int(SizeUnit::Pixels), kPercent = int(SizeUnit::Percent);

struct DimensionCase {
  int32_t value;
  int unit;
  int32_t current;
  int32_t pixels;
};

// Pixel values pass through even when they differ from the current side, negative ones too. A
// percentage is value times current over 100: 333% of 3 is 9.99 and becomes 10, and 150% of 3 is
// 4.5 and becomes the even 4.
TEST(ResolveDimensionTest, PixelsAsGivenPercentRoundedHalfToEven) {
  const std::vector<DimensionCase> cases = {
      {800, kPixels, 123, 800},
      {50, kPercent, 4000, 2000},
      {333, kPercent, 3, 10},  // 9.99
      {50, kPercent, 5, 2},    // 2.5 goes to the even 2
      {50, kPercent, 7, 4},    // 3.5 goes to the even 4
      {150, kPercent, 3, 4},   // 4.5 goes to 4
      {10, kPercent, 35, 4},   // 3.5
      {1, kPercent, 49, 0},    // 0.49
      {-50, kPercent, 100, -50},
      // Far beyond any image: saturates rather than overflowing.
      {std::numeric_limits<int32_t>::max(), kPercent, 65500, std::numeric_limits<int32_t>::max()},
      {std::numeric_limits<int32_t>::min(), kPercent, 65500, std::numeric_limits<int32_t>::min()},
  };
  for (const DimensionCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + (c.unit == kPercent ? "%" : " px") + " of " + std::to_string(c.current));
    EXPECT_EQ(ResolveDimension(c.value, SizeUnit(c.unit), c.current), c.pixels);
  }
}

// Every row below gives all ten fields in order, so the defaults after requestH are never relied
// on here.
struct TargetCase {
  const char* name;
  int32_t width, height;       // the image
  int32_t requestW, requestH;  // Image Width, Image Height
  int unitW = kPixels, unitH = kPixels;
  bool aspect = false;
  int type = 0;  // ALLIMAGES, LARGEIMAGES
  std::optional<ImageSize> target;
};

// Ratio rows traced: 4000 x 3000 to a width of 800 gives a height of 3000 * 800 / 4000 = 600, and
// 1000 x 400 under 800 x 600 with the ratio kept gives 800 x 320. With large images only, 640 x
// 480 fits and is left alone, while 1000 x 400 is wider and is resized.
TEST(ResizeTargetTest, FollowsTheRequestTheRatioAndTheLargeImageRule) {
  const std::vector<TargetCase> cases = {
      {"half of 4000 x 3000 in percent", 4000, 3000, 50, 50, kPercent, kPercent, false, 0, ImageSize{2000, 1500}},
      {"landscape: the width rules", 4000, 3000, 800, 800, kPixels, kPixels, true, 0, ImageSize{800, 600}},
      {"portrait: the height rules", 3000, 4000, 800, 800, kPixels, kPixels, true, 0, ImageSize{600, 800}},
      {"square: the width rules", 1000, 1000, 500, 300, kPixels, kPixels, true, 0, ImageSize{500, 500}},
      {"no ratio: both as asked", 4000, 3000, 800, 800, kPixels, kPixels, false, 0, ImageSize{800, 800}},
      {"smaller image, large ones only", 640, 480, 800, 600, kPixels, kPixels, false, 1, std::nullopt},
      {"smaller image, all images", 640, 480, 800, 600, kPixels, kPixels, false, 0, ImageSize{800, 600}},
      {"wider only, large ones only", 1000, 400, 800, 600, kPixels, kPixels, false, 1, ImageSize{800, 600}},
      {"wider only, ratio kept", 1000, 400, 800, 600, kPixels, kPixels, true, 1, ImageSize{800, 320}},
      {"taller only, ratio kept", 400, 1000, 800, 600, kPixels, kPixels, true, 1, ImageSize{240, 600}},
      {"request equals the size", 640, 480, 640, 480, kPixels, kPixels, false, 0, std::nullopt},
      {"100 percent", 640, 480, 100, 100, kPercent, kPercent, false, 0, std::nullopt},
      {"ratio brings back the same size", 1000, 1000, 1000, 500, kPixels, kPixels, true, 0, std::nullopt},
      {"width 0", 640, 480, 0, 300, kPixels, kPixels, false, 0, std::nullopt},
      {"negative height", 640, 480, 300, -1, kPixels, kPixels, false, 0, std::nullopt},
      {"percent rounding to 0", 640, 1, 50, 10, kPercent, kPercent, false, 0, std::nullopt},
      // A number no unit word names, as a hand-edited file may hold: pixels, the first word.
      {"unknown unit", 640, 480, 300, 200, 5, kPixels, false, 0, ImageSize{300, 200}},
      {"mixed units", 640, 480, 50, 100, kPercent, kPixels, false, 0, ImageSize{320, 100}},
      // The kept side is rounded half up, not to even.
      {"2.5 rounds up, landscape", 400, 100, 10, 99, kPixels, kPixels, true, 0, ImageSize{10, 3}},
      {"2.5 rounds up, portrait", 100, 400, 99, 10, kPixels, kPixels, true, 0, ImageSize{3, 10}},
      // 65500 x 1 to a width of 100: the height rounds to 0; ResizeStep then fails.
      {"a height of 0", 65500, 1, 100, 100, kPixels, kPixels, true, 0, ImageSize{100, 0}},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    ResetSettings(s, true);
    s.DoImageResize = 1;
    s.ImageWidth = c.requestW;
    s.ImageHeight = c.requestH;
    s.ImageWidthUnit = static_cast<int8_t>(c.unitW);
    s.ImageHeightUnit = static_cast<int8_t>(c.unitH);
    s.KeepAspectRatio = c.aspect;
    s.ImageResizeType = static_cast<int8_t>(c.type);
    std::optional<ImageSize> target = ResizeTarget(s, c.width, c.height);
    // Asserted, so the dereference of c.target below is reached only when both sides hold a size.
    ASSERT_EQ(target.has_value(), c.target.has_value());
    if (target) {
      EXPECT_EQ(target->width, c.target->width);
      EXPECT_EQ(target->height, c.target->height);
    }
    // The same settings with resizing switched off must give no target for any row.
    s.DoImageResize = 0;
    EXPECT_FALSE(ResizeTarget(s, c.width, c.height)) << "switched off";
  }
}

// The ratio is a single-precision float: 6 / 5 is 1.20000005 as a float, so 75 / ratio is
// just under 62.5 and rounds down, where exact arithmetic would give 62.5 and round up.
TEST(ResizeTargetTest, TheRatioIsASinglePrecisionFloat) {
  Settings s;
  ResetSettings(s, true);
  s.DoImageResize = 1;
  s.KeepAspectRatio = 1;
  // Both sides ask for 75. The longer source side takes it, and the other side comes from 75
  // divided by the ratio.
  s.ImageWidth = s.ImageHeight = 75;
  EXPECT_EQ(ResizeTarget(s, 600, 500), (ImageSize{75, 62}));
  EXPECT_EQ(ResizeTarget(s, 500, 600), (ImageSize{62, 75}));
}

Bitmap Noise(int w, int h) {
  // A fixed seed makes the noise the same on every run, so the reference rescales see the very
  // pixels the step saw.
  unsigned seed = 12345;
  return MakeRgb(w, h, [&](int, int) {
    // Unsigned arithmetic wraps modulo 2^32. The casts to uint8_t keep bits 24 to 31, 16 to 23 and
    // 8 to 15 for red, green and blue, and alpha stays opaque.
    seed = seed * 1103515245u + 12345u;
    return Rgba{uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), 255};
  });
}

// Algorithm 3 is Bicubic in the table below. The units stay as ResetSettings leaves them, and
// tests that want percent set them after the call.
Settings ResizeTo(int32_t w, int32_t h, int algorithm = 3) {
  Settings s;
  ResetSettings(s, true);
  s.DoImageResize = 1;
  s.ImageWidth = w;
  s.ImageHeight = h;
  s.ImageResizeAlgorithm = static_cast<int8_t>(algorithm);
  return s;
}

TEST(ResizeStepTest, EachAlgorithmReachesRescaleWithItsFilter) {
  // 6 and -1 name no algorithm and are expected to fall back to Bicubic.
  const std::vector<std::pair<int, ResampleFilter>> algorithms = {
      {0, ResampleFilter::Box},     {1, ResampleFilter::Bilinear},   {2, ResampleFilter::BSpline},
      {3, ResampleFilter::Bicubic}, {4, ResampleFilter::CatmullRom}, {5, ResampleFilter::Lanczos3},
      {6, ResampleFilter::Bicubic}, {-1, ResampleFilter::Bicubic},
  };
  const ResampleFilter filters[] = {ResampleFilter::Box,     ResampleFilter::Bicubic,    ResampleFilter::Bilinear,
                                    ResampleFilter::BSpline, ResampleFilter::CatmullRom, ResampleFilter::Lanczos3};
  // Noise rather than a smooth picture, so that no two filters rescale to the same bits.
  Bitmap source = Noise(37, 23);
  for (auto [algorithm, filter] : algorithms) {
    SCOPED_TRACE("algorithm " + std::to_string(algorithm));
    EXPECT_TRUE(ResizeFilter(algorithm) == filter);
    // Each run resizes its own clone, leaving source untouched for the reference rescales.
    Bitmap copy(FreeImage_Clone(source.get()));
    Bitmap result = ResizeStep(std::move(copy), 37, 23, ResizeTo(20, 13, algorithm));
    ASSERT_TRUE(result);
    // The result is that of exactly one filter, and the fixture tells all six apart.
    for (ResampleFilter other : filters) {
      Bitmap expected(FreeImage_Rescale(source.get(), 20, 13, FreeImageFilter(other)));
      EXPECT_EQ(SameBits(result.get(), expected.get()), other == filter) << "filter " << int(other);
    }
  }
}

TEST(ResizeStepTest, ScalesTheBitmapToTheTarget) {
  Settings s = ResizeTo(50, 50);
  // Percent units turn 50 x 50 into half of 40 x 30, giving the 20 x 15 checked below.
  s.ImageWidthUnit = s.ImageHeightUnit = kPercent;
  const Rgba teal{0, 128, 128, 255};
  Bitmap result = ResizeStep(MakeRgb(40, 30, [&](int, int) { return teal; }), 40, 30, s);
  ASSERT_TRUE(result);
  EXPECT_EQ(FreeImage_GetWidth(result.get()), 20u);
  EXPECT_EQ(FreeImage_GetHeight(result.get()), 15u);
  // A flat colour stays that colour, up to the filter's rounding.
  Rgba c = test::PixelAt(result.get(), 10, 7);
  EXPECT_NEAR(c.r, 0, 1);
  EXPECT_NEAR(c.g, 128, 1);
  EXPECT_NEAR(c.b, 128, 1);
}

// Each case must return the very pointer it was given, so no new bitmap was made; this includes an
// 80 x 60 request on a 40 x 30 picture with large images only.
TEST(ResizeStepTest, PassesTheSameBitmapOnWhenThereIsNothingToDo) {
  struct Case {
    const char* name;
    Settings settings;
  };
  Settings same = ResizeTo(40, 30);
  Settings zeroWidth = ResizeTo(0, 10);
  Settings off = ResizeTo(20, 10);
  off.DoImageResize = 0;
  Settings large = ResizeTo(80, 60);
  large.ImageResizeType = 1;
  for (const Case& c : {Case{"same size", same}, Case{"width 0", zeroWidth}, Case{"off", off},
                        Case{"small image, large ones only", large}}) {
    SCOPED_TRACE(c.name);
    Bitmap image = Photo(40, 30);
    FIBITMAP* given = image.get();
    EXPECT_EQ(ResizeStep(std::move(image), 40, 30, c.settings).get(), given);
  }
  // A null bitmap gives a null result, even with a real resize requested.
  EXPECT_FALSE(ResizeStep(Bitmap(), 40, 30, ResizeTo(20, 10)));
}

// Each case must yield a null bitmap rather than pass the input on.
TEST(ResizeStepTest, FailsForAnEmptyOrOversizedTarget) {
  Settings flat = ResizeTo(100, 100);
  flat.KeepAspectRatio = 1;
  // A width of 100 with the ratio kept makes the height 1 * 100 / 65000, about 0.0015, which
  // rounds to 0.
  EXPECT_FALSE(ResizeStep(Bitmap(FreeImage_Allocate(65000, 1, 8)), 65000, 1, flat)) << "height rounds to 0";
  Settings huge = ResizeTo(1000000, 1000000);
  huge.ImageWidthUnit = huge.ImageHeightUnit = kPercent;
  EXPECT_FALSE(ResizeStep(Photo(10, 10), 10, 10, huge)) << "100000 x 100000";
  // 65501 is one past the largest side the message names, with the other side a small 10.
  EXPECT_FALSE(ResizeStep(Photo(10, 10), 10, 10, ResizeTo(65501, 10))) << "side over 65500";
}

}  // namespace
}  // namespace rastello
