/*
 * Drives the bitmap conversion path on real files in a temporary folder. ConvertFileTest rebuilds
 * a run plan from its settings and folder on each Convert call and keeps the last FileResult, so a
 * test may change either between calls. Its cases check kept sizes, transparency flattened onto
 * white, refusals with a reason and no output, 16-bit input, quality and output replacement. Later
 * tests call the pipeline directly: one follows the progress a load reports and where each step
 * starts, the other runs a ladder of plans and compares each output with its plan run alone.
 */
#include "engine/bitmap/pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "engine/bitmap/load_png.h"
#include "engine/convert.h"
#include "engine/session/bitmap_path.h"
#include "support/convert.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

class ConvertFileTest : public ::testing::Test {
 protected:
  // The temporary folder's path, copied here so that a test can point the output elsewhere before
  // a later Convert.
  void SetUp() override { folder = dir.path(); }
  // The file converted and written as the command line does it.
  bool Convert(const std::string& input) {
    // The plan is built afresh from the current settings and folder, so a change made between two
    // calls takes effect. Each call overwrites result.
    result = test::RunOne(test::PlanFor(settings, folder), input);
    return result.converted();
  }

  test::TempDir dir;
  Settings settings = test::DefaultSettings();
  std::string folder;
  FileResult result;
};

// Names starting with 'x' are taken as the corrupt files and all others as sound. The size check
// leaves out a bare ".png".
std::vector<std::string> SuiteFiles(bool corrupt) {
  std::vector<std::string> files;
  for (const std::string& name : test::ListFolder(RASTELLO_PNGSUITE))
    if (name.size() > 4 && name.ends_with(".png") && (name[0] == 'x') == corrupt) files.push_back(name);
  return files;
}

TEST_F(ConvertFileTest, EverySoundSuiteFileKeepsItsSize) {
  auto files = SuiteFiles(false);
  // Guards against an empty or wrong folder, which would let the loop below pass without testing
  // anything.
  ASSERT_GT(files.size(), 150u);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    std::string input = std::string(RASTELLO_PNGSUITE) + "/" + name;
    ASSERT_TRUE(Convert(input)) << result.FailureReason;
    // The output goes in the given folder under the input's name with ".png" replaced by ".jpg";
    // the path is joined without a separator, so it already ends in one.
    EXPECT_EQ(result.OutputPath, dir.path() + name.substr(0, name.size() - 4) + ".jpg");
    test::Bitmap original(FreeImage_Load(FIF_PNG, input.c_str(), 0));
    test::Bitmap jpeg = test::LoadAny(result.OutputPath);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(FreeImage_GetWidth(jpeg.get()), FreeImage_GetWidth(original.get()));
    EXPECT_EQ(FreeImage_GetHeight(jpeg.get()), FreeImage_GetHeight(original.get()));
    // Sixteen grey levels through a gamma are no longer evenly spaced: such a file is read as
    // 8-bit grey.
    const std::string bytes = test::ReadFile(input);
    // A gamma counts only when the file names no sRGB or iCCP chunk. The check is a plain byte
    // search over the whole file.
    const bool gamma = bytes.find("gAMA") != std::string::npos && bytes.find("sRGB") == std::string::npos &&
                       bytes.find("iCCP") == std::string::npos;
    // Offset 24 follows the 8-byte signature, the chunk's length and type, and the 4-byte width
    // and height; colour type 0 is grey.
    const bool fourBitGrey = bytes[24] == 4 && bytes[25] == 0;  // the header's bit depth and colour type
    // For 4-bit grey with a gamma the source depth is 8, and for every other file it is the depth
    // FreeImage loads.
    EXPECT_EQ(result.facts.SourceBpp, fourBitGrey && gamma ? 8 : int(FreeImage_GetBPP(original.get())));
  }
}

TEST_F(ConvertFileTest, TransparentPartsBecomeWhite) {
  // Left half transparent, right half opaque dark blue.
  auto png = test::MakeRgba(64, 32, [](int x, int) {
    return x < 32 ? test::Rgba{0, 0, 0, 0} : test::Rgba{20, 30, 120, 255};
  });
  test::SavePng(png.get(), dir / "half.png");
  ASSERT_TRUE(Convert(dir / "half.png"));
  EXPECT_EQ(result.facts.SourceBpp, 32);
  test::Bitmap jpeg = test::LoadAny(dir / "half.jpg");
  ASSERT_TRUE(jpeg);
  // Points across the transparent half must come out near white; 250 leaves room for JPEG loss.
  for (int x : {2, 16, 28}) {
    test::Rgba p = test::PixelAt(jpeg.get(), x, 16);
    EXPECT_GE(std::min({p.r, p.g, p.b}), 250) << x;
  }
  test::Rgba q = test::PixelAt(jpeg.get(), 48, 16);
  // The opaque half keeps its colour within a JPEG's error of 6.
  EXPECT_NEAR(q.b, 120, 6);
  EXPECT_NEAR(q.r, 20, 6);
}

TEST_F(ConvertFileTest, SuiteTransparencyIsFlattenedOntoWhite) {
  // Palette, grey and RGB files with a transparent colour or alpha channel; each states a
  // gamma of 1.0.
  for (const char* name : {"tbbn3p08.png", "tp1n3p08.png", "tbwn0g16.png", "basn6a16.png", "basn4a08.png",
                           "tbrn2c08.png", "basn6a08.png"}) {
    SCOPED_TRACE(name);
    std::string input = std::string(RASTELLO_PNGSUITE) + "/" + name;
    ASSERT_TRUE(Convert(input)) << result.FailureReason;
    // The expected picture: the samples as stored, through the file's gamma for a 2.2 display,
    // composited onto white by hand.
    test::Bitmap rgba(
        FreeImage_ConvertTo32Bits(test::Bitmap(FreeImage_Load(FIF_PNG, input.c_str(), PNG_IGNOREGAMMA)).get()));
    ASSERT_TRUE(rgba);
    int w = int(FreeImage_GetWidth(rgba.get())), h = int(FreeImage_GetHeight(rgba.get()));
    auto expected = test::MakeRgb(w, h, [&](int x, int y) {
      test::Rgba p = test::PixelAt(rgba.get(), x, y);
      auto over = [&](uint8_t c) {
        // Each file states a gamma of 1.0, so a sample is raised to 1/2.2 for display: 128 gives
        // 255 × 0.731, which rounds to 186.
        const int shown = int(std::lround(255 * std::pow(c / 255.0, 1 / 2.2)));
        // Blends over white with rounding: alpha 0 gives (65025 + 127) / 255 = 255, and alpha 255
        // gives the shown value.
        return uint8_t((shown * p.a + 255 * (255 - p.a) + 127) / 255);
      };
      return test::Rgba{over(p.r), over(p.g), over(p.b), 255};
    });
    test::Bitmap jpeg = test::LoadAny(result.OutputPath);
    // JPEG loss allows no exact match, so a likeness above 30 dB is required.
    EXPECT_GT(test::Psnr(jpeg.get(), expected.get()), 30.0);
  }
}

TEST_F(ConvertFileTest, CorruptSuiteFilesFailWithAReasonAndNoOutput) {
  for (const std::string& name : SuiteFiles(true)) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Convert(std::string(RASTELLO_PNGSUITE) + "/" + name));
    EXPECT_FALSE(result.FailureReason.empty());
  }
  // No output or partial file is left behind for any corrupt input.
  EXPECT_TRUE(test::ListFolder(dir.path()).empty());
}

TEST_F(ConvertFileTest, MissingAndWrongFilesFail) {
  EXPECT_FALSE(Convert(dir / "missing.png"));
  // Depth stays 0 when the file cannot even be opened.
  EXPECT_EQ(result.facts.SourceBpp, 0);
  EXPECT_NE(result.FailureReason.find("cannot open"), std::string::npos);

  test::WriteFile(dir / "text.png", "hello, this is not a picture");
  EXPECT_FALSE(Convert(dir / "text.png"));
  // The content decides: a ".png" holding text is refused with this exact reason.
  EXPECT_EQ(result.FailureReason, "not a PNG file");

  // A real PNG cut short in its pixel data.
  auto png = test::MakeRgb(64, 64, [](int x, int y) { return test::Gradient(x, y, 64, 64); });
  test::SavePng(png.get(), dir / "full.png");
  std::string bytes = test::ReadFile(dir / "full.png");
  // Half the bytes keeps a valid header and cuts the pixel data, so the failure comes from
  // decoding.
  test::WriteFile(dir / "cut.png", bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(Convert(dir / "cut.png"));
  EXPECT_NE(result.FailureReason.find("decode"), std::string::npos) << result.FailureReason;
  EXPECT_FALSE(test::Exists(dir / "cut.jpg"));
  EXPECT_FALSE(test::Exists(dir / "text.jpg"));
}

// A PNG that claims a size in its header; the pixel data is a token.
std::string PngClaiming(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // 25 bytes: the chunk's length of 13, its type, 13 bytes of data and a 4-byte CRC.
  unsigned char ihdr[25] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (int i = 0; i < 4; ++i) {
    // Sizes high byte first: 65501 is written 00 00 FF DD.
    ihdr[8 + i] = uint8_t(width >> (24 - 8 * i));
    ihdr[12 + i] = uint8_t(height >> (24 - 8 * i));
  }
  ihdr[16] = 8;                                   // bit depth
  ihdr[17] = 2;                                   // RGB
  png.append(reinterpret_cast<char*>(ihdr), 25);  // CRC left zero: never reached
  return png;
}

TEST_F(ConvertFileTest, ImagesBeyondTheLimitsAreRefusedBeforeDecoding) {
  struct Case {
    uint32_t w, h;
  };
  // A side of 65501 is refused even beside 10, and 30000 by 30000 is refused though each side is
  // below 65501. The file holds no pixel data, so a "too large" reason shows the size was checked
  // before any decode.
  for (Case c : {Case{100000, 100000}, Case{65501, 10}, Case{10, 65501}, Case{30000, 30000}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    test::WriteFile(dir / "big.png", PngClaiming(c.w, c.h));
    EXPECT_FALSE(Convert(dir / "big.png"));
    EXPECT_NE(result.FailureReason.find("too large"), std::string::npos);
    // The reason quotes the claimed size as "width x height".
    EXPECT_NE(result.FailureReason.find(std::to_string(c.w) + " x " + std::to_string(c.h)), std::string::npos);
  }
}

TEST_F(ConvertFileTest, SixteenBitPhotosLookLikeTheirEightBitRendering) {
  const int w = 96, h = 64;
  test::Bitmap deep(FreeImage_AllocateT(FIT_RGB16, w, h));
  for (int y = 0; y < h; ++y) {
    // FreeImage keeps rows bottom up, so scan line h - 1 - y is row y from the top.
    FIRGB16* line = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(deep.get(), h - 1 - y));
    for (int x = 0; x < w; ++x) {
      test::Rgba c = test::Gradient(x, y, w, h);
      // Multiplying by 257 maps 0..255 onto 0..65535 exactly (255 × 257 = 65535), so each 16-bit
      // sample's high byte is the 8-bit value.
      line[x] = FIRGB16{WORD(c.r * 257), WORD(c.g * 257), WORD(c.b * 257)};
    }
  }
  test::SavePng(deep.get(), dir / "deep.png");
  test::SavePng(test::MakeRgb(w, h, [&](int x, int y) { return test::Gradient(x, y, w, h); }).get(), dir / "flat.png");
  ASSERT_TRUE(Convert(dir / "deep.png")) << result.FailureReason;
  // 48 bits: three 16-bit samples.
  EXPECT_EQ(result.facts.SourceBpp, 48);
  ASSERT_TRUE(Convert(dir / "flat.png"));
  test::Bitmap a = test::LoadAny(dir / "deep.jpg"), b = test::LoadAny(dir / "flat.jpg");
  // The deep and flat pictures must convert to JPEGs alike within 40 dB.
  EXPECT_GT(test::Psnr(a.get(), b.get()), 40.0);
}

TEST_F(ConvertFileTest, SixteenBitGreyAndAlphaConvert) {
  const int w = 32, h = 16;
  test::Bitmap grey(FreeImage_AllocateT(FIT_UINT16, w, h));
  for (int y = 0; y < h; ++y) {
    // Rows are written without flipping; every row is the same, so only columns matter here.
    WORD* line = reinterpret_cast<WORD*>(FreeImage_GetScanLine(grey.get(), y));
    // Column 31 holds 62000, still inside 16 bits.
    for (int x = 0; x < w; ++x) line[x] = WORD(x * 2000);
  }
  test::SavePng(grey.get(), dir / "grey16.png");
  ASSERT_TRUE(Convert(dir / "grey16.png")) << result.FailureReason;
  test::Bitmap jpeg = test::LoadAny(dir / "grey16.jpg");
  ASSERT_TRUE(jpeg);
  // 62000 / 257 ≈ 241.2 in 8 bits, within 4.
  EXPECT_NEAR(test::PixelAt(jpeg.get(), 31, 5).r, 31 * 2000 / 257.0, 4);

  // 16-bit RGBA: the alpha survives the depth change and is flattened onto white.
  test::Bitmap rgba(FreeImage_AllocateT(FIT_RGBA16, w, h));
  for (int y = 0; y < h; ++y) {
    FIRGBA16* line = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(rgba.get(), y));
    // Transparent black for x below 16, opaque black after.
    for (int x = 0; x < w; ++x) line[x] = FIRGBA16{0, 0, 0, WORD(x < 16 ? 0 : 65535)};
  }
  test::SavePng(rgba.get(), dir / "alpha16.png");
  ASSERT_TRUE(Convert(dir / "alpha16.png")) << result.FailureReason;
  jpeg = test::LoadAny(dir / "alpha16.jpg");
  // The transparent side becomes white and the opaque side stays black.
  EXPECT_GE(test::PixelAt(jpeg.get(), 4, 4).r, 250);
  EXPECT_LE(test::PixelAt(jpeg.get(), 28, 4).r, 5);
}

TEST_F(ConvertFileTest, SavesWithTheRunsQualityAndReplacesAnExistingFile) {
  auto png = test::MakeRgb(128, 96, [](int x, int y) { return test::Gradient(x, y, 128, 96); });
  test::SavePng(png.get(), dir / "a.png");
  // Junk under the output's name, to be replaced.
  test::WriteFile(dir / "a.jpg", "old contents");
  settings.JPGQuality = 10;
  ASSERT_TRUE(Convert(dir / "a.png"));
  size_t low = test::ReadFile(dir / "a.jpg").size();
  settings.JPGQuality = 95;
  ASSERT_TRUE(Convert(dir / "a.png"));
  size_t high = test::ReadFile(dir / "a.jpg").size();
  // The same picture at quality 95 must give a larger file than at 10.
  EXPECT_GT(high, low);
  EXPECT_EQ(test::ReadFile(dir / "a.jpg").substr(0, 2), "\xFF\xD8");
  // Only the input and the output remain, so the replacement leaves no other file in the folder.
  EXPECT_EQ(test::ListFolder(dir.path()), (std::vector<std::string>{"a.jpg", "a.png"}));
}

TEST_F(ConvertFileTest, AFailedSaveLeavesNoTrace) {
  auto png = test::MakeRgb(16, 16, [](int x, int y) { return test::Gradient(x, y, 16, 16); });
  test::SavePng(png.get(), dir / "a.png");
  // The output name is taken by a folder.
  ASSERT_EQ(::mkdir((dir / "a.jpg").c_str(), 0755), 0);
  EXPECT_FALSE(Convert(dir / "a.png"));
  EXPECT_NE(result.FailureReason.find("replace"), std::string::npos) << result.FailureReason;
  EXPECT_EQ(test::ListFolder(dir.path()), (std::vector<std::string>{"a.jpg", "a.png"}));
  // The output folder does not exist.
  folder = dir / "missing/";
  EXPECT_FALSE(Convert(dir / "a.png"));
  // The system's error text is carried in the reason.
  EXPECT_NE(result.FailureReason.find("No such file"), std::string::npos) << result.FailureReason;
}

}  // namespace
}  // namespace rastello

namespace rastello {
namespace {

// Noise, so that the file is long and its reading takes many reads.
void NoisePng(const std::string& path, int side, bool palette) {
  uint32_t seed = 99;
  test::Bitmap rgb = test::MakeRgb(side, side, [&seed](int, int) {
    // Each pixel steps the seed; the fixed start makes every run's file the same, and noise keeps
    // the file long.
    seed = seed * 1664525u + 1013904223u;
    return test::Rgba{uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), 255};
  });
  if (!palette) {
    test::SavePng(rgb.get(), path);
    return;
  }
  // Reduced to a palette so that the load goes through FreeImage's loader, as the trace names it.
  test::Bitmap indexed(FreeImage_ColorQuantize(rgb.get(), FIQ_WUQUANT));
  test::SavePng(indexed.get(), path);
}

// The load, the longest step of many a file, moves the file's progress as it reads, on our own
// row reader and on FreeImage's loader alike; the other steps move it by their shares.
TEST(BitmapProgress, TheLoadMovesAsItReadsAndTheStepsByTheirShares) {
  test::TempDir dir;
  for (const bool palette : {false, true}) {
    SCOPED_TRACE(palette ? "FreeImage's loader" : "the row reader");
    const std::string input = dir / (palette ? "palette.png" : "rgb.png");
    NoisePng(input, 700, palette);
    std::vector<double> shares;
    std::string reason;
    // Records each share the load reports.
    const LoadProgress heard = [&shares](double share) { shares.push_back(share); };
    ASSERT_TRUE(LoadPngFile(input, reason, true, nullptr, nullptr, heard)) << reason;
    // At least five reports, never falling, more than two between 0.1 and 0.9, and none past 1:
    // the load moves while it reads, not only at its ends.
    ASSERT_GE(shares.size(), 5u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GT(std::count_if(shares.begin(), shares.end(), [](double s) { return s > 0.1 && s < 0.9; }), 2);
    EXPECT_LE(shares.back(), 1.0);

    // Through the bitmap path's steps: where each starts, and all done at the end.
    Settings settings = test::DefaultSettings();
    // A flip and a 50 percent resize are turned on so that those steps run.
    settings.DoImageFlipHorizontal = 1;
    settings.DoImageResize = 1;
    settings.ImageWidth = 50;
    settings.ImageHeight = 50;
    settings.ImageWidthUnit = settings.ImageHeightUnit = 1;  // percent
    FileInHand file;
    std::vector<std::pair<std::string, uint32_t>> starts;
    ConvertOptions options;
    // Notes each step's name and the file's count when the step starts.
    options.beforeStep = [&](const char* step) { starts.emplace_back(step, file.done()); };
    FileJob job;
    job.InputPath = input;
    FileResult result;
    RunBitmapPipeline(test::PlanFor(settings, dir.path()), job, file, options, result);
    ASSERT_TRUE(result.converted()) << result.FailureReason;
    // The starts give each step's share: load 30, resize 25, flatten 4, flip 3, depth 5 and encode
    // 30 of the 97 in all.
    const std::vector<std::pair<std::string, uint32_t>> expected = {{"load", 0},  {"resize", 30}, {"flatten", 55},
                                                                    {"flip", 59}, {"depth", 62},  {"encode", 67}};
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(file.total(), 97u);
    EXPECT_EQ(file.done(), 97u);
  }
}

// A ladder on the bitmap path loads and turns the picture once; each output then takes its
// own resize and every step after it (the frame drawn at its own size), and comes out as the
// pipeline makes it for its plan alone. An output at the picture's own size may stand anywhere
// in the list; the results keep the list's order.
TEST(BitmapLadder, LoadsAndTurnsOnceAndEachOutputIsItsPlanAlone) {
  test::TempDir dir;
  const std::string input = dir / "noise.png";
  NoisePng(input, 90, false);
  Settings settings = test::DefaultSettings();
  // A 90° turn, a contrast change and a part-opaque solid frame, so that every output has steps
  // after its resize.
  settings.DoImageRotation = 1;
  settings.ImageRotation = 90;
  settings.DoImageColorCorrection = 1;
  settings.ImageContrast = 10;
  settings.DoFrame = 1;
  settings.SolidLeft = 3;
  settings.SolidTop = 2;
  settings.SolidLeftColor = settings.SolidTopColor = "336699";
  settings.SolidOpacity = 200;
  const RunPlan base = test::PlanFor(settings, dir.path());
  // {0, 0} leaves resize off, so that output keeps the picture's size while standing second in the
  // list.
  const std::vector<std::pair<int32_t, int32_t>> sizes = {{40, 30}, {0, 0}, {17, 61}, {120, 100}};
  std::vector<RunPlan> plans;
  for (const auto& [width, height] : sizes) {
    RunPlan plan = base;
    plan.geometry.resize.on = width > 0;
    plan.geometry.resize.width = width;
    plan.geometry.resize.height = height;
    plans.push_back(plan);
  }
  FileJob job;
  job.InputPath = input;
  FileInHand file;
  std::map<std::string, int> steps;
  ConvertOptions options;
  options.beforeStep = [&steps](const char* step) { ++steps[step]; };
  std::vector<FileResult> results;
  RunBitmapLadder(plans, job, file, options, results);
  // Load and rotation run once for all; resize runs for the three resized outputs, and colour,
  // frame and encode run for all four.
  EXPECT_EQ(steps["load"], 1);
  EXPECT_EQ(steps["rotate"], 1);
  EXPECT_EQ(steps["resize"], 3);
  EXPECT_EQ(steps["colour"], 4);
  EXPECT_EQ(steps["frame"], 4);
  EXPECT_EQ(steps["encode"], 4);
  EXPECT_EQ(file.done(), file.total());
  ASSERT_EQ(results.size(), plans.size());
  for (size_t k = 0; k < plans.size(); ++k) {
    SCOPED_TRACE(k);
    FileInHand alone;
    FileResult own;
    // Each plan is run alone with a fresh file; the ladder's JPEG must match it byte for byte.
    RunBitmapPipeline(plans[k], job, alone, ConvertOptions(), own);
    ASSERT_TRUE(own.converted()) << own.FailureReason;
    ASSERT_TRUE(results[k].converted()) << results[k].FailureReason;
    // The source is 90 by 90 and stays square after the 90° turn, so the unresized output is 90 by
    // 90.
    const int32_t width = sizes[k].first > 0 ? sizes[k].first : 90;
    const int32_t height = sizes[k].first > 0 ? sizes[k].second : 90;
    EXPECT_EQ(results[k].facts.ImageWidth, width);
    EXPECT_EQ(results[k].facts.ImageHeight, height);
    EXPECT_EQ(results[k].facts.SourceBpp, own.facts.SourceBpp);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(results[k].jpeg.data), results[k].jpeg.size),
              std::string_view(reinterpret_cast<const char*>(own.jpeg.data), own.jpeg.size));
  }
}

// A picture that cannot be loaded fails every output with the load's reason; a stop before the
// ladder starts stops them all.
TEST(BitmapLadder, AFailedLoadOrAStopFailsEveryOutput) {
  test::TempDir dir;
  const RunPlan plan = test::PlanFor(test::DefaultSettings(), dir.path());
  std::vector<RunPlan> plans(3, plan);
  for (size_t k = 0; k < plans.size(); ++k) {
    // Three outputs resized to 10, 11 and 12.
    plans[k].geometry.resize.on = true;
    plans[k].geometry.resize.width = plans[k].geometry.resize.height = int32_t(10 + k);
  }
  NoisePng(dir / "noise.png", 40, false);
  struct Case {
    const char* name;
    std::string input;
    bool stopped;
  };
  // A missing file, and an existing one whose file is abandoned before the ladder starts.
  const std::vector<Case> cases = {{"missing", dir / "missing.png", false}, {"stopped", dir / "noise.png", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileJob job;
    job.InputPath = c.input;
    FileInHand file;
    if (c.stopped) file.Abandon();
    const std::vector<FileResult> results = ConvertBitmapLadder(plans, job, file, ConvertOptions());
    // The first plan run alone on the same file gives the reason every ladder output must share.
    const FileResult alone = ConvertBitmap(plans.front(), job, file, ConvertOptions());
    ASSERT_TRUE(alone.failed());
    EXPECT_EQ(alone.FailureReason,
              c.stopped ? std::string(kAbandonedReason) : "cannot open the file: No such file or directory");
    ASSERT_EQ(results.size(), plans.size());
    for (const FileResult& result : results) {
      EXPECT_TRUE(result.failed());
      // A failed output carries no JPEG bytes.
      EXPECT_EQ(result.jpeg.size, 0u);
      EXPECT_EQ(result.FailureReason, alone.FailureReason);
    }
  }
}

}  // namespace
}  // namespace rastello
