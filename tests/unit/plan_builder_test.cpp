// The plan's builder: the settings read into the plan's typed records, every check made for
// both front ends in one order, and the first fault named.
#include "engine/run/plan_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "settings/settings.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

using test::TempDir;

// Settings brought to their defaults through ResetSettings.
Settings Defaults() {
  Settings s;
  ResetSettings(s, true);
  return s;
}

// Plans a JPEG run into the given folder, by default for the command line into "/tmp/".
PlannedRun Plan(const Settings& s, FrontEnd front = FrontEnd::CommandLine, const std::string& folder = "/tmp/") {
  return PlanRun(s, PlanRequest{folder, "jpg", front});
}

TEST(PlanRun, ReadsTheJpegOptions) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> set;
    JpegOptions expected;
  };
  // Each case starts from the defaults, changes only what it sets, and compares the whole
  // JpegOptions.
  const Case cases[] = {
      {"defaults", [](Settings&) {}, {95, JpegSampling::k444, JpegMode::Standard}},
      {"high progressive",
       [](Settings& s) {
         // Chroma 3 reads as 4:1:1 and mode 3 as progressive.
         s.JPGQuality = 80;
         s.JPGChroma = 3;
         s.JPGSaveAs = 3;
       },
       {80, JpegSampling::k411, JpegMode::Progressive}},
      {"low simple",
       [](Settings& s) {
         // Chroma 1 reads as 4:2:2 and mode 1 as simple.
         s.JPGChroma = 1;
         s.JPGSaveAs = 1;
       },
       {95, JpegSampling::k422, JpegMode::Simple}},
      {"medium optimized",
       [](Settings& s) {
         // Chroma 2 reads as 4:2:0 and mode 2 as optimized.
         s.JPGChroma = 2;
         s.JPGSaveAs = 2;
       },
       {95, JpegSampling::k420, JpegMode::Optimized}},
      // Numbers no word names, as a hand-edited file may hold: libjpeg's default sampling and
      // the standard mode.
      {"unknown values",
       [](Settings& s) {
         s.JPGChroma = 9;
         s.JPGSaveAs = -1;
       },
       {95, JpegSampling::k420, JpegMode::Standard}},
      {"mode past the last", [](Settings& s) { s.JPGSaveAs = 5; }, {95, JpegSampling::k444, JpegMode::Standard}},
      {"smallest, at most 300 kB",
       [](Settings& s) {
         // Mode 4 reads as smallest, and the largest size comes through as given.
         s.JPGSaveAs = 4;
         s.JPGMaxSize = 300000;
       },
       {95, JpegSampling::k444, JpegMode::Smallest, 300000}},
      {"the ends of the range", [](Settings& s) { s.JPGQuality = 1; }, {1, JpegSampling::k444, JpegMode::Standard}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = Defaults();
    c.set(s);
    const PlannedRun run = Plan(s);
    // The fault's number is printed on failure.
    ASSERT_TRUE(run.ok()) << int(run.fault);
    EXPECT_TRUE(run.plan.jpeg == c.expected);
  }
  // The top of the quality range, checked apart.
  Settings s = Defaults();
  s.JPGQuality = 100;
  EXPECT_EQ(Plan(s).plan.jpeg.quality, 100);
}

TEST(PlanRun, TakesTheDepthAndTheFolderAsChecked) {
  Settings s = Defaults();
  PlannedRun run = Plan(s, FrontEnd::CommandLine, "/tmp");
  // A depth of 0 means the depth is chosen per picture, and the folder gains a trailing separator.
  EXPECT_EQ(run.plan.TargetBpp, 0);
  EXPECT_TRUE(run.plan.autoBpp());
  EXPECT_EQ(run.plan.OutputFolder, "/tmp/");
  EXPECT_EQ(run.plan.OutputFormat, "jpg");
  EXPECT_EQ(run.plan.InputFormat, "png");
  // Any fixed depth turns the automatic choice off.
  s.JPGBPP = 8;
  run = Plan(s);
  EXPECT_EQ(run.plan.TargetBpp, 8);
  EXPECT_FALSE(run.plan.autoBpp());
  // No format given: the first the program writes.
  run = PlanRun(s, PlanRequest{"/tmp/", "", FrontEnd::Window});
  EXPECT_EQ(run.plan.OutputFormat, "jpg");
}

// Each value a check refuses, and the fault it is refused with: the same for the command line
// and the window, which refuse what the other refuses.
TEST(PlanRun, RefusesEveryValueTheChecksRefuseForBothFrontEnds) {
  TempDir dir;
  // An empty file, so that an existing but unreadable watermark picture is tested apart from a
  // missing one.
  test::WriteFile(dir / "empty.png", "");
  const std::string emptyPicture = dir / "empty.png", missing = dir / "missing.png";
  struct Case {
    const char* name;
    std::function<void(Settings&)> set;
    RunFault fault;
  };
  // The quality range is 1 to 100, a largest size must not be negative, and a depth of 32 is
  // refused. "If larger" ends before 3 and "if exists" runs from 0 to 3. Resize refuses a width or
  // height left at its default. Brightness and contrast stop at ±100, and gamma refuses 10 and
  // NaN. Updating outputs refuses run numbers in the name and a custom date.
  const Case cases[] = {
      {"quality 0", [](Settings& s) { s.JPGQuality = 0; }, RunFault::InvalidQuality},
      {"quality 101", [](Settings& s) { s.JPGQuality = 101; }, RunFault::InvalidQuality},
      {"a negative largest size", [](Settings& s) { s.JPGMaxSize = -1; }, RunFault::InvalidMaxSize},
      {"32 bits", [](Settings& s) { s.JPGBPP = 32; }, RunFault::InvalidDepth},
      {"no colour", [](Settings& s) { s.BackgroundColor = "nope"; }, RunFault::InvalidBackground},
      {"an unknown metadata word", [](Settings& s) { s.KeepMetadata = "exif,bogus"; }, RunFault::InvalidMetadata},
      {"if larger past the list", [](Settings& s) { s.IfLarger = 3; }, RunFault::InvalidIfLarger},
      {"resize without a width",
       [](Settings& s) {
         s.DoImageResize = 1;
         s.ImageHeight = 10;
       },
       RunFault::InvalidWidth},
      {"resize without a height",
       [](Settings& s) {
         s.DoImageResize = 1;
         s.ImageWidth = 10;
       },
       RunFault::InvalidHeight},
      {"brightness 101",
       [](Settings& s) {
         s.DoImageColorCorrection = 1;
         s.ImageBrightness = 101;
       },
       RunFault::InvalidBrightness},
      {"contrast -101",
       [](Settings& s) {
         s.DoImageColorCorrection = 1;
         s.ImageContrast = -101;
       },
       RunFault::InvalidContrast},
      {"gamma 10",
       [](Settings& s) {
         s.DoImageColorCorrection = 1;
         s.ImageGamma = 10;
       },
       RunFault::InvalidGamma},
      {"gamma no number",
       [](Settings& s) {
         s.DoImageColorCorrection = 1;
         s.ImageGamma = std::numeric_limits<float>::quiet_NaN();
       },
       RunFault::InvalidGamma},
      {"a font no one has",
       [](Settings& s) {
         s.DoWatermark = 1;
         s.Font = "No Such Font Family 1234";
       },
       RunFault::InvalidWatermarkFont},
      {"no watermark picture", [](Settings& s) { s.DoWatermark = 2; }, RunFault::EmptyWatermarkImage},
      {"a missing watermark picture",
       [&](Settings& s) {
         s.DoWatermark = 2;
         s.Image = missing;
       },
       RunFault::InvalidWatermarkImage},
      {"an empty watermark picture",
       [&](Settings& s) {
         s.DoWatermark = 2;
         s.Image = emptyPicture;
       },
       RunFault::InvalidWatermarkImage},
      {"jobs below none", [](Settings& s) { s.Jobs = -1; }, RunFault::InvalidJobs},
      {"if exists no word", [](Settings& s) { s.IfOutputExists = -1; }, RunFault::InvalidIfExists},
      {"if exists past the list", [](Settings& s) { s.IfOutputExists = 4; }, RunFault::InvalidIfExists},
      {"update with numbered names",
       [](Settings& s) {
         s.UpdateOutputs = 1;
         s.FilenameMask = "%filename%-%n%.%ext%";
       },
       RunFault::UpdateWithRunNumbers},
      {"update with one date for every output",
       [](Settings& s) {
         s.UpdateOutputs = 1;
         s.FileTimestamp = 2;
       },
       RunFault::UpdateWithCustomDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = Defaults();
    c.set(s);
    // The same fault must come from the command line and the window.
    EXPECT_EQ(Plan(s, FrontEnd::CommandLine).fault, c.fault);
    EXPECT_EQ(Plan(s, FrontEnd::Window).fault, c.fault);
  }
}

// Values at the ends of their ranges pass, as do steps that are off whatever their values.
TEST(PlanRun, PassesTheEndsOfEachRangeAndStepsThatAreOff) {
  // -100, 100, 0.01 and 9.99 are each accepted at the ends of their ranges.
  Settings s = Defaults();
  s.DoImageColorCorrection = 1;
  s.ImageBrightness = -100;
  s.ImageContrast = 100;
  s.ImageGamma = 0.01f;
  EXPECT_TRUE(Plan(s).ok());
  s.ImageGamma = 9.99f;
  EXPECT_TRUE(Plan(s).ok());
  // With their steps off, out-of-range brightness, a zero width and an unknown font pass: the
  // checks skip steps that are off.
  s.DoImageColorCorrection = 0;
  s.ImageBrightness = 500;
  s.DoImageResize = 0;
  s.ImageWidth = 0;
  s.DoWatermark = 0;
  s.Font = "No Such Font Family 1234";
  EXPECT_TRUE(Plan(s).ok());
}

// Asking about an output that exists needs a window.
TEST(PlanRun, OnlyTheWindowAsksAboutAnOutputThatExists) {
  Settings s = Defaults();
  // "Ask" is refused on the command line and kept by the window.
  s.IfOutputExists = int32_t(IfExists::Ask);
  EXPECT_EQ(Plan(s, FrontEnd::CommandLine).fault, RunFault::InvalidIfExists);
  const PlannedRun window = Plan(s, FrontEnd::Window);
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(window.plan.naming.ifExists, IfExists::Ask);
}

TEST(PlanRun, TakesTheOutputFolderByEachFrontEndsRules) {
  Settings s = Defaults();
  // The command line refuses a relative folder and one that does not exist.
  EXPECT_EQ(Plan(s, FrontEnd::CommandLine, "../out").fault, RunFault::IncorrectOutputFolder);
  EXPECT_EQ(Plan(s, FrontEnd::CommandLine, "/no/such/folder").fault, RunFault::InvalidOutputFolder);
  // The window refuses an empty folder and one that does not exist.
  EXPECT_EQ(Plan(s, FrontEnd::Window, "").fault, RunFault::EmptyOutputFolder);
  EXPECT_EQ(Plan(s, FrontEnd::Window, "/no/such/folder").fault, RunFault::InvalidOutputFolder);
  // The preview writes nothing: its folder is not looked at.
  EXPECT_TRUE(Plan(s, FrontEnd::Preview, "").ok());
}

// With several values wrong, the one listed first is named, whatever the front end.
TEST(PlanRun, NamesTheFirstFaultInTheOrderOfItsChecks) {
  // PlanChecks lists the faults in the order they are tested; the first check is the empty folder
  // and the last the custom date.
  const std::vector<RunFault>& order = PlanChecks();
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), RunFault::EmptyOutputFolder);
  EXPECT_EQ(order.back(), RunFault::UpdateWithCustomDate);
  const auto at = [&order](RunFault fault) { return std::find(order.begin(), order.end(), fault) - order.begin(); };
  EXPECT_LT(at(RunFault::InvalidMaxSize), at(RunFault::InvalidDepth));
  EXPECT_LT(at(RunFault::InvalidDepth), at(RunFault::InvalidQuality));
  EXPECT_LT(at(RunFault::InvalidWidth), at(RunFault::InvalidBrightness));

  // Three faults at once: the largest size is named first. Setting it to 0 brings quality to the
  // front, and with quality mended a gamma of 0 is named.
  Settings s = Defaults();
  s.JPGQuality = 0;
  s.JPGMaxSize = -5;
  s.DoImageColorCorrection = 1;
  s.ImageGamma = 0;
  EXPECT_EQ(Plan(s).fault, RunFault::InvalidMaxSize);
  s.JPGMaxSize = 0;
  EXPECT_EQ(Plan(s).fault, RunFault::InvalidQuality);
  s.JPGQuality = 50;
  EXPECT_EQ(Plan(s).fault, RunFault::InvalidGamma);
}

TEST(PlanRun, ReadsEachStepIntoItsRecord) {
  Settings s = Defaults();
  s.DoImageRotation = 1;
  s.ImageRotation = 90;
  // Rotation type 1 reads as advanced, and "102030" as red 0x10, green 0x20, blue 0x30, opaque.
  s.ImageRotationType = 1;
  s.ImageRotationBackColor = "102030";
  s.DoImageResize = 1;
  s.ImageWidth = 50;
  // Width in percent with height left in pixels; resize type 1 means large pictures only, and
  // filter 5 is Lanczos 3.
  s.ImageWidthUnit = 1;
  s.ImageHeight = 40;
  s.ImageResizeType = 1;
  s.ImageResizeAlgorithm = 5;
  s.DoImageFlipVertical = 1;
  s.DoImageDither = 1;
  // Dither 2 reads as Bayer 8.
  s.ImageDitherAlgorithm = 2;
  s.DoFrame = 1;
  s.SolidLeft = 7;
  s.SolidTopColor = "FF8000";
  // Watermark 2 is a picture watermark; boundary 1 reads as the frame and position 4 as the middle
  // centre.
  s.DoWatermark = 2;
  s.ImageGreyscale = 1;
  s.ImageBoundary = 1;
  s.ImagePosition = 4;
  s.WatermarkImageRotation = 30;
  s.Image = "/etc/hostname";
  // Date 2 is a custom date, which is why updating stays off here.
  s.FileTimestamp = 2;
  s.CustomTimestamp = 1234;
  s.KeepSubfolders = 0;
  // If larger 2 reads as warn, and "-location" drops location while keeping Exif.
  s.IfLarger = 2;
  s.KeepMetadata = "-location";
  s.BackgroundColor = "black";
  s.Jobs = 3;
  const PlannedRun run = Plan(s);
  ASSERT_TRUE(run.ok()) << int(run.fault);
  const RunPlan& p = run.plan;
  EXPECT_TRUE(p.geometry.rotation.turns());
  EXPECT_EQ(p.geometry.rotation.kind, RotationKind::Advanced);
  EXPECT_EQ(p.geometry.rotation.back, (Colour{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(p.geometry.resize.widthUnit, SizeUnit::Percent);
  EXPECT_EQ(p.geometry.resize.heightUnit, SizeUnit::Pixels);
  EXPECT_EQ(p.geometry.resize.which, ResizeWhich::LargeImagesOnly);
  EXPECT_EQ(p.geometry.resize.filter, ResampleFilter::Lanczos3);
  EXPECT_TRUE(p.geometry.reorients());
  EXPECT_TRUE(p.colours.dither);
  EXPECT_EQ(p.colours.ditherKind, DitherKind::Bayer8);
  EXPECT_EQ(p.frame.kind, FrameKind::Solid);
  EXPECT_EQ(p.frame.left, 7);
  EXPECT_EQ(p.frame.topColour, (Colour{255, 128, 0, 255}));
  const auto* picture = std::get_if<PictureWatermark>(&p.watermark);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->greyscale);
  EXPECT_EQ(picture->placement.boundary, WatermarkBoundary::Frame);
  EXPECT_EQ(picture->placement.position, WatermarkPosition::MiddleCenter);
  EXPECT_EQ(picture->placement.rotation, 30);
  EXPECT_EQ(p.naming.date, OutputDate::Custom);
  EXPECT_EQ(p.naming.customDate, 1234);
  EXPECT_FALSE(p.naming.keepSubfolders);
  EXPECT_EQ(p.naming.ifLarger, IfLarger::Warn);
  EXPECT_FALSE(p.naming.update);
  // A new plan with date 1 allows updating; p still refers to the first run's plan, which keeps
  // update off.
  s.FileTimestamp = 1;
  s.UpdateOutputs = 1;
  EXPECT_TRUE(Plan(s).plan.naming.update);
  EXPECT_FALSE(p.metadata.location);
  EXPECT_TRUE(p.metadata.exif);
  EXPECT_EQ(p.background, (Colour{0, 0, 0, 255}));
  EXPECT_EQ(run.jobs, 3);

  // A text watermark brings its font for the run.
  s.DoWatermark = 1;
  s.Font = "Arial";
  // Style 3 reads as bold and italic, effect 2 as strikeout, and alignment 2 as right.
  s.FontStyle = 3;
  s.FontEffect = 2;
  s.TextAlignment = 2;
  const PlannedRun text = Plan(s);
  ASSERT_TRUE(text.ok());
  const auto* words = std::get_if<TextWatermark>(&text.plan.watermark);
  ASSERT_TRUE(words);
  EXPECT_TRUE(words->font.bold && words->font.italic && words->font.strikeout && !words->font.underline);
  EXPECT_EQ(words->alignment, TextAlignment::Right);
  ASSERT_TRUE(text.font);
  // The plan's font pointer is the font the PlannedRun holds.
  EXPECT_EQ(text.plan.watermarkFont, text.font.get());
}

// A number that no word of its list names, as only a hand-edited settings file holds, is read
// as the list's first word, as a word no list knows is read; the resize filter keeps its
// default, bicubic.
TEST(PlanRun, ReadsANumberNoWordNamesAsTheFirstWord) {
  Settings s = Defaults();
  s.DoImageRotation = 1;
  // Rotation type 7, unit 9, frame 2 and date -3 are each read as their list's first word; filter
  // 42 falls back to bicubic.
  s.ImageRotationType = 7;
  s.ImageWidthUnit = 9;
  s.ImageResizeAlgorithm = 42;
  s.DoFrame = 2;
  s.FileTimestamp = -3;
  const PlannedRun run = Plan(s);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run.plan.geometry.rotation.kind, RotationKind::Simple);
  EXPECT_EQ(run.plan.geometry.resize.widthUnit, SizeUnit::Pixels);
  EXPECT_EQ(run.plan.geometry.resize.filter, ResampleFilter::Bicubic);
  EXPECT_EQ(run.plan.frame.kind, FrameKind::None);
  EXPECT_EQ(run.plan.naming.date, OutputDate::Current);
}

TEST(JpegQuality, IsMadeOnlyInItsRange) {
  // Of gives nothing outside 1 to 100, and the default quality is 75.
  EXPECT_FALSE(JpegQuality::Of(0));
  EXPECT_FALSE(JpegQuality::Of(101));
  EXPECT_FALSE(JpegQuality::Of(-5));
  EXPECT_EQ(JpegQuality::Of(1)->value(), 1);
  EXPECT_EQ(JpegQuality::Of(100)->value(), 100);
  EXPECT_EQ(JpegQuality().value(), 75);
  // Nearest clamps into 1..100 and cuts fractions off: 57.9 gives 57, and NaN gives 1.
  EXPECT_EQ(JpegQuality::Nearest(0.4).value(), 1);
  EXPECT_EQ(JpegQuality::Nearest(57.9).value(), 57);
  EXPECT_EQ(JpegQuality::Nearest(250).value(), 100);
  EXPECT_EQ(JpegQuality::Nearest(std::nan("")).value(), 1);
}

}  // namespace
}  // namespace rastello
