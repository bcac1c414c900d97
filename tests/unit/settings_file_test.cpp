/*
 * Checks the settings file against what the program relies on: the exact bytes written from
 * defaults, that every setting survives a write and a read, how hand-edited and older layouts are
 * read, that a write either replaces the file whole or leaves it untouched, and where the settings
 * folder is built. Fields are compared through FieldText, which turns any table field into text,
 * so table-driven cases can name a setting by group and key. Reads start from scrambled settings,
 * so a field the reader fails to set shows up as a wrong value. The safety tests fork writers that
 * drop to user nobody when run as root, so file permissions bind them. The folder tests save and
 * restore XDG_CONFIG_HOME and HOME around each test.
 */
#include "settings/settings_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <maker.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/session/formats.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

using test::ListFolder;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The default window is 510 by 260 (see the expected file below), so centring gives (1024 - 510) /
// 2 = 257 and (768 - 260) / 2 = 254; every test that expects 257, 254 depends on that size.
constexpr DesktopSize kDesktop{1024, 768};  // centres the window at 257, 254

// The program's own format lists, whose keys the file carries.
SettingsFileFormats Formats() { return {AllowedInputFormats(), AllowedOutputFormats()}; }

// Ends each line with CR LF, the line end the writer uses, so expected texts and hand-written
// files look like real ones; an empty list gives an empty string.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// A field's value as text, so that table rows can name any setting.
std::string FieldText(const Settings& s, const SettingInfo& info) {
  // The field is a variant of member pointers, and the visit picks a branch by the member's type
  // at compile time. Strings come back as they are, floats go through %g (1.0 gives "1", 0.25
  // gives "0.25"), and every other kind widens to int64_t, so a signed 8-bit -1 prints as -1 and
  // not 255.
  return std::visit(
      [&s](auto member) -> std::string {
        using T = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return s.*member;
        } else if constexpr (std::is_same_v<T, float>) {
          // printf may give a NaN a sign, so NaN is named here to give the table rows a single
          // spelling.
          if (std::isnan(s.*member)) return "nan";
          char buf[32];
          std::snprintf(buf, sizeof buf, "%g", static_cast<double>(s.*member));
          return buf;
        } else {
          return std::to_string(static_cast<int64_t>(s.*member));
        }
      },
      info.field);
}

// An unknown group and key yields a marker text instead of a crash, so a mistyped table row fails
// as a mismatch that names the key.
std::string FieldText(const Settings& s, const char* group, const char* key) {
  const SettingInfo* info = FindSetting(group, key);
  if (info == nullptr) return std::string("<no setting ") + group + "/" + key + ">";
  return FieldText(s, *info);
}

// Every field to a value no default has: negative numbers, dates past 32 bits, marked texts.
Settings Scrambled() {
  // Each field's value comes from its index i in the table: strings hold non-ASCII bytes plus the
  // key, floats 1.5, 64-bit fields 5000000000 + i, 32-bit fields -100000 - i, and the rest -2 - i
  // % 100 (index 0 gives -2, index 101 gives -3). Values differ from field to field, so a value
  // read into the wrong field is caught.
  Settings s;
  const std::vector<SettingInfo>& table = SettingsTable();
  for (size_t i = 0; i < table.size(); ++i) {
    int n = static_cast<int>(i);
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(s.*member)>;
          if constexpr (std::is_same_v<T, std::string>)
            s.*member = std::string("v\xC3\xA4lue ") + table[i].key;
          else if constexpr (std::is_same_v<T, float>)
            s.*member = 1.5f;
          else if constexpr (std::is_same_v<T, int64_t>)
            s.*member = 5'000'000'000 + n;
          else if constexpr (std::is_same_v<T, int32_t>)
            s.*member = -100'000 - n;
          else
            s.*member = static_cast<int8_t>(-2 - n % 100);
        },
        table[i].field);
  }
  return s;
}

// The read defaults at kDesktop, with both date fields pinned to fixed values, so the written text
// compares equal on every run.
Settings Defaults() {
  Settings s;
  ResetSettings(s, false, kDesktop);
  s.UpdateDate = 1700000000;
  s.CustomTimestamp = 1234567890;
  return s;
}

// The file lives in a temporary folder that goes when the function returns, after the read is
// done.
Settings ReadText(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir / "config.ini", bytes);
  Settings s = Scrambled();  // nothing of what was there before may survive a read
  ReadSettingsFile(s, dir / "config.ini", kDesktop);
  return s;
}

// ----------------------------------------------------------------------------------------------
// Writing

TEST(SettingsFileWrite, DefaultsGiveTheExactFile) {
  // The watermark's default text comes from maker::kNotice and is not spelled out, so the expected
  // file follows whatever that constant holds.
  const std::string notice = std::string("Text = ") + maker::kNotice;
  // The expected file starts with a byte-order mark line, and each group ends with a "; " line.
  // The Window group has keys here because Save Window Position is 1 in the defaults.
  const std::string expected = Lines({
      "\xEF\xBB\xBF",
      "[General]",
      "CFG = 19",
      "Language = en",
      "Update Range = 2",
      "Update Date = 1700000000",
      "Save Window Position = 1",
      "; ",
      "[Window]",
      "IsMaximized = 0",
      "Width = 510",
      "Height = 260",
      "X = 257",
      "Y = 254",
      "; ",
      "[Interface]",
      "UI Theme = handdrawn",
      "UI Size = 2",
      "; ",
      "[Input]",
      "Format = png",
      "; ",
      "[Output]",
      "Format = jpg",
      "JPG BPP = 0",
      "JPG Quality = 95",
      "JPG Chroma = 0",
      "JPG Save As = 0",
      "; ",
      "[Transform]",
      "Do Image Rotation = 0",
      "Image Rotation Type = 0",
      "Image Rotation = 0",
      "Image Rotation Back Color = 000000",
      "Do Image Resize = 0",
      "Image Width = 0",
      "Image Width Unit = 0",
      "Image Height = 0",
      "Image Height Unit = 0",
      "Keep Aspect Ratio = 1",
      "Image Resize Type = 0",
      "Image Resize Algorithm = 3",
      "Do Image Flip Horizontal = 0",
      "Do Image Flip Vertical = 0",
      "; ",
      "[Adjustment]",
      "Do Image Color Correction = 0",
      "Image Brightness = 0",
      "Image Contrast = 0",
      "Image Gamma = 1.000000",
      "Image Invert = 0",
      "Do Image Greyscale = 0",
      "Do Image Threshold = 0",
      "Image Threshold = 0",
      "Do Image Dither = 0",
      "Image Dither Algorithm = 0",
      "; ",
      "[Frame]",
      "Do Frame = 0",
      "Solid Left = 0",
      "Solid Right = 0",
      "Solid Top = 0",
      "Solid Bottom = 0",
      "Solid Left Color = 000000",
      "Solid Right Color = 000000",
      "Solid Top Color = 000000",
      "Solid Bottom Color = 000000",
      "Solid Opacity = 255",
      "; ",
      "[Watermark]",
      "Do Watermark = 0",
      notice.c_str(),
      "Fonts = Arial,Tahoma,Verdana",
      "Font = Arial",
      "Font Size = 14",
      "Font Leading = 0",
      "Font Colors = 000000,FFFFFF,FF0000,FF8000,FFFF00,008000,00FFFF,0000FF,8000FF",
      "Font Color = FFFFFF",
      "Font Style = 0",
      "Font Effect = 0",
      "Text Antialiasing = 0",
      "Text Alignment = 0",
      "Text Padding = 0",
      "Text Opacity = 255",
      "Back Colors = 000000,FFFFFF,FF0000,FF8000,FFFF00,008000,00FFFF,0000FF,8000FF",
      "Back Color = 000000",
      "Back Opacity = 1",
      "Text Boundary = 0",
      "Text Position = 8",
      "Text X Offset = 10",
      "Text Y Offset = 10",
      "Text Rotation = 0",
      "Text Size = 0",
      "Text Scale = 10",
      "Image = ",
      "Image Greyscale = 0",
      "Image Opacity = 255",
      "Image Boundary = 0",
      "Image Position = 8",
      "Image X Offset = 10",
      "Image Y Offset = 10",
      "Image Rotation = 0",
      "Image Size = 0",
      "Image Scale = 10",
      "; ",
      "[Advanced]",
      "Filename Mask = %filename%.%ext%",
      "File Timestamp = 0",
      "Custom Timestamp = 1234567890",
      "Out Folders History = 1",
      "Out Folders Number = 5",
      "Keep Subfolders = 1",
      "; ",
      "[File]",
      "Recent Out Folders = ",
      "Recent Files = ",
      "; ",
      "[Privacy]",
      "Clean Recent Files = 0",
      "; ",
  });
  // Both the text builder and the file writer are checked against the same bytes, so the writer
  // may add nothing, not even a trailing line end.
  EXPECT_EQ(SettingsFileText(Defaults(), Formats()), expected);

  TempDir dir;
  ASSERT_TRUE(WriteSettingsFile(Defaults(), Formats(), dir / "config.ini"));
  EXPECT_EQ(ReadFile(dir / "config.ini"), expected);
}

// Settings beyond the classic layout go into a section of their own after all the others,
// holding only those not at their defaults, so that a file without any keeps its exact bytes.
TEST(SettingsFileWrite, ExtrasComeLastAndOnlyWhenNotAtTheirDefaults) {
  // With every extra at its default, the text has no Extras section at all; the comparison with
  // classic plus three lines below relies on that.
  const std::string classic = SettingsFileText(Defaults(), Formats());
  EXPECT_EQ(classic.find("Extras"), std::string::npos);
  Settings s = Defaults();
  s.JPGMaxSize = 300000;
  const std::string text = SettingsFileText(s, Formats());
  EXPECT_EQ(text, classic + Lines({"[Extras]", "JPG Max Size = 300000", "; "}));
  s.JPGMaxSize = 0;  // back at its default: the section goes again
  EXPECT_EQ(SettingsFileText(s, Formats()), classic);
}

// With Save Window Position 0, the Window header is still written but holds no keys, so the order
// of the groups stays fixed.
TEST(SettingsFileWrite, WindowGroupStaysEmptyWhenThePositionIsNotKept) {
  Settings s = Defaults();
  s.SaveWindowPosition = 0;
  s.X = 700;
  s.Width = 900;
  std::string text = SettingsFileText(s, Formats());
  EXPECT_NE(text.find("\r\nSave Window Position = 0\r\n; \r\n[Window]\r\n; \r\n[Interface]\r\n"), std::string::npos)
      << text;

  // The next start opens the window at 100, 100 with its default size.
  Settings read = ReadText(text);
  // X 700 and Width 900 were not written, so the read gives the fixed 100, 100 and the default
  // size, not the centred 257, 254 that a missing file gives.
  EXPECT_EQ(read.X, 100);
  EXPECT_EQ(read.Y, 100);
  EXPECT_EQ(read.Width, 510);
  EXPECT_EQ(read.Height, 260);
  EXPECT_EQ(read.IsMaximized, 0);
}

// CFG is 3 in memory but must be written as 19: the reader applies upgrades by layout version (see
// the read cases), and a stale number would make the next read apply them again.
TEST(SettingsFileWrite, LayoutVersionIsAlwaysTheCurrentOne) {
  Settings s = Defaults();
  s.CFG = 3;
  EXPECT_NE(SettingsFileText(s, Formats()).find("\r\nCFG = 19\r\n"), std::string::npos);
}

// Finite gammas are written with six decimals, as %f would print them; infinities and NaN are
// written as the words shown. Each one must read back to the same value, with NaN checked by isnan
// because NaN never compares equal.
TEST(SettingsFileWrite, GammaIsFixedPointOrAWord) {
  struct Case {
    float gamma;
    const char* line;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : std::vector<Case>{{1.5f, "Image Gamma = 1.500000"},
                                         {0.01f, "Image Gamma = 0.010000"},
                                         {-2.25f, "Image Gamma = -2.250000"},
                                         {inf, "Image Gamma = +Infinity"},
                                         {-inf, "Image Gamma = -Infinity"},
                                         {std::numeric_limits<float>::quiet_NaN(), "Image Gamma = NaN"}}) {
    SCOPED_TRACE(c.line);
    Settings s = Defaults();
    s.ImageGamma = c.gamma;
    std::string text = SettingsFileText(s, Formats());
    EXPECT_NE(text.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos);
    float back = ReadText(text).ImageGamma;
    if (std::isnan(c.gamma))
      EXPECT_TRUE(std::isnan(back));
    else
      EXPECT_FLOAT_EQ(back, c.gamma);
  }
}

TEST(SettingsFileWrite, LineBreakInATextCannotForgeOtherKeys) {
  // Folder names may hold line breaks on this system; written raw they would add lines
  // ahead of the real keys, and the first occurrence wins.
  Settings s = Defaults();
  // The text mixes CR LF, a lone LF and a lone CR, each followed by text that would parse as a key
  // or group line, plus a tab that separates folder entries.
  s.RecentOutFolders = "/tmp/a\r\nRecent Files = forged\n[Privacy]\rClean Recent Files = 1\t/tmp/b/";
  s.RecentFiles = "/tmp/real.png";
  std::string text = SettingsFileText(s, Formats());
  Settings read = ReadText(text);
  EXPECT_EQ(read.RecentFiles, "/tmp/real.png");
  EXPECT_EQ(read.CleanRecentFiles, 0);
  // Each break character is written as one blank, so CR LF becomes two, and the tab is kept as the
  // folder separator; the forged lines stay inside the one value.
  EXPECT_EQ(read.RecentOutFolders, "/tmp/a  Recent Files = forged [Privacy] Clean Recent Files = 1\t/tmp/b/");
}

// ----------------------------------------------------------------------------------------------
// Round trip

bool WrittenWithThisProgramsFormats(const SettingInfo& info) {
  // The Input and Output groups hold keys for each format, and only the listed ones belong to
  // formats this program writes; a key in any other group counts as written.
  std::string_view group = info.group, key = info.key;
  if (group != "Input" && group != "Output") return true;
  static const std::set<std::string_view> written = {"Format", "JPG BPP", "JPG Quality", "JPG Chroma", "JPG Save As"};
  return written.count(key) > 0;
}

// Starts from scrambled values, so every field differs from its default, then sets a few cases by
// hand: a font with blanks at both ends, tab-separated folders with non-ASCII bytes, a negative
// number, and -1 in an 8-bit field.
TEST(SettingsFileRoundTrip, EveryWrittenSettingSurvives) {
  Settings s = Scrambled();
  s.Font = "   Verdana  ";
  s.RecentOutFolders = "/home/u/new photos/\t/tmp/x/\t/mnt/\xC3\xBC/";
  s.ImageBrightness = -42;
  s.KeepSubfolders = -1;

  TempDir dir;
  ASSERT_TRUE(WriteSettingsFile(s, Formats(), dir / "config.ini"));
  std::string text = ReadFile(dir / "config.ini");
  EXPECT_NE(text.find("\r\nFont =    Verdana  \r\n"), std::string::npos) << "written unquoted, as it is";
  EXPECT_NE(text.find("\r\nImage Gamma = 1.500000\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nImage Brightness = -42\r\n"), std::string::npos);

  // The comparison is field by field. CFG comes back as the current 19 whatever was scrambled, and
  // the font loses its outer blanks: the writer keeps them, but the reader trims texts at both
  // ends.
  Settings read;
  ReadSettingsFile(read, dir / "config.ini", kDesktop);
  Settings defaults;
  ResetSettings(defaults, false, kDesktop);
  for (const SettingInfo& info : SettingsTable()) {
    SCOPED_TRACE(std::string(info.group) + "/" + info.key);
    if (info.field == SettingField(&Settings::CFG))
      EXPECT_EQ(read.CFG, 19);
    else if (info.field == SettingField(&Settings::Font))
      EXPECT_EQ(read.Font, "Verdana");
    else if (WrittenWithThisProgramsFormats(info))
      EXPECT_EQ(FieldText(read, info), FieldText(s, info));
    else  // keys of formats this program does not write take their read defaults
      EXPECT_EQ(FieldText(read, info), FieldText(defaults, info));
  }
  EXPECT_EQ(read.RecentOutFolders, "/home/u/new photos/\t/tmp/x/\t/mnt/\xC3\xBC/");
  EXPECT_EQ(read.UpdateDate, s.UpdateDate);  // needs more than 32 bits
}

// The reader matches group and key names in any letter case; the writer then uses the program's
// own spelling, so no variant from the hand edit survives a save.
TEST(SettingsFileRoundTrip, NamesInOtherLetterCaseAreRewrittenWithTheProgramsNames) {
  TempDir dir;
  WriteFile(dir / "config.ini", Lines({"[general]", "cfg = 19", "[OUTPUT]", "jpg quality = 80", "jpg CHROMA = 2"}));
  Settings s;
  ReadSettingsFile(s, dir / "config.ini", kDesktop);
  EXPECT_EQ(s.JPGQuality, 80);
  EXPECT_EQ(s.JPGChroma, 2);
  ASSERT_TRUE(WriteSettingsFile(s, Formats(), dir / "config.ini"));
  std::string text = ReadFile(dir / "config.ini");
  // Output is written in the program's order, Format and JPG BPP first, not in the order the hand
  // edit gave.
  EXPECT_NE(text.find("\r\n[Output]\r\nFormat = jpg\r\nJPG BPP = 0\r\nJPG Quality = 80\r\nJPG Chroma = 2\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("OUTPUT"), std::string::npos);
  EXPECT_EQ(text.find("quality"), std::string::npos);
}

// ----------------------------------------------------------------------------------------------
// Reading

TEST(SettingsFileRead, ExtrasAreReadAndKeysTheyDoNotKnowLeftAlone) {
  // A file without an Extras section leaves JPG Max Size at its default 0, even though the
  // scrambled starting value was not zero.
  EXPECT_EQ(ReadText(Lines({"[Output]", "JPG Quality = 80"})).JPGMaxSize, 0);  // a classic file
  // The unknown key in Extras is skipped, the known key matches in lower case, and a value past 32
  // bits is kept whole.
  const Settings s = ReadText(
      Lines({"[extras]", "Some Later Key = 12", "jpg max size = 2500000", "; ", "[Output]", "JPG Quality = 80"}));
  EXPECT_EQ(s.JPGMaxSize, 2500000);
  EXPECT_EQ(s.JPGQuality, 80);
  EXPECT_EQ(ReadText(Lines({"[Extras]", "JPG Max Size = 9000000000"})).JPGMaxSize, 9000000000);
}

// One expectation: the setting named by group and key must read as value, in the text FieldText
// gives.
struct Expect {
  const char* group;
  const char* key;
  std::string value;
};

// A named file body and the settings it must produce once read.
struct ReadCase {
  const char* name;
  std::string file;
  std::vector<Expect> expect;
};

// Each case is read over scrambled settings, and only the listed fields are checked, so each row
// states just what its rule changes.
TEST(SettingsFileRead, HandEditsAndOlderLayouts) {
  // Worked values: a missing CFG reads as layout 0, and a mask without the extension gets ".%ext%"
  // appended, while CFG 11 keeps it as it is. Under CFG 13, RAW Load As 1 becomes 3 and 0 stays 0.
  // Out Folders Number 300 keeps its low 8 bits, 300 - 256 = 44. JPG Quality 4294967297 is 2^32 +
  // 1 and keeps 1. "1e3" reads as 1 for an integer but as an exponent for gamma.
  const std::vector<ReadCase> cases = {
      // Upgrades by layout version
      {"missing CFG upgrades the mask",
       Lines({"[Advanced]", "Filename Mask = %filename%"}),
       {{"General", "CFG", "0"}, {"Advanced", "Filename Mask", "%filename%.%ext%"}}},
      {"CFG 10 upgrades the mask",
       Lines({"[General]", "CFG = 10", "[Advanced]", "Filename Mask = out_%filename%"}),
       {{"Advanced", "Filename Mask", "out_%filename%.%ext%"}}},
      {"CFG 11 keeps the mask",
       Lines({"[General]", "CFG = 11", "[Advanced]", "Filename Mask = %filename%"}),
       {{"Advanced", "Filename Mask", "%filename%"}}},
      {"an old mask naming the extension in another form keeps it single",
       Lines({"[Advanced]", "Filename Mask = %filename%.%EXT[u]%"}),
       {{"Advanced", "Filename Mask", "%filename%.%EXT[u]%"}}},
      {"CFG 13 moves RAW Load As",
       Lines({"[General]", "CFG = 13", "[Input]", "RAW Load As = 1"}),
       {{"Input", "RAW Load As", "3"}}},
      {"CFG 13 leaves RAW Load As 0",
       Lines({"[General]", "CFG = 13", "[Input]", "RAW Load As = 0"}),
       {{"Input", "RAW Load As", "0"}}},
      {"CFG 13 moves the largest RAW Load As without overflow",
       Lines({"[General]", "CFG = 13", "[Input]", "RAW Load As = 2147483647"}),
       {{"Input", "RAW Load As", "-2147483647"}}},
      {"CFG 14 keeps RAW Load As",
       Lines({"[General]", "CFG = 14", "[Input]", "RAW Load As = 1"}),
       {{"Input", "RAW Load As", "1"}}},
      {"CFG 18 takes the old colour model names",
       Lines({"[General]", "CFG = 18", "[Input]", "PSD Color Mode = 0", "PSD Color Model = 2", "[Output]",
              "TIFF Color Mode = 2", "TIFF Color Model = 1"}),
       {{"Input", "PSD Color Mode", "2"}, {"Output", "TIFF Color Mode", "1"}}},
      {"a zero old colour model changes nothing",
       Lines({"[General]", "CFG = 18", "[Input]", "PSD Color Mode = 1", "PSD Color Model = 0"}),
       {{"Input", "PSD Color Mode", "1"}}},
      {"CFG 19 ignores the old colour model names",
       Lines({"[General]", "CFG = 19", "[Input]", "PSD Color Mode = 1", "PSD Color Model = 2", "[Output]",
              "TIFF Color Model = 2"}),
       {{"Input", "PSD Color Mode", "1"}, {"Output", "TIFF Color Mode", "0"}}},
      {"an old colour model counts only in its own group",
       Lines({"[Output]", "PSD Color Model = 2"}),
       {{"Input", "PSD Color Mode", "0"}}},

      // Read defaults
      {"an empty file is the oldest layout with the window at 100, 100",
       "",
       {{"General", "CFG", "0"},
        {"Window", "X", "100"},
        {"Window", "Y", "100"},
        {"Window", "Width", "510"},
        {"Advanced", "Filename Mask", "%filename%.%ext%"},
        {"Transform", "Keep Aspect Ratio", "1"}}},
      {"missing keys take their defaults",
       Lines({"[General]", "CFG = 19", "[Output]", "WEBP BPP = 8"}),
       {{"Output", "JPG Quality", "95"},
        {"Output", "WEBP Quality", "100"},
        {"Watermark", "Text Position", "8"},
        {"Watermark", "Font", "Arial"},
        {"Adjustment", "Image Gamma", "1"},
        {"Output", "WEBP BPP", "8"}}},
      {"an empty Window group opens at 100, 100 with the default size",
       Lines({"[General]", "Save Window Position = 0", "; ", "[Window]", "; "}),
       {{"General", "Save Window Position", "0"},
        {"Window", "X", "100"},
        {"Window", "Y", "100"},
        {"Window", "Width", "510"},
        {"Window", "Height", "260"},
        {"Window", "IsMaximized", "0"}}},

      // Reader rules
      {"names in other letter case",
       Lines({"[OUTPUT]", "jpg quality = 80", "[advanced]", "FILENAME MASK = %filename%_x.%ext%"}),
       {{"Output", "JPG Quality", "80"}, {"Advanced", "Filename Mask", "%filename%_x.%ext%"}}},
      {"Latin-1 without a byte-order mark",
       Lines({"[Watermark]", "Font = Caf\xE9", "Text = \xA9 me"}),
       {{"Watermark", "Font", "Caf\xC3\xA9"}, {"Watermark", "Text", "\xC2\xA9 me"}}},
      {"UTF-8 after a byte-order mark",
       Lines({"\xEF\xBB\xBF", "[Watermark]", "Font = Caf\xC3\xA9"}),
       {{"Watermark", "Font", "Caf\xC3\xA9"}}},
      {"the first of a duplicated key counts",
       Lines({"[Output]", "JPG Quality = 80", "JPG Quality = 90"}),
       {{"Output", "JPG Quality", "80"}}},
      {"garbage lines are skipped",
       Lines({"[Output]", "not a key at all", "=81", "\x01\x02\xFF", "; JPG Quality = 1", "   JPG Quality\t=\t 70 \t",
              "JPG Chroma"}),
       {{"Output", "JPG Quality", "70"}, {"Output", "JPG Chroma", "0"}}},
      {"keys count only in their own group",
       Lines({"JPG Quality = 10", "[General]", "JPG Quality = 20", "[Output]", "Quality = 30"}),
       {{"Output", "JPG Quality", "95"}}},
      {"LF line ends", "[Output]\nJPG Quality = 81\n", {{"Output", "JPG Quality", "81"}}},
      {"CR line ends", "[Output]\rJPG Quality = 82", {{"Output", "JPG Quality", "82"}}},
      {"texts are trimmed of blanks and tabs only at the ends",
       Lines({"[Watermark]", "Font =   Verdana  ", "Text = \t a = b \t", "[File]", "Recent Out Folders = /a/\t/b c/"}),
       {{"Watermark", "Font", "Verdana"},
        {"Watermark", "Text", "a = b"},
        {"File", "Recent Out Folders", "/a/\t/b c/"}}},

      // Numbers
      {"integers read as far as they are decimal",
       Lines({"[Output]", "JPG Quality = 80abc", "JPG BPP = $FF", "WEBP Quality = +7", "PNG BPP = abc", "[Adjustment]",
              "Image Brightness = -12px", "Image Contrast = 1e3"}),
       {{"Output", "JPG Quality", "80"},
        {"Output", "JPG BPP", "0"},
        {"Output", "WEBP Quality", "7"},
        {"Output", "PNG BPP", "0"},
        {"Adjustment", "Image Brightness", "-12"},
        {"Adjustment", "Image Contrast", "1"}}},
      {"integers keep their low 32 bits, dates all 64",
       Lines({"[General]", "Update Date = 5000000000", "[Output]", "JPG Quality = 4294967297"}),
       {{"General", "Update Date", "5000000000"}, {"Output", "JPG Quality", "1"}}},
      {"8-bit kinds keep their low 8 bits",
       Lines({"[Advanced]", "Out Folders Number = 300", "Keep Subfolders = -1", "[Frame]", "Do Frame = 257"}),
       {{"Advanced", "Out Folders Number", "44"}, {"Advanced", "Keep Subfolders", "-1"}, {"Frame", "Do Frame", "1"}}},
      {"gamma 1.5", Lines({"[Adjustment]", "Image Gamma = 1.5"}), {{"Adjustment", "Image Gamma", "1.5"}}},
      {"gamma with exponent",
       Lines({"[Adjustment]", "Image Gamma = 2.5e-1x"}),
       {{"Adjustment", "Image Gamma", "0.25"}}},
      {"gamma nan", Lines({"[Adjustment]", "Image Gamma = nan"}), {{"Adjustment", "Image Gamma", "nan"}}},
      {"gamma -INFINITY", Lines({"[Adjustment]", "Image Gamma = -INFINITY"}), {{"Adjustment", "Image Gamma", "-inf"}}},
      {"gamma not a number", Lines({"[Adjustment]", "Image Gamma = x1"}), {{"Adjustment", "Image Gamma", "0"}}},
  };
  // SCOPED_TRACE names the case, and each failing field also names its group and key, so a failure
  // points to one row.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = ReadText(c.file);
    for (const Expect& e : c.expect) EXPECT_EQ(FieldText(s, e.group, e.key), e.value) << e.group << "/" << e.key;
  }
}

// A missing file, a folder in its place and an empty path give the same result: every field reset,
// CFG 19 (unlike the 0 an empty file gives), the window centred at 257, 254, and the update date
// set to the current time.
TEST(SettingsFileRead, FileThatCannotBeOpenedGivesCentredDefaults) {
  TempDir dir;
  ::mkdir((dir / "folder.ini").c_str(), 0755);
  for (const std::string& path : {dir / "missing.ini", dir / "folder.ini", std::string()}) {
    SCOPED_TRACE(path);
    Settings s = Scrambled();
    ReadSettingsFile(s, path, kDesktop);
    EXPECT_EQ(s.CFG, 19);
    EXPECT_EQ(s.X, 257);
    EXPECT_EQ(s.Y, 254);
    EXPECT_EQ(s.KeepAspectRatio, 1);
    EXPECT_EQ(s.JPGQuality, 95);
    EXPECT_EQ(s.FilenameMask, "%filename%.%ext%");
    // This path sets the update date from the clock, so it is compared within five seconds and not
    // exactly.
    EXPECT_NEAR(static_cast<double>(s.UpdateDate), static_cast<double>(LocalNowSeconds()), 5.0);
  }
}

// ----------------------------------------------------------------------------------------------
// Safe writing

constexpr uid_t kNobody = 65534;

// The wait status of `body` run in a child process; as root the child first becomes user
// nobody, so that file permissions bind it as they bind everyone else.
int RunInChild(const std::function<int()>& body) {
  // Flushes stdio buffers before the fork, so text still buffered in the parent is not written a
  // second time by the child.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  // In the child, the group list, the group and the user are dropped in that order; setuid has to
  // come last, because after it the process can no longer change its groups. Exit 99 marks a
  // failed drop, and _exit skips the parent's atexit handlers and stdio flush.
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(99);
    ::_exit(body());
  }
  // Returned as waitpid left it; it stays -1 if the wait fills nothing in.
  int status = -1;
  ::waitpid(pid, &status, 0);
  return status;
}

// Exit 0 is a successful write and 1 a reported failure. Anything else, such as a signal or the 99
// of a failed user switch, is flagged as a test error and also returns false.
bool WriteInChild(const Settings& s, const std::string& path) {
  int status = RunInChild([&] { return WriteSettingsFile(s, Formats(), path) ? 0 : 1; });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "status " << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder the child of RunInChild owns, below a test folder it may pass through.
std::string ChildsFolder(const TempDir& dir) {
  ::chmod(dir.path().c_str(), 0711);
  // The test folder is set to 0711, so the child may pass through it but not list it; when running
  // as root, the cfg folder inside is handed to nobody, so the child writes as the folder's owner.
  std::string folder = dir / "cfg/";
  ::mkdir(folder.c_str(), 0755);
  if (::geteuid() == 0 && ::chown(folder.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown";
  return folder;
}

// Its text differs from the defaults and runs well past 1000 bytes, so the size-limited writers
// below must stop part way through.
Settings Changed() {
  Settings s = Defaults();
  s.JPGQuality = 42;
  s.RecentOutFolders = std::string(5000, 'x');  // longer than the size limits below
  return s;
}

// Each test gets a cfg folder holding config.ini with the default text, owned by the child's user
// under root; old_ keeps those bytes, so a test can show they were never touched.
class SettingsFileSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ChildsFolder(dir_);
    path_ = folder_ + "config.ini";
    WriteFile(path_, SettingsFileText(Defaults(), Formats()));
    if (::geteuid() == 0 && ::chown(path_.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown";
    old_ = ReadFile(path_);
  }
  // Checks both the bytes and their meaning: the file still reads as JPG Quality 95, not the 42 of
  // Changed().
  void ExpectOldFileIntact() {
    EXPECT_EQ(ReadFile(path_), old_);
    Settings s;
    ReadSettingsFile(s, path_);
    EXPECT_EQ(s.JPGQuality, 95);
  }

  TempDir dir_;
  std::string folder_, path_, old_;
};

// In a folder without write permission no new entry can be made beside config.ini, so the write
// fails, and the listing shows nothing was left behind; restoring 0755 lets the same write
// succeed.
TEST_F(SettingsFileSafety, UnwritableFolderKeepsTheOldFile) {
  ::chmod(folder_.c_str(), 0555);
  EXPECT_FALSE(WriteInChild(Changed(), path_));
  ::chmod(folder_.c_str(), 0755);
  ExpectOldFileIntact();
  EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{"config.ini"});

  // The same writer succeeds once the folder lets it.
  EXPECT_TRUE(WriteInChild(Changed(), path_));
  Settings s;
  ReadSettingsFile(s, path_);
  EXPECT_EQ(s.JPGQuality, 42);
}

// The folder stays writable, so the refusal comes from the file's own 0444 mode; after chmod 0644
// the same write succeeds.
TEST_F(SettingsFileSafety, ReadOnlyFileIsLeftAlone) {
  ::chmod(path_.c_str(), 0444);
  EXPECT_FALSE(WriteInChild(Changed(), path_));
  ExpectOldFileIntact();
  ::chmod(path_.c_str(), 0644);
  EXPECT_TRUE(WriteInChild(Changed(), path_));
  EXPECT_NE(ReadFile(path_), old_);
}

// A 1000-byte RLIMIT_FSIZE makes the write fail part way; exit 2 would mean the limit could not be
// set. The write must return false, keep the old file, and take away whatever it made.
TEST_F(SettingsFileSafety, FullDiskKeepsTheOldFileAndLeavesNoTemporary) {
  int status = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG, as on a full disk
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1000;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return WriteSettingsFile(Changed(), Formats(), path_) ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the write must report failure";
  ExpectOldFileIntact();
  EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{"config.ini"});
}

// Same limit, but the default SIGXFSZ action kills the child in the middle of the write, so none
// of the writer's cleanup runs; the return 3 is reached only if the write never went past the
// limit.
TEST_F(SettingsFileSafety, WriterKilledWhileWritingLeavesTheOldFile) {
  int status = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_DFL);  // the process dies at the first write past the limit
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1000;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    WriteSettingsFile(Changed(), Formats(), path_);
    return 3;
  });
  // The child must have died of SIGXFSZ; a normal exit would mean the text never reached 1000
  // bytes.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  ExpectOldFileIntact();
  // The partial text went to a file without a name, which went with the process.
  EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{"config.ini"});
}

TEST_F(SettingsFileSafety, SuccessfulWriteReplacesTheFileInsteadOfRewritingIt) {
  // A second name for the old file shows whether its bytes were ever touched.
  ASSERT_EQ(::link(path_.c_str(), (folder_ + "old").c_str()), 0);
  ASSERT_TRUE(WriteInChild(Changed(), path_));
  // The hard link still holds the old bytes, so the new text went into a different file that took
  // the name, and the old file's bytes were never changed.
  EXPECT_EQ(ReadFile(folder_ + "old"), old_);
  EXPECT_EQ(ReadFile(path_), SettingsFileText(Changed(), Formats()));
  EXPECT_EQ(ListFolder(folder_), (std::vector<std::string>{"config.ini", "old"}));
}

// A link in config.ini's place is not written through, to a file of the user's own neither:
// the link and what it leads to stay as they were.
TEST_F(SettingsFileSafety, ALinkIsNotWrittenThrough) {
  // The old bytes move to shared.ini and config.ini becomes a link to it; after the refused write,
  // lstat must still see a link, and the target must be unchanged.
  std::string shared = folder_ + "shared.ini";
  ASSERT_EQ(::rename(path_.c_str(), shared.c_str()), 0);
  ASSERT_EQ(::symlink(shared.c_str(), path_.c_str()), 0);
  EXPECT_FALSE(WriteInChild(Changed(), path_));
  struct stat st;
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(shared), old_);
}

// What the settings must never replace, whoever runs the program, root included: each is left as
// it was, and standard error says why.
TEST_F(SettingsFileSafety, OnlyARegularFileOfTheUsersOwnIsReplaced) {
  // Each case rebuilds config.ini from old_, makes the thing to refuse, and records its target's
  // lstat and bytes. It then checks that the write failed with the exact line on standard error,
  // and that inode, mode, bytes and the link are unchanged, with no other file in the folder.
  const bool root = ::geteuid() == 0;
  // The folder is the writer's own here: what is refused is what lies in it.
  if (root) {
    // As root, the folder goes back to root, the writer in this test, so the refusal comes from
    // the entry and not from the folder; AnotherUsersFolderGetsNoFile covers the folder.
    ASSERT_EQ(::chown(folder_.c_str(), 0, 0), 0);
  }
  struct Case {
    const char* what;
    std::function<std::string()> make;  // makes the thing at path_ (or a link there) and returns its target
    const char* why;                    // the end of the line on standard error
    bool rootOnly = false;
  };
  std::string target = dir_ / "target";
  auto linkTo = [&](const std::string& to) {
    ::unlink(path_.c_str());
    EXPECT_EQ(::symlink(to.c_str(), path_.c_str()), 0);
  };
  const Case cases[] = {
      {"a link to a file of the user's own",
       [&] {
         WriteFile(target, "kept by a dotfile manager\n");
         linkTo(target);
         return target;
       },
       "it is a link, which is not followed"},
      {"a link to a read-only file",
       [&] {
         WriteFile(target, "system file\n");
         ::chmod(target.c_str(), 0444);
         linkTo(target);
         return target;
       },
       "it is a link, which is not followed"},
      {"a link to a device",
       [&] {
         EXPECT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         linkTo(target);
         return target;
       },
       "it is a link, which is not followed", true},
      {"another user's link to a file of root's",
       [&] {
         WriteFile(target, "system file\n");
         linkTo(target);
         EXPECT_EQ(::lchown(path_.c_str(), kNobody, kNobody), 0);
         return target;
       },
       "it is a link, which is not followed", true},
      {"a link to nothing",
       [&] {
         linkTo(dir_ / "gone");
         return std::string();
       },
       "it is a link, which is not followed"},
      {"a read-only file",
       [&] {
         ::chmod(path_.c_str(), 0444);
         return std::string();
       },
       "it is read-only"},
      {"a named pipe",
       [&] {
         ::unlink(path_.c_str());
         ::mkfifo(path_.c_str(), 0666);
         return std::string();
       },
       "it is not a regular file"},
      {"another user's file",
       [&] {
         EXPECT_EQ(::chown(path_.c_str(), kNobody, kNobody), 0);
         return std::string();
       },
       "it belongs to another user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases that need chown, mknod or another user run only as root; the rest run under any user.
    if (c.rootOnly && !root) continue;
    ::unlink(path_.c_str());
    ::unlink(target.c_str());
    WriteFile(path_, old_);  // the writer's own file
    const std::string to = c.make();
    struct stat before, after;
    // A link case returns its target, so the target's state is recorded. "A link to nothing"
    // returns an empty string because lstat of its missing target would fail, so config.ini itself
    // is checked instead.
    ASSERT_EQ(::lstat(to.empty() ? path_.c_str() : to.c_str(), &before), 0);
    const std::string bytes = S_ISREG(before.st_mode) ? ReadFile(to.empty() ? path_ : to) : "";
    // This write runs in the test process and not in a child, so under root every refusal applies
    // to root as well.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteSettingsFile(Changed(), Formats(), path_));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "settings not saved to " + path_ + ": " + c.why + "\n");
    ASSERT_EQ(::lstat(to.empty() ? path_.c_str() : to.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(ReadFile(to.empty() ? path_ : to), bytes);
    }
    if (!to.empty()) {
      ASSERT_EQ(::lstat(path_.c_str(), &after), 0);
      EXPECT_TRUE(S_ISLNK(after.st_mode)) << "the link was replaced";
    }
    EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{"config.ini"});
  }
}

// Root with a user's home: the settings folder is the user's own, or the user's link to a third
// user's folder. No file of root's appears in either.
TEST_F(SettingsFileSafety, AnotherUsersFolderGetsNoFile) {
  // Root writes directly here: the user's own folder, and a link owned by nobody that leads to a
  // third user's folder, are both refused with the reasons given, and neither folder gains an
  // entry.
  if (::geteuid() != 0) GTEST_SKIP() << "needs other users";
  constexpr uid_t kThird = 65533;
  const std::string other = dir_ / "other", linked = dir_ / "linked";
  ASSERT_EQ(::mkdir(other.c_str(), 0777), 0);
  ASSERT_EQ(::chown(other.c_str(), kThird, kThird), 0);
  ASSERT_EQ(::symlink(other.c_str(), linked.c_str()), 0);
  ASSERT_EQ(::lchown(linked.c_str(), kNobody, kNobody), 0);
  const struct {
    std::string path;
    std::string why;
    std::string folder;  // where nothing may appear
  } cases[] = {
      {linked + "/config.ini", linked + " is another user's link, to a folder that user does not own", other},
      {path_, folder_ + " belongs to another user", folder_},
      {folder_ + "new.ini", folder_ + " belongs to another user", folder_},
  };
  const std::vector<std::string> before = ListFolder(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteSettingsFile(Changed(), Formats(), c.path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "settings not saved to " + c.path + ": " + c.why + "\n");
  }
  EXPECT_EQ(ListFolder(other), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(folder_), before);
  ExpectOldFileIntact();
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The refused writes left config.ini owned by nobody; no write turned it into a file of root's.
  EXPECT_EQ(st.st_uid, kNobody) << "the user's file is still the user's";
}

// A folder that does not exist and an empty path both give false, and nothing is made in the test
// folder.
TEST_F(SettingsFileSafety, MissingFolderFailsQuietly) {
  EXPECT_FALSE(WriteSettingsFile(Changed(), Formats(), folder_ + "gone/config.ini"));
  EXPECT_FALSE(WriteSettingsFile(Changed(), Formats(), ""));
  EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{"config.ini"});
}

// ----------------------------------------------------------------------------------------------
// Folder

class SettingsFileFolder : public ::testing::Test {
 protected:
  // Records XDG_CONFIG_HOME and HOME, with unset kept as nullopt, so TearDown can restore or unset
  // each one exactly.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }

  TempDir dir_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The config home is trimmed of blanks and its final slash, then the program's two levels are
// added; an unset, empty or relative config home falls back to HOME/.config. Every level is made,
// and a second call on folders that already exist gives the same path.
TEST_F(SettingsFileFolder, BuiltFromTheConfigHomeWithEveryLevelCreated) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::string expected;
  };
  const std::string home = dir_ / "home";
  const std::vector<Case> cases = {
      {"config home set", dir_ / "xdg/deep", dir_ / "xdg/deep/Tessaly/rastello/"},
      {"blanks and a final slash", "  " + dir_ / "blank/  ", dir_ / "blank/Tessaly/rastello/"},
      {"config home unset", std::nullopt, home + "/.config/Tessaly/rastello/"},
      {"config home empty", "", home + "/.config/Tessaly/rastello/"},
      {"config home relative", "relative/cfg", home + "/.config/Tessaly/rastello/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set("XDG_CONFIG_HOME", c.xdg);
    Set("HOME", home);
    EXPECT_EQ(BuildSettingsFolder(), c.expected);
    EXPECT_TRUE(IsFolder(c.expected));
    EXPECT_EQ(BuildSettingsFolder(), c.expected) << "existing folders are fine";
  }
  EXPECT_FALSE(test::Exists("relative")) << "nothing is made relative to the current folder";
  // The .config level made under the fresh home has no group or other permission bits.
  struct stat st;
  ASSERT_EQ(::stat((home + "/.config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "a config home made here is private";
}

// Root with a user's home makes no folder of its own in the user's configuration home; its own
// configuration home gets every level.
TEST_F(SettingsFileFolder, NoLevelIsMadeInAnotherUsersFolder) {
  // Under root, with the config home owned by nobody, the path is still returned, but no level is
  // made inside it, and a write there fails.
  if (::geteuid() != 0) GTEST_SKIP() << "needs another user";
  const std::string users = dir_ / "users-config";
  ASSERT_EQ(::mkdir(users.c_str(), 0755), 0);
  ASSERT_EQ(::chown(users.c_str(), kNobody, kNobody), 0);
  Set("XDG_CONFIG_HOME", users);
  const std::string folder = BuildSettingsFolder();
  EXPECT_EQ(folder, users + "/Tessaly/rastello/");
  EXPECT_EQ(ListFolder(users), std::vector<std::string>{});
  EXPECT_FALSE(WriteSettingsFile(Defaults(), Formats(), folder + "config.ini"));
  EXPECT_EQ(ListFolder(users), std::vector<std::string>{});

  // A level of the user's own, below it levels of root's own, made by root before: used.
  ASSERT_EQ(::mkdir((users + "/Tessaly").c_str(), 0700), 0);
  // Once the first level exists, the rest is made below it, and the write goes through.
  EXPECT_EQ(BuildSettingsFolder(), folder);
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_TRUE(WriteSettingsFile(Defaults(), Formats(), folder + "config.ini"));
}

// A plain file stands where a folder level has to go, so no level can be made. The path is still
// returned, the write fails, and a read gives the centred defaults.
TEST_F(SettingsFileFolder, FolderThatCannotBeMadeLosesTheSettingsQuietly) {
  WriteFile(dir_ / "file", "x");
  Set("XDG_CONFIG_HOME", dir_ / "file/cfg");
  std::string folder = BuildSettingsFolder();
  EXPECT_EQ(folder, dir_ / "file/cfg/Tessaly/rastello/");
  EXPECT_FALSE(WriteSettingsFile(Defaults(), Formats(), folder + "config.ini"));
  Settings s;
  ReadSettingsFile(s, folder + "config.ini", kDesktop);
  EXPECT_EQ(s.X, 257);
}

// SettingsFolder keeps its first result for the process: changing XDG_CONFIG_HOME later changes
// neither it nor SettingsFilePath. The write and read overloads without a path use that kept
// folder, so "second" is never created.
TEST_F(SettingsFileFolder, ComputedOnceAndUsedByTheDefaultPath) {
  Set("XDG_CONFIG_HOME", dir_ / "first");
  const std::string folder = SettingsFolder();
  Set("XDG_CONFIG_HOME", dir_ / "second");
  EXPECT_EQ(SettingsFolder(), folder);
  EXPECT_EQ(SettingsFilePath(), folder + "config.ini");
  // Only this test asks for the kept folder, so it was computed under "first".
  ASSERT_EQ(folder, dir_ / "first/Tessaly/rastello/");

  Settings s = Changed();
  ASSERT_TRUE(WriteSettingsFile(s, Formats()));
  EXPECT_EQ(ReadFile(folder + "config.ini"), SettingsFileText(s, Formats()));
  Settings read;
  ReadSettingsFile(read, kDesktop);
  EXPECT_EQ(read.JPGQuality, 42);
  EXPECT_FALSE(test::Exists(dir_ / "second"));
}

}  // namespace
}  // namespace rastello
