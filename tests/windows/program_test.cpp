// The real program in a window: started as a desktop starts it, driven with real keys and
// the window manager, judged by the settings file it leaves.
#include "windows/program.h"

#include <gtest/gtest.h>
#include <maker.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/session/formats.h"
#include "maint/screenshot_mode.h"
#include "settings/settings_file.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello::test {
namespace {

class ProgramTest : public testing::Test {
 protected:
  std::map<std::string, std::string> Env() {
    ::mkdir((dir / "runtime").c_str(), 0700);
    return {{"XDG_CONFIG_HOME", dir / "config"}, {"XDG_RUNTIME_DIR", dir / "runtime"}};
  }
  std::string ConfigPath() { return dir / "config/Tessaly/rastello/config.ini"; }
  std::string MakePng(const std::string& name, int width = 20, int height = 10) {
    SavePng(MakeRgb(width, height, [&](int x, int y) { return Gradient(x, y, width, height); }).get(), dir / name);
    return dir / name;
  }
  // The settings file the program starts with.
  void WriteConfig(const Settings& s) {
    ::mkdir((dir / "config").c_str(), 0755);
    ::mkdir((dir / "config/Tessaly").c_str(), 0755);
    ::mkdir((dir / "config/Tessaly/rastello").c_str(), 0755);
    ASSERT_TRUE(WriteSettingsFile(s, {AllowedInputFormats(), AllowedOutputFormats()}, ConfigPath()));
  }
  // Runs a check of tests/windows on an accessibility bus of its own, with the program, the
  // settings' home and the runtime folder, then `args`; the check's exit code.
  int RunOnTheBus(const std::string& script, const std::vector<std::string>& args, int limitSeconds) {
    ::mkdir((dir / "runtime").c_str(), 0700);
    std::vector<std::string> command = {"env",
                                        "-u",
                                        "NO_AT_BRIDGE",
                                        "-u",
                                        "DBUS_SESSION_BUS_ADDRESS",
                                        "dbus-run-session",
                                        "--",
                                        "/usr/bin/python3",
                                        std::string(RASTELLO_TESTS_DIR) + "/windows/" + script,
                                        RASTELLO_EXE,
                                        dir / "config",
                                        dir / "runtime"};
    command.insert(command.end(), args.begin(), args.end());
    return RunCommand(command, limitSeconds);
  }

  TempDir dir;
};

TEST_F(ProgramTest, AltXWritesTheSettingsWithTheWindowsRealPlace) {
  const int64_t before = LocalNowSeconds();
  RunningProgram program({RASTELLO_EXE}, Env());
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u) << "no window";
  const FrameGeometry frame = program.Frame(window);
  ASSERT_TRUE(program.Keys(window, "alt+x"));
  ASSERT_EQ(program.WaitForExit(), 0);
  const int64_t after = LocalNowSeconds();

  // A first start: the defaults, centred on the 1280 x 1024 screen, then the real size inside
  // the frame.
  Settings expected;
  ResetSettings(expected, false, DesktopSize{1280, 1024});
  EXPECT_EQ(frame.x, expected.X);
  EXPECT_EQ(frame.y, expected.Y);
  expected.Width = frame.insideWidth;
  expected.Height = frame.insideHeight;
  const std::string text = ReadFile(ConfigPath());
  Settings read;
  ReadSettingsFile(read, ConfigPath());
  EXPECT_GE(read.UpdateDate, before);
  EXPECT_LE(read.UpdateDate, after);
  expected.UpdateDate = read.UpdateDate;
  EXPECT_GE(read.CustomTimestamp, before);  // another date that starts as now
  EXPECT_LE(read.CustomTimestamp, after);
  expected.CustomTimestamp = read.CustomTimestamp;
  EXPECT_EQ(text, SettingsFileText(expected, {AllowedInputFormats(), AllowedOutputFormats()}));
  EXPECT_EQ(frame.insideWidth, 510);  // the stored size is the inside's, not the frame's
  EXPECT_GT(frame.width, 510);
  EXPECT_GT(frame.insideHeight, 260);  // GTK's controls are taller than the 20-pixel grid
}

TEST_F(ProgramTest, TheCloseBoxSavesTooAndThePlaceComesBack) {
  Settings s;
  ResetSettings(s, false);
  s.X = 200;
  s.Y = 150;
  s.Width = 800;
  s.JPGQuality = 77;
  ::mkdir((dir / "config").c_str(), 0755);
  ::mkdir((dir / "config/Tessaly").c_str(), 0755);
  ::mkdir((dir / "config/Tessaly/rastello").c_str(), 0755);
  ASSERT_TRUE(WriteSettingsFile(s, {AllowedInputFormats(), AllowedOutputFormats()}, ConfigPath()));
  RunningProgram program({RASTELLO_EXE}, Env());
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u);
  const FrameGeometry frame = program.Frame(window);
  EXPECT_EQ(frame.x, 200);
  EXPECT_EQ(frame.y, 150);
  EXPECT_EQ(frame.insideWidth, 800);
  // openbox keeps Alt+F4 for itself and closes the window as its close box does.
  ASSERT_TRUE(program.Keys(window, "alt+F4"));
  ASSERT_EQ(program.WaitForExit(), 0);
  Settings read;
  ReadSettingsFile(read, ConfigPath());
  EXPECT_EQ(read.JPGQuality, 77);
  EXPECT_EQ(read.X, 200);
  EXPECT_EQ(read.Width, 800);
  EXPECT_EQ(read.Height, frame.insideHeight);
}

TEST_F(ProgramTest, DraggingTheFrameChangesOnlyTheWidth) {
  RunningProgram program({RASTELLO_EXE}, Env());
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u);
  const FrameGeometry start = program.Frame(window);
  ASSERT_EQ(RunCommand({"xdotool", "windowsize", "--sync", std::to_string(window), "900", "600"}), 0);
  const FrameGeometry wide = program.Frame(window);
  EXPECT_GE(wide.width, 900);  // the size asked for is the inside of the frame
  EXPECT_EQ(wide.height, start.height);
  RunCommand({"xdotool", "windowsize", std::to_string(window), "200", "100"});
  const FrameGeometry narrow = program.Frame(window);
  EXPECT_EQ(narrow.insideWidth, 510);  // the least inside, as the settings count it
  EXPECT_EQ(narrow.height, start.height);
  ASSERT_TRUE(program.Keys(window, "alt+x"));
  EXPECT_EQ(program.WaitForExit(), 0);
}

TEST_F(ProgramTest, OpenWithMakesTheFileTheInputAndItsFolderTheOutput) {
  const std::string png = MakePng("photo.png");
  RunningProgram program({RASTELLO_EXE, png}, Env());
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(program.Keys(window, "alt+x"));
  ASSERT_EQ(program.WaitForExit(), 0);
  Settings read;
  ReadSettingsFile(read, ConfigPath());
  EXPECT_EQ(read.RecentOutFolders, dir.path());
}

TEST_F(ProgramTest, ASecondWindowEndsAtOnceAndTheCommandLineIsRefused) {
  const std::string png = MakePng("a.png");
  RunningProgram program({RASTELLO_EXE}, Env());
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u);
  RunningProgram second({RASTELLO_EXE}, Env());
  EXPECT_EQ(second.WaitForExit(), 0);
  RunningProgram command({RASTELLO_EXE, "-q", "-i", png}, Env());
  EXPECT_EQ(command.WaitForExit(), 1);
  EXPECT_FALSE(Exists(dir / "a.jpg"));
  ASSERT_TRUE(program.Keys(window, "alt+x"));
  EXPECT_EQ(program.WaitForExit(), 0);
}

// A settings file from another screen or user: the window opens where its title bar can be
// reached, and as wide as the user left it, whatever the recent folders hold.
TEST_F(ProgramTest, AStoredPlaceOutOfReachOpensCentredAndLongFoldersNeverWidenTheWindow) {
  Settings s;
  ResetSettings(s, false);
  s.X = 5000;  // beyond the 1280 x 1024 screen, as a larger one or a scale of 2 leaves it
  s.Y = 3000;
  s.Width = 700;
  std::string folder = "/tmp/";
  while (folder.size() < 250) folder += "very-long-folder-name/";
  s.RecentOutFolders = folder;
  ::mkdir((dir / "config").c_str(), 0755);
  ::mkdir((dir / "config/Tessaly").c_str(), 0755);
  ::mkdir((dir / "config/Tessaly/rastello").c_str(), 0755);
  ASSERT_TRUE(WriteSettingsFile(s, {AllowedInputFormats(), AllowedOutputFormats()}, ConfigPath()));
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "after a restart");
    RunningProgram program({RASTELLO_EXE}, Env());
    const unsigned long window = program.WaitForWindow();
    ASSERT_NE(window, 0u);
    const FrameGeometry frame = program.Frame(window);
    EXPECT_EQ(frame.insideWidth, 700);
    // Centred, as on a first start (a frame the window manager has not told yet is guessed).
    EXPECT_NEAR(frame.x, (1280 - frame.width) / 2.0, 1);
    EXPECT_NEAR(frame.y, (1024 - frame.height) / 2.0, 1);
    // Still as narrow as the least inside width allows.
    RunCommand({"xdotool", "windowsize", std::to_string(window), "200", "100"});
    EXPECT_EQ(program.Frame(window).insideWidth, 510);
    ASSERT_EQ(RunCommand({"xdotool", "windowsize", "--sync", std::to_string(window), "700", "100"}), 0);
    ASSERT_TRUE(program.Keys(window, "alt+x"));
    ASSERT_EQ(program.WaitForExit(), 0);
    Settings read;
    ReadSettingsFile(read, ConfigPath());
    EXPECT_EQ(read.Width, 700);
    EXPECT_EQ(read.X, frame.x);
    EXPECT_EQ(read.RecentOutFolders, folder);
  }
}

// A place stored on a larger screen that leaves the fields and Convert below this one: the
// window is moved up just as far as it takes to show all of it, and that place is kept.
TEST_F(ProgramTest, AStoredPlaceThatHidesTheWindowsBodyIsMovedOntoTheScreen) {
  Settings s;
  ResetSettings(s, false);
  s.X = 300;
  s.Y = 900;  // the title bar on the 1280 x 1024 screen, the rest below it
  s.Width = 600;
  ::mkdir((dir / "config").c_str(), 0755);
  ::mkdir((dir / "config/Tessaly").c_str(), 0755);
  ::mkdir((dir / "config/Tessaly/rastello").c_str(), 0755);
  ASSERT_TRUE(WriteSettingsFile(s, {AllowedInputFormats(), AllowedOutputFormats()}, ConfigPath()));
  RunningProgram program({RASTELLO_EXE}, Env());
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u);
  const FrameGeometry frame = program.Frame(window);
  EXPECT_EQ(frame.x, 300);
  // The whole window on the screen, and no further up than the frame, not known yet as the
  // window opens, takes.
  EXPECT_LE(frame.y + frame.height, 1024);
  EXPECT_GE(frame.y + frame.height, 1024 - 8);
  ASSERT_TRUE(program.Keys(window, "alt+x"));
  ASSERT_EQ(program.WaitForExit(), 0);
  Settings read;
  ReadSettingsFile(read, ConfigPath());
  EXPECT_EQ(read.Y, frame.y);
}

// Tab through every control of every window: GLib, GTK and ATK say nothing on standard error.
// (With the accessibility bus, as a screen reader user meets them: ScreenReaderTest below.)
TEST_F(ProgramTest, TabThroughEveryWindowPrintsNothing) {
  const std::string png = MakePng("photo.png");
  RunningProgram program({RASTELLO_EXE, png}, Env(), dir / "window.err");
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u);
  const std::string twelveTabs = "Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab";
  ASSERT_TRUE(program.Keys(window, twelveTabs));
  // Each secondary window: opened from the main window, every control tabbed through, closed.
  const struct {
    const char* open;
    const char* title;
    const char* close;
  } windows[] = {{"alt+h a", "About...", "Escape"},
                 {"alt+c f", "Find a File Converter", "Escape"},
                 {"alt+f w", "What Will Be Converted", "Escape"},
                 {"F5", "Conversion complete (1/1)", "Escape"}};
  for (const auto& w : windows) {
    SCOPED_TRACE(w.title);
    ASSERT_TRUE(program.Keys(window, w.open));
    const unsigned long opened = program.WaitForWindow(10000, w.title);
    ASSERT_NE(opened, 0u);
    ASSERT_TRUE(program.Keys(opened, twelveTabs + " " + w.close));
    ASSERT_TRUE(program.WaitForNoWindow(w.title));
  }
  // The preferences on their Output page, whose format box printed at every Tab (every page:
  // PreferencesTest.TabThroughEveryPagePrintsNothing).
  // New puts the focus in the input field; the fifth control after it is Options...
  ASSERT_TRUE(program.Keys(window, "ctrl+n Tab Tab Tab Tab Tab space"));
  const unsigned long preferences = program.WaitForWindow(10000, "Preferences...");
  ASSERT_NE(preferences, 0u);
  ASSERT_TRUE(program.Keys(preferences, twelveTabs + " " + twelveTabs + " Escape"));
  ASSERT_TRUE(program.WaitForNoWindow("Preferences..."));
  ASSERT_TRUE(program.Keys(window, "alt+x"));
  ASSERT_EQ(program.WaitForExit(), 0);
  EXPECT_TRUE(Exists(dir / "photo.jpg"));
  EXPECT_EQ(ReadFile(dir / "window.err"), "");
}

// GTK says nothing on standard error: not at start, not over a round through the preferences
// and their OK, not in the screenshot mode.
TEST_F(ProgramTest, StandardErrorStaysQuiet) {
  RunningProgram program({RASTELLO_EXE}, Env(), dir / "window.err");
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(program.Keys(window, "alt+c p"));
  const unsigned long preferences = program.WaitForWindow(10000, "Preferences...");
  ASSERT_NE(preferences, 0u);
  ASSERT_TRUE(program.Keys(preferences, "Down Down Down Down Down Down Down Down alt+o"));  // every page, then OK
  ASSERT_TRUE(program.WaitForNoWindow("Preferences..."));
  ASSERT_TRUE(program.Keys(window, "alt+x"));
  ASSERT_EQ(program.WaitForExit(), 0);
  EXPECT_TRUE(Exists(ConfigPath()));
  EXPECT_EQ(ReadFile(dir / "window.err"), "");

  ::mkdir((dir / "shots").c_str(), 0755);
  RunningProgram shots({RASTELLO_EXE, "-T", dir / "shots"}, Env(), dir / "shots.err");
  ASSERT_EQ(shots.WaitForExit(15000), 0);
  EXPECT_EQ(ReadFile(dir / "shots.err"), "");
}

// A screen reader reads every control of the main window and of each preferences page by the
// text of its label, a number box too, and reads through every drop-down without a word from
// GTK on standard error.
TEST_F(ProgramTest, EveryControlIsNamedByItsLabelOnTheAccessibilityBus) {
  Settings s;
  ResetSettings(s, false);
  s.DoFrame = 1;  // the areas below the pages' first rows shown, so that their controls are read too
  s.DoWatermark = 1;
  WriteConfig(s);
  EXPECT_EQ(RunOnTheBus("accessible_names_a11y.py", {dir / "names.err"}, 120), 0);
}

// A screen reader user converts a folder of 300 names with the keyboard alone: the labels name
// their own fields, the run is not read out file by file, its ending and each problem are named
// text, every window is a dialog, and Tab through every window leaves standard error clean.
TEST_F(ProgramTest, AScreenReaderFollowsARunOfManyFilesWithTheKeyboard) {
  ::mkdir((dir / "home").c_str(), 0755);
  ::mkdir((dir / "camera").c_str(), 0755);
  ::mkdir((dir / "camera/day 2").c_str(), 0755);
  ::mkdir((dir / "converted").c_str(), 0755);
  const std::string picture = MakePng("camera/IMG_0000.png");
  const std::string bytes = ReadFile(picture);
  for (int i = 1; i < 295; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "camera/%sIMG_%04d.png", i % 3 ? "" : "day 2/", i);
    WriteFile(dir / name, bytes);
  }
  for (int i = 1; i <= 4; ++i) WriteFile(dir / ("camera/broken-" + std::to_string(i) + ".png"), "not a picture");
  WriteFile(dir / "camera/empty.png", "");
  Settings s;
  ResetSettings(s, false);
  s.RecentOutFolders = dir / "converted/";
  WriteConfig(s);
  EXPECT_EQ(RunOnTheBus("screen_reader_a11y.py", {dir / "home", dir / "camera", dir / "window.err"}, 120), 0);
  // Opened with one of its pictures, the run writes beside them, not in the last run's folder.
  size_t jpegs = 0;
  for (const std::string& name : ListFolder(dir / "camera/day 2")) jpegs += name.ends_with(".jpg");
  EXPECT_EQ(jpegs, 98u);
  EXPECT_TRUE(ListFolder(dir / "converted").empty());
}

// A screen reader finds the nine pages of the preferences window and can choose one.
TEST_F(ProgramTest, ThePreferencesPagesAreOnTheAccessibilityBus) {
  EXPECT_EQ(RunOnTheBus("page_list_a11y.py", {}, 90), 0);
}

// The preview as a screen reader user meets it with the keyboard alone, on one picture, on a
// folder of three (one of them no PNG) and on none: a dialog whose controls are named by their
// labels and reached by Tab in their order on the screen and by their letters, and whose status
// bar says, as it changes, what the JPEG comes to or why there is none. The quality chosen with
// the keys is the one kept, and GTK says nothing on standard error.
TEST_F(ProgramTest, AScreenReaderUsesThePreviewWithTheKeyboard) {
  ::mkdir((dir / "home").c_str(), 0755);
  ::mkdir((dir / "pictures").c_str(), 0755);
  // Larger than the view, so that the picture that fits is shown below 100 %.
  MakePng("pictures/1-photo.png", 1200, 900);
  MakePng("pictures/2-photo.png", 1000, 800);
  WriteFile(dir / "pictures/3-unreadable.png", "not a picture");
  Settings s;
  ResetSettings(s, false);
  s.JPGQuality = 80;
  WriteConfig(s);
  EXPECT_EQ(RunOnTheBus("preview_a11y.py", {dir / "home", dir / "pictures", dir / "window.err"}, 120), 0);
  EXPECT_EQ(ReadFile(dir / "window.err"), "");
  Settings read;
  ReadSettingsFile(read, ConfigPath());
  EXPECT_EQ(read.JPGQuality, 79);
}

// The question a run asks about each output that is there already, answered with the keyboard
// as a screen reader user answers it, five pictures a run: Enter and Escape keep the output, the
// letters answer for this file or for all the rest.
TEST_F(ProgramTest, AScreenReaderAnswersTheQuestionAboutEachOutputThatIsThere) {
  const char* const kOld = "an output from before";
  const char* const kNames[] = {"a", "b", "c", "d", "e"};
  ::mkdir((dir / "home").c_str(), 0755);
  ::mkdir((dir / "pictures").c_str(), 0755);
  ::mkdir((dir / "out").c_str(), 0755);
  for (const char* name : kNames) MakePng("pictures/" + std::string(name) + ".png");
  const struct {
    std::vector<std::string> answers;
    const char* replaced;  // each output in turn: R replaced by the new JPEG, - kept
  } cases[] = {
      // Enter answers No; Yes replaces, No keeps; Yes to All replaces the rest without asking.
      {{"Return", "alt+y", "alt+n", "alt+a"}, "-R-RR"},
      // Escape answers No; No to All keeps the rest without asking.
      {{"Escape", "alt+o"}, "-----"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replaced);
    Settings s;
    ResetSettings(s, false);
    s.IfOutputExists = 2;  // Ask
    WriteConfig(s);
    // Opened with a picture, the window writes beside it.
    for (const char* name : kNames) WriteFile(dir / "pictures/" + std::string(name) + ".jpg", kOld);
    std::vector<std::string> args = {dir / "home", dir / "pictures", dir / "window.err"};
    args.insert(args.end(), c.answers.begin(), c.answers.end());
    EXPECT_EQ(RunOnTheBus("ask_a11y.py", args, 90), 0);
    std::string replaced;
    for (const char* name : kNames) {
      const std::string bytes = ReadFile(dir / "pictures/" + std::string(name) + ".jpg");
      replaced += bytes == kOld ? '-' : bytes.starts_with("\xFF\xD8\xFF") ? 'R' : '?';
    }
    EXPECT_EQ(replaced, c.replaced);
    EXPECT_EQ(ReadFile(dir / "window.err"), "");
  }
}

}  // namespace
}  // namespace rastello::test

namespace rastello::test {
namespace {

// JPEG frame size from the SOF marker.
std::pair<int, int> JpegSize(const std::string& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size();) {
    if (uint8_t(jpeg[i]) != 0xFF) return {0, 0};
    const uint8_t marker = uint8_t(jpeg[i + 1]);
    const size_t length = size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]);
    if (marker >= 0xC0 && marker <= 0xC2)
      return {int(uint8_t(jpeg[i + 7])) << 8 | uint8_t(jpeg[i + 8]),
              int(uint8_t(jpeg[i + 5])) << 8 | uint8_t(jpeg[i + 6])};
    i += 2 + length;
  }
  return {0, 0};
}

TEST_F(ProgramTest, TheScreenshotModeWritesThePictureAndItsThumbnailOnly) {
  ::mkdir((dir / "shots").c_str(), 0755);
  RunningProgram program({RASTELLO_EXE, "-T", dir / "shots"}, Env());
  ASSERT_EQ(program.WaitForExit(15000), 0);
  const auto [width, height] = JpegSize(ReadFile(dir / "shots/rastello1.jpg"));
  EXPECT_GE(width, 510);  // the window with its frame
  EXPECT_GT(height, 300);
  const auto [thumbWidth, thumbHeight] = JpegSize(ReadFile(dir / "shots/rastello1x.jpg"));
  EXPECT_EQ(thumbWidth, 180);
  EXPECT_EQ(thumbHeight, maint::ThumbnailHeight(width, height));
  EXPECT_EQ(ListFolder(dir / "shots"), (std::vector<std::string>{"rastello1.jpg", "rastello1x.jpg"}));
  EXPECT_FALSE(Exists(dir / "config"));  // no settings read or written

  // A folder that is not there: nothing is written, and standard error says why.
  RunningProgram missing({RASTELLO_EXE, "-T", dir / "gone"}, Env(), dir / "err.txt");
  EXPECT_EQ(missing.WaitForExit(15000), 1);
  EXPECT_FALSE(Exists(dir / "gone"));
  EXPECT_EQ(ReadFile(dir / "err.txt"), "cannot save the screenshots in " + dir / "gone: no such folder\n");
}

TEST(ThumbnailHeight, IsTheRoundedSinglePrecisionShare) {
  EXPECT_EQ(maint::ThumbnailHeight(526, 298), 102);
  EXPECT_EQ(maint::ThumbnailHeight(510, 371), 131);
  EXPECT_EQ(maint::ThumbnailHeight(180, 180), 180);
}

// -U: the close box and a cleared box open nothing; Next with the box checked opens the page.
TEST_F(ProgramTest, TheUninstallPageOpensItsPageOnlyWhenAsked) {
  ::mkdir((dir / "bin").c_str(), 0755);
  WriteFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + dir / "opened.txt" + "\"\n");
  ::chmod((dir / "bin/xdg-open").c_str(), 0755);
  std::map<std::string, std::string> env = Env();
  env["PATH"] = dir / "bin:" + std::string(std::getenv("PATH"));
  const struct {
    const char* keys;
    bool opens;
  } cases[] = {{"alt+F4", false}, {"space Return", false}, {"Return", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ::unlink((dir / "opened.txt").c_str());
    RunningProgram program({RASTELLO_EXE, "-U"}, env);
    const unsigned long window = program.WaitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(program.Keys(window, c.keys));
    ASSERT_EQ(program.WaitForExit(), 0);
    if (c.opens) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!Exists(dir / "opened.txt") && std::chrono::steady_clock::now() < deadline) ::poll(nullptr, 0, 10);
      EXPECT_EQ(ReadFile(dir / "opened.txt"), std::string(maker::kUninstallPage) + "\n");
    } else {
      EXPECT_FALSE(Exists(dir / "opened.txt"));
    }
  }
}

}  // namespace
}  // namespace rastello::test
