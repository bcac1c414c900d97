// Profile files, end to end: what a profile sets reaches the converted picture.
#include <sys/stat.h>

#include <algorithm>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

class ProfileCliTest : public CliTest {
 protected:
  std::string Profile(const std::string& entries) {
    WriteFile(dir / "p.ini", "[CLI]\n" + entries);
    return "--profile=" + (dir / "p.ini");
  }
  static bool Lists(const ProgramResult& r, const std::string& line) {
    std::vector<std::string> lines = r.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(ProfileCliTest, RotationAndResizeFromAProfile) {
  SavePng(MakeRgb(64, 40,
                  [](int x, int) {
                    return x < 32 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
                  })
              .get(),
          dir / "q.png");
  std::string profile =
      Profile("--rotation=90\n--width=50\n--height = 50\n--width-unit=percent\n--height-unit = PERCENT\n");
  ProgramResult r = Run({"-i", dir / "q.png", profile});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  Bitmap jpg = LoadAny(dir / "q.jpg");
  ASSERT_TRUE(jpg);
  EXPECT_EQ(FreeImage_GetWidth(jpg.get()), 20u);
  EXPECT_EQ(FreeImage_GetHeight(jpg.get()), 32u);
  // The right (blue) half turned to the top.
  Rgba top = PixelAt(jpg.get(), 10, 6), bottom = PixelAt(jpg.get(), 10, 26);
  EXPECT_GT(top.b, 200);
  EXPECT_LT(top.r, 40);
  EXPECT_GT(bottom.r, 200);
  EXPECT_LT(bottom.b, 40);
}

TEST_F(ProfileCliTest, OptionsAfterTheProfileOverrideIt) {
  SavePng(MakeRgb(64, 64,
                  [](int x, int y) {
                    return Rgba{uint8_t(x * 37 + y * 11), uint8_t(x * y), uint8_t(y * 53), 255};
                  })
              .get(),
          dir / "n.png");
  std::string profile = Profile("--jpg-quality=10\n");
  ProgramResult low = Run({"-i", dir / "n.png", "-d", "--jpg-quality=95", profile});
  ASSERT_EQ(low.exitCode, 0) << low.out;
  EXPECT_TRUE(Lists(low, "JPG Quality: 10"));
  const size_t lowSize = ReadFile(dir / "n.jpg").size();
  ProgramResult high = Run({"-i", dir / "n.png", "-d", profile, "--jpg-quality=95"});
  ASSERT_EQ(high.exitCode, 0) << high.out;
  EXPECT_TRUE(Lists(high, "JPG Quality: 95"));
  const size_t highSize = ReadFile(dir / "n.jpg").size();
  EXPECT_GT(highSize, 2 * lowSize);
}

struct ListingCase {
  const char* name;
  std::string entries;
  std::vector<std::string> options;
  std::string line;  // a line the debug listing must hold
};

TEST_F(ProfileCliTest, WhatTheProfileSetsIsListed) {
  const std::vector<ListingCase> cases = {
      {"frame opacity by its profile word", "--WM-SOLID-OPACITY=100\n", {"--fr-solid-left=3"}, "Frame opacity: 100"},
      {"not by the command-line word", "--FR-SOLID-OPACITY=100\n", {"--fr-solid-left=3"}, "Frame opacity: 255"},
      {"a switch is set by its presence", "--invert = 0\n", {}, "Invert: 1"},
      {"text values keep their quotes",
       "--rotation-back-color = \"FF0000\"\n",
       {"--rotation=10"},
       "Image Rotation Back Color: \"FF0000\""},
      {"the mask loses them",
       "--filename-mask = \"%filename% copy.%ext%\"\n",
       {},
       "Filename Mask: %filename% copy.%ext%"},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i", dir / "a.png", "-d", Profile(c.entries)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Lists(r, c.line)) << r.out;
  }
  EXPECT_TRUE(Exists(dir / "a copy.jpg"));
}

TEST_F(ProfileCliTest, AWidthFromTheProfileNeedsAHeight) {
  ProgramResult r = Run({"-i", dir / "a.png", Profile("--width=800\n")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(AfterBanner(r), (std::vector<std::string>{"Preparing...", "Error: Invalid height value"}));
  ProgramResult fixed = Run({"-i", dir / "a.png", Profile("--width=800\n"), "--height=600"});
  EXPECT_EQ(fixed.exitCode, 0) << fixed.out;
  Bitmap jpg = LoadAny(dir / "a.jpg");
  ASSERT_TRUE(jpg);
  EXPECT_EQ(FreeImage_GetWidth(jpg.get()), 800u);
  EXPECT_EQ(FreeImage_GetHeight(jpg.get()), 600u);
}

TEST_F(ProfileCliTest, AProfileThatCannotBeReadStopsBeforeAnything) {
  ::mkdir((dir / "folder.ini").c_str(), 0755);
  for (const char* name : {"missing.ini", "folder.ini"}) {
    SCOPED_TRACE(name);
    ProgramResult r = Run({"-i", dir / "a.png", "--profile=" + (dir / name), "--jpg-quality=0"});
    EXPECT_EQ(r.exitCode, 2);
    // The error line only: no banner, and the bad quality after it is never looked at.
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"Error: Invalid profile file"}));
  }
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"a.png", "folder.ini"}));
}

// Each run option a profile holds is honoured as on the command line: an existing output left
// with --if-exists = skip, up-to-date outputs left with --update, the files side by side of
// --jobs; those that name something of one run alone are refused by name.
TEST_F(ProfileCliTest, RunOptionsInAProfileAreHonouredOrRefusedByName) {
  ::mkdir((dir / "in").c_str(), 0755);
  ::mkdir((dir / "out").c_str(), 0755);
  for (const char* name : {"one.png", "two.png", "three.png"})
    SavePng(MakeRgb(24, 16, [](int x, int y) { return Gradient(x, y, 24, 16); }).get(),
            dir / ("in/" + std::string(name)));
  WriteFile(dir / "out/one.jpg", "kept");

  ProgramResult skip = Run({"-i", dir / "in", "-o", dir / "out", Profile("--if-exists = skip\n")});
  EXPECT_EQ(skip.exitCode, 0) << skip.out << skip.err;
  EXPECT_EQ(ReadFile(dir / "out/one.jpg"), "kept");
  EXPECT_EQ(AfterBanner(skip).back(), "Files converted: 2 of 3, skipped: 1");

  ProgramResult update = Run({"-i", dir / "in", "-o", dir / "out", Profile("--update = 1\n")});
  EXPECT_EQ(update.exitCode, 0) << update.out << update.err;
  EXPECT_EQ(AfterBanner(update).back(), "Files converted: 0 of 3, skipped: 3");
  EXPECT_EQ(ReadFile(dir / "out/one.jpg"), "kept");

  ProgramResult jobs = Run({"-i", dir / "in", "-o", dir / "out", "-d", Profile("--jobs = 2\n")});
  EXPECT_TRUE(Lists(jobs, "Jobs: 2")) << jobs.out;

  for (const std::string refused : {"--shard = 1/2", "--report = run.jsonl"}) {
    SCOPED_TRACE(refused);
    ProgramResult r = Run({"-i", dir / "in", "-o", dir / "out", Profile(refused + "\n")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"Error: Invalid profile file"}));
    const std::string key = refused.substr(0, refused.find(' '));
    EXPECT_EQ(r.err.rfind(dir / "p.ini: " + key + " cannot be kept in a profile: ", 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nError: Invalid profile file\n")) << r.err;
  }
  EXPECT_FALSE(Exists(dir / "run.jsonl"));
}

// A word the option table does not know is still ignored and the run goes on, as before, but
// standard error names it; so does a value no vocabulary knows, taken as its first word.
TEST_F(ProfileCliTest, WhatIsNotUnderstoodIsNamedAndTheRunGoesOn) {
  ProgramResult r = Run({"-i", dir / "a.png", "--jpg-max-sise=1k", "--jpg-save-as=smalest", "-d"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Lists(r, "JPG Save As: standard"));
  EXPECT_FALSE(Lists(r, "JPG Max Size: 1000")) << "the mistyped word changed nothing";
  EXPECT_EQ(r.err,
            "Warning: unknown option --jpg-max-sise ignored; did you mean --jpg-max-size?\n"
            "Warning: unknown --jpg-save-as word smalest: standard used\n");
  EXPECT_TRUE(Exists(dir / "a.jpg"));
  // A quiet run says the same on standard error, and nothing on standard output.
  ProgramResult quiet = Run({"-q", "-i", dir / "a.png", "--metadta=none"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "Warning: unknown option --metadta ignored; did you mean --metadata?\n");
}

}  // namespace
}  // namespace rastello::test
