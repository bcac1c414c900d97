#include "app/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/session/naming_rules.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

using Args = std::vector<std::string>;

// Holds the parse result by value; settings() returns a reference into it, valid only while this
// Parsed lives, which for Parse(...).settings() is until the end of the full expression.
struct Parsed {
  ParsedCommandLine result;
  const Settings& settings() const { return result.settings; }
};

Parsed Parse(const Args& args) { return Parsed{ParseCommandLine(args)}; }

// The name is the part before the first '=', trimmed and upper-cased; a single-dash word keeps its
// '=' and what follows, and a plain word gives an empty name.
TEST(OptionName, TakesTheWordBeforeTheEqualsSignInUpperCase) {
  Args args{"--jpg-quality=80", "-i", "  --Debug  ", "photo.png", "--", "-x=1", "--a=b=c"};
  EXPECT_EQ(OptionName(args, 0), "--JPG-QUALITY");
  EXPECT_EQ(OptionName(args, 1), "-I");
  EXPECT_EQ(OptionName(args, 2), "--DEBUG");
  EXPECT_EQ(OptionName(args, 3), "");
  EXPECT_EQ(OptionName(args, 4), "--");
  EXPECT_EQ(OptionName(args, 5), "-X=1");  // single-dash words keep their "="
  // Index 9 lies past the seven arguments; both helpers return an empty string there instead of
  // reading out of range.
  EXPECT_EQ(OptionName(args, 9), "");
  EXPECT_EQ(OptionValue(args, 0), "80");
  EXPECT_EQ(OptionValue(args, 3), "photo.png");
  EXPECT_EQ(OptionValue(args, 2), "--Debug");  // no "=": the whole trimmed argument
  // Only the first '=' splits name from value, so "b=c" survives whole.
  EXPECT_EQ(OptionValue(args, 6), "b=c");
  EXPECT_EQ(OptionValue(args, 7), "");  // past the end
}

// One row of the grammar table: an empty error means none is expected, and a null check means kind
// and error are all that is tested.
struct GrammarCase {
  const char* name;
  Args args;
  StartKind kind;
  const char* error;
  std::function<void(const ParsedCommandLine&)> check;
};

TEST(ParseCommandLine, Grammar) {
  // In these cases every grammar fault yields this one message; only the jobs and profile rows
  // have messages of their own.
  const char* kIncorrect = "Incorrect number of parameters";
  const GrammarCase cases[] = {
      {"no arguments", {}, StartKind::Window, "", nullptr},
      {"quiet alone", {"--quiet"}, StartKind::Window, "", nullptr},
      {"output alone", {"-o", "/out"}, StartKind::Window, "", nullptr},
      {"input last", {"-d", "-i"}, StartKind::Error, kIncorrect, nullptr},
      {"long input with a blank", {"--input", "/a.png"}, StartKind::Error, kIncorrect, nullptr},
      {"long input without value", {"--input="}, StartKind::Error, kIncorrect, nullptr},
      {"input looks like an option", {"-i", "-x.png"}, StartKind::Error, kIncorrect, nullptr},
      {"output missing", {"-i", "a.png", "-o"}, StartKind::Error, kIncorrect, nullptr},
      {"conversion looks like an option", {"-i", "a.png", "-c", "-jpg"}, StartKind::Error, kIncorrect, nullptr},
      {"text value looks like an option", {"-i", "a.png", "--wm-text=--x"}, StartKind::Error, kIncorrect, nullptr},
      {"empty value", {"-i", "a.png", "--jpg-quality="}, StartKind::Error, kIncorrect, nullptr},
      {"value option without equals", {"-i", "a.png", "--jpg-quality", "80"}, StartKind::Error, kIncorrect, nullptr},
      {"negative number",
       {"-i", "a.png", "--brightness=-20"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) {
         // A value starting with a minus is taken when it is a number, unlike the input "-x.png"
         // above; brightness also switches on colour correction.
         EXPECT_EQ(s.settings.ImageBrightness, -20);
         EXPECT_EQ(s.settings.DoImageColorCorrection, 1);
       }},
      {"upper-case short input",
       {"-I", "A.PNG"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) {
         EXPECT_EQ(s.kind, StartKind::Run);
         EXPECT_EQ(s.input, "A.PNG");
       }},
      {"upper-case long input",
       {"--INPUT=A.PNG"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) { EXPECT_EQ(s.input, "A.PNG"); }},
      {"blanks around arguments",
       {"  -i ", "  a.png  ", " -d"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) {
         // The blanks around each word are trimmed before it is read.
         EXPECT_EQ(s.input, "a.png");
         EXPECT_TRUE(s.debug);
       }},
      {"quoted path split by the shell",
       {"-i", "\"/home/My", "Pictures/a.png\""},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) { EXPECT_EQ(s.input, "/home/My Pictures/a.png"); }},
      {"quoted text option",
       {"-i", "a.png", "--wm-text=\"a", "b", "c\""},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) {
         // Words from an opening quote to the closing one are joined with single spaces and the
         // quotes removed; a text watermark sets DoWatermark to 1.
         EXPECT_EQ(s.settings.Text, "a b c");
         EXPECT_EQ(s.settings.DoWatermark, 1);
       }},
      {"unclosed quote takes the rest",
       {"-i", "a.png", "--wm-text=\"a", "b"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) { EXPECT_EQ(s.settings.Text, "a b"); }},
      {"quoted output",
       {"-i", "a.png", "-o", "\"/tmp/x\""},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) { EXPECT_EQ(s.output, "/tmp/x"); }},
      {"conversion is not joined, only unquoted",
       {"-i", "a.png", "-c", "\"JPG", "x\""},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) { EXPECT_EQ(s.conversion, "JPG"); }},
      {"switch ignores its value",
       {"-i", "a.png", "--invert=no"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) {
         // A switch is set by its name alone: "no" still sets ImageInvert, and colour correction
         // with it.
         EXPECT_EQ(s.settings.ImageInvert, 1);
         EXPECT_EQ(s.settings.DoImageColorCorrection, 1);
       }},
      {"jobs not a number", {"-i", "in", "--jobs=two"}, StartKind::Error, "Invalid jobs value", nullptr},
      {"jobs none", {"-i", "in", "--jobs=0"}, StartKind::Error, "Invalid jobs value", nullptr},
      {"jobs below none", {"-i", "in", "--jobs=-3"}, StartKind::Error, "Invalid jobs value", nullptr},
      {"jobs with a fraction", {"-i", "in", "--jobs=1.5"}, StartKind::Error, "Invalid jobs value", nullptr},
      {"jobs beyond any machine",
       {"-i", "in", "--jobs=123456789012"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) { EXPECT_EQ(s.settings.Jobs, INT32_MAX); }},
      {"version first", {"-v", "-i", "a.png"}, StartKind::Version, "", nullptr},
      {"long version first", {"--VERSION"}, StartKind::Version, "", nullptr},
      {"version later is ignored", {"-i", "a.png", "-v"}, StartKind::Run, "", nullptr},
      {"help forms", {"-?"}, StartKind::Help, "", nullptr},
      {"help later is ignored", {"-i", "a.png", "--help"}, StartKind::Run, "", nullptr},
      {"uninstall", {"-U"}, StartKind::Uninstall, "", nullptr},
      {"screenshot",
       {"-T", "/shots"},
       StartKind::Screenshot,
       "",
       [](const ParsedCommandLine& s) { EXPECT_EQ(s.screenshotFolder, "/shots"); }},
      // The file managers' Convert to JPG: every argument after the word names a file or folder.
      {"progress window",
       {"--Progress-Window", " /p/a.png ", "/p/photos/", "-i", ""},
       StartKind::Progress,
       "",
       [](const ParsedCommandLine& s) {
         // Progress mode takes each following word as a path, trimmed, even "-i"; the empty word
         // is dropped.
         EXPECT_EQ(s.files, (std::vector<std::string>{"/p/a.png", "/p/photos/", "-i"}));
       }},
      {"progress window only first", {"-i", "a.png", "--progress-window"}, StartKind::Run, "", nullptr},
      {"missing profile stops the walk",
       {"-i", "a.png", "--profile=/no/such.ini", "--jpg-quality=50"},
       StartKind::Error,
       "Invalid profile file",
       [](const ParsedCommandLine& s) { EXPECT_EQ(s.settings.JPGQuality, 95); }},
      {"conversion case is kept",
       {"-i", "a.png", "-c", "JPG"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) { EXPECT_EQ(s.conversion, "JPG"); }},
      {"later option wins",
       {"-i", "a.png", "--jpg-quality=80", "--JPG-QUALITY=70"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) { EXPECT_EQ(s.settings.JPGQuality, 70); }},
      {"unknown words and plain arguments are ignored, and named",
       {"stray", "-i", "a.png", "--no-such=1", "-z"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) {
         // Each ignored word gets one note, in argument order, with plain words and unknown
         // options named differently.
         EXPECT_EQ(s.notes, (std::vector<std::string>{"Warning: argument stray ignored",
                                                      "Warning: unknown option --no-such ignored",
                                                      "Warning: unknown option -z ignored"}));
       }},
      {"flags and modes",
       {"-q", "-p", "-i", "a.png", "--debug"},
       StartKind::Run,
       "",
       [](const ParsedCommandLine& s) { EXPECT_TRUE(s.debug); }},
  };
  // Each case is parsed afresh; kind and error are compared for all, the callback runs only where
  // one is given.
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.result.kind, c.kind);
    EXPECT_EQ(p.result.error, c.error);
    if (c.check) c.check(p.result);
  }
}

TEST(ParseCommandLine, QuietAndPauseAreSeparateFlags) {
  Parsed p = Parse({"-q", "-i", "a.png"});
  // -q alone sets quiet without pause, and --PAUSE alone the reverse, whatever the case of its
  // letters.
  EXPECT_TRUE(p.result.quiet);
  EXPECT_FALSE(p.result.pause);
  p = Parse({"-i", "a.png", "--PAUSE"});
  EXPECT_FALSE(p.result.quiet);
  EXPECT_TRUE(p.result.pause);
}

TEST(ParseCommandLine, ValueOptionsSetTheirSettingsAndSecondSettings) {
  Parsed p = Parse({"-i",
                    "a.png",
                    "--width=800",
                    "--height=600",
                    "--width-unit= percent ",
                    "--rotation=90",
                    "--rotation-type=advanced",
                    "--gamma=1.5",
                    "--dither=bayer8",
                    "--threshold=128",
                    "--fr-solid-left=20",
                    "--fr-solid-opacity=128",
                    "--wm-solid-opacity=7",
                    "--wm-image=/x.png",
                    "--no-subfolders",
                    "--keep-aspect-ratio",
                    "--file-timestamp=custom",
                    "--file-timestamp-custom=4102444800",
                    "--jpg-chroma=HIGH",
                    "--resize-algorithm=lanczos"});
  const Settings& s = p.settings();
  // Besides its own value, each option switches on its feature: width and height resizing,
  // rotation rotating, gamma colour correction, dither and threshold their own, a solid frame side
  // the frame.
  EXPECT_EQ(s.ImageWidth, 800);
  EXPECT_EQ(s.ImageHeight, 600);
  EXPECT_EQ(s.DoImageResize, 1);
  // " percent " is trimmed before it is matched.
  EXPECT_EQ(s.ImageWidthUnit, 1);
  EXPECT_EQ(s.ImageRotation, 90);
  EXPECT_EQ(s.DoImageRotation, 1);
  EXPECT_EQ(s.ImageRotationType, 1);
  EXPECT_FLOAT_EQ(s.ImageGamma, 1.5f);
  EXPECT_EQ(s.DoImageColorCorrection, 1);
  EXPECT_EQ(s.DoImageDither, 1);
  EXPECT_EQ(s.ImageDitherAlgorithm, 2);
  EXPECT_EQ(s.DoImageThreshold, 1);
  EXPECT_EQ(s.ImageThreshold, 128);
  EXPECT_EQ(s.DoFrame, 1);
  EXPECT_EQ(s.SolidLeft, 20);
  EXPECT_EQ(s.SolidOpacity, 128);  // the profile-only word changes nothing here
  // An image watermark sets DoWatermark to 2, where text set 1 in the grammar cases.
  EXPECT_EQ(s.DoWatermark, 2);
  EXPECT_EQ(s.Image, "/x.png");
  EXPECT_EQ(s.KeepSubfolders, 0);
  EXPECT_EQ(s.KeepAspectRatio, 1);
  EXPECT_EQ(s.FileTimestamp, 2);
  EXPECT_EQ(s.CustomTimestamp, 4102444800LL);  // dates beyond 2038 keep all their bits
  EXPECT_EQ(s.JPGChroma, 3);
  EXPECT_EQ(s.ImageResizeAlgorithm, 5);
}

TEST(ParseCommandLine, StartsFromTheCommandLinesDefaults) {
  // -d alone names no input, yet the command line's defaults apply: quality 95, aspect ratio not
  // kept.
  const Parsed p = Parse({"-d"});
  EXPECT_EQ(p.settings().JPGQuality, 95);
  EXPECT_EQ(p.settings().KeepAspectRatio, 0);
  EXPECT_EQ(p.result.input, "");
  EXPECT_TRUE(p.result.debug);
}

// A size the run's checks refuse ("Invalid jpg-max-size value") is kept as -1; the last word
// given counts, and 0 turns it off.
TEST(ParseCommandLine, TheLargestFileSizeTakesUnitsAndKeepsAnInvalidOneForTheChecks) {
  // kB counts thousands, 300 × 1000 = 300000, while MiB counts 1024², so 1MiB is 1048576; the
  // option name matches in any case.
  EXPECT_EQ(Parse({"-i", "a.png", "--jpg-max-size=300kB"}).settings().JPGMaxSize, 300000);
  EXPECT_EQ(Parse({"-i", "a.png", "--JPG-MAX-SIZE=1MiB"}).settings().JPGMaxSize, 1048576);
  // An unknown unit is stored as -1 for the run's checks to refuse, not rejected by the parser.
  EXPECT_EQ(Parse({"-i", "a.png", "--jpg-max-size=5 parsecs"}).settings().JPGMaxSize, -1);
  EXPECT_EQ(Parse({"-i", "a.png", "--jpg-max-size=300kB", "--jpg-max-size=0"}).settings().JPGMaxSize, 0);
  EXPECT_EQ(Parse({"-i", "a.png"}).settings().JPGMaxSize, 0);
  EXPECT_EQ(Parse({"-i", "a.png", "--jpg-save-as=smallest"}).settings().JPGSaveAs, 4);
}

TEST(ParseCommandLine, ProfileAppliesWhereItStands) {
  test::TempDir dir;
  // The profile is a file whose [CLI] section lists options written as on the command line.
  test::WriteFile(dir / "p.ini", "[CLI]\n--jpg-quality=80\n");
  std::string profile = "--profile=" + dir.path() + "p.ini";
  // The profile's 80 replaces a 90 given before it, and a 90 given after replaces the profile's
  // 80: its options take effect at the profile's place in the list.
  EXPECT_EQ(Parse({"-i", "a.png", "--jpg-quality=90", profile}).settings().JPGQuality, 80);
  EXPECT_EQ(Parse({"-i", "a.png", profile, "--jpg-quality=90"}).settings().JPGQuality, 90);
  // A profile path with blanks, split by the shell and quoted.
  test::WriteFile(dir / "my profile.ini", "[CLI]\n--jpg-quality=60\n");
  // The shell splits the quoted path into two words; they are rejoined with a blank before the
  // file is read.
  Parsed p = Parse({"-i", "a.png", "--profile=\"" + dir.path() + "my", "profile.ini\""});
  EXPECT_EQ(p.result.kind, StartKind::Run);
  EXPECT_EQ(p.settings().JPGQuality, 60);
}

// What the command line ignores, it still ignores; but standard error names each, with the
// nearest known word when the word looks like a slip of the keys.
TEST(ParseCommandLine, NamesWhatItIgnoresOrTakesOtherwise) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> notes;
  } cases[] = {
      {{"-i", "a.png", "--jpg-max-sise=300kB"},
       {"Warning: unknown option --jpg-max-sise ignored; did you mean --jpg-max-size?"}},
      {{"-i", "a.png", "--WIDHT=80"}, {"Warning: unknown option --WIDHT ignored; did you mean --width?"}},
      {{"-i", "a.png", "--colour-profile"}, {"Warning: unknown option --colour-profile ignored"}},
      {{"-i", "a.png", "--help"}, {"Warning: option --help ignored: it is taken only as the first argument"}},
      {{"-i", "a.png", "b.png"}, {"Warning: argument b.png ignored"}},
      // A word a vocabulary does not know is its first, as it always was, and said.
      {{"-i", "a.png", "--jpg-save-as=smalest"}, {"Warning: unknown --jpg-save-as word smalest: standard used"}},
      {{"-i", "a.png", "--JPG-CHROMA= hihg "}, {"Warning: unknown --jpg-chroma word hihg: none used"}},
      {{"-i", "a.png", "--resize-algorithm=lancos"}, {"Warning: unknown --resize-algorithm word lancos: box used"}},
      // Words the checks refuse are no warning: they are errors of the run.
      {{"-i", "a.png", "--if-larger=maybe", "--if-exists=ask"}, {}},
      {{"-i", "a.png", "--jpg-save-as=SMALLEST", "-d", "-q"}, {}},
  };
  // Each list must still start a run; only the notes differ, and they must equal the expected list
  // exactly, so an empty list means no note at all.
  for (const auto& c : cases) {
    // The last argument names the case in failure output.
    SCOPED_TRACE(c.args.back());
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.result.kind, StartKind::Run);
    EXPECT_EQ(p.result.notes, c.notes);
  }
  // An unknown vocabulary word leaves the first value, 0 here; a word the checks refuse is kept as
  // -1 for them, with no note.
  EXPECT_EQ(Parse({"-i", "a.png", "--jpg-save-as=smalest"}).settings().JPGSaveAs, 0);
  EXPECT_EQ(Parse({"-i", "a.png", "--if-exists=ask"}).settings().IfOutputExists, -1);
}

// The run options are options of the table: each read as its kind says.
TEST(ParseCommandLine, TheRunOptionsAreReadAsTheirKindsSay) {
  const Parsed p = Parse(
      {"-i", "in", "--jobs=3", "--update", "--if-exists=rename", "--shard=2/5", "--report=\"my", "report.jsonl\""});
  EXPECT_EQ(p.result.kind, StartKind::Run);
  EXPECT_EQ(p.settings().Jobs, 3);
  EXPECT_EQ(p.settings().UpdateOutputs, 1);
  EXPECT_EQ(p.settings().IfOutputExists, int32_t(IfExists::Rename));
  // The shard value is kept as the words gave it.
  EXPECT_EQ(p.result.run.shard, "2/5");
  EXPECT_EQ(p.result.run.report, "my report.jsonl");
  // Vocabulary words match in any case.
  EXPECT_EQ(Parse({"-i", "in", "--if-exists=SKIP"}).settings().IfOutputExists, int32_t(IfExists::Skip));
}

}  // namespace
}  // namespace rastello
