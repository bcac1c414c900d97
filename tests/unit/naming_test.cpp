/*
 * Checks how output names are built from a filename mask. ApplyFilenameMask expands percent tokens
 * against the values NamesOf draws from a run plan, a file job and the facts a conversion found.
 * OutputNameOf joins the result to the output folder and any kept subfolder, and NameOutput
 * refuses names that leave the output folder or reach the input. Every case builds its state
 * through NamingSession, whose fixed values let each expected name be written out in full.
 * ApplyTextTokens and StripExtension are checked on their own.
 */
#include "engine/session/naming.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>

#include "platform/time.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

// One file to name: its plan, job and what its conversion found.
struct Naming {
  RunPlan plan;
  FileJob job;
  FileResult result;
  // NamesOf is called again on every use, so a case may change the plan or job after NamingSession
  // and the next expansion sees the change.
  NameValues names() const { return NamesOf(plan, job, result.facts); }
};

// The expected names below follow from these values: %width%x%height% gives 640x480, %bpp% gives
// 24, %frame% gives 1, and %n% and %rnd% give 00001 and 00042 once padded to five characters.
std::unique_ptr<Naming> NamingSession(const std::string& input, const std::string& mask) {
  auto s = std::make_unique<Naming>();
  s->plan.naming.mask = mask;
  s->plan.OutputFolder = "/out/";
  s->job.InputPath = input;
  s->job.FileCounter = 1;
  s->job.RandomNumber = 42;
  s->result.facts.TargetBpp = 24;
  s->result.facts.ImageWidth = 640;
  s->result.facts.ImageHeight = 480;
  s->result.facts.FrameNumber = 1;
  return s;
}

// %ext% gives jpg whatever the input's extension, and an empty mask gives the same name as
// %filename%.%ext%. The [u], [t] and [l] modifiers set the case of the inserted value, token names
// match in any case, and an input without an extension still gets one.
TEST(ApplyFilenameMask, ExpandsTokensInOrder) {
  struct Case {
    const char* input;
    const char* mask;
    const char* expected;
  };
  const Case cases[] = {
      {"/in/photo.png", "", "photo.jpg"},
      {"/in/photo.png", "%filename%.%ext%", "photo.jpg"},
      {"/in/Photo.png", "IMG_%filename[u]%_%n%.%ext[u]%", "img_PHOTO_00001.JPG"},
      {"/in/hOLIDAY.png", "%filename[t]%.%ext[t]%", "Holiday.Jpg"},
      {"/in/MiXed.PNG", "%Filename%.%EXT%", "MiXed.jpg"},
      {"/in/MiXed.png", "%filename[l]%", "mixed"},
      {"/in/a.png", "out.jpg", "out.jpg"},
      {"/in/archive.tar.png", "%filename%.%ext%", "archive.tar.jpg"},
      {"/in/a.png", "%width%x%height%_%bpp%_%frame%_%rnd%.%ext%", "640x480_24_1_00042.jpg"},
      // A value inserted by an earlier token is searched by the later ones.
      {"/in/shot_%width%.png", "%filename%.%ext%", "shot_640.jpg"},
      // Unicode letters change case too.
      {"/in/\xC3\xA9t\xC3\xA9.png", "%filename[u]%.%ext%", "\xC3\x89T\xC3\x89.jpg"},
      {"/in/\xC3\xA9t\xC3\xA9.png", "%filename[t]%", "\xC3\x89t\xC3\xA9"},
      {"/in/noext", "%filename%.%ext%", "noext.jpg"},
  };
  for (const Case& c : cases) {
    // Several cases share one input, so the mask is what tells a failing case apart.
    SCOPED_TRACE(c.mask);
    auto s = NamingSession(c.input, c.mask);
    EXPECT_EQ(ApplyFilenameMask(s->plan.naming.mask, s->names()), c.expected);
  }
}

// Text outside tokens is lowered while the inserted filename keeps its case: "Copy Of " becomes
// "copy of " but A stays A.
TEST(ApplyFilenameMask, LiteralTextEndsUpInLowerCase) {
  auto s = NamingSession("/in/A.png", "Copy Of %filename%.%ext%");
  EXPECT_EQ(ApplyFilenameMask(s->plan.naming.mask, s->names()), "copy of A.jpg");
}

// A long counter is cut to its first five digits, not widened: 123456 becomes 12345, while 7 is
// padded to 00007.
TEST(ApplyFilenameMask, CountersKeepFiveCharacters) {
  auto s = NamingSession("/in/a.png", "%n%-%rnd%");
  s->job.FileCounter = 123456;
  s->job.RandomNumber = 7;
  EXPECT_EQ(ApplyFilenameMask(s->plan.naming.mask, s->names()), "12345-00007");
}

// The clock is read apart from the expansion, so only the year is compared exactly; the rest is
// checked for shape and the month for its range.
TEST(ApplyFilenameMask, DateTokensReadTheLocalClock) {
  auto s = NamingSession("/in/a.png", "%yyyy%-%mm%-%dd% %hh%.%ii%.%ss%");
  std::tm before = LocalNow();
  std::string name = ApplyFilenameMask(s->plan.naming.mask, s->names());
  ASSERT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d)"))) << name;
  // tm_year counts years from 1900.
  EXPECT_EQ(std::stoi(name.substr(0, 4)), before.tm_year + 1900);
  int month = std::stoi(name.substr(5, 2));
  EXPECT_TRUE(month >= 1 && month <= 12);
}

// The three steps share one session. By default the job's subfolder goes between the output folder
// and the name, turning keepSubfolders off drops it, and a job's own OutputFolder takes the place
// of the plan's.
TEST(OutputNameOf, PutsTheSubfolderWhenKeptAndTheFilesOwnFolder) {
  auto s = NamingSession("/in/2020/june/a.png", "%filename%.%ext%");
  s->job.Subfolder = "2020/june/";
  EXPECT_EQ(OutputNameOf(s->plan, s->job, s->names()).path(), "/out/2020/june/a.jpg");
  s->plan.naming.keepSubfolders = false;
  EXPECT_EQ(OutputNameOf(s->plan, s->job, s->names()).path(), "/out/a.jpg");
  s->job.OutputFolder = "/beside/";
  EXPECT_EQ(OutputNameOf(s->plan, s->job, s->names()).path(), "/beside/a.jpg");
}

// The name stays below the output folder and never names the input; what an inserted value
// brings in counts as much as the mask's own text.
TEST(NameOutput, KeepsTheOutputInsideTheFolderAndOffTheInput) {
  // The input lies inside the output folder, with a hard link to it named linked.png, so a mask
  // can reach the input under a name that is not its own.
  test::TempDir dir;
  ::mkdir((dir / "out").c_str(), 0755);
  ::mkdir((dir / "out/web").c_str(), 0755);
  test::WriteFile(dir / "out/a.png", "the input");
  ::link((dir / "out/a.png").c_str(), (dir / "out/linked.png").c_str());
  struct Case {
    const char* input;  // in the output folder, or beside it
    const char* mask;
    const char* refusal;  // nullptr: accepted, as the path below
    const char* path;
  };
  // "..%filename%..%ext%" stays inside because ".." counts only as a whole level. "A.png" differs
  // from "a.png" on a case-sensitive file system. An input named "...png" gives the filename "..",
  // so an inserted value alone can lead out of the folder.
  const Case cases[] = {
      {"out/a.png", "%filename%.%ext%", nullptr, "out/a.jpg"},
      {"out/a.png", "web/%filename%.%ext%", nullptr, "out/web/a.jpg"},
      {"out/a.png", "new/%filename%.%ext%", nullptr, "out/new/a.jpg"},  // the save says it is missing
      {"out/a.png", "..%filename%..%ext%", nullptr, "out/..a..jpg"},
      {"out/a.png", "./%filename%.%ext%", nullptr, "out/./a.jpg"},
      {"out/a.png", "../%filename%.%ext%", "\"../a.jpg\", which lies outside the output folder", nullptr},
      {"out/a.png", "web/../../x.jpg", "\"web/../../x.jpg\", which lies outside", nullptr},
      {"out/a.png", "web/..", "\"web/..\", which lies outside", nullptr},
      {"out/a.png", "/etc/x.jpg", "\"/etc/x.jpg\", which lies outside", nullptr},
      {"out/a.png", "%filename%.png", "\"a.png\", which would replace the input file", nullptr},
      {"out/a.png", "./web/../%filename%.png", "which lies outside", nullptr},
      {"out/a.png", "./%filename[u]%.PNG", nullptr, "out/./A.png"},  // another name on this file system
      {"out/a.png", "linked.png", "\"linked.png\", which would replace the input file", nullptr},
      {"out/...png", "%filename%/x.jpg", "\"../x.jpg\", which lies outside", nullptr},
      {"a.png", "../a.png", "which lies outside", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " with " + c.mask);
    auto s = NamingSession(dir / c.input, c.mask);
    s->plan.OutputFolder = dir / "out/";
    // The reference is bound before NameOutput runs, so it shows the FailureReason the call writes
    // into the result.
    const std::string& reason = s->result.FailureReason;
    const bool accepted = NameOutput(s->plan, s->job, s->result);
    if (c.refusal) {
      EXPECT_FALSE(accepted);
      EXPECT_NE(reason.find(c.refusal), std::string::npos) << reason;
      // rfind from position 0 matches only at the start, so this checks that the reason opens with
      // the mask's wording.
      EXPECT_EQ(reason.rfind("the filename mask gives ", 0), 0u) << reason;
    } else {
      EXPECT_TRUE(accepted) << reason;
      EXPECT_EQ(s->result.OutputPath, dir / c.path);
    }
  }
  // The input still holds its bytes after all the cases.
  EXPECT_EQ(test::ReadFile(dir / "out/a.png"), "the input");
}

TEST(ApplyTextTokens, ExpandsTokensInAnyCaseAndKeepsLiteralText) {
  auto s = NamingSession("/in/a.png", "");
  // Unlike ApplyFilenameMask, literal text keeps its case here, and a lone "%" with no closing
  // token is left as written.
  EXPECT_EQ(ApplyTextTokens("Shot %Width%x%HEIGHT% of %FILENAME[U]%", s->names()), "Shot 640x480 of A");
  EXPECT_EQ(ApplyTextTokens("100% Sample", s->names()), "100% Sample");
  // Only tokens written in the text are expanded, not those an inserted value brings in.
  s->job.InputPath = "/in/x%width%.png";
  // x%width% stays as inserted, unlike the filename mask, where shot_%width% became shot_640.
  EXPECT_EQ(ApplyTextTokens("%filename% %n%", s->names()), "x%width% 00001");
}

TEST(StripExtension, RemovesTheLastExtensionOnly) {
  EXPECT_EQ(StripExtension("photo.png"), "photo");
  EXPECT_EQ(StripExtension("archive.tar.png"), "archive.tar");
  EXPECT_EQ(StripExtension("noext"), "noext");
  // A leading dot counts as the start of an extension, so the whole name goes.
  EXPECT_EQ(StripExtension(".hidden"), "");
}

}  // namespace
}  // namespace rastello
