// How faithfully colours come through: transparency flattened onto white, gamma, colour
// profiles and EXIF data, the same whichever way a file is read.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/formats.h"
#include "engine/pipeline.h"
#include "engine/session.h"
#include "engine/stream.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

std::string Samples8(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}
// A 16-bit sample whose high byte is `v` and whose low byte is not zero, so that a reader
// that rounds instead of taking the high byte shows.
std::string Sample16(int v) { return {char(v), char(v == 255 ? 255 : 0x7F)}; }

class FidelityTest : public ::testing::Test {
 protected:
  struct Ways {
    std::string jpeg;      // the bitmap path's output, "" when it failed
    bool streamed = false; // whether the row-by-row path took the file
  };

  // Converts the PNG `bytes` every way: row by row (when the file streams), through a bitmap
  // with our row reader, and through a bitmap with FreeImage's reader. All that convert must
  // write the same bytes.
  Ways ConvertEveryWay(const std::string& bytes, void (*flags)(Settings&) = nullptr) {
    test::WriteFile(dir / "in.png", bytes);
    Ways ways;
    std::vector<std::string> outputs;
    for (int way = 0; way < 3; ++way) {
      ResetSettings(session->settings, true);
      session->settings.JPGQuality = 100;  // 4:4:4 is the default
      if (flags) flags(session->settings);
      session->settings.FilenameMask = "out" + std::to_string(way) + ".jpg";
      session->state.OutputFolder = dir.path();
      session->state.OutputFormat = "jpg";
      session->state.InputPath = dir / "in.png";
      SelectOutputFormat(*session);
      session->allowStreaming = way == 0;
      session->allowDirectRows = way != 2;
      if (way == 0) {
        const StreamOutcome outcome = StreamConvert(*session);
        ways.streamed = outcome == StreamOutcome::Converted;
        if (!ways.streamed) continue;
      } else if (!ConvertFile(*session)) {
        outputs.push_back("");
        continue;
      }
      outputs.push_back(test::ReadFile(dir / session->settings.FilenameMask));
    }
    for (size_t i = 1; i < outputs.size(); ++i) EXPECT_TRUE(outputs[i] == outputs[0]) << "way " << i;
    session->allowStreaming = session->allowDirectRows = true;
    ways.jpeg = outputs.empty() ? "" : outputs.back();
    return ways;
  }

  // The pixels of a JPEG, decoded with the exact transform.
  static test::Bitmap Decode(const std::string& jpeg) {
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(jpeg.data())), DWORD(jpeg.size()));
    test::Bitmap bitmap(FreeImage_LoadFromMemory(FIF_JPEG, memory, JPEG_ACCURATE));
    FreeImage_CloseMemory(memory);
    return bitmap;
  }

  test::TempDir dir;
  std::unique_ptr<Session> session = std::make_unique<Session>();
};

// --- Transparency

// The picture's own alpha onto white, by the book: c·a + 255·(1 − a), rounded.
int OverWhite(int c, int a) { return (c * a + 255 * (255 - a) + 127) / 255; }

TEST_F(FidelityTest, TransparencyIsFlattenedOntoWhiteWithExactRounding) {
  // Cells of 8 x 8 pixels, one JPEG block each: a colour in every row, an alpha in every column.
  const std::vector<test::Rgba> colours = {{255, 255, 255}, {0, 0, 0},     {128, 128, 128}, {37, 37, 37},
                                           {200, 200, 200}, {255, 0, 0},   {12, 200, 99}};
  const std::vector<int> alphas = {0, 1, 64, 127, 128, 200, 254, 255};
  const int cell = 8, w = cell * int(alphas.size()), h = cell * int(colours.size());
  auto at = [&](int x, int y) {
    test::Rgba c = colours[size_t(y / cell)];
    c.a = uint8_t(alphas[size_t(x / cell)]);
    return c;
  };
  auto flat = [&](int x, int y) {
    const test::Rgba c = at(x, y);
    return test::Rgba{uint8_t(OverWhite(c.r, c.a)), uint8_t(OverWhite(c.g, c.a)), uint8_t(OverWhite(c.b, c.a)), 255};
  };

  // The same cells stored every way PNG can carry alpha.
  struct Case {
    const char* what;
    int depth, colourType;
    bool greyOnly;  // the colour rows need a colour type with colour
  };
  const Case cases[] = {{"RGBA", 8, 6, false},         {"RGBA, 16 bits", 16, 6, false}, {"grey and alpha", 8, 4, true},
                        {"grey and alpha, 16 bits", 16, 4, true}, {"palette with alphas", 8, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int rows = c.greyOnly ? 5 * cell : h;
    std::vector<std::string> lines;
    std::string palette, alphaTable;
    for (int y = 0; y < rows; ++y) {
      std::string line;
      for (int x = 0; x < w; ++x) {
        const test::Rgba p = at(x, y);
        if (c.colourType == 3) {
          line += char((y / cell) * int(alphas.size()) + x / cell);
        } else if (c.depth == 8) {
          line += c.colourType == 4 ? Samples8({p.r, p.a}) : Samples8({p.r, p.g, p.b, p.a});
        } else {
          line += c.colourType == 4 ? Sample16(p.r) + Sample16(p.a)
                                    : Sample16(p.r) + Sample16(p.g) + Sample16(p.b) + Sample16(p.a);
        }
      }
      lines.push_back(line);
    }
    std::string before;
    if (c.colourType == 3) {
      for (int y = 0; y < rows; y += cell)
        for (int x = 0; x < w; x += cell) {
          const test::Rgba p = at(x, y);
          palette += Samples8({p.r, p.g, p.b});
          alphaTable += char(p.a);
        }
      before = test::PngChunk("PLTE", palette) + test::PngChunk("tRNS", alphaTable);
    }
    const Ways ways = ConvertEveryWay(test::PngFile(w, rows, c.depth, c.colourType, lines, before));
    EXPECT_EQ(ways.streamed, c.colourType != 3);
    test::Bitmap jpeg = Decode(ways.jpeg);
    ASSERT_TRUE(jpeg);

    // Grey survives the JPEG's colour transform exactly; colours are compared with the JPEG
    // of the expected picture, written the same way.
    auto expected = test::MakeRgb(w, rows, flat);
    test::SavePng(expected.get(), dir / "expected.png");
    const Ways reference = ConvertEveryWay(test::ReadFile(dir / "expected.png"));
    test::Bitmap referenceJpeg = Decode(reference.jpeg);
    ASSERT_TRUE(referenceJpeg);
    for (int y = cell / 2; y < rows; y += cell)
      for (int x = cell / 2; x < w; x += cell) {
        SCOPED_TRACE("colour " + std::to_string(y / cell) + ", alpha " + std::to_string(alphas[size_t(x / cell)]));
        const test::Rgba got = test::PixelAt(jpeg.get(), x, y), want = test::PixelAt(referenceJpeg.get(), x, y);
        EXPECT_EQ(got.r, want.r);
        EXPECT_EQ(got.g, want.g);
        EXPECT_EQ(got.b, want.b);
        const test::Rgba p = at(x, y);
        if (p.r == p.g && p.g == p.b) {
          EXPECT_EQ(got.r, OverWhite(p.r, p.a));
        }
      }
  }
}

// --- Gamma

// Sixteen grey levels, one 8 x 8 cell each, stored as `depth`-bit samples of a colour type.
std::string SixteenGreys(int depth, int colourType, const std::string& chunks, const std::string& after = "") {
  const int cell = 8, w = 16 * cell;
  std::string palette;
  for (int i = 0; i < 16; ++i) palette += Samples8({i * 17, i * 17, i * 17});
  std::vector<std::string> rows;
  for (int y = 0; y < cell; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      const int level = x / cell, v = level * 17;
      if (depth == 4) {
        if (x % 2 == 0) row += char(level << 4);
        else row.back() = char(row.back() | level);
      } else if (colourType == 3) {
        row += char(level);
      } else {
        const int samples = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
        for (int c = 0; c < samples; ++c) {
          const bool alpha = (colourType == 4 && c == 1) || (colourType == 6 && c == 3);
          const int value = alpha ? 255 : v;
          row += depth == 16 ? std::string{char(value), char(value)} : Samples8({value});
        }
      }
    }
    rows.push_back(row);
  }
  const std::string plte = colourType == 3 ? test::PngChunk("PLTE", palette) : "";
  return test::PngFile(w, cell, depth, colourType, rows, chunks + plte, after);
}

std::string Gamma(uint32_t value) { return test::PngChunk("gAMA", test::Big32(value)); }

// The levels of a converted SixteenGreys picture.
std::vector<int> Levels(FIBITMAP* jpeg) {
  std::vector<int> levels;
  for (int level = 0; level < 16; ++level) levels.push_back(test::PixelAt(jpeg, level * 8 + 4, 4).r);
  return levels;
}

TEST_F(FidelityTest, OneGammaForEveryColourTypeAndDepth) {
  // A gamma of 1.0 shown on a 2.2 display.
  std::vector<int> shown;
  for (int level = 0; level < 16; ++level) shown.push_back(int(std::lround(255 * std::pow(level / 15.0, 1 / 2.2))));
  struct Case {
    const char* what;
    int depth, colourType;
  };
  const Case cases[] = {{"8-bit grey", 8, 0},      {"4-bit grey", 4, 0},         {"16-bit grey", 16, 0},
                        {"RGB", 8, 2},             {"16-bit RGB", 16, 2},        {"palette", 8, 3},
                        {"4-bit palette", 4, 3},   {"grey and alpha", 8, 4},     {"16-bit grey and alpha", 16, 4},
                        {"RGBA", 8, 6},            {"16-bit RGBA", 16, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ways ways = ConvertEveryWay(SixteenGreys(c.depth, c.colourType, Gamma(100000)));
    test::Bitmap jpeg = Decode(ways.jpeg);
    ASSERT_TRUE(jpeg);
    const std::vector<int> levels = Levels(jpeg.get());
    for (int level = 0; level < 16; ++level) EXPECT_NEAR(levels[size_t(level)], shown[size_t(level)], 1) << level;
    EXPECT_EQ(std::set<int>(levels.begin(), levels.end()).size(), 16u);
  }
}

TEST_F(FidelityTest, ColourSpaceChunksTakePrecedenceOverGamma) {
  std::string profile(200, '\0');  // the smallest sound header, no tags
  profile.replace(0, 4, test::Big32(200));
  profile.replace(12, 12, "mntrRGB XYZ ");
  profile.replace(36, 4, "acsp");
  const std::string iccp = test::PngChunk("iCCP", std::string("profile\0\0", 9) + test::Compressed(profile));
  const std::string srgb = test::PngChunk("sRGB", std::string(1, '\0'));
  struct Case {
    const char* what;
    int colourType;
    std::string before, after;
    bool converted;
  };
  const Case cases[] = {
      {"gamma 1.0", 2, Gamma(100000), "", true},
      {"gamma 1.0 on a palette", 3, Gamma(100000), "", true},
      {"the display's own gamma", 2, Gamma(45455), "", false},
      {"gamma, then sRGB", 2, Gamma(100000) + srgb, "", false},
      {"sRGB, then gamma", 0, srgb + Gamma(100000), "", false},
      {"gamma and a colour profile", 2, Gamma(100000) + iccp, "", false},
      {"gamma after the pixels, out of place", 2, "", Gamma(100000), false},
      {"a gamma of 0", 2, Gamma(0), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ways ways = ConvertEveryWay(SixteenGreys(8, c.colourType, c.before, c.after));
    test::Bitmap jpeg = Decode(ways.jpeg);
    ASSERT_TRUE(jpeg);
    const std::vector<int> levels = Levels(jpeg.get());
    // Level 1 of 15 is 17 as stored and 74 through a gamma of 1.0.
    EXPECT_EQ(levels[1], c.converted ? 74 : 17);
    EXPECT_EQ(levels[15], 255);
  }
}

}  // namespace
}  // namespace rastello
