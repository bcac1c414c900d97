// The windows' logic that needs no window: remaining time, shortened paths, the progress bar and
// the run's ending, the recent folders, extension cleaning, links, mnemonics, the checks before a
// run, the input field's summary of several inputs, the window's place and stored geometry, and
// the preference pages' table and values.
#include <gtest/gtest.h>
#include <maker.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/run/plan_builder.h"
#include "gui/conversion.h"
#include "gui/links.h"
#include "gui/mnemonics.h"
#include "gui/preferences/table.h"
#include "gui/preferences/values.h"
#include "gui/progress_text.h"
#include "gui/queue_list.h"
#include "gui/selection.h"
#include "gui/window_place.h"
#include "gui/window_run.h"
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
      {0, "00:00:00"},           {999, "00:00:00"},      {1000, "00:00:01"},
      {59999, "00:00:59"},       {60000, "00:01:00"},    {3599999, "00:59:59"},
      {5400000, "01:30:00"},     {86399000, "23:59:59"}, {86400000, "1d:00:00:00"},
      {90061000, "1d:01:01:01"}, {-5, "00:00:00"},       {int64_t(1000) * 86400 * 400, "400d:00:00:00"},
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
      {" .PNG ", "png"},
      {"jpeg!", "jpeg"},
      {"tiff/tif", "tifftif"},
      {"", ""},
      {"...", ""},
      {"abcdefghij.klmnop", "abcdefghijk"},
      {"\xC3\x84"
       "BC",
       "bc"},  // an umlaut is no ASCII letter
  };
  for (const auto& c : cases) EXPECT_EQ(CleanExtension(c.in), c.out) << c.in;
  EXPECT_EQ(ConverterSearchUrl("png", "jpeg"), std::string(maker::kFindPage) + "png-jpeg/");
  EXPECT_EQ(FeedbackUrl(),
            std::string("mailto:") + maker::kSupportEmail + "?subject=Tessaly%20PNG%20to%20JPG%203.3%20Feedback");
  EXPECT_EQ(PercentEncoded("a-b_c.d~e f&g=h?\xC3\xA9/"), "a-b_c.d~e%20f%26g%3Dh%3F%C3%A9%2F");
}

TEST(InputFileFilter, AllSupportedThePngGroupAndAllFiles) {
  BuildStringTables("");
  EXPECT_EQ(InputFileFilter(), "All Supported Files|*.png|Portable Network Graphics|*.png|All Files (*.*)|*.*");
}

// The field's summary: a folder by its name and count, else the count and as many names as fit.
TEST(InputSummary, AFolderByNameElseTheCountAndTheNamesThatFit) {
  TempDir dir;
  ::mkdir((dir / "photos").c_str(), 0755);
  ::mkdir((dir / "icons").c_str(), 0755);
  const std::string photos = dir / "photos", a = dir / "a.png", b = dir / "b.png", c3 = dir / "c.png";
  const struct {
    std::vector<std::string> inputs;
    size_t pictures, budget;
    std::string summary;
  } cases[] = {
      {{photos}, 248, 60, "photos — 248 pictures"},
      {{photos + "/"}, 1, 60, "photos — 1 picture"},
      {{a, b, c3}, 3, 60, "3 pictures: a.png, b.png, c.png"},
      // Cut where the next name and ", …" would not fit; the last name needs no room for it.
      {{a, b, c3}, 3, 30, "3 pictures: a.png, b.png, …"},
      {{a, b, c3}, 3, 31, "3 pictures: a.png, b.png, c.png"},
      {{a, b, c3}, 3, 5, "3 pictures: a.png, …"},  // one name at least
      {{photos, dir / "icons/", a}, 51, 60, "51 pictures: photos/, icons/, a.png"},
      {{dir / "é.png", dir / "ü.png"}, 2, 24, "2 pictures: é.png, ü.png"},  // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(InputSummary(c.inputs, c.pictures, c.budget), c.summary) << c.budget;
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

// One file's bar goes from empty to full with the parts done; before a file's parts are known,
// only the files before it count.
TEST(ProgressBarValue, FilesBeforeAndThePartOfTheFileInHand) {
  const struct {
    int index;
    uint32_t done, total;
    int value;
  } cases[] = {
      {0, 0, 0, 0},
      {1, 0, 0, 0},
      {1, 0, 12, 0},
      {1, 6, 12, kBarUnitsPerFile / 2},
      {1, 12, 12, kBarUnitsPerFile},
      {1, 20, 12, kBarUnitsPerFile},  // counted past the end: never beyond the file
      {3, 0, 0, 2 * kBarUnitsPerFile},
      {3, 1, 4, 2 * kBarUnitsPerFile + kBarUnitsPerFile / 4},
      {2, 4000000000u, 4000000000u, 2 * kBarUnitsPerFile},  // rows of a huge picture, no overflow
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgressBarValue(c.index, c.done, c.total), c.value) << c.index << " " << c.done << "/" << c.total;
}

// The time left follows the pace of the whole run, not of the last file, and says nothing until
// the run has gone on long enough to tell.
TEST(TimeLeftMs, IsThePaceSoFarRoundedUpToWholeSeconds) {
  const struct {
    int64_t elapsed;
    int done, files;
    int64_t left;
  } cases[] = {
      {5000, 0, 300, -1},       // no file done yet
      {1000, 20, 300, -1},      // too early to tell
      {2000, 20, 300, 28000},   // 20 files in 2 s: 280 more in 28 s
      {8000, 100, 300, 16000},  // the same pace
      {21600, 299, 300, 1000},  // the last file: a second, never 00:00:00
      {22000, 300, 300, 0},     // done
      {3000, 7, 10, 2000},      // 1285.7 ms, rounded up
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimeLeftMs(c.elapsed, c.done, c.files), c.left) << c.elapsed << " " << c.done << "/" << c.files;
}

// A run that picks up after another passes over the files already converted in no time: they do
// not make the rest look quick. Only the files converted, in the time spent on them, set the pace.
TEST(TimeLeftMs, FilesPassedOverDoNotSetThePace) {
  const struct {
    int64_t elapsed;
    int done, files, passed;
    int64_t passedMs, left;
  } cases[] = {
      {8300, 180, 300, 157, 300, 42000},  // 23 converted in 8 s: 120 more in 41.7 s
      {2500, 157, 300, 157, 300, -1},     // nothing converted yet
      {2300, 160, 300, 157, 1000, -1},    // 1.3 s of converting is too early to tell
      {3000, 300, 300, 300, 3000, 0},     // every file passed over: done
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimeLeftMs(c.elapsed, c.done, c.files, kSteadyAfterMs, c.passed, c.passedMs), c.left)
        << c.elapsed << " " << c.done << "/" << c.files << " passed " << c.passed;
}

TEST(RunEndingKey, SaysHowTheRunEndedHonestly) {
  const struct {
    bool stopped;
    int converted, files;
    std::string_view key;
  } cases[] = {
      {false, 1, 1, "Conversion complete"},
      {false, 3, 3, "Conversion complete"},
      {false, 0, 1, "Conversion failed"},
      {false, 0, 3, "Conversion failed"},
      {false, 2, 3, "Conversion complete with errors"},
      {true, 0, 1, "Conversion is not complete"},
      {true, 3, 3, "Conversion is not complete"},
  };
  BuildStringTables("");
  for (const auto& c : cases) {
    EXPECT_EQ(RunEndingKey(c.stopped, c.converted, c.files), c.key) << c.stopped << " " << c.converted;
    EXPECT_NE(LookupString("Msg", RunEndingKey(c.stopped, c.converted, c.files)), "%NO_STRING_ERROR%");
  }
  EXPECT_EQ(LookupString("Msg", "Conversion failed"), "Conversion failed");
  EXPECT_EQ(LookupString("Msg", "Conversion complete with errors"), "Conversion complete with errors");
}

TEST(WithMnemonic, FirstFreeLetterOfAWordThenAnyFreeLetter) {
  std::string taken;
  EXPECT_EQ(WithMnemonic("File", taken), "&File");
  EXPECT_EQ(WithMnemonic("Converter", taken), "&Converter");
  EXPECT_EQ(WithMnemonic("Help", taken), "&Help");
  EXPECT_EQ(taken, "fch");
  // A word's first letter that is free, else the first free letter of all.
  EXPECT_EQ(WithMnemonic("Output Folder:", taken), "&Output Folder:");
  EXPECT_EQ(WithMnemonic("Output Format:", taken), "O&utput Format:");
  EXPECT_EQ(WithMnemonic("Convert", taken), "Co&nvert");
  // A "&" shows as itself; with every letter taken there is none.
  std::string none = "ab";
  EXPECT_EQ(WithMnemonic("R&D", none), "&R&&D");
  EXPECT_EQ(WithMnemonic("...", none), "...");
  EXPECT_EQ(WithMnemonic("ab", none), "ab");
  EXPECT_EQ(none, "abr");
  // Letters of other scripts are no keys; the first ASCII letter is.
  std::string greek;
  EXPECT_EQ(WithMnemonic("\xCE\xB1 OK", greek), "\xCE\xB1 &OK");
  EXPECT_EQ(WithoutMnemonic("O&utput &&Format"), "Output &Format");
}

// A window wholly on the screens stays; one whose title bar is on a screen is moved just onto it;
// one out of reach opens centred on the primary screen. The width never exceeds a screen, nor
// goes below 510.
TEST(PlaceOnScreens, KeepsAReachablePlaceAndMendsOneOutOfReach) {
  const std::vector<ScreenRect> one = {{0, 0, 1280, 800}};
  const std::vector<ScreenRect> two = {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
  const FrameExtents frame{1, 1, 24, 1};
  const struct {
    const char* what;
    int x, y, width;
    std::vector<ScreenRect> screens;
    FrameExtents frame;
    WindowPlace place;
  } cases[] = {
      {"inside", 100, 50, 700, one, frame, {100, 50, 700}},
      {"at the very edge", 0, 0, 1278, one, frame, {0, 0, 1278}},
      {"off to the right", 1000, 100, 510, one, frame, {384, 250, 510}},
      {"doubled by a scale of 2", 770, 540, 510, {{0, 0, 640, 400}}, frame, {64, 50, 510}},
      {"above the screen", 100, -10, 510, one, frame, {384, 250, 510}},
      {"wider than the screen", 0, 0, 1920, one, frame, {0, 0, 1278}},
      {"narrower than allowed", 30, 30, 200, one, frame, {30, 30, 510}},
      {"across two screens", 1000, 100, 800, two, frame, {1000, 100, 800}},
      {"on the second screen", 1500, 700, 800, two, frame, {1500, 700, 800}},
      {"its body below the screen", 100, 760, 510, one, frame, {100, 500, 510}},
      {"its body below the second screen", 1500, 900, 800, two, frame, {1500, 780, 800}},
      {"below the second screen", 1500, 1070, 800, two, frame, {239, 250, 800}},
      {"frame not known yet", 100, 790, 510, one, {}, {385, 250, 510}},
      {"its body below the screen, frame not known yet", 100, 700, 510, one, {}, {100, 497, 510}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    s.X = c.x;
    s.Y = c.y;
    s.Width = c.width;
    const WindowPlace place = PlaceOnScreens(s, 275, c.frame, c.screens);
    EXPECT_EQ(place.x, c.place.x);
    EXPECT_EQ(place.y, c.place.y);
    EXPECT_EQ(place.width, c.place.width);
  }
}

// Rows point at the rows they switch by their settings; a name that names no row of the same
// page or area would switch nothing, silently.
TEST(PreferencePages, EveryRowASwitchNamesIsThereAndEveryAreaIsReachable) {
  for (const PageEntry& page : PreferencePages()) {
    SCOPED_TRACE(page.name);
    std::vector<const std::vector<RowEntry>*> groups = {&page.rows};
    std::set<std::string> areas;
    for (const AreaEntry& area : page.areas) {
      groups.push_back(&area.rows);
      areas.insert(area.name);
    }
    for (const std::vector<RowEntry>* group : groups) {
      std::set<std::string> settings;
      for (const RowEntry& row : *group) {
        ASSERT_NE(row.setting, nullptr) << row.label;
        const std::string_view setting(row.setting);
        EXPECT_NE(FindSetting(setting.substr(0, setting.find('/')), setting.substr(setting.find('/') + 1)), nullptr)
            << setting;
        EXPECT_TRUE(settings.insert(row.setting).second) << "twice: " << setting;
      }
      for (const RowEntry& row : *group) {
        for (const char* target : row.enables)
          EXPECT_TRUE(settings.count(target)) << row.setting << " enables " << target;
        for (const char* target : row.shows) EXPECT_TRUE(settings.count(target)) << row.setting << " shows " << target;
        EXPECT_EQ(row.on.empty(), row.enables.empty() && row.shows.empty()) << row.setting;
        for (const auto& [position, name] : row.areas) EXPECT_TRUE(areas.count(name)) << row.setting << " " << name;
      }
    }
  }
}

TEST(PreferenceValues, TypedTextAsTheSettingsTakeIt) {
  EXPECT_EQ(ValueFieldNumber(""), 0);
  EXPECT_EQ(ValueFieldNumber("  12px"), 12);
  EXPECT_EQ(ValueFieldNumber("-5"), 0);
  EXPECT_EQ(ValueFieldNumber("99999999999"), INT32_MAX);
  EXPECT_EQ(CleanFieldText(" Hello\tWorld\r\n "), "HelloWorld");
  EXPECT_EQ(CleanFieldText("  %filename% .%ext% "), "%filename% .%ext%");
  const struct {
    const char* typed;
    int state;
  } gammas[] = {{"2.346", 235}, {"2.344", 234}, {"0", 1}, {"1000", 999}, {"abc", 1}, {" 1.5 ", 150}, {"nan", 1}};
  for (const auto& g : gammas) EXPECT_EQ(GammaState(g.typed), g.state) << g.typed;
  EXPECT_EQ(GammaText(235), "2.35");
  EXPECT_EQ(GammaText(1), "0.01");
  EXPECT_EQ(GammaStateOf(-3.0f), 1);
  EXPECT_EQ(GammaStateOf(1.0f), 100);
}

// The maximum file size row shows a size in the largest unit it is a whole number of, and
// stores what its number and unit make.
TEST(PreferenceValues, FileSizesInTheirLargestWholeUnit) {
  struct Case {
    int64_t bytes, number;
    int unit;  // bytes, kB, KiB, MB, MiB
  };
  const Case cases[] = {
      {300000, 300, 1},    {307200, 300, 2},   {1000000, 1, 3}, {3145728, 3, 4},
      {123457, 123457, 0}, {1024000, 1000, 2}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const SizeInUnit shown = SizeInUnits(c.bytes);
    EXPECT_EQ(shown.number, c.number);
    EXPECT_EQ(shown.unit, c.unit);
    EXPECT_EQ(BytesOf(shown.number, shown.unit), c.bytes);
  }
  EXPECT_EQ(BytesOf(5, 7), 0);                         // no such unit
  EXPECT_EQ(BytesOf(INT32_MAX, 4), int64_t(1) << 50);  // no more than a setting takes
}

// A maximum size is read as --jpg-max-size reads it, in the unit beside it unless it names its
// own; what it cannot read, and no bytes at all, are not taken for "no limit".
TEST(PreferenceValues, AMaximumSizeTakesDecimalsAndUnitsAndRefusesTheRest) {
  enum { kBytes, kKB, kKiB, kMB, kMiB };
  const struct {
    const char* typed;
    int unit;
    int64_t bytes;  // 0: refused
  } cases[] = {
      {"500", kKB, 500000},
      {"1.5", kMB, 1500000},
      {"12.5", kKB, 12500},
      {" 2 ", kMiB, 2097152},
      {"1.5 MB", kBytes, 1500000},
      {"800kB", kMB, 800000},
      {"2 MiB", kKB, 2097152},
      {"500000 bytes", kMB, 500000},
      {"300000", kBytes, 300000},
      {"0.5", kKiB, 512},
      {"-5", kKB, 0},
      {"", kKB, 0},
      {"0", kMB, 0},
      {"abc", kKB, 0},
      {"1.5", kBytes, 0},  // a part of a byte
      {"1,5", kMB, 0},
      {"2 GB", kKB, 0},
      {"99999999999", kMB, 0},  // more than 2^50
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in unit " + std::to_string(c.unit));
    const std::optional<int64_t> read = ReadMaximumSize(c.typed, c.unit);
    if (c.bytes == 0)
      EXPECT_FALSE(read.has_value()) << *read;
    else
      EXPECT_EQ(read.value_or(-1), c.bytes);
  }
}

// The target look row stores what the command line takes: an item's word for its caption (with
// or without its score) or for the word, a score as typed, "" for Off; and what it stores shows
// again as that item or that score, anything that names no look as Off. What it stores is what
// the plan's builder reads.
TEST(PreferenceValues, TheTargetLookStoresTheCommandLinesWordOrScore) {
  const struct {
    const char* typed;
    const char* stored;  // null: refused
    int item;            // shown again: the item, or -1 for the score as stored
    double planned;
  } cases[] = {
      {"Off", "", 0, 0},
      {"  off ", "", 0, 0},
      {"0", "", 0, 0},
      {"Visually lossless (90)", "visually-lossless", 1, 90},
      {"visually LOSSLESS", "visually-lossless", 1, 90},
      {"Visually-Lossless", "visually-lossless", 1, 90},
      {"High (80)", "high", 2, 80},
      {"MEDIUM", "medium", 3, 70},
      {"low (50)", "low", 4, 50},
      {"85", "85", -1, 85},
      {" 72.5\t", "72.5", -1, 72.5},
      {"100", "100", -1, 100},
      {"100.5", nullptr, 0, 0},
      {"0.5", nullptr, 0, 0},
      {"-3", nullptr, 0, 0},
      {"very high", nullptr, 0, 0},
      {"80 %", nullptr, 0, 0},
      {"", "", 0, 0},
  };
  BuildStringTables("");
  ASSERT_EQ(LookItemKeys().size(), 5u);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    const std::optional<std::string> stored = LookTargetToStore(c.typed);
    if (!c.stored) {
      EXPECT_FALSE(stored.has_value()) << *stored;
      continue;
    }
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, c.stored);
    const LookShown shown = LookTargetShown(*stored);
    EXPECT_EQ(shown.item, c.item);
    EXPECT_EQ(shown.text, c.item < 0 ? std::string(c.stored) : std::string());
    Settings s;
    ResetSettings(s, false);
    s.JPGTarget = *stored;
    const PlannedRun planned = PlanRun(s, PlanRequest{"/tmp/", "jpg", FrontEnd::Window});
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(planned.plan.jpeg.target, c.planned);
  }
  // A stored value that names no look (a file edited by hand) shows as Off.
  for (const char* stored : {"abc", "101", "-1"}) {
    const LookShown shown = LookTargetShown(stored);
    EXPECT_EQ(shown.item, 0) << stored;
  }
}

// Save Settings writes what converts: the values of a step that is off are left out, as the
// step's own switch would leave them.
TEST(PreferenceValues, TheSettingsSavedLeaveOutTheStepsThatAreOff) {
  Settings defaults;
  ResetSettings(defaults, true);
  Settings s;
  ResetSettings(s, false);
  s.DoImageResize = 0;
  s.ImageWidth = 800;
  s.DoFrame = 0;
  s.SolidLeft = 12;
  s.SolidLeftColor = "FF0000";
  s.DoWatermark = 1;  // text: the picture's settings are off
  s.Text = "(c) me";
  s.Image = "/tmp/logo.png";
  s.ImageOpacity = 40;
  s.DoImageThreshold = 1;
  s.ImageThreshold = 99;
  s.JPGQuality = 77;
  const Settings saved = SettingsToSave(s, defaults);
  EXPECT_EQ(saved.ImageWidth, defaults.ImageWidth);
  EXPECT_EQ(saved.SolidLeft, defaults.SolidLeft);
  EXPECT_EQ(saved.SolidLeftColor, defaults.SolidLeftColor);
  EXPECT_EQ(saved.Image, defaults.Image);
  EXPECT_EQ(saved.ImageOpacity, defaults.ImageOpacity);
  // What is on stays, and so does what no step switches.
  EXPECT_EQ(saved.Text, "(c) me");
  EXPECT_EQ(saved.ImageThreshold, 99);
  EXPECT_EQ(saved.JPGQuality, 77);
  EXPECT_EQ(saved.DoImageResize, 0);
  EXPECT_EQ(saved.DoWatermark, 1);
}

TEST(PreferenceValues, ColourNamesAndListsOfColours) {
  BuildStringTables("");
  EXPECT_EQ(ColourName("ffffff"), "White");
  EXPECT_EQ(ColourName("8000FF"), "Violet");
  EXPECT_EQ(ColourName("123abc"), "Color #123ABC");
  EXPECT_EQ(ColourToText(Colour{0x12, 0x34, 0xAB, 255}), "1234AB");
  const std::vector<ColourItem> items = ColourItems("000000, FFFFFF,12345");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].name, "White");
  EXPECT_EQ(items[2].colour, ParseColor("000000"));  // five characters: black
  EXPECT_EQ(ColourSelection(items, ParseColor("FFFFFF")), 1);
  EXPECT_EQ(ColourSelection(items, ParseColor("FF0000")), 0);
  std::string list = "000000, FFFFFF";
  EXPECT_FALSE(AddColour(list, ParseColor("ffffff")));
  EXPECT_TRUE(AddColour(list, ParseColor("1234AB")));
  EXPECT_EQ(list, "000000, FFFFFF,1234AB");
}

TEST(PreferenceValues, FontsDepthsAndWhatOkDecides) {
  Settings s;
  ResetSettings(s, false);
  s.Fonts = "";
  s.Font = "Arial";
  EXPECT_EQ(FontItems(s), std::vector<std::string>{"Arial"});
  EXPECT_EQ(s.Fonts, "Arial");
  EXPECT_EQ(AddFont(s, "DejaVu, Sans"), "DejaVu Sans");
  EXPECT_EQ(AddFont(s, "DejaVu Sans"), "DejaVu Sans");
  EXPECT_EQ(s.Fonts, "Arial,DejaVu Sans");
  EXPECT_EQ(FontSelection({"Arial", "DejaVu Sans"}, "dejavu sans"), 1);
  EXPECT_EQ(FontSelection({"Arial"}, "Nope"), 0);

  BuildStringTables("");
  const std::vector<std::string> depths = DepthItems("jpg");
  EXPECT_EQ(depths, (std::vector<std::string>{"Auto", "8", "24"}));
  EXPECT_EQ(DepthSelection(depths, 0), 0);
  EXPECT_EQ(DepthSelection(depths, 24), 2);
  EXPECT_EQ(DepthSelection(depths, 16), -1);
  EXPECT_EQ(DepthOf(depths, -1), 0);
  EXPECT_EQ(DepthOf(depths, 2), 24);
  EXPECT_EQ(DepthItems("nope"), (std::vector<std::string>{"Auto", ""}));

  s.UITheme = "handdrawn";
  s.UISize = 2;
  EXPECT_EQ(InterfaceRefreshFor(s, "handdrawn", 2), 0);
  EXPECT_EQ(InterfaceRefreshFor(s, "handdrawn", 0), 2);
  EXPECT_EQ(InterfaceRefreshFor(s, "tango", 0), 1);  // a new theme rebuilds everything anyway
  EXPECT_EQ(InterfaceRefreshFor(s, "Handdrawn", 2), 1);
  s.ImageBrightness = s.ImageContrast = 0;
  s.ImageGamma = 1.0f;
  s.ImageInvert = 0;
  EXPECT_EQ(ColorCorrectionFor(s), 0);
  s.ImageGamma = 1.01f;
  EXPECT_EQ(ColorCorrectionFor(s), 1);
  EXPECT_EQ(WatermarkImageFilter(),
            "All Supported Files|*.png;*.bmp;*.rle;*.dib;*.jpg;*.jpeg;*.jpe;*.jif|Portable Network Graphics|*.png|"
            "Windows or OS/2 Bitmap|*.bmp;*.rle;*.dib|JPEG File|*.jpg;*.jpeg;*.jpe;*.jif|All Files (*.*)|*.*");
}

// The checks before a run, in their order, each with its warning.
class PrepareConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    BuildStringTables("");
    ResetSettings(run.settings, false);
    png = dir / "in.png";
    test::SavePng(test::MakeRgb(8, 6, [](int x, int y) { return test::Gradient(x, y, 8, 6); }).get(), png);
    WriteFile(dir / "notes.txt", "text");
    WriteFile(dir / "empty.png", "");
  }
  std::optional<Refusal> Prepare(const std::string& input, const std::string& folder) {
    font.reset();
    return PrepareConversion(run, {input, folder, "jpg", {}, {}}, font);
  }

  TempDir dir;
  std::string png;
  WindowRun run;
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
    EXPECT_TRUE(refusal->ready);
  }
}

TEST_F(PrepareConversionTest, ResizeNeedsBothSizesHeightNamedWhenWidthIsSet) {
  run.settings.DoImageResize = 1;
  run.settings.ImageWidth = 100;
  run.settings.ImageHeight = 0;
  EXPECT_EQ(Prepare(png, dir.path())->warning, "Invalid resize height value!");
  run.settings.ImageWidth = 0;
  EXPECT_EQ(Prepare(png, dir.path())->warning, "Invalid resize width value!");
}

TEST_F(PrepareConversionTest, WatermarkChecksLeaveTheRunPreparing) {
  run.settings.DoWatermark = 1;
  run.settings.Font = "No Such Font Family 1234";
  std::optional<Refusal> refusal = Prepare(png, dir.path());
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->warning, "Unable to load selected font for a watermark: No Such Font Family 1234");
  EXPECT_FALSE(refusal->ready);

  run.settings.DoWatermark = 2;
  run.settings.Image = "";
  EXPECT_EQ(Prepare(png, dir.path())->warning, "Selected watermark image is invalid/empty!");
  for (const std::string& image : {dir / "missing.png", dir / "empty.png", dir.path()}) {
    run.settings.Image = image;
    refusal = Prepare(png, dir.path());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->warning, "Unable to load selected file as a watermark image: " + image);
    EXPECT_FALSE(refusal->ready);
  }
}

TEST_F(PrepareConversionTest, AcceptedRunIsQueuedWithItsFolderCompletedAndFormatPrepared) {
  run.settings.DoWatermark = 1;
  run.settings.Font = "Arial";
  run.settings.JPGQuality = 80;
  EXPECT_FALSE(Prepare("  " + png + "  ", dir.path().substr(0, dir.path().size() - 1)));
  EXPECT_EQ(run.InputPath, png);
  ASSERT_EQ(run.queue.size(), 1u);
  EXPECT_EQ(run.queue.begin()->first, png);
  EXPECT_EQ(run.OutputFolder, dir.path());  // completed with its "/"
  EXPECT_EQ(run.plan.OutputFolder, dir.path());
  EXPECT_EQ(run.plan.OutputFormat, "jpg");
  EXPECT_EQ(run.plan.jpeg.quality, 80);
  EXPECT_TRUE(font);
}

// Every value the command line refuses, the window refuses before a run starts, for the same
// reason (the plan's builder names one fault for both), in its own words.
TEST_F(PrepareConversionTest, RefusesWhatTheCommandLineRefusesInItsOwnWords) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> set;
    std::string warning;
  };
  const Case cases[] = {
      {"quality 0", [](Settings& s) { s.JPGQuality = 0; },
       "Invalid JPEG quality value: 0! The quality runs from 1 to 100."},
      {"quality 101", [](Settings& s) { s.JPGQuality = 101; },
       "Invalid JPEG quality value: 101! The quality runs from 1 to 100."},
      {"a negative largest size", [](Settings& s) { s.JPGMaxSize = -5; },
       "The maximum file size cannot be read: -5\r\n\r\n"
       "Please, give a size above 0, such as 500 kB, 1.5 MB or 800000 bytes, or clear its box for no limit."},
      {"32 bits", [](Settings& s) { s.JPGBPP = 32; }, "Invalid JPEG bits per pixel value: 32!"},
      {"no colour", [](Settings& s) { s.BackgroundColor = "mauve-ish"; },
       "Invalid background colour value: mauve-ish!"},
      {"metadata", [](Settings& s) { s.KeepMetadata = "exif,gps"; },
       "Invalid value of the metadata to keep: exif,gps!"},
      {"gamma",
       [](Settings& s) {
         s.DoImageColorCorrection = 1;
         s.ImageGamma = 12;
       },
       "Invalid gamma value: 12.00! The gamma runs from 0.01 to 9.99."},
      {"brightness",
       [](Settings& s) {
         s.DoImageColorCorrection = 1;
         s.ImageBrightness = -300;
       },
       "Invalid brightness value: -300! The brightness runs from -100 to 100."},
      {"colour", [](Settings& s) { s.Colour = -1; }, "Invalid value for the colours: -1!"},
      {"colour intent", [](Settings& s) { s.ColourIntent = 7; },
       "Invalid value for the rendering intent of a colour profile: 7!"},
      {"jobs", [](Settings& s) { s.Jobs = -2; }, "Invalid number of files converted side by side: -2!"},
      {"update with numbered names",
       [](Settings& s) {
         s.UpdateOutputs = 1;
         s.FilenameMask = "%rnd%.%ext%";
       },
       "Up-to-date outputs cannot be left as they are while the filename mask holds %rnd% or %n%!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings(run.settings, false);
    c.set(run.settings);
    const RunFault commandLine = PlanRun(run.settings, PlanRequest{dir.path(), "jpg", FrontEnd::CommandLine}).fault;
    ASSERT_NE(commandLine, RunFault::None);
    std::optional<Refusal> refusal = Prepare(png, dir.path());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->warning, c.warning);
    EXPECT_EQ(refusal->warning, RefusalOf(commandLine, run.settings).warning);
    EXPECT_TRUE(refusal->ready);
    EXPECT_TRUE(run.queue.size() == 1) << "queued, then refused";
  }
}

// Inputs chosen together are scanned again when the run starts: what is there then is queued,
// in the order chosen, and what is gone is named, not silently dropped.
TEST_F(PrepareConversionTest, ChosenInputsAreQueuedInOrderAndWhatIsGoneIsNamed) {
  ::mkdir((dir / "photos").c_str(), 0755);
  ::mkdir((dir / "photos/trip").c_str(), 0755);
  const std::string one = dir / "photos/one.png", two = dir / "photos/trip/two.png";
  for (const std::string& path : {one, two})
    test::SavePng(test::MakeRgb(4, 4, [](int x, int y) { return test::Gradient(x, y, 4, 4); }).get(), path);
  ConversionChoices choices{"3 pictures: photos/, in.png, gone.png", dir.path(), "jpg", {}, {}};
  choices.inputs = {dir / "photos", png, dir / "gone.png"};
  std::vector<FileNote> skipped;
  EXPECT_FALSE(PrepareConversion(run, choices, font, &skipped));
  ASSERT_EQ(run.queue.size(), 3u);
  EXPECT_EQ(run.queue[0].first, one);
  EXPECT_EQ(run.queue[0].second.Subfolder, "");
  EXPECT_EQ(run.queue[1].first, two);
  EXPECT_EQ(run.queue[1].second.Subfolder, "trip/");
  EXPECT_EQ(run.queue[2].first, png);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].path, dir / "gone.png");
  EXPECT_EQ(skipped[0].text, "no such file");

  // Files taken off the list of what will be converted stay off it.
  choices.removed = {two, png};
  EXPECT_FALSE(PrepareConversion(run, choices, font));
  ASSERT_EQ(run.queue.size(), 1u);
  EXPECT_EQ(run.queue[0].first, one);
  choices.removed.clear();

  // Nothing left of them: the run does not start.
  choices.inputs = {dir / "gone.png"};
  std::optional<Refusal> refusal = PrepareConversion(run, choices, font);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->warning, "No input file(s) found. Please, add valid file(s) and try again!");
}

// What will be converted: the files in queue order with their sizes, less those taken off, and
// what is left out with why.
TEST_F(PrepareConversionTest, TheListOfWhatWillBeConvertedIsTheQueue) {
  ::mkdir((dir / "photos").c_str(), 0755);
  const std::string one = dir / "photos/one.png";
  WriteFile(one, std::string(3000, 'x'));
  WriteFile(dir / "photos/empty.png", "");
  const QueueList list = ListQueue({dir / "photos", png, dir / "empty.png"}, {png});
  ASSERT_EQ(list.files.size(), 1u);
  EXPECT_EQ(list.files[0].path, one);
  EXPECT_EQ(list.files[0].size, 3000);
  EXPECT_EQ(list.Bytes(), 3000);
  ASSERT_EQ(list.leftOut.size(), 2u);
  EXPECT_EQ(list.leftOut[0].path, dir / "photos/empty.png");
  EXPECT_EQ(list.leftOut[0].text, "the file is empty");
  EXPECT_EQ(list.leftOut[1].path, dir / "empty.png");
}

// In the units of the file manager and of the preview's size line, 1000 bytes a kB, so that a
// file reads the same everywhere.
TEST(SizeText, CountsInUnitsOf1000WithOneDecimal) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},          {1, "1 byte"},
               {999, "999 bytes"},      {1000, "1.0 kB"},
               {1024, "1.0 kB"},        {1550, "1.6 kB"},
               {999949, "999.9 kB"},    {999950, "1.0 MB"},  // 999.95 kB would read 1000.0 kB
               {432345678, "432.3 MB"}, {int64_t(5) * 1000 * 1000 * 1000 * 1000, "5.0 TB"}};
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace rastello::gui
