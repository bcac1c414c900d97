// The window mode's logic that needs no window: remaining time, shortened paths, the recent
// folders, extension cleaning, links, the checks before a run, and the stored geometry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <maker.h>

#include "engine/session.h"
#include "gui/conversion.h"
#include "gui/links.h"
#include "gui/main_window.h"
#include "gui/progress_text.h"
#include "gui/selection.h"
#include "i18n/strings.h"
#include "settings/settings.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello::gui {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(FormatDuration, CountsDaysHoursMinutesAndSeconds) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},           {999, "00:00:00"},           {1000, "00:00:01"},
      {59999, "00:00:59"},       {60000, "00:01:00"},         {3599999, "00:59:59"},
      {5400000, "01:30:00"},     {86399000, "23:59:59"},      {86400000, "1d:00:00:00"},
      {90061000, "1d:01:01:01"}, {-5, "00:00:00"},            {int64_t(1000) * 86400 * 400, "400d:00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.ms), c.text) << c.ms;
}

TEST(ShortenMiddle, KeepsBothEndsOfALongPath) {
  std::string path = "/home/user/";
  while (path.size() < 116) path += char('a' + path.size() % 26);
  path += ".png";
  ASSERT_EQ(path.size(), 120u);
  const std::string shown = ShortenMiddle(path, 40);
  EXPECT_EQ(shown, path.substr(0, 18) + "..." + path.substr(102));
  EXPECT_EQ(ShortenMiddle("short.png", 40), "short.png");
  EXPECT_EQ(ShortenMiddle(std::string(40, 'x'), 40), std::string(40, 'x'));
  EXPECT_EQ(ShortenMiddle("", 0), "");
  // Characters, not bytes: a name of 30 two-byte letters fits a budget of 30.
  std::string greek;
  for (int i = 0; i < 30; ++i) greek += "\xCE\xB1";
  EXPECT_EQ(ShortenMiddle(greek, 30), greek);
  EXPECT_EQ(ShortenMiddle(greek, 9), "\xCE\xB1\xCE\xB1\xCE\xB1...\xCE\xB1\xCE\xB1\xCE\xB1");
}

TEST(RecentOutFolders, NewestFirstWithinTheLimitWithoutCaseDuplicates) {
  Settings s;
  s.OutFoldersNumber = 5;
  for (const char* folder : {"/a/", "/b/", "/c/", "/d/", "/e/"}) EXPECT_TRUE(RememberOutFolder(s, folder));
  EXPECT_EQ(s.RecentOutFolders, "/e/\t/d/\t/c/\t/b/\t/a/");
  EXPECT_TRUE(RememberOutFolder(s, "/f/"));  // the sixth drops the oldest
  EXPECT_EQ(s.RecentOutFolders, "/f/\t/e/\t/d/\t/c/\t/b/");
  s.RecentOutFolders = "/pics/\t/out/\t/tmp/";
  EXPECT_TRUE(RememberOutFolder(s, "/OUT/"));  // the same folder in other letters moves up
  EXPECT_EQ(s.RecentOutFolders, "/OUT/\t/pics/\t/tmp/");
  EXPECT_FALSE(RememberOutFolder(s, ""));
  EXPECT_EQ(s.RecentOutFolders, "/OUT/\t/pics/\t/tmp/");
  s.OutFoldersNumber = 2;
  EXPECT_TRUE(RememberOutFolder(s, "/new/"));
  EXPECT_EQ(s.RecentOutFolders, "/new/\t/OUT/");

  s.RecentOutFolders = "  /x/ \t\t/y/";
  EXPECT_EQ(RecentOutFolder(s, 0), "/x/");
  EXPECT_EQ(RecentOutFolder(s, 1), "");
  EXPECT_EQ(RecentOutFolder(s, 2), "/y/");
  EXPECT_EQ(RecentOutFolder(s, 3), "");
}

TEST(CleanExtension, LowerCaseTwelveCharactersThenLettersAndDigits) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {" .PNG ", "png"},      {"jpeg!", "jpeg"},     {"tiff/tif", "tifftif"},
      {"", ""},               {"...", ""},           {"abcdefghij.klmnop", "abcdefghijk"},
      {"\xC3\x84" "BC", "bc"},  // an umlaut is no ASCII letter
  };
  for (const auto& c : cases) EXPECT_EQ(CleanExtension(c.in), c.out) << c.in;
  EXPECT_EQ(ConverterSearchUrl("png", "jpeg"), std::string(maker::kFindPage) + "png-jpeg/");
  EXPECT_EQ(FeedbackUrl(),
            std::string("mailto:") + maker::kSupportEmail + "?subject=Tessaly PNG to JPG 3.3 Feedback");
}

TEST(InputFileFilter, AllSupportedThePngGroupAndAllFiles) {
  BuildStringTables("");
  EXPECT_EQ(InputFileFilter(),
            "All Supported Files|*.png|Portable Network Graphics|*.png|All Files (*.*)|*.*");
}

TEST(StoreWindowGeometry, MaximizedKeepsTheSizeMinimizedKeepsEverything) {
  Settings s;
  s.Width = 700;
  s.Height = 300;
  s.X = 10;
  s.Y = 20;
  StoreWindowGeometry(s, {true, false, 0, 0, 1280, 1000});
  EXPECT_EQ(s.IsMaximized, 1);
  EXPECT_EQ(s.Width, 700);
  EXPECT_EQ(s.X, 10);
  s.IsMaximized = 0;
  StoreWindowGeometry(s, {false, true, 5, 5, 50, 50});
  EXPECT_EQ(s.IsMaximized, 0);
  EXPECT_EQ(s.Width, 700);
  EXPECT_EQ(s.Y, 20);
  s.IsMaximized = 1;
  StoreWindowGeometry(s, {false, false, 30, 40, 800, 371});
  EXPECT_EQ(s.IsMaximized, 0);
  EXPECT_EQ(s.X, 30);
  EXPECT_EQ(s.Y, 40);
  EXPECT_EQ(s.Width, 800);
  EXPECT_EQ(s.Height, 371);
}

// The checks before a run, in their order, each with its warning.
class PrepareConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    BuildStringTables("");
    ResetSettings(session.settings, false);
    png = dir / "in.png";
    test::SavePng(test::MakeRgb(8, 6, [](int x, int y) { return test::Gradient(x, y, 8, 6); }).get(), png);
    WriteFile(dir / "notes.txt", "text");
    WriteFile(dir / "empty.png", "");
  }
  std::optional<Refusal> Prepare(const std::string& input, const std::string& folder) {
    font.reset();
    return PrepareConversion(session, {input, folder, "jpg"}, font);
  }

  TempDir dir;
  std::string png;
  Session session;
  FontHandle font;
};

TEST_F(PrepareConversionTest, RefusesInOrderWithTheRightWarning) {
  const std::string missing = dir / "gone";
  const struct {
    std::string input, folder;
    std::string warning;
  } cases[] = {
      {"", dir.path(), "No input file(s) found. Please, add valid file(s) and try again!"},
      {dir / "notes.txt", dir.path(), "No input file(s) found. Please, add valid file(s) and try again!"},
      {dir / "empty.png", dir.path(), "No input file(s) found. Please, add valid file(s) and try again!"},
      {png, "", "The output folder's field is empty. Please, select existed output folder and try again!"},
      {png, "   ", "The output folder's field is empty. Please, select existed output folder and try again!"},
      {png, missing,
       "The following output folder is invalid or doesn't exist:\r\n" + missing +
           "/\r\n\r\nPlease, correct the output path and try again!"},
  };
  for (const auto& c : cases) {
    std::optional<Refusal> refusal = Prepare(c.input, c.folder);
    ASSERT_TRUE(refusal) << c.input << " | " << c.folder;
    EXPECT_EQ(refusal->warning, c.warning);
    EXPECT_TRUE(refusal->stopped);
  }
}

TEST_F(PrepareConversionTest, ResizeNeedsBothSizesHeightNamedWhenWidthIsSet) {
  session.settings.DoImageResize = 1;
  session.settings.ImageWidth = 100;
  session.settings.ImageHeight = 0;
  EXPECT_EQ(Prepare(png, dir.path())->warning, "Invalid resize height value!");
  session.settings.ImageWidth = 0;
  EXPECT_EQ(Prepare(png, dir.path())->warning, "Invalid resize width value!");
}

TEST_F(PrepareConversionTest, WatermarkChecksLeaveTheRunPreparing) {
  session.settings.DoWatermark = 1;
  session.settings.Font = "No Such Font Family 1234";
  std::optional<Refusal> refusal = Prepare(png, dir.path());
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->warning, "Unable to load selected font for a watermark: No Such Font Family 1234");
  EXPECT_FALSE(refusal->stopped);

  session.settings.DoWatermark = 2;
  session.settings.Image = "";
  EXPECT_EQ(Prepare(png, dir.path())->warning, "Selected watermark image is invalid/empty!");
  for (const std::string& image : {dir / "missing.png", dir / "empty.png", dir.path()}) {
    session.settings.Image = image;
    refusal = Prepare(png, dir.path());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->warning, "Unable to load selected file as a watermark image: " + image);
    EXPECT_FALSE(refusal->stopped);
  }
}

TEST_F(PrepareConversionTest, AcceptedRunIsQueuedWithItsFolderCompletedAndFormatPrepared) {
  session.settings.DoWatermark = 1;
  session.settings.Font = "Arial";
  session.settings.JPGQuality = 80;
  EXPECT_FALSE(Prepare("  " + png + "  ", dir.path().substr(0, dir.path().size() - 1)));
  EXPECT_EQ(session.state.InputPath, png);
  ASSERT_EQ(session.queue.size(), 1u);
  EXPECT_EQ(session.queue.begin()->first, png);
  EXPECT_EQ(session.state.OutputFolder, dir.path());  // completed with its "/"
  EXPECT_EQ(session.state.FormatId, FIF_JPEG);
  EXPECT_EQ(session.state.SaveFlags & 0x7F, 80);
  EXPECT_TRUE(font);
}

}  // namespace
}  // namespace rastello::gui
