// Rescale against FreeImage_Rescale: the same bytes, depth, palette and carried-over properties
// for every filter, depth and pair of sizes, however many threads share the work.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/bitmap/depth.h"
#include "engine/bitmap/steps/rescale.h"
#include "engine/session/formats.h"
#include "support/images.h"

namespace rastello {
namespace {

// The six filters that the matching tests go through for each depth and size.
constexpr ResampleFilter kFilters[] = {ResampleFilter::Box,     ResampleFilter::Bilinear,   ResampleFilter::BSpline,
                                       ResampleFilter::Bicubic, ResampleFilter::CatmullRom, ResampleFilter::Lanczos3};

// Every byte, alpha and padding included, pseudo-random: a weight, a tap or a rounding that is
// off anywhere shows. 8-bit bitmaps get a grey palette from black up.
Bitmap Noise(int width, int height, int bpp, FREE_IMAGE_TYPE type = FIT_BITMAP) {
  Bitmap dib(FreeImage_AllocateT(type, width, height, bpp));
  if (!dib) return dib;
  // The seed is reset on each call, so two calls with the same size and depth give the same bytes.
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y) {
    BYTE* line = FreeImage_GetScanLine(dib.get(), y);
    // The loop runs to the pitch rather than the row's width, so the padding bytes at the end of
    // each scanline are random too.
    for (unsigned i = 0; i < FreeImage_GetPitch(dib.get()); ++i) {
      seed = seed * 1103515245u + 12345u;
      // A linear congruential step whose high byte is kept, since its low bits repeat over short
      // periods.
      line[i] = BYTE(seed >> 24);
    }
  }
  // FreeImage allocates an 8-bit palette, which is set here to grey i at index i; other palette
  // depths keep what FreeImage allocated.
  if (type == FIT_BITMAP && bpp == 8) {
    RGBQUAD* palette = FreeImage_GetPalette(dib.get());
    for (unsigned i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  }
  return dib;
}

// The first way `actual` differs from `expected`; empty when it does not.
std::string Difference(FIBITMAP* actual, FIBITMAP* expected) {
  // Two nulls count as equal; otherwise the text says whether the actual result was the null one
  // or not.
  if (!actual || !expected) return actual == expected ? "" : actual ? "not null" : "null";
  auto icc = [](FIBITMAP* dib) { return FreeImage_GetICCProfile(dib); };
  auto background = [](FIBITMAP* dib) {
    RGBQUAD c{};
    // A bitmap without a background colour gives a value above any 24-bit colour, so having none
    // never equals having one.
    if (!FreeImage_GetBackgroundColor(dib, &c)) return 0x1000000u;
    return unsigned(c.rgbRed) << 16 | unsigned(c.rgbGreen) << 8 | c.rgbBlue;
  };
  // Each getter returns an unsigned, so one loop can compare them all and report both values on
  // the first mismatch.
  const std::pair<const char*, unsigned (*)(FIBITMAP*)> properties[] = {
      {"type", [](FIBITMAP* d) { return unsigned(FreeImage_GetImageType(d)); }},
      {"width", FreeImage_GetWidth},
      {"height", FreeImage_GetHeight},
      {"bpp", FreeImage_GetBPP},
      {"pitch", FreeImage_GetPitch},
      {"red mask", FreeImage_GetRedMask},
      {"green mask", FreeImage_GetGreenMask},
      {"blue mask", FreeImage_GetBlueMask},
      {"colours used", FreeImage_GetColorsUsed},
      {"transparent", [](FIBITMAP* d) { return unsigned(FreeImage_IsTransparent(d)); }},
      {"transparency count", FreeImage_GetTransparencyCount},
      {"dots per metre across", FreeImage_GetDotsPerMeterX},
      {"dots per metre down", FreeImage_GetDotsPerMeterY},
      {"comments", [](FIBITMAP* d) { return FreeImage_GetMetadataCount(FIMD_COMMENTS, d); }},
      {"EXIF tags", [](FIBITMAP* d) { return FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, d); }},
      {"ICC profile size", [](FIBITMAP* d) { return unsigned(FreeImage_GetICCProfile(d)->size); }},
  };
  // Width, height, bpp and pitch are checked before the scanlines, so the byte loop below stays
  // within both bitmaps.
  for (const auto& [what, get] : properties)
    if (get(actual) != get(expected))
      return std::string(what) + " " + std::to_string(get(actual)) + " instead of " + std::to_string(get(expected));
  if (background(actual) != background(expected)) return "background colour";
  // The profile sizes are already known to be equal from the table, so the actual size bounds both
  // buffers.
  if (icc(actual)->size && std::memcmp(icc(actual)->data, icc(expected)->data, icc(actual)->size) != 0)
    return "ICC profile";
  // The count of colours used already matched, so it sizes the comparison for both palettes.
  if (FreeImage_GetColorsUsed(actual) && std::memcmp(FreeImage_GetPalette(actual), FreeImage_GetPalette(expected),
                                                     FreeImage_GetColorsUsed(actual) * sizeof(RGBQUAD)) != 0)
    return "palette";
  // FreeImage_GetLine counts the pixel bytes of a row without padding, so padding is filled by
  // Noise but never compared.
  const unsigned line = FreeImage_GetLine(actual);
  for (unsigned y = 0; y < FreeImage_GetHeight(actual); ++y) {
    const BYTE* a = FreeImage_GetScanLine(actual, y);
    const BYTE* e = FreeImage_GetScanLine(expected, y);
    for (unsigned i = 0; i < line; ++i)
      if (a[i] != e[i])
        return "scanline " + std::to_string(y) + " byte " + std::to_string(i) + ": " + std::to_string(a[i]) +
               " instead of " + std::to_string(e[i]);
  }
  return "";
}

struct Sizes {
  const char* name;
  // The source's size and the size it is rescaled to.
  int srcWidth, srcHeight, width, height;
};

std::string Describe(const Sizes& s, ResampleFilter filter, int bpp, unsigned threads = 0) {
  // For example "halved: 64x48 to 32x24, filter N, 8 bpp"; a thread count of 0 is left out of the
  // text.
  return std::string(s.name) + ": " + std::to_string(s.srcWidth) + "x" + std::to_string(s.srcHeight) + " to " +
         std::to_string(s.width) + "x" + std::to_string(s.height) + ", filter " + std::to_string(int(filter)) + ", " +
         std::to_string(bpp) + " bpp" + (threads ? ", " + std::to_string(threads) + " threads" : "");
}

TEST(RescaleTest, MatchesFreeImageForEveryFilterDepthAndSize) {
  const Sizes sizes[] = {
      {"halved", 64, 48, 32, 24},
      {"odd ratios", 37, 23, 20, 13},
      {"narrower and taller", 101, 7, 13, 50},
      {"wider and shorter", 13, 50, 101, 7},
      {"enlarged", 23, 17, 61, 40},
      {"width kept", 40, 30, 40, 75},
      {"height kept, narrower", 40, 30, 17, 30},
      {"height kept, wider", 9, 30, 25, 30},
      {"to one pixel", 37, 23, 1, 1},
      {"from one pixel", 1, 1, 5, 3},
      // Split over the cores, where there are several and the filter is wide enough to pay.
      {"large", 640, 480, 317, 211},
  };
  for (const int bpp : {8, 24, 32}) {
    for (const Sizes& s : sizes) {
      // The source is built once per size and depth and reused for every filter, since Rescale
      // only reads it.
      Bitmap source = Noise(s.srcWidth, s.srcHeight, bpp);
      for (const ResampleFilter filter : kFilters) {
        SCOPED_TRACE(Describe(s, filter, bpp));
        // FreeImageFilter maps each filter to FreeImage's own, so the library's result is the
        // reference for the same request.
        Bitmap expected(FreeImage_Rescale(source.get(), s.width, s.height, FreeImageFilter(filter)));
        ASSERT_TRUE(expected);
        Bitmap actual(Rescale(source.get(), s.width, s.height, filter));
        EXPECT_EQ(Difference(actual.get(), expected.get()), "");
      }
    }
  }
}

TEST(RescaleTest, TheNumberOfThreadsDoesNotChangeTheResult) {
  // Bands of 1 to 203 rows, ending inside the blocks of rows resampled together.
  const Sizes sizes[] = {
      {"smaller", 301, 203, 150, 101},
      {"larger", 120, 90, 301, 203},
      {"fewer rows than threads", 50, 40, 7, 3},
  };
  for (const int bpp : {8, 24, 32}) {
    for (const Sizes& s : sizes) {
      Bitmap source = Noise(s.srcWidth, s.srcHeight, bpp);
      for (const ResampleFilter filter : {ResampleFilter::Bilinear, ResampleFilter::Lanczos3}) {
        // The reference is made once per filter; every thread count must reproduce it byte for
        // byte.
        Bitmap expected(FreeImage_Rescale(source.get(), s.width, s.height, FreeImageFilter(filter)));
        // With the "fewer rows than threads" size, 5 and 16 threads share only 3 output rows.
        for (const unsigned threads : {1u, 2u, 3u, 5u, 16u}) {
          SCOPED_TRACE(Describe(s, filter, bpp, threads));
          Bitmap actual(Rescale(source.get(), s.width, s.height, filter, threads));
          EXPECT_EQ(Difference(actual.get(), expected.get()), "");
        }
      }
    }
  }
}

// Palettes FreeImage resamples through colour or in reverse, and depths left to FreeImage.
TEST(RescaleTest, OtherPalettesAndDepthsComeOutAsFromFreeImage) {
  // Only as many entries as the bitmap's colours-used count are written, e.g. 16 for a 4-bit
  // image.
  auto setPalette = [](FIBITMAP* dib, auto entry) {
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    for (unsigned i = 0; i < FreeImage_GetColorsUsed(dib); ++i) palette[i] = entry(i);
  };
  auto grey = [](unsigned v) { return RGBQUAD{BYTE(v), BYTE(v), BYTE(v), 0}; };
  struct Case {
    const char* name;
    Bitmap source;
  };
  std::vector<Case> cases;
  cases.push_back({"8-bit grey from white down", Noise(37, 23, 8)});
  setPalette(cases.back().source.get(), [&](unsigned i) { return grey(255 - i); });
  cases.push_back({"8-bit grey in another order", Noise(37, 23, 8)});
  setPalette(cases.back().source.get(), [&](unsigned i) { return grey((i * 7) % 256); });
  cases.push_back({"8-bit colour palette", Noise(37, 23, 8)});
  setPalette(cases.back().source.get(), [](unsigned i) { return RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0}; });
  // This case keeps Noise's grey palette rising from black and adds an alpha table of one entry
  // per index, alpha i at index i.
  cases.push_back({"8-bit grey with transparency", Noise(37, 23, 8)});
  {
    std::vector<BYTE> alpha(256);
    for (unsigned i = 0; i < 256; ++i) alpha[i] = BYTE(i);
    FreeImage_SetTransparencyTable(cases.back().source.get(), alpha.data(), 256);
  }
  cases.push_back({"4-bit palette", Noise(37, 23, 4)});
  setPalette(cases.back().source.get(), [](unsigned i) { return RGBQUAD{BYTE(i * 16), BYTE(i * 5), 200, 0}; });
  // The 1-bit case keeps the palette FreeImage allocated, since Noise sets a palette only for 8
  // bits.
  cases.push_back({"1-bit", Noise(37, 23, 1)});
  cases.push_back({"16-bit RGB", Noise(37, 23, 16)});
  cases.push_back({"16-bit grey", Noise(37, 23, 16, FIT_UINT16)});
  cases.push_back({"48-bit RGB", Noise(37, 23, 48, FIT_RGB16)});
  {
    Bitmap floats(FreeImage_AllocateT(FIT_RGBF, 37, 23));
    for (unsigned y = 0; y < 23; ++y) {
      auto* line = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(floats.get(), y));
      // The float image is filled with values in 0..1 rather than random bytes, which would not
      // all be usable floats.
      for (unsigned x = 0; x < 37; ++x) line[x] = FIRGBF{x / 37.0f, y / 23.0f, (x * y % 11) / 11.0f};
    }
    cases.push_back({"float RGB", std::move(floats)});
  }
  for (const Case& c : cases) {
    ASSERT_TRUE(c.source) << c.name;
    // Each source is shrunk to 20x13 and enlarged to 61x40.
    for (const auto& [width, height] : {std::pair{20, 13}, std::pair{61, 40}}) {
      for (const ResampleFilter filter : {ResampleFilter::Bicubic, ResampleFilter::Lanczos3}) {
        SCOPED_TRACE(std::string(c.name) + " to " + std::to_string(width) + "x" + std::to_string(height) + ", filter " +
                     std::to_string(int(filter)));
        Bitmap expected(FreeImage_Rescale(c.source.get(), width, height, FreeImageFilter(filter)));
        ASSERT_TRUE(expected);
        // Three threads are asked for, so the split work is checked on these depths as well.
        Bitmap actual(Rescale(c.source.get(), width, height, filter, 3));
        EXPECT_EQ(Difference(actual.get(), expected.get()), "");
      }
    }
  }
}

// Grey palettes that FreeImage takes for a ramp by a loose test (every entry is i or 255 - i,
// but not all the same way) are resampled by their levels, where FreeImage resamples the
// indices under a ramp palette and so shows other greys; 4-bit grey ramps, on which
// FreeImage_Rescale crashes, are resampled by their levels too.
TEST(RescaleTest, GreyPalettesAreResampledByTheirLevels) {
  struct Case {
    const char* name;
    unsigned bpp;
    unsigned (*level)(unsigned i);
  };
  const Case cases[] = {
      {"8-bit, mostly up, some entries reversed", 8, [](unsigned i) { return i % 7 ? i : 255 - i; }},
      {"4-bit ramp up", 4, [](unsigned i) { return i; }},
      {"4-bit ramp down", 4, [](unsigned i) { return 15 - i; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap source = Noise(37, 23, c.bpp);
    RGBQUAD* palette = FreeImage_GetPalette(source.get());
    // All 1 << bpp entries are written: 16 for 4-bit and 256 for 8-bit.
    for (unsigned i = 0; i < (1u << c.bpp); ++i)
      palette[i] = RGBQUAD{BYTE(c.level(i)), BYTE(c.level(i)), BYTE(c.level(i)), 0};
    // The reference is FreeImage rescaling the image already turned into grey levels, the route
    // the rescale is expected to take for these palettes.
    Bitmap levels(GreyByLevels(source.get()));
    ASSERT_TRUE(levels);
    Bitmap expected(FreeImage_Rescale(levels.get(), 20, 13, FreeImageFilter(ResampleFilter::Lanczos3)));
    Bitmap actual(Rescale(source.get(), 20, 13, ResampleFilter::Lanczos3, 2));
    ASSERT_TRUE(expected && actual);
    EXPECT_EQ(Difference(actual.get(), expected.get()), "");
    // The levels, not the indices: a pixel of a flat area keeps its grey.
    EXPECT_EQ(FreeImage_GetBPP(actual.get()), 8u);
  }
}

TEST(RescaleTest, CarriesOverWhatFreeImageCarriesOver) {
  for (const int bpp : {8, 24, 32}) {
    SCOPED_TRACE(std::to_string(bpp) + " bpp");
    Bitmap source = Noise(40, 30, bpp);
    // Distinct horizontal and vertical resolutions, so swapping the two would show.
    FreeImage_SetDotsPerMeterX(source.get(), 11811);
    FreeImage_SetDotsPerMeterY(source.get(), 3937);
    FreeImage_SetMetadataKeyValue(FIMD_COMMENTS, source.get(), "Comment", "resampled");
    char profile[] = "not really a colour profile";
    // sizeof includes the string's terminating zero, so that byte is part of the profile too.
    FreeImage_CreateICCProfile(source.get(), profile, sizeof profile);
    RGBQUAD teal{128, 128, 0, 0};
    FreeImage_SetBackgroundColor(source.get(), &teal);
    // The sizes shrink, keep the same size, and widen without changing height.
    for (const auto& [width, height] : {std::pair{21, 17}, std::pair{40, 30}, std::pair{83, 30}}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      Bitmap expected(FreeImage_Rescale(source.get(), width, height, FreeImageFilter(ResampleFilter::CatmullRom)));
      Bitmap actual(Rescale(source.get(), width, height, ResampleFilter::CatmullRom));
      ASSERT_TRUE(actual);
      EXPECT_EQ(Difference(actual.get(), expected.get()), "");
      // Checked directly as well as through Difference, so a loss on both sides would still fail.
      EXPECT_EQ(FreeImage_GetDotsPerMeterX(actual.get()), 11811u);
      EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_COMMENTS, actual.get()), 1u);
    }
  }
}

TEST(RescaleTest, FailsWhereFreeImageFails) {
  Bitmap source = Noise(37, 23, 24);
  // The header alone, as a load that asks for no pixels gives it.
  FIMEMORY* png = FreeImage_OpenMemory();
  const bool saved = FreeImage_SaveToMemory(FIF_PNG, source.get(), png);
  // The memory stream is rewound after saving; otherwise the load would start reading at its end.
  FreeImage_SeekMemory(png, 0, SEEK_SET);
  // If saving failed, null is passed on and the assertion below stops the test.
  Bitmap noPixels(saved ? FreeImage_LoadFromMemory(FIF_PNG, png, FIF_LOAD_NOPIXELS) : nullptr);
  FreeImage_CloseMemory(png);
  ASSERT_TRUE(noPixels);
  ASSERT_FALSE(FreeImage_HasPixels(noPixels.get()));

  // A null source, one without pixels, a zero width and a negative height must each give a null
  // result; wrapping it in Bitmap frees any bitmap that does come back.
  EXPECT_FALSE(Bitmap(Rescale(nullptr, 20, 13, ResampleFilter::Box)));
  EXPECT_FALSE(Bitmap(Rescale(noPixels.get(), 20, 13, ResampleFilter::Box)));
  EXPECT_FALSE(Bitmap(Rescale(source.get(), 0, 13, ResampleFilter::Box)));
  EXPECT_FALSE(Bitmap(Rescale(source.get(), 20, -1, ResampleFilter::Box)));
}

}  // namespace
}  // namespace rastello
