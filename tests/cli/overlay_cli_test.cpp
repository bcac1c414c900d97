// Frames and watermarks through the command line: where they land in the saved JPG.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <functional>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

// The box starts empty, with x0 and y0 at INT_MAX and x1 and y1 at -1. The first red pixel found
// sets all four edges, so x1 still at -1 afterwards means no red was found.
struct Area {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
};

// Where the saved picture is strongly red.
Area RedArea(FIBITMAP* dib) {
  // The picture is converted to 24 bits so that every pixel takes three bytes, as the indexing
  // below assumes.
  Bitmap rgb(FreeImage_ConvertTo24Bits(dib));
  const int w = int(FreeImage_GetWidth(rgb.get())), h = int(FreeImage_GetHeight(rgb.get()));
  Area a;
  for (int y = 0; y < h; ++y) {
    // FreeImage stores scan lines bottom-up, so line h-1-y is row y counted from the top. This
    // makes the box's y measure from the top, like the coordinates in the cases.
    const BYTE* line = FreeImage_GetScanLine(rgb.get(), h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const BYTE* p = line + size_t(3) * x;
      // The loose limits let JPEG-blurred red still count. The 128 grey of the background fails
      // every one of the three tests.
      if (p[FI_RGBA_RED] > 180 && p[FI_RGBA_GREEN] < 90 && p[FI_RGBA_BLUE] < 90)
        a = {std::min(a.x0, x), std::min(a.y0, y), std::max(a.x1, x), std::max(a.y1, y)};
    }
  }
  return a;
}

bool Near(Rgba p, Rgba q, int tolerance) {
  // Alpha is not compared; each of r, g and b may differ by up to tolerance.
  return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance;
}

class OverlayCliTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // The source is a 200×150 mid grey, and logo.png is a 20×12 pure red, so any strongly red
    // pixel in a result comes from an overlay.
    SavePng(MakeRgb(200, 150, [](int, int) { return Rgba{128, 128, 128}; }).get(), dir / "grey.png");
    SavePng(MakeRgb(20, 12, [](int, int) { return Rgba{255, 0, 0}; }).get(), dir / "logo.png");
  }
  // Converts grey.png with `options` into `name`.jpg and loads the result.
  Bitmap Convert(const std::string& name, std::vector<std::string> options) {
    // -q makes any output on standard output a failure. The mask names the saved file name.jpg so
    // that results of different cases stay side by side.
    std::vector<std::string> args = {"-q", "-i", dir / "grey.png", "--filename-mask=" + name + ".%ext%"};
    args.insert(args.end(), options.begin(), options.end());
    // The result is kept in last so that a test can check the standard error of its latest
    // conversion.
    last = Run(args);
    EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
    EXPECT_EQ(last.out, "");
    return LoadAny(dir / (name + ".jpg"));
  }
  ProgramResult last;
};

TEST_F(OverlayCliTest, AFrameCoversTheEdgesInTheirColours) {
  Bitmap framed =
      Convert("framed", {"--fr-solid-left=10", "--fr-solid-right=10", "--fr-solid-top=10", "--fr-solid-bottom=10",
                         "--fr-solid-left-color=FF0000", "--fr-solid-right-color=00FF00", "--fr-solid-top-color=0000FF",
                         "--fr-solid-bottom-color=FFFF00"});
  ASSERT_TRUE(framed);
  // The width stays 200, so the frame is drawn over the picture's edges, not added around them.
  EXPECT_EQ(FreeImage_GetWidth(framed.get()), 200u);
  struct Probe {
    int x, y;
    Rgba colour;
  };
  // Each band is 10 pixels wide, so x 3 lies in the left band, x 196 in the right band (190..199),
  // y 3 in the top band and y 146 in the bottom band. The centre and (12,12), just inside the
  // corner, must stay grey. The tolerance of 12 allows for JPEG error.
  const Probe probes[] = {{3, 75, {255, 0, 0}},      {196, 75, {0, 255, 0}},     {100, 3, {0, 0, 255}},
                          {100, 146, {255, 255, 0}}, {100, 75, {128, 128, 128}}, {12, 12, {128, 128, 128}}};
  for (const Probe& p : probes) EXPECT_TRUE(Near(PixelAt(framed.get(), p.x, p.y), p.colour, 12)) << p.x << ", " << p.y;
}

TEST_F(OverlayCliTest, WatermarksLandWhereTheSettingsSay) {
  // Text and background are both full-opacity red, so the whole box, padding included, counts as
  // red for RedArea.
  const std::vector<std::string> redBox = {"--wm-text=Hello", "--wm-font-color=FF0000", "--wm-back-color=FF0000",
                                           "--wm-back-opacity=255", "--wm-text-padding=2"};
  // Prepends the red box options to the case's own.
  auto with = [&redBox](std::vector<std::string> more) {
    more.insert(more.begin(), redBox.begin(), redBox.end());
    return more;
  };
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int x0, y0, x1, y1;  // -1: not checked
  };
  // By default the box ends 10 pixels from the bottom-right corner: 199-10 gives x1 189 and 149-10
  // gives y1 139. With a 20/30 frame as the boundary, the default 10 offset lands the box at
  // 30,40. The 20×12 logo centred in 200×150 spans (200-20)/2 = 90 to 109 across and (150-12)/2 =
  // 69 to 80 down.
  const Case cases[] = {
      {"raster", with({}), -1, -1, 189, 139},
      {"antialiased", with({"--wm-text-antialiasing"}), -1, -1, 189, 139},
      {"topleft", with({"--wm-text-position=topleft", "--wm-text-x-offset=5", "--wm-text-y-offset=7"}), 5, 7, -1, -1},
      {"in-frame",
       with({"--wm-text-position=topleft", "--wm-text-boundary=frame", "--fr-solid-left=20", "--fr-solid-top=30",
             "--fr-solid-left-color=808080", "--fr-solid-top-color=808080"}),
       30, 40, -1, -1},
      {"picture", {"--wm-image=" + dir / "logo.png", "--wm-image-position=middlecenter"}, 90, 69, 109, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap stamped = Convert(c.name, c.options);
    ASSERT_TRUE(stamped);
    const Area a = RedArea(stamped.get());
    ASSERT_GE(a.x1, 0) << "no watermark";
    // Only edges with a wanted value of 0 or more are compared, each within one pixel.
    const std::pair<int, int> edges[] = {{a.x0, c.x0}, {a.y0, c.y0}, {a.x1, c.x1}, {a.y1, c.y1}};
    for (auto [found, wanted] : edges) {
      if (wanted >= 0) {
        EXPECT_NEAR(found, wanted, 1);
      }
    }
  }
}

TEST_F(OverlayCliTest, AWatermarkFileThatIsNoPictureIsLeftOut) {
  WriteFile(dir / "notes.png", "these are notes, not a picture");
  // A watermark file that is no picture leaves the run successful, because Convert still expects
  // exit 0. The saved JPG must then equal the plain one byte for byte.
  Bitmap plain = Convert("plain", {});
  Bitmap stamped = Convert("stamped", {"--wm-image=" + dir / "notes.png"});
  // Not a failure of the file; standard error says why the picture was left out.
  EXPECT_EQ(last.err, dir / "grey.png: watermark picture skipped: not a PNG, JPEG or BMP file\n");
  ASSERT_TRUE(plain && stamped);
  EXPECT_EQ(ReadFile(dir / "plain.jpg"), ReadFile(dir / "stamped.jpg"));
}

// A BMP of the picture `colour` draws, with the info header, depth, compression and masks given.
struct BmpLayout {
  // 40, 52, 56, 108 or 124 bytes. The value decides how many masks MakeBmp writes into the header
  // and whether the colour-space and intent fields follow.
  uint32_t infoSize;
  uint16_t bits;
  uint32_t compression;           // 0 plain, 1 RLE8, 3 masks
  std::array<uint32_t, 4> masks;  // red, green, blue, alpha; in the header from 52 bytes on
  // Rows are written top row first, and the height is stored negative.
  bool topDown = false;
};

// Writes the value low byte first. For example, Put(s, 0x1234, 2) appends 0x34, then 0x12.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
}

// The shift is the mask's lowest set bit and the width its run of set bits; the value's top
// min(width, 8) bits go at that shift. For mask 0xF800 (shift 11, width 5), 255 becomes 31<<11 =
// 0xF800. A mask wider than 8 bits gets the value unscaled at its low end. A zero mask returns at
// once, before the search for a set bit.
uint32_t Pack(uint32_t mask, uint8_t value) {
  if (mask == 0) return 0;
  int shift = 0, width = 0;
  while (!(mask >> shift & 1)) ++shift;
  while (shift + width < 32 && (mask >> (shift + width) & 1)) ++width;
  return uint32_t(value >> (8 - std::min(width, 8))) << shift;
}

std::string MakeBmp(const BmpLayout& l, int width, int height, const std::function<Rgba(int, int)>& colour) {
  // Each row is padded to a multiple of 4 bytes. At 20 pixels, 24 bits gives (480+31)/32*4 = 60
  // bytes and 8 bits gives 20.
  const uint64_t stride = (uint64_t(width) * l.bits + 31) / 32 * 4;
  std::string pixels;
  for (int row = 0; row < height; ++row) {
    // Rows are stored bottom-up unless topDown is set, but colour is always asked for the
    // picture's own row y.
    const int y = l.topDown ? row : height - 1 - row;
    std::string line;
    for (int x = 0; x < width; ++x) {
      const Rgba c = colour(x, y);
      if (l.bits == 8) {
        // At 8 bits the colour is ignored. The index is a checker of 4×4 blocks over the four
        // palette entries.
        line += char((x / 4 + y / 4) % 4);
        continue;
      }
      std::array<uint32_t, 4> masks = l.masks;
      // Plain compression ignores the given masks and uses the fixed blue-green-red byte order,
      // with an alpha byte only at 32 bits.
      if (l.compression == 0) masks = {0xFF0000, 0xFF00, 0xFF, l.bits == 32 ? 0xFF000000u : 0};
      // Each pixel takes bits/8 bytes: 2, 3 or 4.
      Put(line, Pack(masks[0], c.r) | Pack(masks[1], c.g) | Pack(masks[2], c.b) | Pack(masks[3], c.a), l.bits / 8);
    }
    line.resize(stride, '\0');
    pixels += line;
  }
  std::string info;
  Put(info, l.infoSize, 4);
  Put(info, uint32_t(width), 4);
  // A negative height marks a picture stored top-down.
  Put(info, uint32_t(l.topDown ? -height : height), 4);
  Put(info, 1, 2);
  Put(info, l.bits, 2);
  Put(info, l.compression, 4);
  Put(info, pixels.size(), 4);
  // 2835 pixels per metre, about 72 dpi, both across and down.
  Put(info, 2835, 4);
  Put(info, 2835, 4);
  // The number of colours used: four at 8 bits, the palette written below.
  Put(info, l.bits == 8 ? 4 : 0, 4);
  Put(info, 0, 4);
  // A 52-byte header holds the red, green and blue masks, and 56 bytes or more adds alpha. So 108
  // and 124 hold all four.
  const int inHeader = l.infoSize >= 56 ? 4 : l.infoSize >= 52 ? 3 : 0;
  for (int i = 0; i < inHeader; ++i) Put(info, l.masks[size_t(i)], 4);
  if (l.infoSize >= 108) {
    info += "BGRs";  // sRGB, little-endian
    // 36 bytes of endpoints and 12 of gamma, all zero, bring the header from 60 to 108 bytes.
    info += std::string(36 + 12, '\0');
  }
  if (l.infoSize >= 124) {
    Put(info, 4, 4);  // the intent
    // The profile offset, profile size and reserved field, all zero, bring the header to 124
    // bytes.
    info += std::string(12, '\0');
  }
  if (l.infoSize == 40 && l.compression == 3)
    for (int i = 0; i < 3; ++i) Put(info, l.masks[size_t(i)], 4);  // after the header
  if (l.bits == 8) {
    // Entries are blue, green, red and reserved bytes, so the four are red, green, blue and white.
    const uint8_t palette[4][4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 0}};
    for (const auto& entry : palette) info.append(reinterpret_cast<const char*>(entry), 4);
  }
  std::string file = "BM";
  Put(file, 14 + info.size() + pixels.size(), 4);
  Put(file, 0, 4);
  // The pixels start after the 14-byte file header and everything in info: the header, any masks
  // after it and the palette.
  Put(file, 14 + info.size(), 4);
  return file + info + pixels;
}

// Pictures with a later BMP header (ImageMagick writes V5 by default) are drawn exactly as
// the same picture with the 40-byte header; what has no such form is left out with a reason.
TEST_F(OverlayCliTest, BmpWatermarksOfEveryHeaderDrawLikeTheirOldestForm) {
  auto colour = [](int x, int y) {
    // x below 6 is translucent (alpha 120), so alpha handling shows in the result. Over 20×12, red
    // runs 40..211 and green 200..123.
    return Rgba{uint8_t(40 + x * 9), uint8_t(200 - y * 7), uint8_t((x * y) % 256), uint8_t(x < 6 ? 120 : 255)};
  };
  const std::array<uint32_t, 4> bgra = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, bgrx = {0xFF0000, 0xFF00, 0xFF, 0},
                                rgba = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, rgb565 = {0xF800, 0x7E0, 0x1F, 0};
  const struct {
    const char* name;
    BmpLayout twin;  // the 40-byte form it must draw like
    BmpLayout layout;
  } cases[] = {
      {"V4, 24 bits", {40, 24, 0, {}}, {108, 24, 0, bgrx}},
      {"V5, 24 bits", {40, 24, 0, {}}, {124, 24, 0, bgrx}},
      {"V5, 24 bits from the top", {40, 24, 0, {}}, {124, 24, 0, bgrx, true}},
      {"V5, 24 bits with masks", {40, 24, 0, {}}, {124, 24, 3, bgrx}},
      {"V5, 32 bits, alpha", {40, 32, 0, {}}, {124, 32, 3, bgra}},
      {"V5, 32 bits, alpha first in red order", {40, 32, 0, {}}, {124, 32, 3, rgba}},
      {"V5, 32 bits without alpha", {40, 24, 0, {}}, {124, 32, 3, bgrx}},
      {"V5, 32 bits plain", {40, 32, 0, {}}, {124, 32, 0, bgra}},
      {"V4, 32 bits, alpha", {40, 32, 0, {}}, {108, 32, 3, bgra}},
      {"V3 with alpha mask, 32 bits", {40, 32, 0, {}}, {56, 32, 3, bgra}},
      {"V5, 16 bits 5-6-5", {40, 16, 3, rgb565}, {124, 16, 3, rgb565}},
      {"V5, a palette", {40, 8, 0, {}}, {124, 8, 0, {}}},
  };
  // The unwatermarked reference, kept to check that a watermark was drawn or left out.
  Bitmap plain = Convert("plain", {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "twin.bmp", MakeBmp(c.twin, 20, 12, colour));
    WriteFile(dir / "later.bmp", MakeBmp(c.layout, 20, 12, colour));
    Bitmap twin = Convert("twin", {"--wm-image=" + dir / "twin.bmp", "--wm-image-position=middlecenter"});
    EXPECT_EQ(last.err, "");
    Bitmap later = Convert("later", {"--wm-image=" + dir / "later.bmp", "--wm-image-position=middlecenter"});
    EXPECT_EQ(last.err, "");
    ASSERT_TRUE(twin && later);
    // Without this check, a twin that drew nothing could match a later form that also drew
    // nothing.
    EXPECT_NE(ReadFile(dir / "twin.jpg"), ReadFile(dir / "plain.jpg")) << "no watermark drawn";
    // The later header must give the same saved JPG, byte for byte, as its 40-byte twin.
    EXPECT_EQ(ReadFile(dir / "later.jpg"), ReadFile(dir / "twin.jpg"));
  }

  std::string cut = MakeBmp({124, 24, 0, bgrx}, 20, 12, colour);
  // Dropping the last 10 bytes leaves fewer pixel bytes than the header promises.
  cut.resize(cut.size() - 10);
  const struct {
    const char* name;
    std::string bmp;
    const char* why;
  } refused[] = {
      {"run-length coded", MakeBmp({124, 8, 1, {}}, 20, 12, colour),
       "unsupported BMP file: compression 1 with 8 bits a pixel"},
      {"masks of 10 bits", MakeBmp({124, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0}}, 20, 12, colour),
       "unsupported BMP file: its colour masks take no whole bytes"},
      {"cut short", cut, "damaged BMP file: its pixels are cut short"},
  };
  // Each refused file leaves the output byte-equal to the plain one and names its reason on
  // standard error.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    WriteFile(dir / "later.bmp", r.bmp);
    Bitmap later = Convert("later", {"--wm-image=" + dir / "later.bmp"});
    EXPECT_EQ(last.err, dir / "grey.png: watermark picture skipped: " + r.why + "\n");
    EXPECT_EQ(ReadFile(dir / "later.jpg"), ReadFile(dir / "plain.jpg"));
  }
}

}  // namespace
}  // namespace rastello::test
