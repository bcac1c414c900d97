// Watermark pictures known by their first bytes: the kind by content and the size the header
// declares, read before any decoder is given the file.
#include "engine/bitmap/picture_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

// Draws a picture whose red and green follow x and y, each times 9 and wrapping past 255 in the
// wider pictures. It saves the picture with FreeImage in the given format and flags, then returns
// the bytes read back, so each case tests a file a real encoder wrote. A failed save is reported
// with its path.
std::string Saved(FREE_IMAGE_FORMAT format, int flags, const std::string& path, int width = 21, int height = 13) {
  Bitmap picture = test::MakeRgb(width, height, [](int x, int y) {
    return test::Rgba{uint8_t(x * 9), uint8_t(y * 9), 90};
  });
  // GIF and icon pictures are first reduced to a palette with Wu's quantizer, and the full-colour
  // picture is replaced by the reduced one.
  if (format == FIF_GIF || format == FIF_ICO) picture.reset(FreeImage_ColorQuantize(picture.get(), FIQ_WUQUANT));
  EXPECT_TRUE(FreeImage_Save(format, picture.get(), path.c_str(), flags)) << path;
  return test::ReadFile(path);
}

// Four bytes, lowest first: Le32(40) gives 28 00 00 00 in hex. A negative value keeps its
// two's-complement bytes, so -20 gives EC FF FF FF.
std::string Le32(int32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A BMP header with an info header of `infoSize` bytes and the given size fields.
std::string Bmp(uint32_t infoSize, int32_t width, int32_t height) {
  // Two letters, twelve zero bytes for the rest of the file header, then the info header's size,
  // which decides how the fields after it are laid out.
  std::string bmp = "BM" + std::string(12, '\0') + Le32(int32_t(infoSize));
  // The 12-byte header holds width and height as 16-bit values, lowest byte first, then one plane
  // and 24 bits a pixel; Bmp(12, 300, 200) writes 2C 01 C8 00 for the sizes.
  if (infoSize == 12)
    return bmp + char(width) + char(width >> 8) + char(height) + char(height >> 8) + std::string("\1\0\x18\0", 4);
  // Any other size gets 32-bit width and height and then forty zero bytes, whatever size the
  // header claims.
  return bmp + Le32(width) + Le32(height) + std::string(40, '\0');
}

const std::string kSoi("\xFF\xD8", 2);
std::string Segment(unsigned char marker, const std::string& body) {
  // The length counts its own two bytes as well as the body and is written high byte first: a
  // 5000-byte body gives 5002, written 13 8A.
  const size_t n = body.size() + 2;
  return std::string{'\xFF', char(marker), char(n >> 8), char(n)} + body;
}
std::string Frame(unsigned char marker, uint16_t width, uint16_t height) {
  // Frame body: 8, then height before width, each high byte first, then one component's three
  // bytes.
  return Segment(marker, std::string{8, char(height >> 8), char(height), char(width >> 8), char(width), 1, 1, 0x11, 0});
}

TEST(ReadPictureHeader, KnowsPngJpegAndBmpByContentWithTheirSize) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    PictureKind kind;
    int64_t width, height;
  };
  // Saved files stand beside hand-built headers. The built JPEG puts a 5000-byte segment, three
  // fill bytes and a table segment before its frame, so the reader has to skip segments by their
  // lengths. The BMP cases cover a negative height, expected back as 20, and the 12-byte and
  // 124-byte headers.
  const Case cases[] = {
      {"PNG", Saved(FIF_PNG, 0, dir / "a.png"), PictureKind::Png, 21, 13},
      {"baseline JPEG", Saved(FIF_JPEG, 90, dir / "a.jpg"), PictureKind::Jpeg, 21, 13},
      {"progressive JPEG", Saved(FIF_JPEG, JPEG_PROGRESSIVE, dir / "p.jpg", 300, 7), PictureKind::Jpeg, 300, 7},
      {"JPEG with segments and fill bytes before its frame",
       kSoi + Segment(0xE1, std::string(5000, 'x')) + "\xFF\xFF\xFF" + Segment(0xDB, std::string(65, '\0')) +
           Frame(0xC2, 640, 480) + "\xFF\xDA",
       PictureKind::Jpeg, 640, 480},
      {"BMP", Saved(FIF_BMP, 0, dir / "a.bmp"), PictureKind::Bmp, 21, 13},
      {"BMP with rows from the top", Bmp(40, 30, -20), PictureKind::Bmp, 30, 20},
      {"BMP with the oldest header", Bmp(12, 300, 200), PictureKind::Bmp, 300, 200},
      {"BMP with the newest header", Bmp(124, 65535, 2), PictureKind::Bmp, 65535, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(dir / "picture", c.bytes);  // the name plays no part
    std::FILE* file = std::fopen((dir / "picture").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    PictureHeader header;
    std::string why;
    EXPECT_TRUE(ReadPictureHeader(file, header, why)) << why;
    std::fclose(file);
    EXPECT_EQ(header.kind, c.kind);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
  }
}

TEST(ReadPictureHeader, RefusesOtherKindsAndDamagedHeaders) {
  test::TempDir dir;
  // One sound PNG, later cut or patched, so that each damaged case differs from a real file only
  // where its name says.
  const std::string png = Saved(FIF_PNG, 0, dir / "a.png");
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  // Other kinds, empty input and text all give one reason, while each damaged case names its own
  // kind. The kind is therefore settled from the first bytes before the rest is checked. Twelve
  // PNG bytes end before the size fields, and bytes 16 to 19 are the width.
  const Case cases[] = {
      {"GIF", Saved(FIF_GIF, 0, dir / "a.gif"), "not a PNG, JPEG or BMP file"},
      {"TIFF", Saved(FIF_TIFF, 0, dir / "a.tif"), "not a PNG, JPEG or BMP file"},
      {"icon", Saved(FIF_ICO, 0, dir / "a.ico", 16, 16), "not a PNG, JPEG or BMP file"},
      {"Photoshop", test::PsdBytes(21, 13), "not a PNG, JPEG or BMP file"},
      {"Targa", Saved(FIF_TARGA, 0, dir / "a.tga"), "not a PNG, JPEG or BMP file"},
      {"empty", "", "not a PNG, JPEG or BMP file"},
      {"text", "notes, not a picture", "not a PNG, JPEG or BMP file"},
      {"PNG without its header", png.substr(0, 12), "damaged PNG file"},
      {"PNG of no width", png.substr(0, 16) + std::string(4, '\0') + png.substr(20), "damaged PNG file"},
      {"JPEG ending before its frame", kSoi + Segment(0xE0, "JFIF"), "damaged JPEG file"},
      {"JPEG scanning before its frame", kSoi + Segment(0xDA, "scan") + Frame(0xC0, 10, 10), "damaged JPEG file"},
      {"JPEG whose height comes later", kSoi + Frame(0xC0, 10, 0), "damaged JPEG file"},
      {"JPEG with a segment too short", kSoi + std::string("\xFF\xE0\0\x01", 4), "damaged JPEG file"},
      {"BMP with an unknown header", Bmp(20, 10, 10), "damaged BMP file"},
      {"BMP of no width", Bmp(40, 0, 10), "damaged BMP file"},
      {"BMP cut short", Bmp(40, 10, 10).substr(0, 20), "damaged BMP file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(dir / "picture", c.bytes);
    std::FILE* file = std::fopen((dir / "picture").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    PictureHeader header;
    std::string why;
    EXPECT_FALSE(ReadPictureHeader(file, header, why));
    std::fclose(file);
    // rfind from position 0 matches only at the start, so a reason may carry detail after the
    // expected words.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
  }
}

}  // namespace
}  // namespace rastello
