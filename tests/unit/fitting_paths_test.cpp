// A largest file size and the smallest mode through the whole conversion, on both paths: the
// streamed rows and the bitmap path's finished picture give the same coefficients, so the same
// search and the same bytes; the file is never over its size, and the next whole quality
// would have been.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/bitmap/freeimage.h"
#include "support/convert.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

constexpr int kHighest = 95;  // the command line's default quality

// A picture of each kind the budget must hold for, made in `dir`.
struct Picture {
  const char* name;
  std::string (*make)(const test::TempDir& dir);
};

// Noise over a gradient: every block costs bits, as in a photograph.
std::string Photo(const test::TempDir& dir) {
  uint32_t seed = 12345;
  auto bitmap = test::MakeRgb(123, 77, [&seed](int x, int y) {
    seed = seed * 1664525u + 1013904223u;
    const test::Rgba base = test::Gradient(x, y, 123, 77);
    const int n = int(seed >> 27) - 16;
    auto clamp = [](int v) { return uint8_t(std::min(255, std::max(0, v))); };
    return test::Rgba{clamp(base.r + n), clamp(base.g - n), clamp(base.b + n / 2), 255};
  });
  test::SavePng(bitmap.get(), dir / "photo.png");
  return dir / "photo.png";
}

// Flat areas with sharp edges and a line of "text", as a screenshot has.
std::string Screenshot(const test::TempDir& dir) {
  auto bitmap = test::MakeRgb(160, 96, [](int x, int y) {
    if (y < 16) return test::Rgba{40, 60, 120, 255};
    if (y > 40 && y < 48 && (x / 3) % 4 != 0 && x > 10 && x < 150) return test::Rgba{0, 0, 0, 255};
    return x < 40 ? test::Rgba{230, 230, 230, 255} : test::Rgba{255, 255, 255, 255};
  });
  test::SavePng(bitmap.get(), dir / "screen.png");
  return dir / "screen.png";
}

std::string Suite(const char* name) { return std::string(RASTELLO_PNGSUITE) + "/" + name; }
std::string Palette(const test::TempDir&) { return Suite("basn3p08.png"); }
std::string Grey(const test::TempDir&) { return Suite("basn0g08.png"); }
std::string WithExif(const test::TempDir&) { return Suite("exif2c08.png"); }
std::string Interlaced16(const test::TempDir&) { return Suite("basi6a16.png"); }

// A colour profile of 3 kB: the markers the budget counts are a good part of a small file.
std::string WithProfile(const test::TempDir& dir) {
  std::vector<std::string> rows;
  for (int y = 0; y < 48; ++y) {
    std::string row;
    for (int x = 0; x < 64; ++x) row += {char(x * 4), char(y * 5), char((x ^ y) * 3)};
    rows.push_back(row);
  }
  const std::string icc =
      test::PngChunk("iCCP", std::string("ICC profile\0\0", 13) + test::Compressed(test::IccProfile(3000, "RGB ")));
  test::WriteFile(dir / "icc.png", test::PngFile(64, 48, 8, 2, rows, icc));
  return dir / "icc.png";
}

const Picture kPictures[] = {
    {"photo", Photo},   {"screenshot", Screenshot}, {"palette", Palette},           {"grey", Grey},
    {"exif", WithExif}, {"icc", WithProfile},       {"interlaced16", Interlaced16},
};

struct Mode {
  const char* name;
  int saveAs;
  int chroma;
};
const Mode kModes[] = {
    {"standard444", 0, 0}, {"simple422", 1, 1}, {"optimized420", 2, 2}, {"progressive422", 3, 1}, {"smallest420", 4, 2},
};

class FittingPaths : public ::testing::TestWithParam<std::tuple<Picture, Mode>> {
 protected:
  RunPlan Plan(int quality, int64_t maxBytes) const {
    Settings s = test::DefaultSettings();
    s.JPGQuality = quality;
    s.JPGSaveAs = std::get<1>(GetParam()).saveAs;
    s.JPGChroma = std::get<1>(GetParam()).chroma;
    s.JPGMaxSize = maxBytes;
    return test::PlanFor(s, dir.path());
  }
  FileResult Convert(const RunPlan& plan, bool streaming) const {
    ConvertOptions options;
    options.allowStreaming = streaming;
    return test::ConvertOne(plan, input, options);
  }
  uint64_t SizeAt(int quality) const {
    const FileResult r = Convert(Plan(quality, 0), true);
    EXPECT_TRUE(r.converted()) << r.FailureReason;
    return r.jpeg.size;
  }

  test::TempDir dir;
  std::string input;
};

TEST_P(FittingPaths, NeverOverTheSizeTheNextWholeQualityWouldBeAndBothPathsAgree) {
  input = std::get<0>(GetParam()).make(dir);
  const uint64_t lowest = SizeAt(1), highest = SizeAt(kHighest);
  ASSERT_LT(lowest, highest);
  for (const double share : {0.15, 0.5, 0.9}) {
    const uint64_t budget = lowest + uint64_t(double(highest - lowest) * share);
    SCOPED_TRACE("budget " + std::to_string(budget));
    const FileResult streamed = Convert(Plan(kHighest, int64_t(budget)), true);
    ASSERT_TRUE(streamed.converted()) << streamed.FailureReason;
    EXPECT_LE(streamed.jpeg.size, budget);
    EXPECT_GT(streamed.trials, 0);
    ASSERT_GE(streamed.quality, 1);
    ASSERT_LT(streamed.quality, kHighest);
    // The next whole quality above the one written is over the budget.
    const int above = int(std::floor(streamed.quality)) + 1;
    EXPECT_GT(SizeAt(above), budget) << "quality " << above << " fits, " << streamed.quality << " was written";

    const FileResult bitmap = Convert(Plan(kHighest, int64_t(budget)), false);
    ASSERT_TRUE(bitmap.converted()) << bitmap.FailureReason;
    EXPECT_EQ(bitmap.quality, streamed.quality);
    EXPECT_TRUE(bitmap.jpeg.view() == streamed.jpeg.view()) << "the paths wrote different bytes";

    // What was written reads back whole.
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(streamed.jpeg.data), DWORD(streamed.jpeg.size));
    Bitmap decoded(FreeImage_LoadFromMemory(FIF_JPEG, memory, 0));
    FreeImage_CloseMemory(memory);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(int(FreeImage_GetWidth(decoded.get())), streamed.facts.ImageWidth);
  }
}

TEST_P(FittingPaths, ASizeBelowTheLowestQualityFailsOnBothPathsSayingSo) {
  input = std::get<0>(GetParam()).make(dir);
  const uint64_t lowest = SizeAt(1);
  for (const bool streaming : {true, false}) {
    const FileResult r = Convert(Plan(kHighest, int64_t(lowest - 1)), streaming);
    EXPECT_FALSE(r.converted());
    EXPECT_EQ(r.jpeg.size, 0u);
    // Followed by what the smallest mode would reach, where it would.
    const std::string said = "the JPEG cannot be made smaller than " + std::to_string(lowest - 1) +
                             " bytes: " + std::to_string(lowest) + " bytes at quality 1";
    EXPECT_EQ(r.FailureReason.substr(0, said.size()), said);
    const std::string rest = r.FailureReason.substr(std::min(said.size(), r.FailureReason.size()));
    EXPECT_TRUE(rest.empty() || rest.starts_with("; Save As Smallest reaches it at quality ")) << rest;
  }
  // Exactly the lowest quality's size fits it.
  const FileResult r = Convert(Plan(kHighest, int64_t(lowest)), true);
  ASSERT_TRUE(r.converted()) << r.FailureReason;
  EXPECT_LE(r.jpeg.size, lowest);
}

INSTANTIATE_TEST_SUITE_P(Table, FittingPaths,
                         ::testing::Combine(::testing::ValuesIn(kPictures), ::testing::ValuesIn(kModes)),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

// Without a size, each mode writes the same bytes on both paths: FreeImage's writer or the rows'
// encoder, and the smallest mode's encoder from either path's rows.
const Mode kEveryMode[] = {
    {"standard444", 0, 0},    {"simple422", 1, 1},   {"optimized420", 2, 2},
    {"progressive422", 3, 1}, {"smallest420", 4, 2}, {"smallest444", 4, 0},
};

class BothPaths : public FittingPaths {};

TEST_P(BothPaths, WithoutASizeWriteTheSameBytes) {
  input = std::get<0>(GetParam()).make(dir);
  for (const int quality : {10, 90}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    const FileResult streamed = Convert(Plan(quality, 0), true);
    const FileResult bitmap = Convert(Plan(quality, 0), false);
    ASSERT_TRUE(streamed.converted()) << streamed.FailureReason;
    ASSERT_TRUE(bitmap.converted()) << bitmap.FailureReason;
    EXPECT_TRUE(bitmap.jpeg.view() == streamed.jpeg.view()) << "the paths wrote different bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BothPaths,
                         ::testing::Combine(::testing::ValuesIn(kPictures), ::testing::ValuesIn(kEveryMode)),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

}  // namespace
}  // namespace rastello
