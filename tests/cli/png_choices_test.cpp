// What a JPEG makes of what its PNG has and it has not, from the command line: the background
// behind transparent parts, the text and metadata kept, and JPEGs larger than their PNG.
#include <algorithm>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "engine/jpeg/xmp.h"

namespace rastello::test {
namespace {

std::string TextChunk(const std::string& keyword, const std::string& text) {
  return PngChunk("tEXt", keyword + '\0' + text);
}

// The XMP packet of a JPEG; "" without one.
std::string XmpPacket(const std::string& jpeg) {
  const std::string signature("http://ns.adobe.com/xap/1.0/\0", 29);
  for (size_t at = 2; at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF;) {
    const size_t length = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
    if (uint8_t(jpeg[at + 1]) == 0xDA) break;
    if (uint8_t(jpeg[at + 1]) == 0xE1 && jpeg.compare(at + 4, 29, signature) == 0)
      return jpeg.substr(at + 4 + 29, length - 2 - 29);
    at += 2 + length;
  }
  return "";
}

std::vector<std::string> Listed(const ProgramResult& r, const std::string& head) {
  std::vector<std::string> found;
  for (const std::string& line : r.lines())
    if (line.rfind(head, 0) == 0) found.push_back(line);
  return found;
}

// The new choices are listed by -d only when they are made.
TEST_F(CliTest, TheChoicesAreListedOnlyWhenMade) {
  ProgramResult plain = Run({"-d", "-i", dir / "a.png"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  for (const char* head : {"Background:", "Metadata:", "If Larger:", "Colour:", "Colour Intent:"})
    EXPECT_TRUE(Listed(plain, head).empty()) << head;
  ProgramResult made = Run({"-d", "-i", dir / "a.png", "--background=Navy", "--metadata=exif,icc", "--if-larger=warn",
                            "--Color=SRGB", "--colour-intent=relative"});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(Listed(made, "Background:"), std::vector<std::string>{"Background: 000080"});
  EXPECT_EQ(Listed(made, "Metadata:"), std::vector<std::string>{"Metadata: exif,icc"});
  EXPECT_EQ(Listed(made, "If Larger:"), std::vector<std::string>{"If Larger: warn"});
  EXPECT_EQ(Listed(made, "Colour:"), std::vector<std::string>{"Colour: srgb"});
  EXPECT_EQ(Listed(made, "Colour Intent:"), std::vector<std::string>{"Colour Intent: relative"});
}

// A picture that is not sRGB: converted when asked, said on standard error when it is left
// as it is with nothing to carry it, and named in the report either way.
TEST_F(CliTest, ColourSpacesAreConvertedOrNamed) {
  std::vector<std::string> rows(8, std::string(size_t(8) * 3, char(120)));
  // Display P3 by cICP alone, which no JPEG carries.
  WriteFile(dir / "p3.png", PngFile(8, 8, 8, 2, rows, PngChunk("cICP", std::string{12, 13, 0, 1})));
  ProgramResult kept = Run({"-i", dir / "p3.png", "-o", dir.path(), "--report=" + (dir / "kept.json")});
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_NE(kept.err.find("p3.png: colour space cICP Display P3, sRGB not converted"), std::string::npos) << kept.err;
  EXPECT_NE(ReadFile(dir / "kept.json").find("\"colour\":\"not converted (cICP Display P3, sRGB)\""),
            std::string::npos);

  ProgramResult converted =
      Run({"-d", "-i", dir / "p3.png", "-o", dir.path(), "--colour=srgb", "--report=" + (dir / "converted.json")});
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  EXPECT_EQ(converted.err, "");
  const std::string said = "converted to sRGB, relative colorimetric (cICP Display P3, sRGB)";
  EXPECT_EQ(Listed(converted, "Colour: converted"), std::vector<std::string>{"Colour: " + said});
  EXPECT_NE(ReadFile(dir / "converted.json").find("\"colour\":\"" + said + "\""), std::string::npos);
}

// Text and a background stream: the bitmap module is not loaded for them.
TEST_F(CliTest, TextAndABackgroundStreamWithoutTheBitmapModule) {
  std::vector<std::string> rows;
  for (int y = 0; y < 16; ++y) {
    std::string row;
    for (int x = 0; x < 16; ++x) row += std::string{char(200), char(40), char(40), char(x < 8 ? 0 : 255)};
    rows.push_back(row);
  }
  WriteFile(dir / "logo.png",
            PngFile(16, 16, 8, 6, rows, TextChunk("Title", "Logo"), TextChunk("parameters", "steps: 20, seed: 7")));
  ProgramOptions options;
  options.env["LD_DEBUG"] = "libs";
  ProgramResult r = Run({"-q", "-i", dir / "logo.png", "--background=000000"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("librastello_bitmap.so"), std::string::npos);
  const std::string jpeg = ReadFile(dir / "logo.jpg");
  std::vector<XmpProperty> properties;
  ASSERT_TRUE(ReadXmpProperties(XmpPacket(jpeg), properties));
  auto value = [&](std::string_view ns, std::string_view name) {
    for (const XmpProperty& p : properties)
      if (p.ns == ns && p.name == name && !p.values.empty()) return p.values[0].text;
    return std::string();
  };
  EXPECT_EQ(value(kDublinCoreNamespace, "title"), "Logo");
  EXPECT_EQ(value(kPngTextNamespace, "parameters"), "steps: 20, seed: 7");
  Bitmap picture = LoadAny(dir / "logo.jpg");
  ASSERT_TRUE(picture);
  EXPECT_LE(PixelAt(picture.get(), 1, 8).r, 2);  // transparent: the background
  EXPECT_GE(PixelAt(picture.get(), 14, 8).r, 190);
}

// A flat screenshot makes a JPEG larger than its PNG; a photo a smaller one.
TEST_F(CliTest, JpegsLargerThanTheirPngAreWrittenSkippedOrListed) {
  ::mkdir((dir / "in").c_str(), 0755);
  SavePng(MakeRgb(320, 200,
                  [](int x, int y) {
                    return (x % 40 == 0 || y % 40 == 0) ? Rgba{0, 0, 0} : Rgba{240, 240, 240};
                  })
              .get(),
          dir / "in/screen.png");
  SavePng(MakeRgb(320, 200,
                  [](int x, int y) {
                    Rgba p = Gradient(x, y, 320, 200);
                    // Grain, as a camera's: no two neighbours alike.
                    const unsigned grain = ((unsigned(x) * 2654435761u) ^ (unsigned(y) * 2246822519u)) * 3266489917u;
                    p.r = uint8_t(std::min(255u, p.r / 2u + (grain >> 26)));
                    p.g = uint8_t(std::min(255u, p.g / 2u + (grain >> 20 & 63)));
                    p.b = uint8_t(std::min(255u, p.b / 2u + (grain >> 14 & 63)));
                    return p;
                  })
              .get(),
          dir / "in/photo.png");
  struct Case {
    const char* way;
    bool screenWritten;
    bool listed;  // the screenshot named on standard error
    const char* said;
  };
  const Case cases[] = {{"write", true, false, ""},
                        {"skip", false, true, "screen.png: skipped: the JPEG ("},
                        {"warn", true, true, "screen.png: written although the JPEG ("}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    ::mkdir((dir / c.way).c_str(), 0755);
    ProgramResult r = Run({"-i", dir / "in", "-o", dir / c.way, std::string("--if-larger=") + c.way});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Exists(dir / c.way + "/photo.jpg"));
    EXPECT_EQ(Exists(dir / c.way + "/screen.jpg"), c.screenWritten);
    EXPECT_EQ(r.err.find("larger than the PNG") != std::string::npos, c.listed) << r.err;
    if (c.listed) {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find("photo.png"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Conversion complete"), std::string::npos) << r.out;
  }
  // One file skipped alone: nothing written, and the run still ends well.
  ProgramResult one = Run({"-i", dir / "in/screen.png", "-o", dir / "skip", "--if-larger=skip"});
  EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
  EXPECT_FALSE(Exists(dir / "skip/screen.jpg"));
  EXPECT_NE(one.err.find("larger than the PNG"), std::string::npos) << one.err;
}

}  // namespace
}  // namespace rastello::test
