// How faithfully colours come through: transparency flattened onto white, gamma, colour
// profiles and EXIF data, the same whichever way a file is read.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/bitmap/load_png.h"
#include "engine/bitmap/steps/steps.h"
#include "engine/convert.h"
#include "engine/metadata/iptc.h"
#include "engine/metadata/xmp.h"
#include "engine/png/gamma.h"
#include "engine/png/layout.h"
#include "engine/png/rows.h"
#include "engine/session/colour.h"
#include "engine/stream/convert.h"
#include "engine/stream/decode.h"
#include "engine/stream/input.h"
#include "support/convert.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

// Each int becomes one byte of the string, in the order given; callers pass sample values from 0
// to 255, so each value is one 8-bit PNG sample, and {p.r, p.a} is one grey-and-alpha pixel.
std::string Samples8(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}
// A 16-bit sample whose high byte is `v` and whose low byte is not zero, so that a reader
// that rounds instead of taking the high byte shows.
std::string Sample16(int v) { return {char(v), char(v == 255 ? 255 : 0x7F)}; }

// Each test gets a fresh temporary directory; ConvertEveryWay rewrites in.png there on every call,
// so results are kept as the returned strings and not read back from files.
class FidelityTest : public ::testing::Test {
 protected:
  // The outcome of one ConvertEveryWay call. Because the notes of every way that converts are
  // compared inside the call, `dropped` stands for all of them.
  struct Ways {
    std::string jpeg;                  // the bitmap path's output, "" when it failed
    bool streamed = false;             // whether the row-by-row path took the file
    std::vector<std::string> dropped;  // what the last way left out of the metadata
  };

  // Converts the PNG `bytes` every way: row by row (when the file streams), through a bitmap
  // with our row reader, and through a bitmap with FreeImage's reader. All that convert must
  // write the same bytes.
  Ways ConvertEveryWay(const std::string& bytes, const std::function<void(Settings&)>& flags = nullptr) {
    // The input is written once, before the loop, so that all three ways read the same bytes.
    test::WriteFile(dir / "in.png", bytes);
    Ways ways;
    std::vector<std::string> outputs;
    // Way 0 is the row-by-row stream, way 1 the bitmap path with direct rows allowed, and way 2
    // the bitmap path without them. This follows from the two option flags set below.
    for (int way = 0; way < 3; ++way) {
      // Settings are rebuilt for each way, so a flags callback acts on fresh defaults every time
      // and not on the copy a previous way changed.
      Settings settings = test::DefaultSettings();
      settings.JPGQuality = 100;  // 4:4:4 is the default
      // The caller's changes come after the quality is set, so a test can still override it.
      if (flags) flags(settings);
      const RunPlan plan = test::PlanFor(settings, dir.path());
      ConvertOptions options;
      options.allowStreaming = way == 0;
      options.allowDirectRows = way != 2;
      FileResult result;
      if (way == 0) {
        FileJob job;
        job.InputPath = dir / "in.png";
        FileInHand file;
        // A file the stream does not take adds nothing to `outputs`. The bitmap ways are then
        // compared only with each other, and `streamed` stays false for the caller to check.
        ways.streamed = StreamConvert(plan, job, file, options, result) == StreamOutcome::Converted;
        if (!ways.streamed) continue;
      } else {
        result = test::ConvertOne(plan, dir / "in.png", options);
        // A failed bitmap conversion still adds an empty output. It then differs from any way that
        // did convert, and it makes `jpeg` empty when it is the last way.
        if (!result.converted()) {
          outputs.emplace_back();
          continue;
        }
      }
      // The bytes are copied out of the result here, because `result` goes out of scope at the end
      // of this pass.
      outputs.emplace_back(result.jpeg.view());
      // The notes of the first way that converts are the baseline. Every later way must report the
      // same list, in the same order.
      if (outputs.size() > 1) {
        EXPECT_EQ(result.notes, ways.dropped) << "way " << way;
      }
      ways.dropped = result.notes;
    }
    // Every output is compared with the first one, byte for byte. EXPECT_TRUE on `==` reports a
    // mismatch without printing two whole JPEGs.
    for (size_t i = 1; i < outputs.size(); ++i) EXPECT_TRUE(outputs[i] == outputs[0]) << "way " << i;
    // The last way's bytes are returned. After the comparison above they stand for every way, and
    // they are empty when the last bitmap conversion failed.
    ways.jpeg = outputs.empty() ? "" : outputs.back();
    return ways;
  }

  // The pixels of a JPEG, decoded with the exact transform.
  static test::Bitmap Decode(const std::string& jpeg) {
    // FreeImage_OpenMemory takes a non-const BYTE pointer, hence the cast. The loaded bitmap holds
    // its own pixels, so the memory handle can be closed right after loading. On a decoding
    // failure the bitmap is null, which callers assert against.
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(jpeg.data())), DWORD(jpeg.size()));
    test::Bitmap bitmap(FreeImage_LoadFromMemory(FIF_JPEG, memory, JPEG_ACCURATE));
    FreeImage_CloseMemory(memory);
    return bitmap;
  }

  // Owned by the fixture for the length of one test; it holds in.png and, for some tests,
  // expected.png.
  test::TempDir dir;
};

// --- Transparency

// The picture's own alpha onto a background sample, by the book: c·a + b·(1 − a), rounded.
int Over(int c, int a, int b) { return (c * a + b * (255 - a) + 127) / 255; }
// Onto white the uncovered share is all 255. For example, c = 51 at a = 225 gives (51·225 + 255·30
// + 127) / 255 = 19252 / 255 = 75.
int OverWhite(int c, int a) { return Over(c, a, 255); }

// Every way PNG carries transparency, onto white (the default) and onto other backgrounds
// named as the option names them.
TEST_F(FidelityTest, TransparencyIsFlattenedOntoTheBackgroundWithExactRounding) {
  // Cells of 8 x 8 pixels, one JPEG block each: a colour in every row, an alpha in every column.
  const std::vector<test::Rgba> colours = {{255, 255, 255}, {0, 0, 0},   {128, 128, 128}, {37, 37, 37},
                                           {200, 200, 200}, {255, 0, 0}, {12, 200, 99}};
  // The alphas cover both ends (0 and 255), the smallest steps away from them (1 and 254) and both
  // sides of half (127 and 128). Those are where rounding differences between readers would show.
  const std::vector<int> alphas = {0, 1, 64, 127, 128, 200, 254, 255};
  // Eight alphas by seven colours make a 64 x 56 picture. Each cell lines up with one 8 x 8 JPEG
  // block, and with 4:4:4 sampling no block mixes two cells.
  const int cell = 8, w = cell * int(alphas.size()), h = cell * int(colours.size());
  // Row picks the colour and column picks the alpha. For example, pixel (20, 17) lies in cell
  // column 2 and cell row 2, so it is grey 128 at alpha 64.
  auto at = [&](int x, int y) {
    test::Rgba c = colours[size_t(y / cell)];
    c.a = uint8_t(alphas[size_t(x / cell)]);
    return c;
  };

  // The same cells stored every way PNG can carry alpha.
  struct Case {
    const char* what;
    int depth, colourType;
    bool greyOnly;  // the colour rows need a colour type with colour
  };
  // Colour type 6 is RGBA, 4 is grey and alpha, and 3 is a palette. A palette's alphas come from
  // the tRNS chunk built below, not from the pixel data.
  const Case cases[] = {{"RGBA", 8, 6, false},
                        {"RGBA, 16 bits", 16, 6, false},
                        {"grey and alpha", 8, 4, true},
                        {"grey and alpha, 16 bits", 16, 4, true},
                        {"palette with alphas", 8, 3, false}};
  struct Background {
    const char* setting;
    test::Rgba colour;
  };
  // Each option string is paired with the colour it must mean. The last one is a colour whose
  // three channels differ, so per-channel mixing shows.
  static const Background kBackgrounds[] = {
      {"FFFFFF", {255, 255, 255}}, {"000000", {0, 0, 0}}, {"808080", {128, 128, 128}}, {"1E90C8", {30, 144, 200}}};
  // The options callback below captures nothing, so the current background reaches it through this
  // static pointer, which is set before each conversion.
  static const Background* background = nullptr;
  for (const Background& b : kBackgrounds)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " onto " + b.setting);
      background = &b;
      // The expected flattened pixel: each channel mixed with the background's channel by Over,
      // then made opaque.
      auto flat = [&](int x, int y) {
        const test::Rgba p = at(x, y), k = b.colour;
        return test::Rgba{uint8_t(Over(p.r, p.a, k.r)), uint8_t(Over(p.g, p.a, k.g)), uint8_t(Over(p.b, p.a, k.b)),
                          255};
      };
      // The grey types take only the first five colour rows (255, 0, 128, 37 and 200, all grey).
      // Rows 5 and 6 hold colours that a grey sample cannot carry.
      const int rows = c.greyOnly ? 5 * cell : h;
      std::vector<std::string> lines;
      std::string palette, alphaTable;
      for (int y = 0; y < rows; ++y) {
        std::string line;
        for (int x = 0; x < w; ++x) {
          const test::Rgba p = at(x, y);
          if (c.colourType == 3) {
            // A palette picture stores one index a pixel, numbering cells row by row: cell row r,
            // column c is index r·8 + c. That makes 56 entries, and the PLTE and tRNS built below
            // list them in the same order.
            line += char((y / cell) * int(alphas.size()) + x / cell);
          } else if (c.depth == 8) {
            // Grey and alpha writes only the red channel as the grey, which is exact because every
            // row used with it has r = g = b.
            line += c.colourType == 4 ? Samples8({p.r, p.a}) : Samples8({p.r, p.g, p.b, p.a});
          } else {
            // At 16 bits the high byte of each sample is the 8-bit value, and the low byte is
            // non-zero (see Sample16).
            line += c.colourType == 4 ? Sample16(p.r) + Sample16(p.a)
                                      : Sample16(p.r) + Sample16(p.g) + Sample16(p.b) + Sample16(p.a);
          }
        }
        lines.push_back(line);
      }
      std::string before;
      // Stepping a cell at a time gives one palette entry and one alpha for each cell, in the same
      // row-by-row order as the indices written above.
      if (c.colourType == 3) {
        for (int y = 0; y < rows; y += cell)
          for (int x = 0; x < w; x += cell) {
            const test::Rgba p = at(x, y);
            palette += Samples8({p.r, p.g, p.b});
            alphaTable += char(p.a);
          }
        // PLTE and tRNS are passed as chunks that come before the image data, with tRNS after
        // PLTE.
        before = test::PngChunk("PLTE", palette) + test::PngChunk("tRNS", alphaTable);
      }
      const auto onto = [](Settings& s) { s.BackgroundColor = background->setting; };
      // The lines cover `rows` rows, so the grey cases make a 64 x 40 picture and the others a 64
      // x 56 one.
      const Ways ways = ConvertEveryWay(test::PngFile(w, rows, c.depth, c.colourType, lines, before), onto);
      const test::Rgba k = b.colour;
      // Every form of alpha is expected to stream, not only to convert.
      EXPECT_TRUE(ways.streamed);
      test::Bitmap jpeg = Decode(ways.jpeg);
      ASSERT_TRUE(jpeg);

      // Grey survives the JPEG's colour transform exactly; colours are compared with the JPEG
      // of the expected picture, written the same way.
      auto expected = test::MakeRgb(w, rows, flat);
      test::SavePng(expected.get(), dir / "expected.png");
      // This second call rewrites in.png, which is safe here because `ways.jpeg` was already
      // returned.
      const Ways reference = ConvertEveryWay(test::ReadFile(dir / "expected.png"));
      test::Bitmap referenceJpeg = Decode(reference.jpeg);
      ASSERT_TRUE(referenceJpeg);
      // Only cell centres are checked, four pixels in from each edge of a uniform block.
      for (int y = cell / 2; y < rows; y += cell)
        for (int x = cell / 2; x < w; x += cell) {
          SCOPED_TRACE("colour " + std::to_string(y / cell) + ", alpha " + std::to_string(alphas[size_t(x / cell)]));
          const test::Rgba got = test::PixelAt(jpeg.get(), x, y), want = test::PixelAt(referenceJpeg.get(), x, y);
          EXPECT_EQ(got.r, want.r);
          EXPECT_EQ(got.g, want.g);
          EXPECT_EQ(got.b, want.b);
          const test::Rgba p = at(x, y), f = flat(x, y);
          // A grey flattened pixel survives the JPEG exactly, so its red is also checked against
          // the formula. For example, grey 128 at alpha 64 onto white gives (128·64 + 255·191 +
          // 127) / 255 = 57024 / 255 = 223.
          if (f.r == f.g && f.g == f.b) {
            EXPECT_EQ(got.r, Over(p.r, p.a, k.r));
          }
        }
    }
}

// A transparent colour (tRNS of an RGB or grey picture) is the background, every way; the
// other colours stay as they are.
TEST_F(FidelityTest, ATransparentColourIsTheBackground) {
  // Each picture is two 8 x 8 cells across: the transparent colour on the left and opaque grey 90
  // on the right.
  const int cell = 8;
  struct Case {
    const char* what;
    int depth, colourType;
    // For RGB, tRNS holds three 16-bit values; for grey, it holds one.
    std::string trns;
    std::string row;  // two cells: the transparent colour, then another
  };
  // Eight pixels of (10, 20, 30), which the 8-bit RGB tRNS names, then eight of grey 90.
  const std::string row8rgb = [&] {
    std::string r;
    for (int x = 0; x < cell; ++x) r += Samples8({10, 20, 30});
    for (int x = 0; x < cell; ++x) r += Samples8({90, 90, 90});
    return r;
  }();
  const std::string row16rgb = [&] {
    std::string r;
    // The transparent cell uses exactly the 16-bit values the tRNS lists, because at 16 bits a
    // whole sample must match, not just its high byte.
    for (int x = 0; x < cell; ++x) r += std::string{0, 10, 0, 20, 0, 30};
    for (int x = 0; x < cell; ++x) r += Sample16(90) + Sample16(90) + Sample16(90);
    return r;
  }();
  // Colour type 2 is RGB and 0 is grey. The grey row is eight samples of 10, the level its tRNS
  // names, then eight of 90.
  const Case cases[] = {
      {"RGB", 8, 2, std::string{0, 10, 0, 20, 0, 30}, row8rgb},
      {"RGB, 16 bits", 16, 2, std::string{0, 10, 0, 20, 0, 30}, row16rgb},
      {"grey", 8, 0, std::string{0, 10}, std::string(cell, char(10)) + std::string(cell, char(90))},
  };
  for (const char* back : {"FFFFFF", "000000", "40A0FF"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " onto " + back);
      // The options callback captures nothing, so it reads the current background from this
      // static, which is set before each conversion.
      static std::string setting;
      setting = back;
      const auto onto = [](Settings& s) { s.BackgroundColor = setting; };
      const Ways ways =
          ConvertEveryWay(test::PngFile(2 * cell, cell, c.depth, c.colourType, std::vector<std::string>(cell, c.row),
                                        test::PngChunk("tRNS", c.trns)),
                          onto);
      test::Bitmap jpeg = Decode(ways.jpeg);
      ASSERT_TRUE(jpeg);
      // The hole is compared with the parsed option, within 1 for the JPEG's colour rounding. The
      // opaque grey cell must come through exactly.
      const Colour want = ParseColor(back);
      const test::Rgba hole = test::PixelAt(jpeg.get(), 4, 4), other = test::PixelAt(jpeg.get(), cell + 4, 4);
      EXPECT_NEAR(hole.r, want.red, 1);
      EXPECT_NEAR(hole.g, want.green, 1);
      EXPECT_NEAR(hole.b, want.blue, 1);
      EXPECT_EQ(other.r, 90);
      EXPECT_EQ(other.b, 90);
    }
}

// A transparent grey level of 1, 2 or 4 bits is white, like that of 8 bits, every way.
TEST_F(FidelityTest, ATransparentGreyLevelOfAnyDepthIsWhite) {
  for (const int depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(std::to_string(depth) + " bits");
    // One 8 x 8 cell a level, the darkest levels in turn; level 1 is transparent.
    const int levels = std::min(1 << depth, 4), cell = 8, w = levels * cell, perByte = 8 / depth;
    // The row length in bytes rounds up. At 1 bit, 16 pixels take 2 bytes; at 2 bits, 32 pixels
    // take 8 bytes.
    std::string row(size_t((w + perByte - 1) / perByte), '\0');
    // Pixel x goes into byte x / perByte, and the first pixel of a byte takes the highest bits.
    // For example, at 2 bits, x = 9 is level 1, placed in byte 2 at shift 8 − 2·2 = 4.
    for (int x = 0; x < w; ++x) row[size_t(x / perByte)] |= char((x / cell) << (8 - depth * (x % perByte + 1)));
    // The grey tRNS names level 1 as a 16-bit value, whatever the depth.
    const std::string trns = test::PngChunk("tRNS", std::string{0, 1});
    const Ways ways = ConvertEveryWay(test::PngFile(w, cell, depth, 0, std::vector<std::string>(cell, row), trns));
    EXPECT_TRUE(ways.streamed);
    test::Bitmap jpeg = Decode(ways.jpeg);
    ASSERT_TRUE(jpeg);
    for (int level = 0; level < levels; ++level) {
      // A level scaled to 8 bits: level·255 / (2^depth − 1). So level 2 at 2 bits is 170, and
      // level 3 at 8 bits stays 3.
      const int stored = level * 255 / ((1 << depth) - 1);
      EXPECT_EQ(test::PixelAt(jpeg.get(), level * cell + 4, 4).r, level == 1 ? 255 : stored) << level;
    }
  }
}

// --- Gamma

// Sixteen grey levels, one 8 x 8 cell each, stored as `depth`-bit samples of a colour type.
std::string SixteenGreys(int depth, int colourType, const std::string& chunks, const std::string& after = "") {
  // Sixteen cells of 8 pixels make a 128 x 8 picture. Level l means grey l·17, so the levels run
  // 0, 17, …, 255.
  const int cell = 8, w = 16 * cell;
  std::string palette;
  for (int i = 0; i < 16; ++i) palette += Samples8({i * 17, i * 17, i * 17});
  std::vector<std::string> rows;
  for (int y = 0; y < cell; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      const int level = x / cell, v = level * 17;
      // At 4 bits, two pixels share a byte, high nibble first. The nibble is the level, which is
      // both the 4-bit grey (l scales to l·17) and the palette index.
      if (depth == 4) {
        if (x % 2 == 0)
          row += char(level << 4);
        else
          row.back() = char(row.back() | level);
      } else if (colourType == 3) {
        // An 8-bit palette picture stores the level as its index into the 16-entry palette built
        // above.
        row += char(level);
      } else {
        // The samples a pixel needs: 3 for RGB, 2 for grey and alpha, 4 for RGBA, 1 for grey.
        const int samples = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
        for (int c = 0; c < samples; ++c) {
          const bool alpha = (colourType == 4 && c == 1) || (colourType == 6 && c == 3);
          const int value = alpha ? 255 : v;
          // A 16-bit sample with both bytes equal to v is v·257, which scales back to exactly v at
          // 8 bits.
          row += depth == 16 ? std::string{char(value), char(value)} : Samples8({value});
        }
      }
    }
    rows.push_back(row);
  }
  // The palette goes after the caller's chunks, so a gAMA, sRGB or iCCP among them comes before
  // PLTE. `after` is placed after the pixels.
  const std::string plte = colourType == 3 ? test::PngChunk("PLTE", palette) : "";
  return test::PngFile(w, cell, depth, colourType, rows, chunks + plte, after);
}

// gAMA stores the gamma times 100000 as a big-endian 32-bit number: 100000 is 1.0, and 45455 is
// about 1/2.2.
std::string Gamma(uint32_t value) { return test::PngChunk("gAMA", test::Big32(value)); }

// The levels of a converted SixteenGreys picture.
std::vector<int> Levels(FIBITMAP* jpeg) {
  std::vector<int> levels;
  levels.reserve(16);
  // The red channel at each cell's centre, four pixels in from the cell's left edge and down from
  // the top.
  for (int level = 0; level < 16; ++level) levels.push_back(test::PixelAt(jpeg, level * 8 + 4, 4).r);
  return levels;
}

TEST_F(FidelityTest, OneGammaForEveryColourTypeAndDepth) {
  // A gamma of 1.0 shown on a 2.2 display.
  std::vector<int> shown;
  shown.reserve(16);
  // For example, level 1 is (1/15)^(1/2.2) = 0.2920, and 0.2920·255 = 74.47, which rounds to 74.
  for (int level = 0; level < 16; ++level) shown.push_back(int(std::lround(255 * std::pow(level / 15.0, 1 / 2.2))));
  struct Case {
    const char* what;
    int depth, colourType;
  };
  const Case cases[] = {{"8-bit grey", 8, 0},    {"4-bit grey", 4, 0},     {"16-bit grey", 16, 0},
                        {"RGB", 8, 2},           {"16-bit RGB", 16, 2},    {"palette", 8, 3},
                        {"4-bit palette", 4, 3}, {"grey and alpha", 8, 4}, {"16-bit grey and alpha", 16, 4},
                        {"RGBA", 8, 6},          {"16-bit RGBA", 16, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same sixteen greys with a gAMA of 1.0, stored in each colour type and depth.
    const Ways ways = ConvertEveryWay(SixteenGreys(c.depth, c.colourType, Gamma(100000)));
    test::Bitmap jpeg = Decode(ways.jpeg);
    ASSERT_TRUE(jpeg);
    const std::vector<int> levels = Levels(jpeg.get());
    // Each level must be within 1 of the computed display value.
    for (int level = 0; level < 16; ++level) EXPECT_NEAR(levels[size_t(level)], shown[size_t(level)], 1) << level;
    // All sixteen levels must stay distinct, so the gamma merges no two of them.
    EXPECT_EQ(std::set<int>(levels.begin(), levels.end()).size(), 16u);
  }
}

// A test profile of `size` bytes whose colour space field is `space`, four characters padded as
// ICC writes them.
std::string Profile(uint32_t size, const char* space = "RGB ") { return test::IccProfile(size, space); }

std::string Iccp(const std::string& profile) {
  // The iCCP data: the 11-character name, its terminating zero, a compression method of 0 (the
  // second zero), then the compressed profile. The 13-byte length keeps both zeros.
  return test::PngChunk("iCCP", std::string("ICC profile\0\0", 13) + test::Compressed(profile));
}

// A gamma so close to the display's that no sample can change builds no table; around it,
// the tables are in use exactly when they change some sample.
TEST(SampleGammaTest, IsInUseExactlyWhenItChangesASample) {
  // Every gAMA from 45440 to 45470, around 45455, is tried at 8 and at 16 bits.
  for (const int depth : {8, 16})
    for (uint32_t gamma = 45440; gamma <= 45470; ++gamma) {
      SCOPED_TRACE(std::to_string(depth) + " bits, gAMA " + std::to_string(gamma));
      PngLayout layout;
      layout.bitDepth = depth;
      layout.gamma = gamma;
      // The tables are built from the same exponent the code under test uses, so the expectation
      // follows that code's own arithmetic.
      const double exponent = SampleExponent(layout);
      bool changes = false;
      if (depth == 16) {
        const std::vector<uint16_t> table = GammaTable16(exponent);
        // A table changes a sample when any entry differs from its index; the identity table
        // changes nothing.
        for (unsigned v = 0; v < table.size(); ++v) changes = changes || table[v] != v;
      } else {
        const std::array<uint8_t, 256> table = GammaTable8(exponent);
        for (unsigned v = 0; v < table.size(); ++v) changes = changes || table[v] != v;
      }
      // `active` must be true exactly when some entry differs.
      EXPECT_EQ(SampleGamma(layout).active, changes);
    }
}

// 16-bit grey through a gamma comes out exact, at 8 bits rounded, whichever way it is read:
// PngSuite's basn0g16 (a gamma of 1.0) against the levels computed here.
TEST_F(FidelityTest, SixteenBitGreyThroughAGammaIsExactEveryWay) {
  // basn0g16 is PngSuite's 32 x 32 16-bit grey picture, read from the suite directory the build
  // names.
  const std::string path = std::string(RASTELLO_PNGSUITE) + "/basn0g16.png";
  // The samples as stored, and what a display of gamma 2.2 shows of them.
  std::vector<int> expected;
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    ASSERT_EQ(png_get_bit_depth(png, info), 16);
    double gamma = 0;
    ASSERT_TRUE(png_get_gAMA(png, info, &gamma));
    // With no transforms asked for, each row comes back as stored: two big-endian bytes a sample.
    std::vector<unsigned char> row(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) {
      png_read_row(png, row.data(), nullptr);
      for (size_t x = 0; x < row.size() / 2; ++x) {
        const double stored = (row[2 * x] << 8 | row[2 * x + 1]) / 65535.0;
        // The stored fraction raised to 1 / (file gamma · 2.2), then scaled and rounded. At a file
        // gamma of 1.0 this is the 1/2.2 curve used above.
        expected.push_back(int(std::lround(255 * std::pow(stored, 1 / (gamma * 2.2)))));
      }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
  }
  const int w = 32;
  // One expected value for each pixel of the 32 x 32 picture.
  ASSERT_EQ(expected.size(), size_t(w * w));

  // The bitmap path: FreeImage's loader and the gamma, then down to 8 bits.
  std::string reason;
  // FreeImage's loader first, then NormalizeDeepImage takes the 16-bit result down to 8-bit grey.
  Bitmap bitmap = NormalizeDeepImage(LoadPngFile(path, reason, false));
  ASSERT_TRUE(bitmap) << reason;
  ASSERT_EQ(FreeImage_GetBPP(bitmap.get()), 8u);
  int wrong = 0;
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < w; ++x)
      wrong += FreeImage_GetScanLine(bitmap.get(), w - 1 - y)[x] != expected[size_t(y * w + x)];
  EXPECT_EQ(wrong, 0);

  // The rows the stream makes.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // ReadStreamInput fills `in` with the file's layout, colours, plan, shape and gamma, which the
  // row objects below take.
  StreamInput in;
  ASSERT_TRUE(ReadStreamInput(f, test::PlanFor(test::DefaultSettings()), InflateWay::Fast, in));
  // The buffer is sized by PngRowBytes for the layout plus kUnfilterSlack spare bytes. The counts
  // passed to Read, Rows and Give all leave the slack out.
  std::vector<unsigned char> raw(PngRowBytes(in.layout) + kUnfilterSlack);
  PngDataReader reader(f, in.layout);
  PngUnfilter unfilter(in.layout);
  ASSERT_TRUE(reader.Read(raw.data(), raw.size() - kUnfilterSlack));
  // The row callback accepts every row, so unfiltering goes on to the end.
  ASSERT_TRUE(unfilter.Rows(raw.data(), raw.size() - kUnfilterSlack,
                            [](size_t, uint32_t, const unsigned char*) { return true; }));
  std::fclose(f);
  // No overlays, so RowMaker only converts the samples.
  const std::vector<RowOverlay> none;
  // Output rows are 8 bits a channel, w pixels wide.
  const size_t rowBytes = size_t(w) * in.shape.channels();
  RowMaker maker(in.layout, in.colours, in.plan, in.shape, in.gamma, none, rowBytes);
  ASSERT_TRUE(maker.Give(raw.data(), raw.size() - kUnfilterSlack));
  std::vector<unsigned char> row(rowBytes);
  wrong = 0;
  for (int y = 0; y < w; ++y) {
    // Each Make writes the next output row, top to bottom. Every channel of every pixel must equal
    // the expected grey.
    maker.Make(row.data());
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < in.shape.channels(); ++c)
        wrong += row[size_t(x * in.shape.channels() + c)] != expected[size_t(y * w + x)];
  }
  EXPECT_EQ(wrong, 0);

  // And both write the same JPEG.
  EXPECT_TRUE(ConvertEveryWay(test::ReadFile(path)).streamed);
}

TEST_F(FidelityTest, ColourSpaceChunksTakePrecedenceOverGamma) {
  const std::string iccp = Iccp(Profile(200));
  // An sRGB chunk holds one byte, the rendering intent, here 0.
  const std::string srgb = test::PngChunk("sRGB", std::string(1, '\0'));
  struct Case {
    const char* what;
    int colourType;
    std::string before, after;
    bool converted;
  };
  // Only a lone gAMA of 1.0 changes the levels. A gamma equal to the display's, an sRGB or iCCP
  // chunk in either order, a gAMA after the pixels and a gAMA of 0 all leave them as stored.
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
    // White stays 255 under any gamma, since 1 raised to any power is 1.
    EXPECT_EQ(levels[15], 255);
  }
}

// --- Colour profiles and EXIF data

// The application segments of a JPEG, up to its image data: marker and contents.
std::vector<std::pair<int, std::string>> AppSegments(const std::string& jpeg) {
  std::vector<std::pair<int, std::string>> segments;
  // A segment is 0xFF, a marker byte and a two-byte big-endian length that counts itself. So the
  // contents are length − 2 bytes from at + 4, and the next segment starts at at + 2 + length. The
  // walk stops at start of scan (0xDA), at a byte that is not 0xFF, or at the end.
  for (size_t at = 2; at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF;) {
    const int marker = uint8_t(jpeg[at + 1]);
    const size_t length = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
    if (marker == 0xDA) break;
    // 0xE0 to 0xEF are APP0 to APP15.
    if (marker >= 0xE0 && marker <= 0xEF) segments.emplace_back(marker, jpeg.substr(at + 4, length - 2));
    at += 2 + length;
  }
  return segments;
}

// The ICC profile of a JPEG as its APP2 segments carry it, in their order; and their count.
std::string JpegProfile(const std::string& jpeg, int* pieces = nullptr) {
  std::string profile;
  int n = 0;
  for (const auto& [marker, data] : AppSegments(jpeg))
    if (marker == 0xE2 && data.compare(0, 12, std::string("ICC_PROFILE\0", 12)) == 0) {
      ++n;
      EXPECT_EQ(uint8_t(data[12]), n);  // numbered from 1, in order
      profile += data.substr(14);
    }
  // `pieces` is the number of ICC segments found; 0 means the profile was not written.
  if (pieces) *pieces = n;
  return profile;
}

// The EXIF data of a JPEG: its APP1 segment after the "Exif" signature.
std::string JpegExif(const std::string& jpeg) {
  for (const auto& [marker, data] : AppSegments(jpeg))
    if (marker == 0xE1 && data.compare(0, 6, std::string("Exif\0\0", 6)) == 0) return data.substr(6);
  return "";
}

// Little-endian EXIF data: the first directory holds the orientation, the width, the length
// and where the EXIF directory lies; that holds the pixel dimensions (as a LONG and a SHORT),
// and a maker note follows, which must come through as it is.
std::string Exif(int orientation, uint32_t width, uint32_t height) {
  auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  // One 12-byte directory entry with a count of 1. A SHORT (type 3) sits in the first two bytes of
  // the value field, padded with zero; a LONG fills all four.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(value) + le16(0) : le32(value));
  };
  // 8 header bytes, 2 for the count, 4 entries of 12 bytes and a 4-byte next-directory offset make
  // 62. So the EXIF directory starts right after the first.
  const uint32_t exifAt = 8 + 2 + 4 * 12 + 4;
  // Little-endian TIFF header, with the first directory at offset 8.
  std::string tiff = std::string("II*\0", 4) + le32(8);
  // The TIFF tags for width, length, orientation and the EXIF directory pointer, then a
  // next-directory offset of 0.
  tiff += le16(4) + entry(0x0100, 4, width) + entry(0x0101, 3, height) + entry(0x0112, 3, uint32_t(orientation)) +
          entry(0x8769, 4, exifAt) + le32(0);
  // The EXIF pixel dimensions: the width as a LONG and the height as a SHORT.
  tiff += le16(2) + entry(0xA002, 4, width) + entry(0xA003, 3, height) + le32(0);
  return tiff + "maker note: rastello test";
}

std::string ExifChunk(const std::string& exif) { return test::PngChunk("eXIf", exif); }

TEST_F(FidelityTest, ColourProfilesAreKeptByteForByte) {
  struct Case {
    const char* what;
    int colourType;
    uint32_t size;
    const char* space;
    int pieces;  // 0: dropped
  };
  // 65519 is the most one APP2 holds: 65535 − 2 length bytes − 14 header bytes. So 150000 bytes
  // need three segments. A grey profile on a colour picture and a print profile are dropped.
  const Case cases[] = {
      {"an RGB profile", 2, 3144, "RGB ", 1},
      {"a profile over 64 KiB, split", 2, 150000, "RGB ", 3},
      {"a profile of exactly one marker", 2, 65519, "RGB ", 1},
      {"a grey profile on a grey picture", 0, 400, "GRAY", 1},
      {"a grey profile on a colour picture", 2, 400, "GRAY", 0},
      {"a print profile", 2, 400, "CMYK", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string profile = Profile(c.size, c.space);
    const Ways ways = ConvertEveryWay(SixteenGreys(8, c.colourType, Iccp(profile)));
    EXPECT_TRUE(ways.streamed);
    int pieces = 0;
    const std::string kept = JpegProfile(ways.jpeg, &pieces);
    EXPECT_EQ(pieces, c.pieces);
    if (c.pieces > 0) {
      EXPECT_TRUE(kept == profile);
      EXPECT_TRUE(ways.dropped.empty());
    } else {
      EXPECT_EQ(kept, "");
      ASSERT_EQ(ways.dropped.size(), 1u);
      // rfind at position 0 tests only that the note starts with this text.
      EXPECT_EQ(ways.dropped[0].rfind("colour profile dropped: its colour space '", 0), 0u) << ways.dropped[0];
    }
    // The pixels are the same as without the profile.
    test::Bitmap jpeg = Decode(ways.jpeg);
    ASSERT_TRUE(jpeg);
    // With or without a profile, level 1 stays 17, so keeping or dropping it leaves the pixels
    // alone.
    EXPECT_EQ(Levels(jpeg.get())[1], 17);
  }
}

// A grey picture carrying a grey profile: 16 levels across, every 8 columns, and alphas down
// (opaque to mostly clear) where the colour type has alpha.
std::string GreyWithProfile(int depth, int colourType, const std::string& chunks) {
  // 128 x 8 pixels; the alpha falls by 30 a row, from 255 in row 0 to 225 in row 1 and 45 in row
  // 7.
  const int w = 128, h = 8;
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string row;
    const int alpha = 255 - y * 30;
    for (int x = 0; x < w; ++x) {
      const int level = x / 8, v = level * 17;
      // 4-bit grey has no alpha colour type, so it packs two levels a byte and skips the alpha.
      if (depth == 4) {
        if (x % 2 == 0)
          row += char(level << 4);
        else
          row.back() = char(row.back() | level);
        continue;
      }
      // At 16 bits the low byte is 0x7F (or 0xFF for 255), so a reader that rounds instead of
      // taking the high byte shows.
      row += depth == 16 ? Sample16(v) : Samples8({v});
      if (colourType == 4) row += depth == 16 ? Sample16(alpha) : Samples8({alpha});
    }
    rows.push_back(row);
  }
  return test::PngFile(w, h, depth, colourType, rows, chunks);
}

// Grey pictures, with alpha or not, of every depth: with a grey profile they make a grey JPEG
// that carries it; without one, or in the simple mode, or asked for 24 bits, or given colour
// on the way, they are saved as before.
TEST_F(FidelityTest, AGreyProfileMakesAGreyJpeg) {
  const std::string grey = Iccp(Profile(700, "GRAY")), rgb = Iccp(Profile(700, "RGB "));
  // At 16 bits this names sample 5. No sample here has that value (high byte a multiple of 17, low
  // byte 0x7F or 0xFF), so no pixel is cleared; the level checks below expect alpha 255 for this
  // case.
  const std::string clearLevel5 = test::PngChunk("tRNS", std::string("\0\x05", 2));
  struct Case {
    const char* what;
    int depth, colourType;
    std::string chunks;
    void (*flags)(Settings&);
    bool streams;
    unsigned bpp;  // of the JPEG: 8 grey, 24 colour
    int pieces;    // of the profile, 0 when it is dropped
  };
  // A grey profile gives an 8-bit JPEG carrying it, also when resized, which leaves the stream.
  // Without one, with an RGB profile, in the simple mode, with 24 bits asked for, or under a
  // coloured frame, the JPEG is 24 bits.
  const Case cases[] = {
      {"grey and alpha", 8, 4, grey, nullptr, true, 8, 1},
      {"grey and alpha, 16 bits", 16, 4, grey, nullptr, true, 8, 1},
      {"16-bit grey", 16, 0, grey, nullptr, true, 8, 1},
      {"4-bit grey", 4, 0, grey, nullptr, true, 8, 1},
      {"16-bit grey with a transparent level", 16, 0, grey + clearLevel5, nullptr, true, 8, 1},
      {"8-bit grey, grey before too", 8, 0, grey, nullptr, true, 8, 1},
      {"grey and alpha, halved", 8, 4, grey,
       [](Settings& s) {
         s.DoImageResize = 1;
         s.ImageWidth = s.ImageHeight = 50;
         s.ImageWidthUnit = s.ImageHeightUnit = 1;
       },
       false, 8, 1},
      // Everything else as before.
      {"grey and alpha without a profile", 8, 4, "", nullptr, true, 24, 0},
      {"grey and alpha with an RGB profile", 8, 4, rgb, nullptr, true, 24, 1},
      {"grey and alpha, simple mode", 8, 4, grey, [](Settings& s) { s.JPGSaveAs = 1; }, true, 24, 0},
      {"grey and alpha, 24 bits asked for", 8, 4, grey, [](Settings& s) { s.JPGBPP = 24; }, true, 24, 0},
      {"grey and alpha under a red frame", 8, 4, grey,
       [](Settings& s) {
         s.DoFrame = 1;
         s.SolidLeft = 3;
         s.SolidLeftColor = "ff0000";
       },
       false, 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ways ways = ConvertEveryWay(GreyWithProfile(c.depth, c.colourType, c.chunks), c.flags);
    EXPECT_EQ(ways.streamed, c.streams);
    test::Bitmap jpeg = Decode(ways.jpeg);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(FreeImage_GetBPP(jpeg.get()), c.bpp);
    int pieces = 0;
    const std::string kept = JpegProfile(ways.jpeg, &pieces);
    EXPECT_EQ(pieces, c.pieces);
    if (c.pieces > 0) {
      // The profile kept must be the one given, grey or RGB, byte for byte.
      EXPECT_TRUE(kept == Profile(700, c.chunks.find("GRAY") != std::string::npos ? "GRAY" : "RGB "));
    }
    // The levels are those of the picture, flattened onto white: level 3 (51) at alpha 225 in
    // the second row, level 9 in the first.
    if (c.flags == nullptr) {
      // Row 1 has alpha 225 where there is alpha. For example, OverWhite(51, 225) is 75, and
      // without alpha it is 51.
      const int alpha = c.colourType == 4 ? 225 : 255;
      EXPECT_NEAR(test::PixelAt(jpeg.get(), 3 * 8 + 4, 1).r, OverWhite(51, alpha), 1);
      // Level 9 is 9·17 = 153, in row 0, where alpha is 255.
      EXPECT_NEAR(test::PixelAt(jpeg.get(), 9 * 8 + 4, 0).r, 153, 1);
    }
  }
}

TEST_F(FidelityTest, ExifIsKeptAndCorrectedAfterTurnsFlipsAndResizes) {
  struct Case {
    const char* what;
    void (*edit)(Settings&);
    std::string expected;  // "": as stored
    bool streams;
  };
  // Turning 90 degrees sets the orientation to 1 and swaps the dimensions to 8 x 128. A flip sets
  // it to 1 and keeps 128 x 8. Halving keeps orientation 6 and gives 64 x 4, and it still streams.
  // Greyscale changes no tag but does not stream.
  const Case cases[] = {
      {"no edit", nullptr, "", true},
      {"turned 90 degrees", [](Settings& s) { s.DoImageRotation = 1, s.ImageRotation = 90; }, Exif(1, 8, 128), false},
      {"flipped", [](Settings& s) { s.DoImageFlipHorizontal = 1; }, Exif(1, 128, 8), false},
      {"resized to half",
       [](Settings& s) {
         s.DoImageResize = 1, s.KeepAspectRatio = 1, s.ImageWidth = 64, s.ImageHeight = 64;
         s.ImageWidthUnit = s.ImageHeightUnit = int8_t(SizeUnit::Pixels);
       },
       Exif(6, 64, 4), true},
      {"greyscale changes no tag", [](Settings& s) { s.DoImageGreyscale = 1; }, "", false},
  };
  // Orientation 6, 128 x 8: the size of the SixteenGreys picture.
  const std::string stored = Exif(6, 128, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The chunk may come after the pixels.
    const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, "", ExifChunk(stored)), c.edit);
    EXPECT_EQ(ways.streamed, c.streams);
    // The whole EXIF block is compared, so the maker note and every untouched byte must come
    // through.
    EXPECT_TRUE(JpegExif(ways.jpeg) == (c.expected.empty() ? stored : c.expected));
    EXPECT_TRUE(ways.dropped.empty());
  }
}

// CPU time of the whole process, all threads included, from the POSIX process clock.
double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST_F(FidelityTest, BrokenMetadataIsLeftOutAndTheConversionGoesOn) {
  const std::string profile = Profile(3000);
  // The compressed profile is cut to its first 500 bytes, so inflating stops before the end.
  const std::string cut =
      test::PngChunk("iCCP", std::string("ICC profile\0\0", 13) + test::Compressed(profile).substr(0, 500));
  std::string wrongCrc = ExifChunk(Exif(1, 128, 8));
  // Flipping a bit of the last byte, the CRC, makes the chunk fail its check.
  wrongCrc[wrongCrc.size() - 1] ^= 1;
  // A profile that inflates to 200 MB from a chunk of about 200 KB.
  std::string huge(200u << 20, '\0');
  huge.replace(0, 40, Profile(40));
  huge.replace(0, 4, test::Big32(200u << 20));
  const std::string hugeChunk = Iccp(huge);
  // The 200 MiB buffer is released once compressed, so it is not held through the loop.
  huge.clear();
  huge.shrink_to_fit();
  struct Case {
    const char* what;
    std::string chunks;
    const char* dropped;
  };
  // Each case must give exactly one note, worded as here. For example, a header stating 2000 bytes
  // over 3000 bytes of profile, and EXIF data of 16 << 20 = 16777216 bytes, which is over one
  // marker's limit.
  const Case cases[] = {
      {"a profile of 200 MB", hugeChunk, "colour profile dropped: larger than 1 MiB"},
      {"a profile cut short", cut, "colour profile dropped: it does not inflate"},
      {"a header that states another size", Iccp(Profile(3000).replace(0, 4, test::Big32(2000))),
       "colour profile dropped: its header says 2000 bytes, but it holds 3000"},
      {"no ICC profile at all", Iccp(std::string(500, 'x')), "colour profile dropped: not an ICC profile"},
      {"an unknown compression", test::PngChunk("iCCP", std::string("ICC\0\1", 5) + test::Compressed(profile)),
       "colour profile dropped: it is compressed by an unknown method"},
      {"empty EXIF data", ExifChunk(""), "EXIF data dropped: it is empty"},
      {"EXIF data of 16 MB", ExifChunk(std::string(16 << 20, 'M')),
       "EXIF data dropped: larger than one JPG marker holds (16777216 bytes)"},
      {"EXIF data without a TIFF header", ExifChunk(std::string("Exif\0\0II*\0", 10)),
       "EXIF data dropped: it does not begin with a TIFF header"},
      {"EXIF data whose check sum is wrong", wrongCrc, "EXIF data dropped: its chunk is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Work done, not time taken, so that a loaded machine does not fail it: inflating the
    // whole 200 MB would cost seconds of processor time.
    const double before = ProcessCpuSeconds();
    const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, c.chunks));
    // Five seconds of CPU time covers all three ways together.
    EXPECT_LT(ProcessCpuSeconds() - before, 5.0);
    test::Bitmap jpeg = Decode(ways.jpeg);
    ASSERT_TRUE(jpeg);
    // The pixels still convert: white stays 255.
    EXPECT_EQ(Levels(jpeg.get())[15], 255);
    EXPECT_EQ(JpegProfile(ways.jpeg), "");
    EXPECT_EQ(JpegExif(ways.jpeg), "");
    ASSERT_EQ(ways.dropped.size(), 1u);
    EXPECT_EQ(ways.dropped[0], c.dropped);
  }
}

// The simple mode is asked for to write no markers at all; that is no loss to report. Colours
// that no profile goes with are converted (colour_fidelity_test.cpp); those of a profile that
// cannot be read stay, which is said.
TEST_F(FidelityTest, TheSimpleJpegModeWritesNoMetadata) {
  // JPGSaveAs = 1 is the simple mode. The profile and EXIF chunk are given, so any marker written
  // for them would show below.
  const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, Iccp(Profile(400)) + ExifChunk(Exif(1, 128, 8))),
                                    [](Settings& s) { s.JPGSaveAs = 1; });
  ASSERT_FALSE(ways.jpeg.empty());
  // No APP segment at all, so neither the profile nor the EXIF data is written.
  EXPECT_TRUE(AppSegments(ways.jpeg).empty());
  // The single note is about the profile's colours, not about leaving out the markers.
  EXPECT_EQ(ways.dropped,
            std::vector<std::string>{"colour space ICC profile not converted: lcms2 cannot read its profile"});
}

// --- Text and the metadata kept

// What a JPEG carries besides its pixels: the comment (its COM markers joined), the XMP packet
// and its extension put together from its pieces.
struct JpegText {
  // `comment` joins all COM markers and `comments` counts them; `xmp` is the main packet;
  // `extension` is the extended packet put together from its pieces.
  std::string comment, xmp, extension;
  std::string guid;  // the extension's, as its markers name it
  int comments = 0;
};
JpegText TextOf(const std::string& jpeg) {
  JpegText text;
  // The extended XMP signature is 35 bytes, including its terminating zero.
  const std::string extended("http://ns.adobe.com/xmp/extension/\0", 35);
  for (size_t at = 2; at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF;) {
    const int marker = uint8_t(jpeg[at + 1]);
    const size_t length = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
    if (marker == 0xDA) break;
    const std::string data = jpeg.substr(at + 4, length - 2);
    if (marker == 0xFE) {
      text.comment += data;
      ++text.comments;
    } else if (marker == 0xE1 && data.compare(0, 29, std::string("http://ns.adobe.com/xap/1.0/\0", 29)) == 0) {
      EXPECT_TRUE(text.xmp.empty()) << "one XMP marker";
      text.xmp = data.substr(29);
    } else if (marker == 0xE1 && data.compare(0, 35, extended) == 0) {
      // A big-endian 32-bit number at byte i of the segment's contents.
      auto number = [&](size_t i) {
        return uint32_t(uint8_t(data[i])) << 24 | uint32_t(uint8_t(data[i + 1])) << 16 |
               uint32_t(uint8_t(data[i + 2])) << 8 | uint8_t(data[i + 3]);
      };
      // After the 35-byte signature come a 32-character GUID, the full length and this piece's
      // offset, then the piece itself from byte 75.
      const uint32_t full = number(35 + 32), offset = number(35 + 36);
      // The buffer is sized to the full length, and each piece is written at its offset, so the
      // pieces may come in any order.
      text.extension.resize(full);
      const std::string piece = data.substr(35 + 40);
      EXPECT_LE(offset + piece.size(), full);
      text.extension.replace(offset, piece.size(), piece);
      text.guid = data.substr(35, 32);
    }
    at += 2 + length;
  }
  return text;
}

// The properties of a JPEG's XMP, its extension's too; nothing when it has none.
std::vector<XmpProperty> XmpOf(const std::string& jpeg) {
  const JpegText text = TextOf(jpeg);
  std::vector<XmpProperty> properties;
  if (text.xmp.empty()) return properties;
  // ReadXmpProperties appends, so the extension's properties join the main packet's in one list.
  EXPECT_TRUE(ReadXmpProperties(text.xmp, properties)) << text.xmp.substr(0, 300);
  if (!text.extension.empty()) {
    EXPECT_TRUE(ReadXmpProperties(text.extension, properties));
    // The packet and the markers name the extension by its digest.
    EXPECT_EQ(text.guid, Md5Hex(text.extension));
    bool named = false;
    for (const XmpProperty& p : properties)
      named =
          named || (p.name == "HasExtendedXMP" && p.values.size() == 1 && p.values[0].text == Md5Hex(text.extension));
    EXPECT_TRUE(named);
  }
  return properties;
}

// The values of one property; none when the packet does not have it.
std::vector<XmpValue> ValuesOf(const std::vector<XmpProperty>& properties, std::string_view ns, std::string_view name) {
  // The first property matching both namespace and name; an empty list means the packet does not
  // have it.
  for (const XmpProperty& p : properties)
    if (p.ns == ns && p.name == name) return p.values;
  return {};
}

std::string Text(const std::string& keyword, const std::string& text) {
  // tEXt is the keyword, a zero, then the text.
  return test::PngChunk("tEXt", keyword + '\0' + text);
}
std::string ZText(const std::string& keyword, const std::string& text) {
  // zTXt is the keyword, a zero, compression method 0, then the compressed text.
  return test::PngChunk("zTXt", keyword + std::string("\0\0", 2) + test::Compressed(text));
}
std::string IText(const std::string& keyword, const std::string& text, bool compressed,
                  const std::string& language = "") {
  // iTXt is the keyword, then zero, the compression flag, method 0, the language and its zero, an
  // empty translated keyword's zero, then the text, compressed when the flag says so.
  return test::PngChunk("iTXt", keyword + '\0' + char(compressed) + '\0' + language + '\0' + '\0' +
                                    (compressed ? test::Compressed(text) : text));
}

std::string Damaged(std::string chunk) {
  // Flips a bit of the CRC, the chunk's last byte, so the chunk fails its check.
  chunk.back() ^= 1;
  return chunk;
}

TEST_F(FidelityTest, PngTextIsCarriedIntoTheXmpEveryWay) {
  const std::string dc(kDublinCoreNamespace), basic(kXmpBasicNamespace), own(kPngTextNamespace);
  std::string mega(1 << 20, 'p');
  // 1 MiB of 'p' with a letter from a to z every 97 bytes, so the value is not a single repeated
  // byte.
  for (size_t i = 0; i < mega.size(); i += 97) mega[i] = char('a' + i % 26);
  using Values = std::vector<XmpValue>;
  struct Case {
    const char* what;
    std::string before, after;
    std::string ns, name;  // the property that carries it
    Values values;
    const char* note;  // what the conversion says it left out, or null
    bool streams = true;
  };
  // Known keys map to Dublin Core or XMP basic properties, and others go to the PNG text namespace
  // with names XML can hold. For example, "1 odd/key" escapes its leading digit, space and slash.
  // An RFC 1123 date is rewritten in ISO form, and text that is not a date stays as text.
  const Case cases[] = {
      {"Title", Text("Title", "A title"), "", dc, "title", {{"x-default", "A title"}}, nullptr},
      {"Author, compressed", ZText("Author", "Ann Example"), "", dc, "creator", {{"", "Ann Example"}}, nullptr},
      {"two Authors",
       Text("Author", "Ann") + Text("Author", "Bo"),
       "",
       dc,
       "creator",
       {{"", "Ann"}, {"", "Bo"}},
       nullptr},
      {"Description in two languages, after the pixels",
       "",
       IText("Description", "A cat", false) + IText("Description", "Кошка на крыше", true, "ru"),
       dc,
       "description",
       {{"x-default", "A cat"}, {"ru", "Кошка на крыше"}},
       nullptr},
      {"Copyright, international and compressed",
       IText("Copyright", "© 2024 Ann", true),
       "",
       dc,
       "rights",
       {{"x-default", "© 2024 Ann"}},
       nullptr},
      {"Creation Time as RFC 1123",
       Text("Creation Time", "Tue, 26 Mar 2024 10:20:30 GMT"),
       "",
       basic,
       "CreateDate",
       {{"", "2024-03-26T10:20:30Z"}},
       nullptr},
      {"Creation Time as ISO 8601",
       Text("Creation Time", "2024-03-26T10:20:30+01:00"),
       "",
       basic,
       "CreateDate",
       {{"", "2024-03-26T10:20:30+01:00"}},
       nullptr},
      {"Creation Time that is no date",
       Text("Creation Time", "last spring"),
       "",
       own,
       "Creation_x0020_Time",
       {{"", "last spring"}},
       nullptr},
      {"Software, a tool stamp left out", Text("Software", "Paint 3"), "", basic, "CreatorTool", {}, nullptr},
      {"Source", Text("Source", "Camera X"), "", own, "Source", {{"", "Camera X"}}, nullptr},
      {"Disclaimer", Text("Disclaimer", "none"), "", own, "Disclaimer", {{"", "none"}}, nullptr},
      {"Warning", ZText("Warning", "adult"), "", own, "Warning", {{"", "adult"}}, nullptr},
      {"Latin-1 text", Text("Title", "caf\xe9"), "", dc, "title", {{"x-default", "café"}}, nullptr},
      {"international text that is not UTF-8",
       IText("Title", "caf\xe9", false),
       "",
       dc,
       "title",
       {{"x-default", "café"}},
       "text 'Title' altered: it is not UTF-8, and the bytes that are not were read as Latin-1"},
      {"markup and a line break",
       Text("parameters", "a <b> & \"c\"\r\nd"),
       "",
       own,
       "parameters",
       {{"", "a <b> & \"c\"\r\nd"}},
       nullptr},
      {"a key XML names cannot hold",
       Text("1 odd/key", "x"),
       "",
       own,
       "_x0031__x0020_odd_x002F_key",
       {{"", "x"}},
       nullptr},
      {"generation parameters of 1 MB, compressed",
       ZText("parameters", mega),
       "",
       own,
       "parameters",
       {{"", mega}},
       nullptr},
      {"a damaged chunk",
       Damaged(Text("Title", "x")),
       "",
       dc,
       "title",
       {},
       "a text chunk dropped: its chunk is damaged",
       false},
      {"compressed text cut short",
       test::PngChunk("zTXt", std::string("Title\0\0", 7) + test::Compressed("cut").substr(0, 5)),
       "",
       dc,
       "title",
       {},
       "text 'Title' dropped: it does not inflate"},
      {"an empty keyword", Text("", "nameless"), "", own, "", {}, "a text chunk dropped: its keyword is empty"},
  };
  // Each case's keys come before the pixels, or after them for the Description case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, c.before, c.after));
    // Only the damaged chunk takes the file off the stream.
    EXPECT_EQ(ways.streamed, c.streams);
    ASSERT_FALSE(ways.jpeg.empty());
    const std::vector<XmpProperty> properties = XmpOf(ways.jpeg);
    // The property's values must match exactly, in order and with their languages; an empty
    // `values` means the property is absent.
    EXPECT_EQ(ValuesOf(properties, c.ns, c.name), c.values);
    if (c.note) {
      EXPECT_EQ(ways.dropped, std::vector<std::string>{c.note});
    } else {
      EXPECT_TRUE(ways.dropped.empty());
    }
  }
}

// A raw profile's text as ImageMagick writes it: name, length, then the bytes in hex lines.
std::string HexDump(const std::string& name, const std::string& bytes) {
  // 16 bytes hold the eight-wide length and its terminating zero, or two hex digits.
  char line[16];
  std::snprintf(line, sizeof line, "%8zu", bytes.size());
  // The dump is a newline, the name, a newline and the byte count right-aligned in eight columns.
  std::string text = "\n" + name + "\n" + line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // 36 bytes a line, 72 hex digits, each line begun by a newline.
    if (i % 36 == 0) text += '\n';
    std::snprintf(line, sizeof line, "%02x", unsigned(static_cast<unsigned char>(bytes[i])));
    text += line;
  }
  return text + "\n";
}

TEST_F(FidelityTest, RawProfileKeysBecomeTheDataTheyHold) {
  const std::string exif = Exif(1, 128, 8), own = Exif(6, 128, 8), profile = Profile(600);
  // The explicit length 10 keeps the zero byte inside the literal, where a plain C string would
  // end.
  const std::string records = std::string(
      "\x1c\x02\x78\x00\x05"
      "A cat",
      10);
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Raw title</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string rawExif = ZText("Raw profile type exif", HexDump("exif", std::string("Exif\0\0", 6) + exif));
  const std::string rawIptc = ZText("Raw profile type iptc", HexDump("iptc", records));
  // The same records wrapped in an 8BIM resource, whose 12-byte header is given with its length so
  // its zero bytes survive.
  const std::string photoshop = std::string("8BIM\x04\x04\0\0\0\0\0\x0a", 12) + records;
  struct Case {
    const char* what;
    std::string before;
    const char* keep;  // --metadata, or null for the default
    std::string exif, profile, iptc, title;
    const char* note;  // or null
  };
  // The PNG's own EXIF or XMP wins over a raw one, and an sRGB chunk stops a raw icc. A damaged
  // dump that states 100 bytes but holds two ("4949") is dropped. "-xmp" removes IPTC too.
  const Case cases[] = {
      {"EXIF with its signature, compressed", rawExif, nullptr, exif, "", "", "", nullptr},
      {"EXIF in an APP1 key, international",
       IText("Raw profile type APP1", HexDump("APP1", std::string("Exif\0\0", 6) + exif), true), nullptr, exif, "", "",
       "", nullptr},
      {"EXIF without its signature", Text("Raw profile type exif", HexDump("exif", exif)), nullptr, exif, "", "", "",
       nullptr},
      {"the PNG's own EXIF wins", ExifChunk(own) + rawExif, nullptr, own, "", "", "",
       "text 'Raw profile type exif' dropped: the PNG has EXIF data of its own"},
      {"EXIF not kept", rawExif, "-exif", "", "", "", "", nullptr},
      {"a damaged dump", Text("Raw profile type exif", "\nexif\n100\n4949"), nullptr, "", "", "", "",
       "text 'Raw profile type exif' dropped: its hex dump ends after 2 of its 100 bytes"},
      {"EXIF data without a TIFF header", Text("Raw profile type exif", HexDump("exif", "Exif\0\0JUNK")), nullptr, "",
       "", "", "", "text 'Raw profile type exif' dropped: it does not begin with a TIFF header"},
      {"a profile of an untagged PNG", ZText("Raw profile type icc", HexDump("icc", profile)), nullptr, "", profile, "",
       "", nullptr},
      {"a profile of a PNG tagged sRGB",
       test::PngChunk("sRGB", std::string(1, '\0')) + ZText("Raw profile type icc", HexDump("icc", profile)), nullptr,
       "", "", "", "", "text 'Raw profile type icc' dropped: the PNG states its colours in chunks of its own"},
      {"XMP", ZText("Raw profile type xmp", HexDump("xmp", xmp)), nullptr, "", "", "", "Raw title", nullptr},
      {"the PNG's own XMP wins",
       IText("XML:com.adobe.xmp", std::string(xmp).replace(xmp.find("Raw title"), 9, "Own title"), false) +
           ZText("Raw profile type xmp", HexDump("xmp", xmp)),
       nullptr, "", "", "", "Own title", "text 'Raw profile type xmp' dropped: the PNG has an XMP packet of its own"},
      {"IPTC", rawIptc, nullptr, "", "", records, "", nullptr},
      {"IPTC in Photoshop resources", ZText("Raw profile type 8bim", HexDump("8bim", photoshop)), nullptr, "", "",
       records, "", nullptr},
      {"IPTC goes with the XMP", rawIptc, "-xmp", "", "", "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, c.before), [&c](Settings& s) {
      if (c.keep) s.KeepMetadata = c.keep;
    });
    ASSERT_FALSE(ways.jpeg.empty());
    EXPECT_TRUE(ways.streamed);
    EXPECT_TRUE(JpegExif(ways.jpeg) == c.exif);
    EXPECT_TRUE(JpegProfile(ways.jpeg) == c.profile);
    std::string iptc;
    for (const auto& [marker, data] : AppSegments(ways.jpeg))
      if (marker == 0xED) iptc = data;
    // The expected segment is the records wrapped by PhotoshopSegment, whether they came raw or
    // already inside 8BIM resources.
    EXPECT_EQ(iptc, c.iptc.empty() ? "" : PhotoshopSegment(c.iptc));
    const std::vector<XmpProperty> properties = XmpOf(ways.jpeg);
    const std::vector<XmpValue> title = ValuesOf(properties, kDublinCoreNamespace, "title");
    const std::vector<XmpValue> expected =
        c.title.empty() ? std::vector<XmpValue>() : std::vector<XmpValue>(1, XmpValue{"x-default", c.title});
    EXPECT_EQ(title, expected);
    // A raw profile key must never appear as a text property.
    for (const XmpProperty& p : properties) EXPECT_EQ(p.name.find("Raw"), std::string::npos) << p.name;
    EXPECT_EQ(ways.dropped, c.note ? std::vector<std::string>(1, c.note) : std::vector<std::string>());
  }
}

TEST_F(FidelityTest, ToolStampsGoUnlessKeptAndCopiesOfExifGoWithIt) {
  const std::string stamps = Text("Software", "Paint 3") + Text("date:create", "2024-03-26T10:20:30+00:00") +
                             ZText("date:modify", "2024-03-26T10:20:31+00:00");
  const std::string title = Text("Title", "A title"), copy = Text("exif:Artist", "Ann");
  const std::string exif = ExifChunk(Exif(1, 128, 8));
  const std::string own(kPngTextNamespace);
  struct Case {
    const char* what;
    std::string before;
    const char* keep;    // --metadata, or null for the default
    // When set, the default JPEG must equal, byte for byte, the one made from these chunks alone.
    std::string sameAs;  // the chunks of a PNG whose JPEG by default is byte for byte the same
    bool stampsKept, copyKept;
  };
  // Stamps go by default and are kept by "all" or by naming them with the text. A copy of an EXIF
  // tag is kept as text only when there is no EXIF data, and a GPS copy goes with "-location".
  const Case cases[] = {
      {"stamps left out by default, at no cost", title + stamps, nullptr, title, false, false},
      {"kept with all", title + stamps, "all", "", true, false},
      {"kept when named with the text", stamps, "text,stamps", "", true, false},
      {"not without the text", title + stamps, "exif,stamps", "", false, false},
      {"a PNG without them is the same with all", title, "all", title, false, false},
      {"a copy of a tag with no EXIF to copy is text", title + copy, nullptr, "", false, true},
      {"a copy of a tag of the EXIF data goes", exif + title + copy, nullptr, exif + title, false, false},
      {"even when the EXIF data is not kept", exif + title + copy, "-exif", "", false, false},
      {"a copy of a GPS tag goes with the location", title + Text("exif:GPSLatitude", "48/1, 48/1, 0/1"), "-location",
       title, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto keep = [&c](Settings& s) {
      if (c.keep) s.KeepMetadata = c.keep;
    };
    const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, c.before), keep);
    ASSERT_FALSE(ways.jpeg.empty());
    const std::vector<XmpProperty> properties = XmpOf(ways.jpeg);
    // The escaped names: ':' becomes _x003A_ in the PNG text namespace.
    EXPECT_EQ(ValuesOf(properties, kXmpBasicNamespace, "CreatorTool").empty(), !c.stampsKept);
    EXPECT_EQ(ValuesOf(properties, own, "date_x003A_create").empty(), !c.stampsKept);
    EXPECT_EQ(ValuesOf(properties, own, "date_x003A_modify").empty(), !c.stampsKept);
    EXPECT_EQ(ValuesOf(properties, own, "exif_x003A_Artist").empty(), !c.copyKept);
    if (!c.sameAs.empty()) {
      const std::string jpeg = ways.jpeg;
      // Dropping stamps must leave no trace, so the JPEG equals that of a PNG without them.
      EXPECT_TRUE(ConvertEveryWay(SixteenGreys(8, 2, c.sameAs)).jpeg == jpeg);
    }
  }
}

TEST_F(FidelityTest, TextJoinsThePngsOwnXmpWhichKeepsWhatItSays) {
  // The packet holds a latitude as an attribute and a longitude as an element, so both forms must
  // go under "-location".
  const std::string xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:GPSLatitude='48,51.5N'>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Their title</rdf:li></rdf:Alt></dc:title>"
      "<exif:GPSLongitude>2,21.0E</exif:GPSLongitude>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  const std::string packet = IText("XML:com.adobe.xmp", xmp, false);
  const std::string dc(kDublinCoreNamespace), exif(kExifNamespace);
  {
    SCOPED_TRACE("alone, it stays byte for byte");
    const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, packet));
    // Alone, the packet is written unchanged.
    EXPECT_EQ(TextOf(ways.jpeg).xmp, xmp);
  }
  {
    SCOPED_TRACE("with keys");
    const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, packet + Text("Title", "Ours") + Text("Author", "Ann")));
    const std::vector<XmpProperty> properties = XmpOf(ways.jpeg);
    // The packet's own title wins over the Title key, which is noted; Author has no dc:creator
    // there, so it is added.
    EXPECT_EQ(ValuesOf(properties, dc, "title"), (std::vector<XmpValue>{{"x-default", "Their title"}}));
    EXPECT_EQ(ValuesOf(properties, dc, "creator"), (std::vector<XmpValue>{{"", "Ann"}}));
    EXPECT_EQ(ValuesOf(properties, exif, "GPSLongitude"), (std::vector<XmpValue>{{"", "2,21.0E"}}));
    EXPECT_EQ(ways.dropped,
              std::vector<std::string>{"text 'Title' not carried: the PNG's XMP has a dc:title of its own"});
  }
  {
    SCOPED_TRACE("without the location");
    const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, packet + Text("Author", "Ann")),
                                      [](Settings& s) { s.KeepMetadata = "-location"; });
    const std::vector<XmpProperty> properties = XmpOf(ways.jpeg);
    EXPECT_EQ(ValuesOf(properties, dc, "title"), (std::vector<XmpValue>{{"x-default", "Their title"}}));
    EXPECT_EQ(ValuesOf(properties, dc, "creator"), (std::vector<XmpValue>{{"", "Ann"}}));
    EXPECT_TRUE(ValuesOf(properties, exif, "GPSLatitude").empty());
    EXPECT_TRUE(ValuesOf(properties, exif, "GPSLongitude").empty());
    // No GPS text may remain anywhere in the packet bytes, not just in the parsed properties.
    EXPECT_EQ(TextOf(ways.jpeg).xmp.find("GPS"), std::string::npos);
  }
  {
    SCOPED_TRACE("a packet that cannot be read keeps its bytes and takes no keys");
    const std::string broken = "<x:xmpmeta><rdf:RDF>";
    const Ways ways =
        ConvertEveryWay(SixteenGreys(8, 2, IText("XML:com.adobe.xmp", broken, true) + Text("Title", "T")));
    // The unreadable packet keeps its bytes, and the Title key is not carried, with one note.
    EXPECT_EQ(TextOf(ways.jpeg).xmp, broken);
    EXPECT_EQ(ways.dropped, std::vector<std::string>{"text not carried into the XMP: the PNG's XMP cannot be read"});
  }
}

// Little-endian EXIF data whose first directory holds the make and where the GPS directory
// lies, which holds a version and a latitude stored outside it.
std::string ExifWithGps() {
  auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, const std::string& value) {
    return le16(tag) + le16(type) + le32(count) + value;
  };
  // first = 8, gps = 8 + 2 + 2·12 + 4 = 38, latitude = 38 + 38 = 68, and make = 68 + 24 (three
  // RATIONALs) = 92. The data ends at 100 bytes.
  const uint32_t first = 8, gps = first + 2 + 2 * 12 + 4, latitude = gps + 2 + 2 * 12 + 4, make = latitude + 24;
  std::string tiff = std::string("II*\0", 4) + le32(first);
  // First directory: Make as 8 ASCII bytes at `make`, and the GPS directory pointer.
  tiff += le16(2) + entry(0x010F, 2, 8, le32(make)) + entry(0x8825, 4, 1, le32(gps)) + le32(0);
  // GPS directory: a version of four bytes held inline, and the latitude as three RATIONALs at
  // `latitude`.
  tiff += le16(2) + entry(0x0000, 1, 4, std::string{2, 3, 0, 0}) + entry(0x0002, 5, 3, le32(latitude)) + le32(0);
  // 48/1, 51/1 and 3000/100.
  tiff += le32(48) + le32(1) + le32(51) + le32(1) + le32(3000) + le32(100);
  return tiff + std::string("Tessaly\0", 8);
}

// The tags of the first directory of little-endian EXIF data.
std::vector<int> FirstTags(const std::string& exif) {
  auto at = [&](size_t i, int bytes) {
    uint32_t v = 0;
    // Little-endian: the byte at the highest offset is shifted in first.
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | uint8_t(exif[i + size_t(k)]);
    return v;
  };
  std::vector<int> tags;
  // The first directory's offset is at byte 4 of the header, and its entry count is the first two
  // bytes there.
  const uint32_t first = at(4, 4), count = at(first, 2);
  for (uint32_t i = 0; i < count; ++i) tags.push_back(int(at(first + 2 + 12 * i, 2)));
  return tags;
}

// An RGB profile that names itself sRGB.
std::string SrgbProfile() {
  std::string profile = Profile(600);
  // 17 bytes are overwritten by a 17-character name, so the size stays 600.
  return profile.replace(300, 17, "sRGB IEC61966-2.1");
}

TEST_F(FidelityTest, TheMetadataKeptIsWhatTheListNames) {
  const std::string exif = ExifWithGps();
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:GPSLatitude='48,51.5N' dc:format='image/png'/>"
      "</rdf:RDF></x:xmpmeta>";
  const std::string chunks = Iccp(SrgbProfile()) + ExifChunk(exif) + IText("XML:com.adobe.xmp", xmp, false) +
                             Text("Title", "A title") + Text("Comment", "a comment");
  const std::string dc(kDublinCoreNamespace), exifNs(kExifNamespace);
  struct Case {
    const char* list;
    bool exif, gps, icc, xmp, text, comment;
  };
  // Names are matched without regard to case or surrounding spaces, and "-" removes a kind from
  // the set. GPS data in the XMP goes with the location, as the checks below show.
  const Case cases[] = {
      {"all", true, true, true, true, true, true},
      {"none", false, false, false, false, false, false},
      {"exif", true, false, false, false, false, false},
      {"exif,location", true, true, false, false, false, false},
      {"icc", false, false, true, false, false, false},
      {"xmp", false, false, false, true, false, false},
      {"text", false, false, false, false, true, false},
      {"comment", false, false, false, false, false, true},
      {"-location", true, false, true, true, true, true},
      {" ICC , Comment ", false, false, true, false, false, true},
      {"all,-text,-comment", true, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, chunks), [&c](Settings& s) { s.KeepMetadata = c.list; });
    ASSERT_FALSE(ways.jpeg.empty());
    const std::string kept = JpegExif(ways.jpeg);
    EXPECT_EQ(!kept.empty(), c.exif);
    if (!kept.empty()) {
      // The GPS directory is removed without moving any bytes, so the size and every other offset
      // stay as they were.
      EXPECT_EQ(kept.size(), exif.size());  // every other offset holds
      EXPECT_EQ(FirstTags(kept), c.gps ? (std::vector<int>{0x010F, 0x8825}) : std::vector<int>{0x010F});
      // 3000 little-endian is B8 0B 00 00. It must be gone when the location is not kept, so the
      // GPS data is overwritten, not only unlinked.
      EXPECT_EQ(kept.find(std::string{char(0xB8), 0x0B, 0, 0}) != std::string::npos, c.gps);  // 3000, the seconds
      // The Make string at the end comes through in every case that keeps the EXIF data.
      EXPECT_EQ(kept.substr(kept.size() - 8), std::string("Tessaly\0", 8));
    }
    EXPECT_EQ(JpegProfile(ways.jpeg) == SrgbProfile(), c.icc);
    EXPECT_EQ(JpegProfile(ways.jpeg).empty(), !c.icc);
    const std::vector<XmpProperty> properties = XmpOf(ways.jpeg);
    EXPECT_EQ(!ValuesOf(properties, dc, "format").empty(), c.xmp);
    EXPECT_EQ(!ValuesOf(properties, dc, "title").empty(), c.text);
    // The XMP's latitude is kept only when both the XMP and the location are.
    EXPECT_EQ(!ValuesOf(properties, exifNs, "GPSLatitude").empty(), c.xmp && c.gps);
    EXPECT_EQ(TextOf(ways.jpeg).comment, c.comment ? "a comment" : "");
    EXPECT_TRUE(ways.dropped.empty());
  }
}

// The smallest mode and a size asked for go through the engine's own encoder on both paths:
// the text and the metadata chosen go with them.
TEST_F(FidelityTest, TextAndTheMetadataChosenReachTheSizeSearchAndTheSmallestMode) {
  const std::string chunks =
      ExifChunk(ExifWithGps()) + Text("Title", "A title") + Text("Comment", "a comment") + ZText("parameters", "p");
  const std::string dc(kDublinCoreNamespace), own(kPngTextNamespace);
  // JPGSaveAs = 4 and a JPGMaxSize of 20000 bytes, each with "-location".
  const std::function<void(Settings&)> modes[] = {
      [](Settings& s) { s.JPGSaveAs = 4; },
      [](Settings& s) { s.JPGMaxSize = 20000; },
  };
  for (const auto& mode : modes) {
    const Ways ways = ConvertEveryWay(SixteenGreys(8, 2, chunks), [&mode](Settings& s) {
      mode(s);
      s.KeepMetadata = "-location";
    });
    ASSERT_FALSE(ways.jpeg.empty());
    EXPECT_TRUE(ways.streamed);
    const std::vector<XmpProperty> properties = XmpOf(ways.jpeg);
    EXPECT_EQ(ValuesOf(properties, dc, "title"), (std::vector<XmpValue>{{"x-default", "A title"}}));
    EXPECT_EQ(ValuesOf(properties, own, "parameters"), (std::vector<XmpValue>{{"", "p"}}));
    EXPECT_EQ(TextOf(ways.jpeg).comment, "a comment");
    // Only the Make tag is left; the GPS pointer went with the location.
    EXPECT_EQ(FirstTags(JpegExif(ways.jpeg)), std::vector<int>{0x010F});
  }
}

// A dropped profile takes its colours to sRGB (colour_fidelity_test.cpp); one that cannot be
// read leaves the pixels as they are, which is said (twice for an RGB one: it could not be
// read, and its colours are not sRGB's), unless it is named sRGB.
TEST_F(FidelityTest, DroppingAProfileThatCannotBeReadIsSaid) {
  struct Case {
    const char* what;
    std::string profile;
    size_t said;
  };
  // An RGB profile that cannot be read gives two notes, one named sRGB gives none, and a grey one
  // gives one.
  const Case cases[] = {{"another RGB profile", Profile(600), 2},
                        {"sRGB", SrgbProfile(), 0},
                        {"a grey profile", Profile(600, "GRAY"), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ways ways =
        ConvertEveryWay(SixteenGreys(8, 2, Iccp(c.profile)), [](Settings& s) { s.KeepMetadata = "-icc"; });
    EXPECT_EQ(JpegProfile(ways.jpeg), "");
    EXPECT_EQ(ways.dropped.size(), c.said);
  }
}

}  // namespace
}  // namespace rastello
