// Rotation, flips, the watermark turn and the colour texts they use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/bitmap/steps/steps.h"
#include "engine/session/colour.h"
#include "support/images.h"

namespace rastello {
namespace {

// A smooth, photo-like picture of that size.
Bitmap Photo(int w, int h) {
  return test::MakeRgb(w, h, [w, h](int x, int y) { return test::Gradient(x, y, w, h); });
}

using test::MakeRgb;
using test::MakeRgba;
using test::Rgba;

// Switched on from the start, so a test changes only the angle, the kind or the back colour; the
// back text goes through ParseColor, so a text of the wrong length gives black.
rastello::Rotation Turn(int angle, RotationKind kind = RotationKind::Simple, const std::string& back = "000000") {
  rastello::Rotation r;
  r.on = true;
  r.degrees = angle;
  r.kind = kind;
  r.back = ParseColor(back);
  return r;
}

// Every pixel, rows from the top, through one 32-bit copy.
struct Pixels {
  int width = 0, height = 0;
  std::vector<Rgba> data;
  explicit Pixels(FIBITMAP* dib) {
    // Converting to 32 bits first lets every source depth be read with one four-byte stride.
    Bitmap copy(FreeImage_ConvertTo32Bits(dib));
    width = static_cast<int>(FreeImage_GetWidth(copy.get()));
    height = static_cast<int>(FreeImage_GetHeight(copy.get()));
    for (int y = 0; y < height; ++y) {
      // FreeImage stores scanlines from the bottom, so row y from the top is scanline height - 1 -
      // y.
      const BYTE* line = FreeImage_GetScanLine(copy.get(), height - 1 - y);
      for (int x = 0; x < width; ++x) {
        const BYTE* p = line + size_t(4) * x;
        // The FI_RGBA_* indices give where each channel sits in the platform's byte order, so no
        // fixed order is assumed.
        data.push_back(Rgba{p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE], p[FI_RGBA_ALPHA]});
      }
    }
  }
  // Row-major and unchecked: callers keep x within width and y within height.
  const Rgba& at(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

bool Same(const Rgba& a, const Rgba& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
// Alpha is not compared, and a tolerance of 0 demands the exact colour.
bool Near(const Rgba& a, const Rgba& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
std::string Show(const Rgba& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// Checks that `result` holds source pixel `from(x, y)` at each (x, y).
template <typename Map>
void ExpectMapped(const Pixels& source, const Pixels& result, Map from) {
  // Every mismatch is counted, but only the first three are described, so a wholesale failure
  // stays readable.
  int wrong = 0;
  for (int y = 0; y < result.height; ++y)
    for (int x = 0; x < result.width; ++x) {
      auto [sx, sy] = from(x, y);
      if (!Same(result.at(x, y), source.at(sx, sy)) && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << Show(result.at(x, y)) << ", expected source " << sx
                      << "," << sy << " " << Show(source.at(sx, sy));
    }
  EXPECT_EQ(wrong, 0);
}

// Each pixel different from every other one.
Rgba Unique(int x, int y) { return Rgba{uint8_t(x & 255), uint8_t(y & 255), uint8_t((x >> 8) | ((y >> 8) << 4)), 255}; }

TEST(RotateStepTest, QuarterTurnSwapsTheSidesAndMovesEveryPixel) {
  // 640 x 480 is larger than 256 both ways, so Unique needs its blue channel for the high bits to
  // keep every pixel distinct.
  Bitmap source = MakeRgb(640, 480, Unique);
  Pixels before(source.get());
  Bitmap result = RotateStep(std::move(source), Turn(90));
  ASSERT_TRUE(result);
  EXPECT_EQ(FreeImage_GetWidth(result.get()), 480u);
  // In the mapping below, result pixel (0, 0) comes from source (639, 0), the top right corner,
  // and result (0, 639) comes from source (0, 0).
  EXPECT_EQ(FreeImage_GetHeight(result.get()), 640u);
  // Counter-clockwise: the right column becomes the top row.
  ExpectMapped(before, Pixels(result.get()), [](int x, int y) { return std::pair{639 - y, x}; });
}

TEST(RotateStepTest, AnglesOutsideOneTo359LeaveTheBitmapUntouched) {
  // Angles are not reduced modulo 360: 360, 450 and -90 are all left alone, like 0.
  for (int angle : {0, 360, -90, 450}) {
    SCOPED_TRACE(angle);
    // Starting from 8-bit grey shows that not even a depth conversion happens; a real turn makes
    // one, as the depths test below shows.
    Bitmap grey(FreeImage_ConvertToGreyscale(Photo(20, 10).get()));
    FIBITMAP* given = grey.get();
    Bitmap result = RotateStep(std::move(grey), Turn(angle));
    EXPECT_EQ(result.get(), given);
    EXPECT_EQ(FreeImage_GetBPP(result.get()), 8u) << "not even the depth changes";
  }
  // Switched off, even a valid 90 degrees leaves the bitmap alone.
  rastello::Rotation off = Turn(90);
  off.on = false;
  Bitmap image = Photo(20, 10);
  FIBITMAP* given = image.get();
  EXPECT_EQ(RotateStep(std::move(image), off).get(), given);
  EXPECT_FALSE(RotateStep(Bitmap(), Turn(90)));
}

// back is the colour text for Turn; corner is what all four corners must show after flattening.
struct CornerCase {
  const char* name;
  int bpp;
  const char* back;
  Rgba corner;
};

TEST(RotateStepTest, SimpleRotationGrowsTheCanvasAndFillsTheCornersWithTheBackColour) {
  const std::vector<CornerCase> cases = {
      {"24-bit, red", 24, "FF0000", {255, 0, 0, 255}},
      {"24-bit, lower-case hex", 24, "00ff80", {0, 255, 128, 255}},
      {"24-bit, wrong length means black", 24, "F00", {0, 0, 0, 255}},
      // A 32-bit picture keeps opaque corners, so flattening does not turn them white.
      {"32-bit, red", 32, "FF0000", {255, 0, 0, 255}},
  };
  const Rgba green{0, 200, 0, 255};
  for (const CornerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A flat green source, so any corner that is not green came from the back colour.
    Bitmap source = c.bpp == 32 ? MakeRgba(64, 48, [&](int, int) { return green; })
                                : MakeRgb(64, 48, [&](int, int) { return green; });
    Bitmap result = RotateStep(std::move(source), Turn(45, RotationKind::Simple, c.back));
    ASSERT_TRUE(result);
    const int w = static_cast<int>(FreeImage_GetWidth(result.get()));
    const int h = static_cast<int>(FreeImage_GetHeight(result.get()));
    // (64 + 48) / sqrt(2) = 79.2 either way.
    EXPECT_NEAR(w, 79, 2);
    EXPECT_NEAR(h, 79, 2);
    // Flattening the result lets the corners be read as the final picture shows them.
    Bitmap flat = FlattenTransparency(std::move(result));
    Pixels p(flat.get());
    // The outermost pixels lie outside the turned picture, so only the back colour reaches them.
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
      EXPECT_TRUE(Near(p.at(x, y), c.corner, 0)) << x << "," << y << ": " << Show(p.at(x, y));
    EXPECT_TRUE(Near(p.at(w / 2, h / 2), green, 0)) << Show(p.at(w / 2, h / 2));
  }
}

TEST(RotateStepTest, AdvancedRotationKeepsTheSizeAndTurnsAboutTheCentre) {
  // A white bar across the middle of an odd-sized dark image turns into an upright bar
  // through the centre.
  const int w = 65, h = 49;
  // Rows 22 to 26 are white: a bar five rows thick, centred on row 24, the middle of 49 rows.
  Bitmap source = MakeRgb(w, h, [](int, int y) {
    return std::abs(y - 24) <= 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
  });
  Bitmap result = RotateStep(std::move(source), Turn(90, RotationKind::Advanced));
  ASSERT_TRUE(result);
  // Unlike Simple, Advanced keeps the canvas at 65 x 49 instead of growing it.
  EXPECT_EQ(FreeImage_GetWidth(result.get()), unsigned(w));
  EXPECT_EQ(FreeImage_GetHeight(result.get()), unsigned(h));
  Pixels p(result.get());
  // The bar's column span, measured along the middle row.
  int first = -1, last = -1;
  for (int x = 0; x < w; ++x)
    if (p.at(x, h / 2).r > 128) {
      if (first < 0) first = x;
      last = x;
    }
  ASSERT_GE(first, 0);
  // The bar's middle must lie within a pixel of column 32, the centre of 65 columns.
  EXPECT_NEAR((first + last) / 2.0, (w - 1) / 2.0, 1.0);
  // Its width should stay near five pixels, the bar's thickness before the turn.
  EXPECT_NEAR(last - first + 1, 5, 1);
  // Far from the bar the image stays dark: it turned, it did not just stay put.
  EXPECT_LT(p.at(2, h / 2).r, 64);
}

TEST(RotateStepTest, AdvancedRotationOfAnyAngleKeepsTheSize) {
  // The two ends of the range and a half turn all keep 64 x 48.
  for (int angle : {1, 45, 180, 359}) {
    SCOPED_TRACE(angle);
    Bitmap result = RotateStep(Photo(64, 48), Turn(angle, RotationKind::Advanced));
    ASSERT_TRUE(result);
    EXPECT_EQ(FreeImage_GetWidth(result.get()), 64u);
    EXPECT_EQ(FreeImage_GetHeight(result.get()), 48u);
  }
}

// 4-bit palette image whose index 1 is transparent.
Bitmap PaletteWithTransparency() {
  // 16 x 8 at 4 bits per pixel; only the first two of the sixteen palette entries are set.
  Bitmap dib(FreeImage_Allocate(16, 8, 4));
  RGBQUAD* palette = FreeImage_GetPalette(dib.get());
  palette[0] = RGBQUAD{255, 0, 0, 0};  // blue
  palette[1] = RGBQUAD{0, 0, 255, 0};  // red, transparent
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 16; ++x) {
      BYTE index = x < 8 ? 0 : 1;
      FreeImage_SetPixelIndex(dib.get(), x, y, &index);
    }
  BYTE table[2] = {255, 0};
  FreeImage_SetTransparencyTable(dib.get(), table, 2);
  return dib;
}

TEST(RotateStepTest, OtherDepthsAreBroughtToTwentyFourOrThirtyTwoBitsFirst) {
  struct DepthCase {
    const char* name;
    std::function<Bitmap()> make;
    unsigned bpp;
    bool transparent;
  };
  // Each row gives a source other than a 24- or 32-bit FIT_BITMAP, the depth it must come out at,
  // and whether its transparency must survive.
  const std::vector<DepthCase> cases = {
      {"8-bit grey", [] { return Bitmap(FreeImage_ConvertToGreyscale(Photo(16, 8).get())); }, 24, false},
      {"16-bit 565", [] { return Bitmap(FreeImage_ConvertTo16Bits565(Photo(16, 8).get())); }, 24, false},
      // FreeImage cannot make 24 bits of 16-bit grey directly.
      {"16-bit grey", [] { return Bitmap(FreeImage_ConvertToUINT16(Photo(16, 8).get())); }, 24, false},
      {"48-bit", [] { return Bitmap(FreeImage_ConvertToRGB16(Photo(16, 8).get())); }, 24, false},
      // Transparency survives for the flattening that follows the geometry.
      {"64-bit with alpha",
       [] {
         return Bitmap(FreeImage_ConvertToRGBA16(MakeRgba(16, 8, [](int x, int) {
                                                   return Rgba{0, 0, 255, uint8_t(x < 8 ? 255 : 0)};
                                                 }).get()));
       },
       32, true},
      {"4-bit palette with a transparent entry", PaletteWithTransparency, 32, true},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap source = c.make();
    ASSERT_TRUE(source);
    // Ten degrees forces a real turn, so the depth conversion takes place.
    Bitmap result = RotateStep(std::move(source), Turn(10));
    ASSERT_TRUE(result);
    // The 16-bit grey, 48-bit and 64-bit sources are not FIT_BITMAP, so this also checks the
    // change of type.
    EXPECT_EQ(FreeImage_GetImageType(result.get()), FIT_BITMAP);
    EXPECT_EQ(FreeImage_GetBPP(result.get()), c.bpp);
    EXPECT_EQ(FreeImage_IsTransparent(result.get()) != FALSE, c.transparent);
    if (c.transparent) {
      // The transparent right half comes out white, the opaque left half blue.
      Bitmap flat = FlattenTransparency(std::move(result));
      Pixels p(flat.get());
      // Four pixels either side of the centre fall in the blue half and the transparent half; a
      // tolerance of 8 allows for the blending of the turn.
      EXPECT_TRUE(Near(p.at(p.width / 2 - 4, p.height / 2), Rgba{0, 0, 255, 255}, 8))
          << Show(p.at(p.width / 2 - 4, p.height / 2));
      EXPECT_TRUE(Near(p.at(p.width / 2 + 4, p.height / 2), Rgba{255, 255, 255, 255}, 8))
          << Show(p.at(p.width / 2 + 4, p.height / 2));
    }
  }
}

TEST(RotateStepTest, RefusesACanvasBeyondTheImageLimits) {
  // 65000 x 8 turned by 45 degrees would need about 46000 x 46000 pixels.
  Bitmap strip(FreeImage_Allocate(65000, 8, 24));
  // Refused means a null result, not the input passed on.
  EXPECT_FALSE(RotateStep(std::move(strip), Turn(45)));
  // A quarter turn of the same strip fits.
  Bitmap turned = RotateStep(Bitmap(FreeImage_Allocate(65000, 8, 24)), Turn(270));
  ASSERT_TRUE(turned);
  EXPECT_EQ(FreeImage_GetWidth(turned.get()), 8u);
  EXPECT_EQ(FreeImage_GetHeight(turned.get()), 65000u);
}

struct FlipCase {
  const char* name;
  bool horizontal, vertical;
  // The size is passed in so the lambdas below capture nothing and convert to this plain function
  // pointer.
  std::pair<int, int> (*from)(int x, int y, int w, int h);
};

TEST(FlipStepTest, MirrorsInPlace) {
  const std::vector<FlipCase> cases = {
      {"horizontal", true, false,
       [](int x, int y, int w, int) {
         return std::pair{w - 1 - x, y};
       }},
      {"vertical", false, true,
       [](int x, int y, int, int h) {
         return std::pair{x, h - 1 - y};
       }},
      {"both", true, true,
       [](int x, int y, int w, int h) {
         return std::pair{w - 1 - x, h - 1 - y};
       }},
      {"neither", false, false,
       [](int x, int y, int, int) {
         return std::pair{x, y};
       }},
  };
  for (const FlipCase& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g;
    g.flipHorizontal = c.horizontal;
    g.flipVertical = c.vertical;
    Bitmap source = MakeRgb(7, 5, Unique);
    Pixels before(source.get());
    // The same pointer must come back, since the flips work on the bitmap they are given.
    FIBITMAP* given = source.get();
    Bitmap result = FlipStep(std::move(source), g);
    EXPECT_EQ(result.get(), given);
    // 7 x 5 is odd both ways, so the middle column and the middle row must map onto themselves.
    ExpectMapped(before, Pixels(result.get()), [&](int x, int y) { return c.from(x, y, 7, 5); });
  }
}

// Both flips send (x, y) to (w - 1 - x, h - 1 - y), which is also where a 180-degree turn sends
// it, so the two results must match pixel for pixel.
TEST(FlipStepTest, BothFlipsEqualAHalfTurn) {
  Geometry both;
  both.flipHorizontal = both.flipVertical = true;
  Bitmap flipped = FlipStep(MakeRgb(9, 6, Unique), both);
  Bitmap turned = RotateStep(MakeRgb(9, 6, Unique), Turn(180));
  ASSERT_TRUE(turned);
  Pixels a(flipped.get()), b(turned.get());
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ExpectMapped(a, b, [](int x, int y) { return std::pair{x, y}; });
  EXPECT_FALSE(FlipStep(Bitmap(), both));
}

struct WatermarkCase {
  const char* name;
  int angle;
  bool turns;
};

TEST(RotateWatermarkTest, TurnsByOneTo359Degrees) {
  const std::vector<WatermarkCase> cases = {
      {"30 degrees", 30, true},
      {"none", 0, false},
      {"a full turn", 360, false},
      {"backwards", -30, false},
  };
  for (const WatermarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An opaque white mark, so any pixel with alpha 0 afterwards belongs to the grown canvas.
    Bitmap mark = MakeRgba(40, 10, [](int, int) { return Rgba{255, 255, 255, 255}; });
    FIBITMAP* given = mark.get();
    Bitmap result = RotateWatermark(std::move(mark), c.angle);
    ASSERT_TRUE(result);
    // Outside 1 to 359, the mark comes back as the very same bitmap.
    if (!c.turns) {
      EXPECT_EQ(result.get(), given);
      continue;
    }
    // 40 x 10 at 30 degrees: about 40 x 29, the grown corners clear.
    EXPECT_NEAR(FreeImage_GetWidth(result.get()), 40, 2);
    // 40 cos 30 + 10 sin 30 is 39.6 wide, and 40 sin 30 + 10 cos 30 is 28.7 high.
    EXPECT_NEAR(FreeImage_GetHeight(result.get()), 29, 2);
    Pixels p(result.get());
    EXPECT_EQ(p.at(0, 0).a, 0);
    EXPECT_EQ(p.at(p.width - 1, p.height - 1).a, 0);
    // The centre of the turned mark stays fully opaque.
    EXPECT_EQ(p.at(p.width / 2, p.height / 2).a, 255);
  }
}

struct ColourTextCase {
  const char* text;
  Colour colour;
};

TEST(ParseColorTest, ReadsSixHexDigitsAsRedGreenBlue) {
  // A pair is read as hex up to its first non-hex character, so "1G" is 1 and "G0" is 0; any
  // length but six gives black, still opaque.
  const std::vector<ColourTextCase> cases = {
      {"ff8000", {255, 128, 0, 255}},
      {"FF8000", {255, 128, 0, 255}},
      {"0A0b0C", {10, 11, 12, 255}},
      {"FFF", {0, 0, 0, 255}},      // wrong length: black
      {"FF80000", {0, 0, 0, 255}},  // also too long
      {"", {0, 0, 0, 255}},
      {"G0G0G0", {0, 0, 0, 255}},  // a pair stops at its first non-hex character
      {"1G2G3G", {1, 2, 3, 255}},
      {"ff80\xC3\xA9"
       "0",
       {255, 128, 0, 255}},  // six characters, one of them two bytes
  };
  // The last row is seven bytes but six characters, so the length is counted in characters; its
  // third pair "é0" stops at é and reads 0.
  for (const ColourTextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseColor(c.text), c.colour);
  }
}

TEST(ParseColorTest, AlphaVariantKeepsTheOpacityEvenForBlack) {
  EXPECT_EQ(ParseColorAlpha("ff8000", 128), (Colour{255, 128, 0, 128}));
  // A wrong length still keeps the opacity of 77, not 255.
  EXPECT_EQ(ParseColorAlpha("FFF", 77), (Colour{0, 0, 0, 77}));
  // RgbQuad must put each channel into RGBQUAD's named field, checked against the pairs 10, 20 and
  // 30.
  RGBQUAD quad = RgbQuad(ParseColor("102030"));
  EXPECT_EQ(quad.rgbRed, 0x10);
  EXPECT_EQ(quad.rgbGreen, 0x20);
  EXPECT_EQ(quad.rgbBlue, 0x30);
}

}  // namespace
}  // namespace rastello
