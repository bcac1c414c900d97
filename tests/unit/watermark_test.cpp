/*
 * Checks the watermark stage from placement arithmetic to whole-file conversion. It covers where
 * an overlay goes given position, offsets, boundary and frame, and how it is cropped to the room
 * left. It covers how text is split, aligned, boxed, made translucent and rotated, and how
 * pictures take opacity and greyscale or are refused. It also checks that stamping the covered
 * rectangle matches compositing a full-size transparent canvas. The wrappers derive placement and
 * frame from Settings as the plan builder does. The fixture rebuilds its RunPlan on each Plan
 * call, so a changed setting takes effect at the next Text, Picture or Stamp.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/bitmap/draw/drawing.h"
#include "engine/bitmap/draw/font.h"
#include "engine/bitmap/steps/steps.h"
#include "engine/convert.h"
#include "engine/run/plan_builder.h"
#include "engine/session/formats.h"
#include "engine/session/naming.h"
#include "settings/settings.h"
#include "support/convert.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

int Width(FIBITMAP* dib) { return int(FreeImage_GetWidth(dib)); }
int Height(FIBITMAP* dib) { return int(FreeImage_GetHeight(dib)); }

// The smallest rectangle holding every pixel for which `hit(x, y)` holds.
struct Box {
  // The box starts inverted so that the first hit sets all four edges, and x1 stays -1 until then,
  // which is what empty tests. Edges are inclusive, hence the +1 in width and height.
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};
template <typename Hit>
Box Find(int width, int height, Hit hit) {
  // Scans every pixel once and widens the box around each hit. An area with no hit returns the
  // empty box.
  Box box;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (hit(x, y)) box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
  return box;
}
// Compares colour only, not alpha, over before's size, so after must be at least that large.
Box Changed(FIBITMAP* before, FIBITMAP* after) {
  return Find(Width(before), Height(before), [&](int x, int y) {
    test::Rgba a = test::PixelAt(before, x, y), b = test::PixelAt(after, x, y);
    return a.r != b.r || a.g != b.g || a.b != b.b;
  });
}
// Strongly red pixels, as a red box shows after JPEG compression.
Box RedArea(FIBITMAP* dib) {
  return Find(Width(dib), Height(dib), [&](int x, int y) {
    test::Rgba p = test::PixelAt(dib, x, y);
    return p.r > 180 && p.g < 90 && p.b < 90;
  });
}
bool Equal(FIBITMAP* a, FIBITMAP* b) {
  // Size and depth must match before pixels are compared, so a 32-bit result never equals its
  // 24-bit twin even with the same colours.
  if (Width(a) != Width(b) || Height(a) != Height(b) || FreeImage_GetBPP(a) != FreeImage_GetBPP(b)) return false;
  return Changed(a, b).empty();
}

// The watermark's placement and the frame, as the plan's builder reads them from settings.
OverlayPosition PlaceWatermark(int32_t width, int32_t height, int32_t overlayWidth, int32_t overlayHeight,
                               const Settings& s) {
  // The qualified name lets overload resolution pick the library's six-argument function instead
  // of this wrapper.
  return rastello::PlaceWatermark(width, height, overlayWidth, overlayHeight, *PlacementOf(WatermarkOf(s)), FrameOf(s));
}
Bitmap FitWatermark(Bitmap overlay, int32_t width, int32_t height, const Settings& s) {
  return rastello::FitWatermark(std::move(overlay), width, height, *PlacementOf(WatermarkOf(s)), FrameOf(s));
}
// Settings arrive by value, so forcing a text watermark here leaves the caller's settings as they
// were. The text watermark is needed for std::get<TextWatermark>.
int32_t LineX(int32_t lineWidth, int32_t boxWidth, Settings s) {
  s.DoWatermark = 1;
  return rastello::LineX(lineWidth, boxWidth, std::get<TextWatermark>(WatermarkOf(s)));
}

class WatermarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Default settings, then a text watermark reading Sample. The font is loaded from the
    // settings' family and size, and a failed load stops the test here.
    ResetSettings(s(), true);
    s().DoWatermark = 1;
    s().Text = "Sample";
    FontRequest request;
    request.family = s().Font;
    request.sizePoints = s().FontSize;
    font = Font::Load(request);
    ASSERT_TRUE(font);
    // Plans use fontInUse rather than font, so a test can swap in another font or none while font
    // keeps owning the loaded one.
    fontInUse = font.get();
  }
  Settings& s() { return settings; }
  // The plan as the builder reads the settings as they are now, with the font in use.
  const RunPlan& Plan() {
    plan.frame = FrameOf(settings);
    plan.watermark = WatermarkOf(settings);
    plan.watermarkFont = fontInUse;
    return plan;
  }
  // Token values for texts such as %width%, taken from the plan last built and from the fixture's
  // job and facts.
  NameValues Names() const { return NamesOf(plan, job, facts); }
  Bitmap Text() {
    const RunPlan& p = Plan();
    return TextOverlay(std::get<TextWatermark>(p.watermark), p.watermarkFont, Names());
  }
  Bitmap Picture(int32_t width, int32_t height, std::string& why) {
    return PictureOverlay(std::get<PictureWatermark>(Plan().watermark), width, height, why);
  }
  TextExtent Measure(std::string_view text) const { return TextPen(*font, TextMode::Raster).Measure(text); }
  Bitmap Stamp(FIBITMAP* image) {
    // Stamps a clone because WatermarkStep takes the bitmap over, so the caller's image stays
    // available for comparison with the result.
    return WatermarkStep(Bitmap(FreeImage_Clone(image)), Width(image), Height(image), Plan(), Names());
  }
  // The text box alone: opaque red, letters included.
  void SolidBox() {
    // Letters and background share one colour at full background opacity, so every pixel of the
    // box changes a black image whatever the letter shapes.
    s().FontColor = s().BackColor = "FF0000";
    s().BackOpacity = 255;
  }

  Settings settings;
  RunPlan plan;
  FileJob job;
  ImageFacts facts;
  std::unique_ptr<Font> font;
  const Font* fontInUse = nullptr;
  Bitmap black = test::MakeRgb(400, 300, [](int, int) { return test::Rgba{0, 0, 0}; });
};

TEST_F(WatermarkTest, PlacesByPositionOffsetsAndBoundary) {
  // Worked examples for text: centred is ((400 - 100) / 2, (300 - 40) / 2) = (150, 130), and
  // bottom right is (400 - 100 - 10, 300 - 40 - 20) = (290, 240). With the frame boundary the area
  // is 350 x 280, from 400 - 20 - 30 and 300 - 15 - 5, starting at (20, 15). So top left becomes
  // (30, 35) and centre becomes (20 + 125, 15 + 120).
  struct Case {
    int kind, position, boundary, frame;
    OverlayPosition at;
  };
  // A 100 x 40 overlay on 400 x 300; text offsets 10/20, picture offsets 7/3; frame 20/30/15/5.
  const Case cases[] = {
      {1, 0, 0, 0, {10, 20}},
      {1, 1, 0, 0, {150, 20}},
      {1, 2, 0, 0, {290, 20}},
      {1, 3, 0, 0, {10, 130}},
      {1, 4, 0, 0, {150, 130}},
      {1, 5, 0, 0, {290, 130}},
      {1, 6, 0, 0, {10, 240}},
      {1, 7, 0, 0, {150, 240}},
      {1, 8, 0, 0, {290, 240}},
      {1, 9, 0, 0, {10, 20}},  // a position no word names: the first, top left
      {2, 0, 0, 0, {7, 3}},
      {2, 8, 0, 0, {293, 257}},
      {1, 0, 1, 1, {30, 35}},
      {1, 8, 1, 1, {20 + 350 - 100 - 10, 15 + 280 - 40 - 20}},
      {1, 4, 1, 1, {20 + 125, 15 + 120}},
      {1, 9, 1, 1, {30, 35}},
      {1, 0, 1, 0, {10, 20}},  // no frame, no frame boundary
      {1, 0, 0, 1, {10, 20}},  // a frame, but the image boundary
      {2, 0, 1, 2, {7, 3}},    // a frame number no word names is no frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " position " + std::to_string(c.position) + " boundary " +
                 std::to_string(c.boundary) + " frame " + std::to_string(c.frame));
    s().DoWatermark = int8_t(c.kind);
    // Both kinds get the same position and boundary, so one case list serves either kind, and the
    // kind picks which offsets count.
    s().TextPosition = s().ImagePosition = int8_t(c.position);
    s().TextBoundary = s().ImageBoundary = int8_t(c.boundary);
    s().TextXOffset = 10;
    s().TextYOffset = 20;
    s().ImageXOffset = 7;
    s().ImageYOffset = 3;
    // DoFrame 1 turns on the solid frame whose sides follow. 0 and 2 leave no frame for the
    // boundary to start inside.
    s().DoFrame = int8_t(c.frame);
    s().SolidLeft = 20;
    s().SolidRight = 30;
    s().SolidTop = 15;
    s().SolidBottom = 5;
    EXPECT_EQ(PlaceWatermark(400, 300, 100, 40, s()), c.at);
  }
  // Offsets play no part on a centred axis.
  s().DoWatermark = 1;
  s().DoFrame = 0;
  s().TextPosition = 4;
  s().TextXOffset = s().TextYOffset = 50;
  EXPECT_EQ(PlaceWatermark(400, 300, 100, 40, s()), (OverlayPosition{150, 130}));
}

TEST_F(WatermarkTest, FitCropsToTheRoomTheOffsetsLeave) {
  // Red and green hold x and y modulo 256, so a fitted corner tells which part of the overlay was
  // kept.
  Bitmap overlay = test::MakeRgba(380, 260, [](int x, int y) { return test::Rgba{uint8_t(x), uint8_t(y), 7, 200}; });
  struct Case {
    int position, x, y, boundary, width, height;  // expected size; 0 for no overlay
  };
  // On each axis the room is the area minus that axis's offset. The first case gets 400 - 50 = 350
  // by 300 - 50 = 250, and the right-aligned one 400 - 30 = 370. Inside a frame of 20 the area is
  // 360 x 260, which leaves 350 x 250. An offset of 400 leaves no room and no overlay.
  const Case cases[] = {
      {4, 50, 50, 0, 350, 250},  // centred, yet the offsets need room
      {0, 10, 10, 0, 380, 260},  // fits as it is
      {8, 30, 0, 0, 370, 260},   // cropped on the right only
      {0, 10, 10, 1, 350, 250},  // inside a frame of 20
      {0, 400, 10, 0, 0, 0},     // no room at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.x) + "/" + std::to_string(c.y));
    s().TextPosition = int8_t(c.position);
    s().TextXOffset = c.x;
    s().TextYOffset = c.y;
    s().TextBoundary = int8_t(c.boundary);
    s().DoFrame = 1;
    s().SolidLeft = s().SolidRight = s().SolidTop = s().SolidBottom = 20;
    // A clone goes in because FitWatermark takes the bitmap over, and the next case needs the
    // unfitted overlay.
    Bitmap fitted = FitWatermark(Bitmap(FreeImage_Clone(overlay.get())), 400, 300, s());
    if (c.width == 0) {
      EXPECT_FALSE(fitted);
      continue;
    }
    ASSERT_TRUE(fitted);
    EXPECT_EQ(Width(fitted.get()), c.width);
    EXPECT_EQ(Height(fitted.get()), c.height);
    // The top-left part stays.
    test::Rgba corner = test::PixelAt(fitted.get(), c.width - 1, c.height - 1);
    // The fitted overlay's bottom-right pixel still holds its own coordinates, so cropping removed
    // only the right and bottom.
    EXPECT_EQ(corner.r, uint8_t(c.width - 1));
    EXPECT_EQ(corner.g, uint8_t(c.height - 1));
  }
}

// %eol% splits in any case. Markers side by side leave an empty line, and a lone marker gives two
// empty lines.
TEST(WatermarkLines, SplitAtLineBreaksInAnyCase) {
  EXPECT_EQ(SplitWatermarkLines("one line"), std::vector<std::string>{"one line"});
  EXPECT_EQ(SplitWatermarkLines("a%eol%B%EOL%%Eol%c d"), (std::vector<std::string>{"a", "B", "", "c d"}));
  EXPECT_EQ(SplitWatermarkLines("%eol%"), (std::vector<std::string>{"", ""}));
}

TEST(WatermarkLines, AlignWithinTheBox) {
  Settings s;
  ResetSettings(s, true);
  s.TextPadding = 4;
  struct Case {
    int alignment, width, x;
  };
  // Box 108 wide with padding 4. Centred, a 40-wide line starts at (108 - 40) / 2 = 34, and a
  // 100-wide line sits at the padding. Left alignment gives the padding, right gives 108 - 4 - 40
  // = 64, and an alignment no word names acts as left.
  const Case cases[] = {{1, 40, 34}, {1, 100, 4}, {1, 60, 24}, {1, 41, 34},  // 33.5 rounds up
                        {0, 40, 4},  {2, 40, 64}, {2, 100, 4}, {7, 40, 4}};  // 7: no word, the first
  for (const Case& c : cases) {
    s.TextAlignment = int8_t(c.alignment);
    EXPECT_EQ(LineX(c.width, 108, s), c.x) << c.alignment << " " << c.width;
  }
}

// The box is the text plus padding 5 on each side. The default placement puts it at bottom right,
// 10 pixels in, so its last pixel is (400 - 10 - 1, 300 - 10 - 1) = (389, 289) in both rendering
// modes.
TEST_F(WatermarkTest, TheBoxIsTheTextPlusPaddingAtBottomRight) {
  s().TextPadding = 5;
  SolidBox();
  const TextExtent text = Measure("Sample");
  for (bool antialiased : {false, true}) {
    SCOPED_TRACE(antialiased);
    s().TextAntialiasing = antialiased;
    Bitmap overlay = Text();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(Width(overlay.get()), int(text.width) + 10);
    EXPECT_EQ(Height(overlay.get()), text.height + 10);
    Bitmap stamped = Stamp(black.get());
    const Box box = Changed(black.get(), stamped.get());
    EXPECT_EQ(box.x0, 400 - 10 - (int(text.width) + 10));
    EXPECT_EQ(box.y0, 300 - 10 - (text.height + 10));
    EXPECT_EQ(box.x1, 389);
    EXPECT_EQ(box.y1, 289);
  }
}

// Per line of a text overlay: the leftmost and rightmost column holding letter pixels.
std::vector<std::pair<int, int>> InkPerLine(FIBITMAP* overlay, int lines, int top, int step, int lineHeight) {
  std::vector<std::pair<int, int>> ink;
  for (int i = 0; i < lines; ++i) {
    const int y0 = top + i * step;
    Box box = Find(Width(overlay), lineHeight, [&](int x, int y) { return test::PixelAt(overlay, x, y0 + y).a > 0; });
    ink.emplace_back(box.x0, box.x1);
  }
  return ink;
}

TEST_F(WatermarkTest, LinesAreLaidOutByAlignmentLeadingAndPadding) {
  const std::vector<std::string> lines = {"iii", "WWWWWWWW", "oooo"};
  s().Text = "iii%eol%WWWWWWWW%EOL%oooo";
  s().TextPadding = 4;
  s().FontLeading = 3;
  s().BackOpacity = 0;  // letters only
  std::vector<TextExtent> extents;
  int widest = 0, tallest = 0;
  for (const std::string& line : lines) {
    extents.push_back(Measure(line));
    widest = std::max(widest, int(extents.back().width));
    tallest = std::max(tallest, extents.back().height);
  }
  // The line step is the tallest line plus leading 3, and the box width is the widest line plus
  // twice padding 4. The height adds two steps below the first line and both paddings.
  const int step = tallest + 3, boxWidth = widest + 8;
  for (int alignment : {0, 1, 2}) {
    for (bool antialiased : {false, true}) {
      SCOPED_TRACE("alignment " + std::to_string(alignment) + (antialiased ? " antialiased" : " raster"));
      s().TextAlignment = int8_t(alignment);
      s().TextAntialiasing = antialiased;
      Bitmap overlay = Text();
      ASSERT_TRUE(overlay);
      ASSERT_EQ(Width(overlay.get()), boxWidth);
      ASSERT_EQ(Height(overlay.get()), tallest + 2 * step + 8);
      auto ink = InkPerLine(overlay.get(), 3, 4, step, tallest);
      for (int i = 0; i < 3; ++i) {
        // Antialiased lines are aligned by their outline's width.
        const int width = antialiased ? int(std::lround(TextPen(*font, TextMode::Antialiased).Measure(lines[i]).width))
                                      : int(extents[i].width);
        const int x = LineX(width, boxWidth, s());
        // One pixel of slack on the left; ink must not pass the line's x plus its width.
        EXPECT_GE(ink[i].first, x - 1) << i;
        EXPECT_LE(ink[i].second, x + width) << i;
      }
      // The narrow lines really move: right-aligned ink ends at the padding.
      if (alignment == 0) {
        // Left-aligned, the narrow first line starts near padding 4. Right-aligned, it must reach
        // to within 3 pixels of the right padding.
        EXPECT_LE(ink[0].first, 6);
      } else if (alignment == 2) {
        EXPECT_GE(ink[0].second, boxWidth - 4 - 3);
      }
    }
  }
}

TEST_F(WatermarkTest, TextWithBreaksHasABoxOfAtLeastTen) {
  // A text made only of a line break, at a 3-point font whose line height is under 10, is expected
  // to give a 10 x 20 box for its two empty lines.
  s().Text = "%EOL%";
  s().FontSize = 3;
  FontRequest request;
  request.family = s().Font;
  request.sizePoints = 3;
  auto tiny = Font::Load(request);
  // tiny lives until the end of the test, so fontInUse stays valid for every Text call.
  fontInUse = tiny.get();
  ASSERT_LT(TextPen(*tiny, TextMode::Raster).Measure("").height, 10);
  Bitmap overlay = Text();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(Width(overlay.get()), 10);
  EXPECT_EQ(Height(overlay.get()), 20);
  // Without breaks there is no such minimum, and an empty text with no padding has no box.
  s().Text = "";
  EXPECT_FALSE(Text());
}

TEST_F(WatermarkTest, OpacitiesOfLettersAndBackground) {
  s().FontColor = "FFFF00";
  s().BackColor = "0000FF";
  struct Case {
    bool antialiased;
    int text, back;
    int lowest, highest;  // alpha range over the box
  };
  // Raster text shows exactly two alpha values, the letters and the background as set. Antialiased
  // letters at 128 spread over many values up to 128. With text opacity 0, the box is the
  // background alone at 255.
  const Case cases[] = {
      {false, 255, 0, 0, 255},    // only the letters show
      {false, 200, 60, 60, 200},  // two values, written as they are
      {true, 128, 0, 0, 128},     // the letters as one layer at half opacity
      {true, 0, 255, 255, 255},   // the background alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.antialiased) + " " + std::to_string(c.text) + "/" + std::to_string(c.back));
    s().TextAntialiasing = c.antialiased;
    s().TextOpacity = c.text;
    s().BackOpacity = c.back;
    Bitmap overlay = Text();
    ASSERT_TRUE(overlay);
    int lowest = 255, highest = 0;
    std::set<int> alphas;
    for (int y = 0; y < Height(overlay.get()); ++y)
      for (int x = 0; x < Width(overlay.get()); ++x) {
        const int a = test::PixelAt(overlay.get(), x, y).a;
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
        alphas.insert(a);
      }
    EXPECT_EQ(lowest, c.lowest);
    EXPECT_EQ(highest, c.highest);
    if (!c.antialiased) {
      EXPECT_EQ(alphas.size(), 2u);
    } else if (c.text == 128) {
      EXPECT_GT(alphas.size(), 10u);
    }
  }
}

TEST_F(WatermarkTest, RotationTurnsTheBoxBeforePlacing) {
  // A 90-degree turn swaps the box's width and height. The turned box is placed afterwards, so it
  // still ends at (389, 289).
  SolidBox();
  const Box plain = Changed(black.get(), Stamp(black.get()).get());
  s().TextRotation = 90;
  const Box turned = Changed(black.get(), Stamp(black.get()).get());
  EXPECT_EQ(turned.width(), plain.height());
  EXPECT_EQ(turned.height(), plain.width());
  EXPECT_EQ(turned.x1, 389);
  EXPECT_EQ(turned.y1, 289);
}

TEST_F(WatermarkTest, AnOverlayWiderThanTheRoomIsCroppedOnTheRight) {
  // On a 60 x 50 image the text is wider than the room. At top left with the default offset 10, it
  // is cropped at the right edge, column 59.
  SolidBox();
  s().TextPosition = 0;
  Bitmap narrow = test::MakeRgb(60, 50, [](int, int) { return test::Rgba{0, 0, 0}; });
  ASSERT_GT(Measure("Sample").width, 50);
  const Box box = Changed(narrow.get(), Stamp(narrow.get()).get());
  EXPECT_EQ(box.x0, 10);
  EXPECT_EQ(box.x1, 59);
  EXPECT_EQ(box.y0, 10);
  // Placed where it does not wholly fit, it is left out.
  s().TextXOffset = -5;
  // An offset of -5 puts the box's left edge outside the image, so the result must equal the
  // input.
  Bitmap refused = Stamp(narrow.get());
  EXPECT_TRUE(Equal(refused.get(), narrow.get()));
}

// With the frame on, the offset of 10 counts from the frame's inner edge at 20, giving 30. Without
// the frame, the boundary falls back to the image edge.
TEST_F(WatermarkTest, TheFrameBoundaryStartsInsideTheFrame) {
  SolidBox();
  s().TextPosition = 0;
  s().TextBoundary = 1;
  s().SolidLeft = s().SolidRight = s().SolidTop = s().SolidBottom = 20;
  for (int frame : {1, 0}) {
    s().DoFrame = int8_t(frame);
    const Box box = Changed(black.get(), Stamp(black.get()).get());
    EXPECT_EQ(box.x0, frame ? 30 : 10);
    EXPECT_EQ(box.y0, frame ? 30 : 10);
  }
}

// The watermark merged the way a full-size transparent canvas would be.
Bitmap FullCanvasReference(FIBITMAP* image, Bitmap overlay, const Settings& s) {
  const int w = Width(image), h = Height(image);
  overlay = FitWatermark(RotateWatermark(std::move(overlay), PlacementOf(WatermarkOf(s))->rotation), w, h, s);
  const OverlayPosition at = PlaceWatermark(w, h, Width(overlay.get()), Height(overlay.get()), s);
  Bitmap canvas(FreeImage_AllocateT(FIT_BITMAP, w, h, 32));
  FreeImage_Paste(canvas.get(), overlay.get(), int(at.x), int(at.y), 256);
  return Bitmap(FreeImage_Composite(canvas.get(), FALSE, nullptr, image));
}

TEST_F(WatermarkTest, MergingTheCoveredRectangleEqualsMergingAFullCanvas) {
  Bitmap photo = test::MakeRgb(200, 150, [](int x, int y) { return test::Gradient(x, y, 200, 150); });
  s().TextPadding = 3;
  s().BackOpacity = 90;
  s().TextOpacity = 220;
  s().TextRotation = 30;  // transparent corners and soft edges
  s().TextPosition = 4;
  for (bool antialiased : {false, true}) {
    s().TextAntialiasing = antialiased;
    Bitmap expected = FullCanvasReference(photo.get(), Text(), s());
    Bitmap stamped = Stamp(photo.get());
    EXPECT_TRUE(Equal(stamped.get(), expected.get())) << antialiased;
    // The stamp must show, so equality with the reference cannot come from drawing nothing.
    EXPECT_FALSE(Equal(stamped.get(), photo.get()));
  }
}

// With no font the text overlay cannot be drawn, yet the step still converts the image to 24 bits.
// Kinds 0 and 3 leave the 32-bit input as it is.
TEST_F(WatermarkTest, WithoutAFontOrAWatermarkTheImageOnlyBecomes24Bit) {
  Bitmap rgba = test::MakeRgba(40, 30, [](int x, int y) { return test::Gradient(x, y, 40, 30); });
  Bitmap expected(FreeImage_ConvertTo24Bits(rgba.get()));
  fontInUse = nullptr;
  s().DoWatermark = 1;
  Bitmap result = Stamp(rgba.get());
  EXPECT_TRUE(Equal(result.get(), expected.get()));
  // No watermark, or a number no watermark word names: the picture stays as it is.
  for (int kind : {0, 3}) {
    s().DoWatermark = int8_t(kind);
    EXPECT_EQ(FreeImage_GetBPP(Stamp(rgba.get()).get()), 32u) << kind;
  }
}

class ImageWatermarkTest : public WatermarkTest {
 protected:
  void SetUp() override {
    WatermarkTest::SetUp();
    // Kind 2 selects a picture watermark in place of the fixture's text.
    s().DoWatermark = 2;
  }
  // Saves the picture as a PNG in the test folder, points the settings at it, and reads it back as
  // an overlay for a 400 x 300 image. On failure it reports why.
  Bitmap Overlay(FIBITMAP* picture, const char* name = "logo.png") {
    test::SavePng(picture, dir / name);
    s().Image = dir / name;
    std::string why;
    Bitmap overlay = Picture(400, 300, why);
    EXPECT_TRUE(overlay) << why;
    return overlay;
  }
  test::TempDir dir;
};

TEST_F(ImageWatermarkTest, OpacityGivesAPictureWithoutAlphaOneAlphaAndScalesAnyOther) {
  // A picture without alpha gets alpha 128 on every pixel and keeps its colour within 1.
  s().ImageOpacity = 128;
  Bitmap rgb = test::MakeRgb(9, 7, [](int x, int y) { return test::Rgba{uint8_t(100 + x), uint8_t(50 + y), 220}; });
  Bitmap flat = Overlay(rgb.get());
  ASSERT_TRUE(flat);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const test::Rgba p = test::PixelAt(flat.get(), x, y);
      EXPECT_EQ(p.a, 128);
      EXPECT_NEAR(p.r, 100 + x, 1);
      EXPECT_NEAR(p.g, 50 + y, 1);
    }
  // A picture with alpha has each alpha scaled by opacity / 255 with integer division: alpha 255
  // gives 128, and alpha 100 gives 12800 / 255 = 50.
  Bitmap rgba = test::MakeRgba(16, 16, [](int x, int y) { return test::Rgba{200, 200, 200, uint8_t(x * 16 + y)}; });
  Bitmap scaled = Overlay(rgba.get());
  ASSERT_TRUE(scaled);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(test::PixelAt(scaled.get(), x, y).a, 128 * (x * 16 + y) / 255) << x << ", " << y;
  // Opacity 255 leaves the picture's own alpha as it is.
  s().ImageOpacity = 255;
  Bitmap kept = Overlay(rgba.get());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(test::PixelAt(kept.get(), x, y).a, x * 16 + y);
}

TEST_F(ImageWatermarkTest, GreyscaleUsesWeights77_150_29) {
  s().ImageGreyscale = 1;
  const test::Rgba colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {10, 200, 90}};
  // Grey = (77 r + 150 g + 29 b) >> 8. Pure red gives 19635 >> 8 = 76, white gives 256 x 255 >> 8
  // = 255, and (10, 200, 90) gives 33380 >> 8 = 130.
  const int greys[] = {76, 149, 28, 255, (77 * 10 + 150 * 200 + 29 * 90) >> 8};
  Bitmap picture = test::MakeRgb(5, 1, [&](int x, int) { return colours[x]; });
  Bitmap overlay = Overlay(picture.get());
  ASSERT_TRUE(overlay);
  for (int x = 0; x < 5; ++x) {
    const test::Rgba p = test::PixelAt(overlay.get(), x, 0);
    EXPECT_EQ(p.r, greys[x]) << x;
    EXPECT_EQ(p.g, greys[x]) << x;
    EXPECT_EQ(p.b, greys[x]) << x;
  }
}

TEST_F(ImageWatermarkTest, APictureIsPlacedLikeTextAndMergedLikeOnAFullCanvas) {
  Bitmap logo = test::MakeRgba(30, 20, [](int x, int y) {
    return test::Rgba{255, uint8_t(x * 8), 0, uint8_t(40 + y * 10)};
  });
  s().ImageOpacity = 200;
  s().ImagePosition = 2;  // TOPRIGHT
  // Turned 90 degrees, the 30 x 20 logo becomes 20 wide and 30 high. Placed top right with the
  // default offsets of 10, its right edge is column 109 and its top row is 10.
  s().WatermarkImageRotation = 90;
  Bitmap photo = test::MakeRgb(120, 90, [](int x, int y) { return test::Gradient(x, y, 120, 90); });
  Bitmap expected = FullCanvasReference(photo.get(), Overlay(logo.get()), s());
  Bitmap stamped = Stamp(photo.get());
  EXPECT_TRUE(Equal(stamped.get(), expected.get()));
  const Box box = Changed(photo.get(), stamped.get());
  EXPECT_EQ(box.x1, 120 - 10 - 1);
  EXPECT_EQ(box.y0, 10);
  EXPECT_LE(box.width(), 20);  // turned: 20 wide, 30 high
  EXPECT_GT(box.height(), 20);
}

TEST_F(ImageWatermarkTest, APictureThatCannotBeReadIsLeftOutAndSaysWhy) {
  test::WriteFile(dir / "logo.png", "this is no picture");
  // Content that no decoder accepts and a path that does not exist each give a reason. The step
  // then leaves the image unchanged and passes the same reason out through its last argument.
  const std::pair<std::string, const char*> cases[] = {{dir / "logo.png", "not a PNG, JPEG or BMP file"},
                                                       {dir / "missing.png", "No such file"}};
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    s().Image = path;
    std::string why;
    EXPECT_FALSE(Picture(400, 300, why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
    std::string skipped;
    Bitmap result = WatermarkStep(Bitmap(FreeImage_Clone(black.get())), 400, 300, Plan(), Names(), &skipped);
    EXPECT_TRUE(Equal(result.get(), black.get()));
    EXPECT_EQ(skipped, why);
  }
}

// A picture with more pixels than the image could never lie on it whole: it is refused by its
// header alone. One with fewer is used as ever, cropped where it reaches beyond the image.
TEST_F(ImageWatermarkTest, OnlyAPictureThatCanFitIsDecoded) {
  s().ImagePosition = 0;  // TOPLEFT
  s().ImageXOffset = s().ImageYOffset = 0;
  // 500 x 20 is 10000 pixels, fewer than the image's 120000, so it is decoded even though it is
  // wider. It is stamped cropped to 400 columns.
  Bitmap wide = test::MakeRgb(500, 20, [](int, int) { return test::Rgba{255, 0, 0}; });
  test::SavePng(wide.get(), dir / "wide.png");
  s().Image = dir / "wide.png";
  std::string why;
  EXPECT_TRUE(Picture(400, 300, why)) << why;
  const Box box = Changed(black.get(), Stamp(black.get()).get());
  EXPECT_EQ(box.width(), 400);
  EXPECT_EQ(box.height(), 20);

  // Only its header is there: a decoder would find nothing to decode.
  Bitmap tall = test::MakeRgb(400, 301, [](int, int) { return test::Rgba{255, 0, 0}; });
  test::SavePng(tall.get(), dir / "tall.png");
  const std::string png = test::ReadFile(dir / "tall.png");
  // Cuts the file before the first IDAT chunk, also dropping the 4-byte length that precedes the
  // chunk type, so only the signature and header remain.
  test::WriteFile(dir / "tall.png", png.substr(0, png.find("IDAT") - 4));
  s().Image = dir / "tall.png";
  // 400 x 301 is 120400 pixels, more than 400 x 300 holds, so it is refused from the header alone.
  EXPECT_FALSE(Picture(400, 300, why));
  EXPECT_EQ(why, "400 x 301 pixels cannot fit on the 400 x 300 image");
  // On a 301 x 400 image the pixel counts are equal, so decoding is tried and fails for lack of
  // data.
  EXPECT_FALSE(Picture(301, 400, why));
  EXPECT_NE(why.find("decode"), std::string::npos) << "it fits there, so it is decoded: " << why;
}

class WatermarkPipelineTest : public WatermarkTest {
 protected:
  // A 300 x 200 white PNG to convert, and a solid red text box at the top left with no offset and
  // padding 2, so the red area in the JPEG is the box.
  void SetUp() override {
    WatermarkTest::SetUp();
    folder = dir.path();
    test::SavePng(test::MakeRgb(300, 200, [](int, int) { return test::Rgba{255, 255, 255}; }).get(), dir / "white.png");
    SolidBox();
    s().TextPosition = 0;
    s().TextXOffset = s().TextYOffset = 0;
    s().TextPadding = 2;
  }
  // The white picture converted and written as the command line does it.
  FileResult Run() {
    // The plan comes from the settings the way the command line builds it. The fixture's font is
    // then set for the watermark.
    RunPlan run = test::PlanFor(s(), folder);
    run.watermarkFont = font.get();
    return test::RunOne(run, dir / "white.png");
  }
  Box Converted() {
    const FileResult result = Run();
    EXPECT_TRUE(result.converted()) << result.FailureReason;
    Bitmap jpeg = test::LoadAny(dir / "white.jpg");
    // An output that cannot be loaded gives an empty box, after the failed expectation above.
    return jpeg ? RedArea(jpeg.get()) : Box{};
  }
  test::TempDir dir;
  std::string folder;
};

TEST_F(WatermarkPipelineTest, SizeTokensGiveTheSizeAfterResizing) {
  // %width% and %height% give the size after the resize to 200 x 100. The box measures the text
  // 200x100 plus padding 2 on each side, within a pixel for JPEG edges.
  s().Text = "%width%x%height%";
  s().DoImageResize = 1;
  s().ImageWidth = 200;
  s().ImageHeight = 100;
  const TextExtent text = Measure("200x100");
  const Box box = Converted();
  EXPECT_NEAR(box.width(), int(text.width) + 4, 1);
  EXPECT_NEAR(box.height(), text.height + 4, 1);
}

// The watermark is drawn before the output's depth is chosen: an automatic depth shows as 0,
// one asked for as itself.
TEST_F(WatermarkPipelineTest, BitsPerPixelTokenShowsTheDepthAskedFor) {
  s().Text = "%bpp%";
  // %bpp% shows 0 while the depth is automatic, and 24 once JPGBPP asks for it.
  EXPECT_NEAR(Converted().width(), int(Measure("0").width) + 4, 1);
  s().JPGBPP = 24;
  EXPECT_NEAR(Converted().width(), int(Measure("24").width) + 4, 1);
}

TEST_F(WatermarkPipelineTest, AnUnreadablePictureIsLeftOutAndNamedBesideAFailure) {
  s().DoWatermark = 2;
  // A file that is no picture: the conversion still succeeds, and the reason is kept apart in
  // WatermarkSkipped.
  s().Image = dir / "notes.png";
  test::WriteFile(s().Image, "no picture");
  FileResult result = Run();
  EXPECT_TRUE(result.converted());
  EXPECT_EQ(result.FailureReason, "");
  EXPECT_EQ(result.WatermarkSkipped, "not a PNG, JPEG or BMP file");
  // An output folder that does not exist makes the conversion fail, and the watermark reason is
  // appended to FailureReason.
  folder = dir / "missing/";
  result = Run();
  EXPECT_FALSE(result.converted());
  EXPECT_NE(result.FailureReason.find("; watermark picture skipped: not a PNG, JPEG or BMP file"), std::string::npos)
      << result.FailureReason;
  // A usable picture leaves nothing to say.
  s().Image = dir / "white.png";
  folder = dir.path();
  result = Run();
  EXPECT_TRUE(result.converted());
  EXPECT_EQ(result.WatermarkSkipped, "");
}

}  // namespace
}  // namespace rastello
