// Profile files: the file format, the keys they take and how their values are stored.
#include "app/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

Settings Defaults() {
  Settings s;
  ResetSettings(s, true);
  return s;
}

// Keys of the settings whose values differ, in table order.
std::vector<std::string> Changed(const Settings& a, const Settings& b) {
  std::vector<std::string> keys;
  for (const SettingInfo& info : SettingsTable()) {
    bool same = true;
    // info.field holds a pointer to one Settings member: string and float members are compared
    // directly, and every other kind of member is compared through the value NumericValue reads
    // from it.
    if (auto text = std::get_if<std::string Settings::*>(&info.field))
      same = a.**text == b.**text;
    else if (auto real = std::get_if<float Settings::*>(&info.field))
      same = a.**real == b.**real;
    else
      same = NumericValue(a, info.field) == NumericValue(b, info.field);
    // Keys take the form "Group/Key" and are collected in table order, so each expected list in
    // the cases below must follow that order too, not the order of the file.
    if (!same) keys.push_back(std::string(info.group) + "/" + info.key);
  }
  return keys;
}

using Keys = std::vector<std::string>;

// One profile file with its expected effect; a case whose check is left null is judged by its list
// of changed settings alone.
struct ProfileCase {
  const char* name;
  std::string bytes;  // the whole file
  Keys changed;       // every setting the file changes
  std::function<void(const Settings&)> check = nullptr;
};

TEST(ApplyProfileTest, ReadsTheFirstCliGroupByTheFileRules) {
  const std::vector<ProfileCase> cases = {
      {"the example profile",
       "[CLI]\n--jpg-quality = 85\n--width=1024\n--height=768\n--keep-aspect-ratio=1\n"
       "--resize-algorithm = lanczos\n--wm-text = Sample\n--wm-text-position = bottomright\n",
       {"Output/JPG Quality", "Transform/Do Image Resize", "Transform/Image Width", "Transform/Image Height",
        "Transform/Keep Aspect Ratio", "Transform/Image Resize Algorithm", "Watermark/Do Watermark", "Watermark/Text"},
       [](const Settings& s) {
         EXPECT_EQ(s.JPGQuality, 85);
         EXPECT_EQ(s.ImageWidth, 1024);
         EXPECT_EQ(s.ImageHeight, 768);
         // The file never names this switch; giving a width and height switches resizing on, which
         // is why "Transform/Do Image Resize" is in the changed list.
         EXPECT_EQ(s.DoImageResize, 1);
         EXPECT_EQ(s.KeepAspectRatio, 1);
         EXPECT_EQ(s.ImageResizeAlgorithm, 5);
         EXPECT_EQ(s.Text, "Sample");
         // A watermark text switches the watermark on with 1; the "second settings" case shows
         // that an image stores 2 instead.
         EXPECT_EQ(s.DoWatermark, 1);
         EXPECT_EQ(s.TextPosition, 8);  // also the default
       }},
      {"empty file", "", {}},
      {"only another group", "[Settings]\n--jpg-quality=10\n", {}},
      {"entries before any group", "--jpg-quality=10\n[CLI]\n", {}},
      {"second CLI group ignored",
       "[CLI]\n--jpg-quality=80\n[Other]\n--jpg-quality=70\n[cli]\n--jpg-quality=60\n",
       {"Output/JPG Quality"},
       [](const Settings& s) { EXPECT_EQ(s.JPGQuality, 80); }},
      {"group name in any case, after another group",
       "[Other]\n--jpg-quality=70\n[cLi]\n--jpg-quality=60\n",
       {"Output/JPG Quality"},
       [](const Settings& s) { EXPECT_EQ(s.JPGQuality, 60); }},
      {"group name up to the bracket",
       "[CLI] trailing words\n--jpg-quality=61\n",
       {"Output/JPG Quality"},
       [](const Settings& s) { EXPECT_EQ(s.JPGQuality, 61); }},
      {"group header without its bracket",
       "[CLI\n--jpg-quality=62\n",
       {"Output/JPG Quality"},
       [](const Settings& s) { EXPECT_EQ(s.JPGQuality, 62); }},
      {"later entry wins",
       "[CLI]\n--jpg-quality=80\n--JPG-QUALITY=81\n",
       {"Output/JPG Quality"},
       [](const Settings& s) { EXPECT_EQ(s.JPGQuality, 81); }},
      {"comments, blank lines, indented keys, tabs",
       "; a comment\n[CLI]\n\n  ; --jpg-quality=10\n\t --jpg-quality \t=\t 77 \t\n",
       {"Output/JPG Quality"},
       [](const Settings& s) { EXPECT_EQ(s.JPGQuality, 77); }},
      {"CR line ends",
       "[CLI]\r--jpg-quality=70\r--contrast=5\r",
       {"Output/JPG Quality", "Adjustment/Do Image Color Correction", "Adjustment/Image Contrast"},
       [](const Settings& s) {
         // With a bare CR as the line end each entry is still read on its own; --contrast also
         // switches on color correction, as the changed list shows.
         EXPECT_EQ(s.JPGQuality, 70);
         EXPECT_EQ(s.ImageContrast, 5);
       }},
      {"CR LF line ends",
       "[CLI]\r\n--jpg-quality=71\r\n--wm-font=Serif\r\n",
       {"Output/JPG Quality", "Watermark/Font"},
       [](const Settings& s) {
         EXPECT_EQ(s.JPGQuality, 71);
         EXPECT_EQ(s.Font, "Serif");
       }},
      {"key up to the first equals sign",
       "[CLI]\n--wm-text=a=b\n",
       {"Watermark/Do Watermark", "Watermark/Text"},
       [](const Settings& s) { EXPECT_EQ(s.Text, "a=b"); }},
      {"a line without an equals sign matches nothing", "[CLI]\n--invert\n--greyscale\n", {}},
      {"unknown keys and one-letter forms", "[CLI]\n--no-such-option=1\n-q=1\nquality=5\n", {}},
      // Front-end options are no profile keys.
      {"front-end options ignored",
       "[CLI]\n--input=a.png\n--output=/tmp\n--conversion=bmp\n--debug=1\n--quiet=1\n--pause=1\n"
       "--profile=other.ini\n--help=1\n--version=1\n-i=a.png\n-d=1\n",
       {}},
      {"frame opacity goes by its profile word",
       "[CLI]\n--FR-SOLID-OPACITY=128\n--wm-solid-opacity=100\n",
       {"Frame/Solid Opacity"},
       [](const Settings& s) { EXPECT_EQ(s.SolidOpacity, 100); }},
      {"the command-line opacity word changes nothing", "[CLI]\n--FR-SOLID-OPACITY=128\n", {}},
      {"text values keep their quotes",
       "[CLI]\n--wm-text=\"Hello\"\n--wm-font = \"Serif\"\n",
       {"Watermark/Do Watermark", "Watermark/Text", "Watermark/Font"},
       [](const Settings& s) {
         // Text values keep their quotes as part of the value; the next case shows the filename
         // mask as the one setting that loses them.
         EXPECT_EQ(s.Text, "\"Hello\"");
         EXPECT_EQ(s.Font, "\"Serif\"");
       }},
      {"but the filename mask loses them",
       "[CLI]\n--filename-mask = \"\" %filename% copy.%ext%\"\n",
       {"Advanced/Filename Mask"},
       [](const Settings& s) { EXPECT_EQ(s.FilenameMask, " %filename% copy.%ext%"); }},
      {"switches are set by their presence",
       "[CLI]\n--keep-aspect-ratio=0\n--invert = 0\n--flip-horizontal=no\n--greyscale=\n--no-subfolders=1\n",
       {"Transform/Keep Aspect Ratio", "Transform/Do Image Flip Horizontal", "Adjustment/Do Image Color Correction",
        "Adjustment/Image Invert", "Adjustment/Do Image Greyscale", "Advanced/Keep Subfolders"},
       [](const Settings& s) {
         // Any value, whether 0, "no" or empty, switches a setting on, so --keep-aspect-ratio=0
         // still stores 1; --invert also switches on color correction.
         EXPECT_EQ(s.KeepAspectRatio, 1);
         EXPECT_EQ(s.ImageInvert, 1);
         EXPECT_EQ(s.DoImageGreyscale, 1);
         // A negative switch clears its setting: --no-subfolders stores 0 in KeepSubfolders.
         EXPECT_EQ(s.KeepSubfolders, 0);
       }},
      {"second settings",
       "[CLI]\n--rotation=90\n--threshold=100\n--dither=bayer16\n--wm-image=logo.png\n--gamma=2.5\n",
       {"Transform/Do Image Rotation", "Transform/Image Rotation", "Adjustment/Do Image Color Correction",
        "Adjustment/Image Gamma", "Adjustment/Do Image Threshold", "Adjustment/Image Threshold",
        "Adjustment/Do Image Dither", "Adjustment/Image Dither Algorithm", "Watermark/Do Watermark", "Watermark/Image"},
       [](const Settings& s) {
         EXPECT_EQ(s.ImageDitherAlgorithm, 3);
         // An image watermark stores 2 where a text stores 1, so the same field also records which
         // kind of watermark is chosen.
         EXPECT_EQ(s.DoWatermark, 2);
         // Gamma is a float member, so it is compared with a tolerance; --gamma also switches on
         // color correction, as the changed list shows.
         EXPECT_FLOAT_EQ(s.ImageGamma, 2.5f);
       }},
      {"a width alone also switches resizing on",
       "[CLI]\n--width=800\n",
       {"Transform/Do Image Resize", "Transform/Image Width"}},
      {"words in any case, unknown words give 0",
       "[CLI]\n--width-unit= Percent \n--resize-algorithm=sharpest\n",
       {"Transform/Image Width Unit", "Transform/Image Resize Algorithm"},
       [](const Settings& s) {
         // The surrounding blanks and the capitals in " Percent " do not stop the word from being
         // matched.
         EXPECT_EQ(s.ImageWidthUnit, 1);
         // "sharpest" matches no word and stores 0, and it still counts as a change, so the
         // default algorithm is not 0.
         EXPECT_EQ(s.ImageResizeAlgorithm, 0);
       }},
      {"numbers that cannot be read store 0",
       "[CLI]\n--jpg-quality=high\n--rotation=$5A\n",
       {"Output/JPG Quality", "Transform/Do Image Rotation", "Transform/Image Rotation"},
       [](const Settings& s) {
         // A value that is not a number stores 0 instead of keeping the default, and it is still
         // listed as changed.
         EXPECT_EQ(s.JPGQuality, 0);
         // A $ prefix is read as hexadecimal: $5A gives 5*16+10 = 90.
         EXPECT_EQ(s.ImageRotation, 90);
       }},
      {"Latin-1 without a byte-order mark",
       "[CLI]\n--wm-text=Caf\xE9\n",
       {"Watermark/Do Watermark", "Watermark/Text"},
       [](const Settings& s) { EXPECT_EQ(s.Text, "Caf\xC3\xA9"); }},
      {"UTF-8 after a byte-order mark",
       "\xEF\xBB\xBF[CLI]\n--wm-text=Caf\xC3\xA9\n",
       {"Watermark/Do Watermark", "Watermark/Text"},
       [](const Settings& s) { EXPECT_EQ(s.Text, "Caf\xC3\xA9"); }},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own temporary folder, so no file is left over from one case to the next.
    test::TempDir dir;
    test::WriteFile(dir / "p.ini", c.bytes);
    const Settings base = Defaults();
    Settings s = base;
    // Every case expects true: an empty file, or one with no [CLI] group, is still a file that was
    // read, only with nothing to apply.
    ASSERT_TRUE(ApplyProfile(s, dir / "p.ini"));
    // The lists are compared in full, so a setting changed beyond the expected ones fails the case
    // just as a missing one does.
    EXPECT_EQ(Changed(base, s), c.changed);
    if (c.check) c.check(s);
  }
}

TEST(ApplyProfileTest, FailsOnlyWhenTheFileCannotBeRead) {
  test::TempDir dir;
  const Settings base = Defaults();
  Settings s = base;
  // An empty path, a missing file and a folder each give false.
  EXPECT_FALSE(ApplyProfile(s, ""));
  EXPECT_FALSE(ApplyProfile(s, dir / "missing.ini"));
  EXPECT_FALSE(ApplyProfile(s, dir.path())) << "a folder";
  // None of the failed calls may touch the settings.
  EXPECT_TRUE(Changed(base, s).empty());
}

TEST(ApplyProfileTest, RelativePathsStartInTheCurrentFolder) {
  test::TempDir dir;
  test::WriteFile(dir / "p.ini", "[CLI]\n--jpg-quality=42\n");
  // The current folder is saved here so that it can be restored once the relative path has been
  // tried.
  std::string here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Settings s = Defaults();
  bool applied = ApplyProfile(s, "p.ini");
  // The folder is restored before the checks, so the tests that follow start in the original
  // folder whatever these checks find.
  std::filesystem::current_path(here);
  EXPECT_TRUE(applied);
  EXPECT_EQ(s.JPGQuality, 42);
}

struct OrderCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the profile path
  std::function<void(const Settings&)> check;
};

// Where --profile stands decides what overrides what, also for second settings and switches.
TEST(ApplyProfileTest, ThePlaceOfTheProfileOptionDecides) {
  test::TempDir dir;
  // The profile sets two numbers, a word and a switch, so each kind of option is tried on both
  // sides of --profile.
  test::WriteFile(dir / "p.ini", "[CLI]\n--width=800\n--height=600\n--rotation-type=advanced\n--keep-aspect-ratio=0\n");
  const std::vector<OrderCase> cases = {
      {"options after the profile win",
       {"--profile=@", "--width=100", "--rotation-type=simple"},
       [](const Settings& s) {
         EXPECT_EQ(s.ImageWidth, 100);
         EXPECT_EQ(s.ImageHeight, 600);
         // The command line's "simple" comes after the profile and so replaces its "advanced"; the
         // height, named only in the profile, stays 600.
         EXPECT_EQ(s.ImageRotationType, 0);
       }},
      {"the profile wins over options before it",
       {"--width=100", "--rotation-type=simple", "--profile=@"},
       [](const Settings& s) {
         EXPECT_EQ(s.ImageWidth, 800);
         EXPECT_EQ(s.ImageRotationType, 1);
         // The width comes from the profile here, and it switches resizing on just as it does on
         // the command line.
         EXPECT_EQ(s.DoImageResize, 1);
       }},
      // A switch can only be switched on, so a profile never takes one back.
      {"a switch set before stays set",
       {"--keep-aspect-ratio", "--profile=@"},
       [](const Settings& s) { EXPECT_EQ(s.KeepAspectRatio, 1); }},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run is given an input first, so that parsing ends in a run and its settings can be
    // checked.
    std::vector<std::string> args = {"-i", "a.png"};
    for (std::string arg : c.args) {
      if (arg.ends_with("@")) arg = arg.substr(0, arg.size() - 1) + (dir / "p.ini");
      args.push_back(arg);
    }
    const ParsedCommandLine parsed = ParseCommandLine(args);
    // On failure the parser's error is printed with the message.
    ASSERT_EQ(parsed.kind, StartKind::Run) << parsed.error;
    c.check(parsed.settings);
  }
}

TEST(ApplyProfileTest, AnInputInTheProfileDoesNotMakeACommandLineRun) {
  test::TempDir dir;
  test::WriteFile(dir / "p.ini", "[CLI]\n--input=a.png\n-i=a.png\n--jpg-quality=80\n");
  // With no input on the command line, the start kind stays Window; the --input and -i in the
  // profile are dropped like the other front-end options.
  const ParsedCommandLine parsed = ParseCommandLine({"--profile=" + (dir / "p.ini")});
  EXPECT_EQ(parsed.kind, StartKind::Window);
  EXPECT_EQ(parsed.input, "");
}

// The run options a profile can hold are honoured, as the command line takes them; those that
// name something of one run alone are refused by name; and a key that means nothing, or that a
// profile does not hold, is ignored as before, but named.
TEST(ApplyProfileTest, RunOptionsAreHonouredOrRefusedByName) {
  test::TempDir dir;
  // Three kinds of entry are mixed here: run options that are applied, a key that is no option
  // (named with a close match), a front-end option (named as not held), and an unknown word for
  // --jpg-save-as.
  test::WriteFile(dir / "p.ini",
                  "[CLI]\n--jobs = 2\n--update = 1\n--if-exists = skip\n--jpg-max-sise = 1k\n--output = /x\n"
                  "--jpg-save-as = smalest\n");
  Settings s = Defaults();
  std::vector<std::string> notes;
  // Passing a notes vector collects the warnings; the file is still applied and the call returns
  // true.
  ASSERT_TRUE(ApplyProfile(s, dir / "p.ini", &notes));
  EXPECT_EQ(s.Jobs, 2);
  EXPECT_EQ(s.UpdateOutputs, 1);
  EXPECT_EQ(s.IfOutputExists, 1);
  const std::string path = dir / "p.ini";
  // The notes follow the file's order; the unknown word's note carries no path, unlike the other
  // two.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "Warning: " + path + ": unknown option --jpg-max-sise ignored; did you mean --jpg-max-size?",
                       "Warning: " + path + ": --output ignored: a profile does not hold it",
                       "Warning: unknown --jpg-save-as word smalest: standard used"}));

  // Asking is the window's own choice: a profile holds it, and the command line's checks refuse it.
  test::WriteFile(dir / "ask.ini", "[CLI]\n--if-exists = ask\n--jobs = none\n");
  ASSERT_TRUE(ApplyProfile(s, dir / "ask.ini"));
  // "ask" is stored as 2, next to 1 for "skip" above.
  EXPECT_EQ(s.IfOutputExists, 2);
  EXPECT_EQ(s.Jobs, -1) << "a count that cannot be read, for the checks to refuse";

  // A single refused option makes the whole call fail, even though --jpg-quality comes before it
  // in the file, so nothing may be stored until every entry has been checked.
  for (const char* refused : {"--shard = 1/4", "--REPORT = run.jsonl"}) {
    SCOPED_TRACE(refused);
    test::WriteFile(dir / "run.ini", std::string("[CLI]\n--jpg-quality = 20\n") + refused + "\n");
    Settings before = Defaults(), after = before;
    notes.clear();
    EXPECT_FALSE(ApplyProfile(after, dir / "run.ini", &notes));
    EXPECT_TRUE(Changed(before, after).empty()) << "nothing applied";
    ASSERT_EQ(notes.size(), 1u);
    // rfind(prefix, 0) == 0 tests whether the note starts with the prefix; the option name is cut
    // at its first blank, so "--shard = 1/4" yields "--shard".
    EXPECT_EQ(notes[0].rfind(dir / "run.ini: " + std::string(refused).substr(0, std::string(refused).find(' ')) +
                                 " cannot be kept in a profile: ",
                             0),
              0u)
        << notes[0];
    std::string why;
    // LoadProfile refuses the same file and reports through why the very text that ApplyProfile
    // gave as its note.
    EXPECT_FALSE(LoadProfile(after, dir / "run.ini", &why));
    EXPECT_EQ(why, notes[0]);
  }
}

// The window's settings saved and loaded again: every setting a profile holds comes back, the
// window's own stay, and the file reads as a person would write it.
TEST(SaveProfileTest, LoadingWhatWasSavedGivesTheSettingsBack) {
  Settings window;
  ResetSettings(window, false);  // the window's defaults: Keep Aspect Ratio on
  struct Case {
    const char* name;
    std::function<void(Settings&)> edit;
    std::vector<std::string> lines;  // the entries written, in order
  };
  const std::vector<Case> cases = {
      {"the window's defaults", [](Settings&) {}, {"--keep-aspect-ratio = 1"}},
      {"a resize, a text watermark and a mask with blanks at its ends",
       [](Settings& s) {
         s.JPGQuality = 80;
         // JPGSaveAs 3 is written as the word "progressive", not as the number.
         s.JPGSaveAs = 3;
         s.DoImageResize = 1;
         s.ImageWidth = 1024;
         s.ImageHeight = 768;
         s.DoWatermark = 1;
         s.Text = "(c) Me%eol%2026";
         s.Image = "/pictures/logo.png";  // kept though the text is chosen
         // Gamma is written only because color correction is switched on in the next line, and
         // 1.37 is written back as "1.37".
         s.ImageGamma = 1.37f;
         s.DoImageColorCorrection = 1;
         // The leading blank is kept by writing the mask in quotes, which loading removes again.
         s.FilenameMask = " %filename%_web.%ext%";
         // KeepSubfolders 0 is written as the negative switch "--no-subfolders = 1".
         s.KeepSubfolders = 0;
       },
       // In the order of the option table, which is that of the -d listing.
       {"--wm-image = /pictures/logo.png", "--jpg-quality = 80", "--jpg-save-as = progressive", "--width = 1024",
        "--height = 768", "--keep-aspect-ratio = 1", "--gamma = 1.37", "--wm-text = (c) Me%eol%2026",
        "--filename-mask = \" %filename%_web.%ext%\"", "--no-subfolders = 1"}},
      // The run's own choices the window keeps go with the rest, asking included.
      {"the run's options",
       [](Settings& s) {
         s.Jobs = 4;
         s.UpdateOutputs = 1;
         // IfOutputExists 2 is saved as "ask", a value that a profile holds but the command line's
         // checks refuse.
         s.IfOutputExists = 2;
       },
       {"--keep-aspect-ratio = 1", "--jobs = 4", "--update = 1", "--if-exists = ask"}},
      {"steps on at their default values",
       [](Settings& s) {
         // A step that is on gets one entry even when all its values are at their defaults, so
         // loading switches it on again; Keep Aspect Ratio off writes nothing, since a switch can
         // only be switched on.
         s.KeepAspectRatio = 0;
         s.DoFrame = 1;
         s.DoWatermark = 2;
         s.DoImageResize = 1;
       },
       {"--width = 0", "--fr-solid-left = 0", "--wm-image = "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings saved = window;
    c.edit(saved);
    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(SaveProfile(saved, dir / "web.ini", error)) << error;
    const std::string text = test::ReadFile(dir / "web.ini");
    std::vector<std::string> lines;
    // Adding 6 skips the "[CLI]\n" header; each entry after it is taken as one line up to its
    // newline.
    for (size_t at = text.find("[CLI]\n") + 6; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_EQ(lines, c.lines);

    // Loaded over settings that differ in everything a profile holds.
    Settings other = window;
    // Every setting below differs from the saved ones, so the check at 391 shows that loading
    // replaces a value rather than leaving it.
    other.JPGQuality = 10;
    other.ImageWidth = 5;
    other.DoFrame = 1;
    other.SolidLeft = 30;
    other.KeepAspectRatio = 1;
    other.DoImageFlipVertical = 1;
    // X and Fonts are not held by a profile: the expected settings keep the values from other, and
    // every other setting must equal the saved ones.
    other.X = 77;
    other.Fonts = "Mine";
    ASSERT_TRUE(LoadProfile(other, dir / "web.ini"));
    Settings expected = saved;
    expected.X = 77;
    expected.Fonts = "Mine";
    // In the last case KeepAspectRatio goes back to 0 and DoFrame's value is replaced, so loading
    // sets even the switches, unlike ApplyProfile, which can only switch one on.
    EXPECT_EQ(Changed(other, expected), Keys{});
  }
  Settings untouched = window;
  // A load that fails leaves every setting as it was.
  EXPECT_FALSE(LoadProfile(untouched, "/no/such/profile.ini"));
  EXPECT_EQ(Changed(untouched, window), Keys{});
}

// A value of a step that is off cannot be written: the option would switch the step on.
TEST(SaveProfileTest, AStepThatIsOffKeepsItsValuesOutOfTheFile) {
  Settings s;
  ResetSettings(s, true);
  // The width differs from its default, but resizing is off, so --width must stay out of the file.
  s.ImageWidth = 800;  // resizing off
  s.DoWatermark = 0;
  s.Text = "kept in the window only";
  // ProfileText gives the text that SaveProfile would write, without writing a file.
  const std::string text = ProfileText(s);
  EXPECT_EQ(text.find("--width"), std::string::npos) << text;
  EXPECT_EQ(text.find("--wm-text"), std::string::npos) << text;
  // The text begins with a byte-order mark followed by a comment line, so loading reads it as
  // UTF-8.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF;", 0), 0u) << "UTF-8, as the notice in a watermark text needs";
}

}  // namespace
}  // namespace rastello
