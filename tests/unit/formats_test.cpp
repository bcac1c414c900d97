/*
 * Checks the format tables and the depth rules for JPEG output: what is read and written, which
 * depths a format allows, and how an automatic depth is picked. ConvertBitDepth returns the
 * converted bitmap and records the depth it settled on in facts.TargetBpp, so each case checks
 * both; a depth no JPEG has, or an empty bitmap, gives an empty result.
 */
#include "engine/session/formats.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/bitmap/depth.h"
#include "engine/run/checks.h"
#include "engine/session/jpeg_options.h"
#include "support/images.h"

namespace rastello {
namespace {

TEST(FormatTables, HoldWhatIsReadAndWritten) {
  EXPECT_EQ(OutputFormats().at("jpg").allowedDepths, "8,24");
  EXPECT_EQ(OutputFormats().at("jpg").description, "JPEG File Format");
  EXPECT_EQ(InputFormats().at("png").description, "Portable Network Graphics");
  EXPECT_EQ(AcceptedExtensions(), std::vector<std::string>{"png"});
  EXPECT_TRUE(IsAcceptedExtension("png"));
  EXPECT_FALSE(IsAcceptedExtension("jpg"));
  EXPECT_TRUE(IsAllowedOutputFormat("jpg"));
  // Format names match case-sensitively: upper-case JPG is refused.
  EXPECT_FALSE(IsAllowedOutputFormat("JPG"));
  EXPECT_FALSE(IsAllowedOutputFormat("png"));
}

TEST(IsAllowedDepth, AcceptsAutomaticAndTheFormatsDepths) {
  // Zero means automatic and passes even for a format missing from the table, where any other
  // depth fails.
  for (int64_t d : {0, 8, 24}) EXPECT_TRUE(IsAllowedDepth("jpg", d)) << d;
  for (int64_t d : {1, 4, 16, 32, 48, -8}) EXPECT_FALSE(IsAllowedDepth("jpg", d)) << d;
  EXPECT_FALSE(IsAllowedDepth("nosuch", 8));
  EXPECT_TRUE(IsAllowedDepth("nosuch", 0));
}

TEST(AutoBitDepth, TakesTheSmallestDepthThatHoldsTheSource) {
  // Sources up to 8 bits per pixel get 8 and any deeper source gets 24, the two depths the jpg row
  // allows.
  for (int src : {1, 4, 8}) EXPECT_EQ(AutoBitDepth("jpg", src), 8) << src;
  for (int src : {16, 24, 32, 48, 64}) EXPECT_EQ(AutoBitDepth("jpg", src), 24) << src;
}

// Depth of what ConvertBitDepth gives for a source bitmap, output format and target.
struct DepthCase {
  const char* name;
  int sourceBpp;  // the file as loaded
  int bitmapBpp;  // the bitmap reaching the step
  const char* ext;
  int target;  // 0 = automatic
  int expectedBpp;
  int expectedTarget;
};

TEST(ConvertBitDepth, BringsTheBitmapToTheTargetDepth) {
  const DepthCase cases[] = {
      {"24-bit to automatic jpg", 24, 24, "jpg", 0, 24, 24},
      {"flattened 32-bit source", 32, 24, "jpg", 0, 24, 24},
      {"palette source still 8-bit", 8, 8, "jpg", 0, 8, 8},
      {"palette source made 24-bit", 8, 24, "jpg", 0, 8, 8},
      {"jpg 8 from 24", 24, 24, "jpg", 8, 8, 8},
      {"jpg 24 from 8", 8, 8, "jpg", 24, 24, 24},
  };
  // In the automatic rows the result follows the source: an 8-bit source that reached the step as
  // 24-bit comes out at 8.
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunPlan plan;
    plan.OutputFormat = c.ext;
    plan.TargetBpp = c.target;
    ImageFacts facts;
    facts.SourceBpp = c.sourceBpp;
    Bitmap dib(FreeImage_Allocate(8, 8, c.bitmapBpp));
    Bitmap out = ConvertBitDepth(plan, facts, std::move(dib));
    ASSERT_TRUE(out);
    EXPECT_EQ(int(FreeImage_GetBPP(out.get())), c.expectedBpp);
    EXPECT_EQ(facts.TargetBpp, c.expectedTarget);
  }
}

TEST(ConvertBitDepth, AutomaticDepthNeverTurnsAColourPictureGrey) {
  // A palette source that flattening made true-colour: grey content may go to an 8-bit
  // (greyscale) JPEG, colour content stays 24-bit.
  struct Case {
    test::Rgba pixel;
    int expectedBpp;
  };
  // Grey everywhere but column 5: one coloured column keeps 24 bits, and reading back (5,0) shows
  // the colour survived.
  for (Case c : {Case{{90, 90, 90, 255}, 8}, Case{{200, 40, 40, 255}, 24}}) {
    RunPlan plan;
    ImageFacts facts;
    facts.SourceBpp = 8;
    Bitmap out = ConvertBitDepth(plan, facts, test::MakeRgb(6, 6, [&](int x, int) {
                                   return x == 5 ? c.pixel : test::Rgba{90, 90, 90, 255};
                                 }));
    ASSERT_TRUE(out);
    EXPECT_EQ(int(FreeImage_GetBPP(out.get())), c.expectedBpp);
    EXPECT_EQ(facts.TargetBpp, c.expectedBpp);
    EXPECT_EQ(test::PixelAt(out.get(), 5, 0).r, c.pixel.r);
  }
  // An explicit 8-bit depth is the user's choice: greyscale.
  RunPlan plan;
  // An explicit 8 turns the same all-red picture 8-bit, unlike the automatic choice above.
  plan.TargetBpp = 8;
  ImageFacts facts;
  facts.SourceBpp = 8;
  Bitmap out = ConvertBitDepth(plan, facts, test::MakeRgb(6, 6, [](int, int) { return test::Rgba{200, 40, 40, 255}; }));
  EXPECT_EQ(FreeImage_GetBPP(out.get()), 8u);
}

TEST(ConvertBitDepth, ADepthNoJpegHasGivesNoBitmap) {
  RunPlan plan;
  ImageFacts facts;
  for (int target : {12, 16, 32}) {
    plan.TargetBpp = target;
    EXPECT_FALSE(ConvertBitDepth(plan, facts, Bitmap(FreeImage_Allocate(4, 4, 24)))) << target;
  }
  EXPECT_FALSE(ConvertBitDepth(plan, facts, Bitmap()));
}

}  // namespace
}  // namespace rastello
