// Runs on stores and machines that are not the program's own disk: outputs written in place
// where renames are refused, exit codes a retry policy can tell apart, reports that cannot fail
// in silence, and --update-from, which trusts an earlier report instead of file times.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The shim, with what it refuses.
ProgramOptions Shimmed(std::map<std::string, std::string> refusals) {
  ProgramOptions options;
  options.env = std::move(refusals);
  // Both keys are set after the move, so they keep these values even if a refusal map named them
  // too.
  options.env["LD_PRELOAD"] = RASTELLO_WRITE_SHIM;
  options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";  // the shim comes before the runtime
  return options;
}

// An object store mounted as a folder: no unnamed files, no renames or links, no modes or dates.
const std::map<std::string, std::string> kObjectStore = {
    {"RASTELLO_SHIM_NO_TMPFILE", "1"}, {"RASTELLO_SHIM_NO_RENAME", "1"}, {"RASTELLO_SHIM_NO_MODES", "1"}};

// A line's field as written: "\"converted\"", "true", "12".
std::string Field(const std::string& line, const std::string& name) {
  // Returns the value as the report writes it, quotes included for strings; an absent field gives
  // "", which matches no value these tests compare with.
  const size_t at = line.find("\"" + name + "\":");
  if (at == std::string::npos) return "";
  // Skips the opening quote, the name, the closing quote and the colon: for "retry" that is 1 + 5
  // + 1 + 1 = 8 characters past the match.
  const size_t start = at + name.size() + 3;
  size_t end = start;
  // A string value runs to just past its closing quote, e.g. "\"failed\""; any other value runs to
  // the next comma or brace, so {"retry":true} gives "true".
  if (line[start] == '"') {
    end = line.find('"', start + 1) + 1;
  } else {
    while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
  }
  return line.substr(start, end - start);
}

// Tests of runs against storage that behaves unlike a local disk, often simulated by the preloaded
// shim, each working in the fixture's folder `dir`.
class StoresTest : public CliTest {
 protected:
  // A folder of the test's, made.
  std::string Folder(const std::string& name) {
    ::mkdir((dir / name).c_str(), 0755);
    return dir / name;
  }
  // Writes `count` seeded PNGs as in/p0.png, in/p1.png, ... and returns their names without the
  // extension, so a name maps to out/<name>.jpg.
  std::vector<std::string> Pictures(int count) {
    ::mkdir((dir / "in").c_str(), 0755);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      names.push_back("p" + std::to_string(i));
      SeededPicture(dir / "in/" + names.back() + ".png", i);
    }
    return names;
  }
};

// A plain run into "atomic" gives the reference outputs; each run through the object-store shim
// must then produce byte-identical JPEGs with nothing extra left in its folder.
TEST_F(StoresTest, AStoreWithoutRenamesGetsEveryFileInPlaceAsTheAtomicRunWritesIt) {
  const std::vector<std::string> names = Pictures(8);
  ASSERT_EQ(Run({"-q", "-i", dir / "in", "-o", Folder("atomic")}).exitCode, 0);
  const struct Case {
    const char* name;
    std::vector<std::string> words;
    bool told;  // the run says once that the folder refuses renames
  } cases[] = {
      {"--write=direct", {"--write=direct"}, false},
      {"found out", {}, true},
      {"one file, found out", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is picked by its name: "one file, found out" converts only in/p0.png, while the
    // other two convert the whole folder.
    const bool one = std::string(c.name).starts_with("one");
    // Each case writes into its own folder: out-one, out-auto (no --write given) or out-direct.
    const std::string out = dir / (std::string("out-") + (one ? "one" : c.words.empty() ? "auto" : "direct"));
    std::vector<std::string> args = {"-q", "-i", one ? dir / "in/p0.png" : dir / "in",
                                     "-o", out,  "--file-timestamp=original"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    ::mkdir(out.c_str(), 0755);
    const ProgramResult r = Run(args, Shimmed(kObjectStore));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Only a run left to find out for itself that renames are refused says so, and only once per
    // run, not once per file.
    EXPECT_EQ(Occurrences(r.err, "refuses renames"), c.told ? 1u : 0u) << r.err;
    // A store that keeps no dates: a note for each file, not a failure.
    EXPECT_EQ(Occurrences(r.err, "cannot set the output's date"), one ? 1u : names.size()) << r.err;
    for (const std::string& name : one ? std::vector<std::string>{"p0"} : names) {
      const std::string jpeg = "/" + name + ".jpg";
      ASSERT_TRUE(Exists(out + jpeg)) << name;
      EXPECT_EQ(ReadFile(out + jpeg), ReadFile(dir / "atomic" + jpeg)) << name;
    }
    // One entry per expected output, so any leftover temporary file makes the count too large.
    EXPECT_EQ(ListFolder(out).size(), one ? 1u : names.size()) << "a temporary file left behind";
  }
  // Both values are refused with exit 1 and this exact message.
  for (const char* bad : {"--write=rename", "--write=directly"}) {
    const ProgramResult r = Run({"-i", dir / "in", "-o", Folder("x"), bad});
    EXPECT_EQ(r.exitCode, 1) << bad;
    EXPECT_EQ(r.err, "Error: Invalid write value\n") << bad;
  }
}

// The shim fills the disk 100 bytes into the .jpg, with --write=direct; when unlinking is allowed
// the partial output is removed, otherwise it stays and standard error names it.
TEST_F(StoresTest, AWriteInPlaceThatFailsMidwayLeavesNothingOrNamesThePartialFile) {
  SeededPicture(dir / "big.png", 3);
  for (const bool removable : {true, false}) {
    SCOPED_TRACE(removable ? "removed" : "left and named");
    const std::string out = Folder(removable ? "removed" : "left");
    std::map<std::string, std::string> refusals = {{"RASTELLO_SHIM_FULL_NAME", ".jpg"},
                                                   {"RASTELLO_SHIM_FULL_AFTER", "100"}};
    if (!removable) refusals["RASTELLO_SHIM_NO_UNLINK"] = "1";
    const ProgramResult r = Run(
        {"-q", "-i", dir / "big.png", "-o", out, "--write=direct", "--report=" + dir / "r.json"}, Shimmed(refusals));
    // 3 is the code for where the pictures come from or go, which a full disk is.
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_TRUE(Contains(r.err, "No space left on device")) << r.err;
    EXPECT_EQ(Exists(out + "/big.jpg"), !removable);
    EXPECT_EQ(Contains(r.err, "the partial file big.jpg is left"), !removable) << r.err;
    // A single input gives a single report line, marked failed and worth retrying.
    const std::vector<std::string> lines = Lines(ReadFile(dir / "r.json"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Field(lines[0], "status"), "\"failed\"");
    EXPECT_EQ(Field(lines[0], "retry"), "true");
  }
}

// 1: the pictures themselves; 3: where they come from or go, whatever else failed beside.
TEST_F(StoresTest, EachKindOfFailureHasItsExitCode) {
  ::mkdir((dir / "in").c_str(), 0755);
  SeededPicture(dir / "in/good.png", 1);
  // A PNG signature followed by junk.
  WriteFile(dir / "in/corrupt.png", "\x89PNG\r\n\x1a\n not really");
  // The shim reports a full disk on good.jpg from its first byte.
  const std::map<std::string, std::string> full = {
      {"RASTELLO_SHIM_NO_TMPFILE", "1"}, {"RASTELLO_SHIM_FULL_NAME", "good.jpg"}, {"RASTELLO_SHIM_FULL_AFTER", "0"}};
  const struct Case {
    const char* name;
    std::string input;
    bool full;
    int exitCode;
    std::map<std::string, std::string> retry;  // by input name
  } cases[] = {
      {"converted", "in/good.png", false, 0, {{"good", "false"}}},
      {"a corrupt PNG", "in/corrupt.png", false, 1, {{"corrupt", "false"}}},
      {"a full file system", "in/good.png", true, 3, {{"good", "true"}}},
      {"both", "in", true, 3, {{"good", "true"}, {"corrupt", "false"}}},
      {"a corrupt PNG beside a good one", "in", false, 1, {{"good", "false"}, {"corrupt", "false"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `&c - cases` is the case's index, so each case gets out-0 to out-4 and no output from one
    // case is found by the next.
    const std::string out = Folder("out-" + std::to_string(&c - cases));
    const ProgramResult r = Run({"-q", "-i", dir / c.input, "-o", out, "--report=" + dir / "r.json"},
                                c.full ? Shimmed(full) : ProgramOptions{});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    std::map<std::string, std::string> retry;
    for (const std::string& line : Lines(ReadFile(dir / "r.json"))) {
      const std::string input = Field(line, "input");
      // Keys the map by the bare input name: for "\"in/good.png\"" (13 characters, last slash at
      // 3) the substring starts at 4 and is 13 - 3 - 6 = 4 long, giving "good"; the 6 is the
      // slash, ".png" and the closing quote.
      retry[input.substr(input.rfind('/') + 1, input.size() - input.rfind('/') - 6)] = Field(line, "retry");
    }
    // Comparing whole maps also checks that no input is reported that the case does not expect.
    EXPECT_EQ(retry, c.retry);
  }
}

// The report's file fills after 700 bytes: the run exits 3 and names the report, yet the report
// keeps only whole lines, and every picture is still converted.
TEST_F(StoresTest, AReportThatCannotBeWrittenFailsTheRunAndKeepsItsLinesWhole) {
  const std::vector<std::string> names = Pictures(6);
  Folder("out");
  // Room for about two lines.
  const ProgramResult r = Run({"-q", "-i", dir / "in", "-o", dir / "out", "--jobs=1", "--report=" + dir / "r.json"},
                              Shimmed({{"RASTELLO_SHIM_FULL_NAME", "r.json"}, {"RASTELLO_SHIM_FULL_AFTER", "700"}}));
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(Contains(r.err, "Error: cannot write the report " + dir / "r.json" + ": No space left on device"))
      << r.err;
  const std::string report = ReadFile(dir / "r.json");
  ASSERT_FALSE(report.empty());
  EXPECT_TRUE(report.ends_with("}\n")) << report;
  EXPECT_LT(Lines(report).size(), names.size());
  for (const std::string& line : Lines(report)) EXPECT_TRUE(line.starts_with("{") && line.ends_with("}")) << line;
  // The pictures themselves are all there.
  for (const std::string& name : names) EXPECT_TRUE(Exists(dir / "out/" + name + ".jpg")) << name;
  // The same on standard output.
  ProgramOptions full;
  // The program runs with standard output on /dev/full, where every write fails with No space left
  // on device; sh -c passes the program path as $0 and its arguments as $@.
  full.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full"};
  const ProgramResult out = Run({"-q", "-i", "in/p0.png", "-o", "out", "--report=-"}, full);
  EXPECT_EQ(out.exitCode, 3);
  EXPECT_EQ(out.err, "Error: cannot write the report -: No space left on device\n");
}

// A report path that would clash with an input, with an output, or that is not a regular file is
// refused with exit 1 before any output is written and before the input is touched, even when it
// is reached through "..".
TEST_F(StoresTest, AReportInThePlaceOfAnInputAnOutputOrNoFileIsRefusedBeforeAnythingIsWritten) {
  Pictures(2);
  const std::string png = ReadFile(dir / "in/p0.png");
  ::mkdir((dir / "out").c_str(), 0755);
  ::mkdir((dir / "folder").c_str(), 0755);
  const struct Case {
    const char* name;
    std::string input, report;
    const char* why;
  } cases[] = {
      {"an input of a folder", "in", "in/p0.png", "would be written over the input"},
      {"the one input", "in/p0.png", "in/../in/p0.png", "would be written over the input"},
      {"an output", "in", "out/p1.jpg", "would be written where the output of"},
      {"an output, named from elsewhere", "in", "in/../out/p0.jpg", "would be written where the output of"},
      {"a device", "in", "/dev/full", "is not a regular file"},
      {"a folder", "in", "folder", "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult r = Run({"-q", "-i", c.input, "-o", "out", "--report=" + c.report});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.out, "Error: Invalid report file")) << r.out;
    EXPECT_TRUE(Contains(r.err, c.why)) << r.err;
    // An empty output folder shows that the refusal came before any conversion.
    EXPECT_EQ(ListFolder(dir / "out"), std::vector<std::string>{}) << "an output written";
    EXPECT_EQ(ReadFile(dir / "in/p0.png"), png);
  }
  // A name known only once the picture is read: that file fails, the report keeps its lines.
  const ProgramResult sized =
      Run({"-q", "-i", "in/p0.png", "-o", "out", "--filename-mask=%width%.%ext%", "--report=out/24.jpg"});
  // The output name comes from the picture's width and is only known after decoding; here that is
  // 24.jpg, the report's own path, so only that file fails.
  EXPECT_EQ(sized.exitCode, 1);
  EXPECT_TRUE(Contains(sized.err, "24.jpg is the run's report, which no output replaces")) << sized.err;
  // The report holds the failed file's line, whole and not replaced by a JPEG.
  const std::string report = ReadFile(dir / "out/24.jpg");
  EXPECT_TRUE(report.starts_with("{\"input\":\"in/p0.png\"") && report.ends_with("}\n")) << report;
}

TEST_F(StoresTest, UpdateFromAReportConvertsExactlyTheRestAfterAKilledRunWithoutTrustingFileTimes) {
  const std::vector<std::string> names = Pictures(16);
  ::mkdir((dir / "out").c_str(), 0755);
  // Each rename takes 50 ms and --jobs=1 writes one output at a time, so the kill lands while most
  // pictures are still to do.
  ProgramOptions slowed = Shimmed({{"RASTELLO_SHIM_SLOW_RENAME_MS", "50"}});
  bool killed = false;
  // Polls first.json every 5 ms until it holds 3 lines, giving up after 30 s; the process is
  // killed with SIGKILL either way, and `killed` records whether the report got that far.
  slowed.meanwhile = [&](pid_t pid) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!killed && std::chrono::steady_clock::now() < limit) {
      killed = Lines(ReadFile(dir / "first.json")).size() >= 3;
      if (!killed) ::usleep(5000);
    }
    ::kill(pid, SIGKILL);
  };
  const ProgramResult first =
      Run({"-q", "-i", "in", "-o", "out", "--jobs=1", "--report=" + dir / "first.json"}, slowed);
  ASSERT_TRUE(killed) << first.err;
  // A run ended by SIGKILL is expected to report 128 + 9 = 137.
  ASSERT_EQ(first.exitCode, 128 + SIGKILL);
  std::set<std::string> reported;
  for (const std::string& line : Lines(ReadFile(dir / "first.json")))
    if (Field(line, "status") == "\"converted\"") reported.insert(Field(line, "input"));
  // Some, but not all, inputs were reported as converted, so the kill really fell mid-run.
  ASSERT_LT(reported.size(), names.size());
  ASSERT_FALSE(reported.empty());
  // The store kept no times: every output looks older than its picture.
  for (const std::string& name : ListFolder(dir / "out")) {
    // Dating every output at 1000 s after the epoch makes it older than its input, so a check by
    // file times would convert everything again.
    const struct timeval old[2] = {{1000, 0}, {1000, 0}};
    ::utimes((dir / "out/" + name).c_str(), old);
  }
  // And one picture the first run converted changed since, though not its name.
  const std::string changed = *reported.begin();  // "in/pN.png", quoted
  // Strips the quotes the report keeps and rewrites that picture with another seed, so its
  // contents differ under the same name.
  SeededPicture(dir / changed.substr(1, changed.size() - 2), 99);

  const ProgramResult again =
      Run({"-q", "-i", "in", "-o", "out", "--update-from=" + dir / "first.json", "--report=" + dir / "second.json"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  std::set<std::string> converted, skipped;
  for (const std::string& line : Lines(ReadFile(dir / "second.json")))
    (Field(line, "status") == "\"converted\"" ? converted : skipped).insert(Field(line, "input"));
  // Expected skips are exactly the inputs reported as converted, minus the one that changed since.
  std::set<std::string> expectedSkipped = reported;
  expectedSkipped.erase(changed);
  EXPECT_EQ(skipped, expectedSkipped);
  // Every input appears once, either converted or skipped.
  EXPECT_EQ(converted.size() + skipped.size(), names.size());
  for (const std::string& input : expectedSkipped) EXPECT_FALSE(converted.count(input)) << input;

  // The second report carries on for a third run: nothing is left to do.
  const ProgramResult third =
      Run({"-q", "-i", "in", "-o", "out", "--update-from=" + dir / "second.json", "--report=" + dir / "third.json"});
  EXPECT_EQ(third.exitCode, 0) << third.err;
  // Every line of the third report is a skip.
  for (const std::string& line : Lines(ReadFile(dir / "third.json")))
    EXPECT_EQ(Field(line, "status"), "\"skipped\"") << line;
  // A report given to --update-from that does not exist is refused with exit 1.
  const ProgramResult missing = Run({"-q", "-i", "in", "-o", "out", "--update-from=" + dir / "none.json"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(Contains(missing.err, "Error: Invalid update-from value")) << missing.err;
}

// The share index is read from JOB_COMPLETION_INDEX under --shard=auto, and standard error begins
// with the one-based share, e.g. index 2 prints "Shard 3/4".
TEST_F(StoresTest, AShareFromTheSchedulersVariablesAndAnEmptyShareSucceeds) {
  SeededPicture(dir / "only.png", 1);
  // One file in four shares: three shares get nothing, which is no failure.
  int converted = 0;
  for (int index = 0; index < 4; ++index) {
    ProgramOptions job;
    job.env = {{"JOB_COMPLETION_INDEX", std::to_string(index)}};
    const std::string out = Folder("out" + std::to_string(index));
    const ProgramResult r = Run({"-i", "only.png", "-o", out, "--shard=auto", "--shard-count=4", "-d"}, job);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("Shard " + std::to_string(index + 1) +
                                  "/4 (JOB_COMPLETION_INDEX=" + std::to_string(index) + ")\n"))
        << r.err;
    // Exactly one of the four shares gets the one file; each of the others reports "0 of 0" and
    // still exits 0.
    if (Exists(out + "/only.jpg")) {
      ++converted;
    } else {
      EXPECT_EQ(AfterBanner(r).back(), "Files converted: 0 of 0");
    }
  }
  EXPECT_EQ(converted, 1);
  // No variable to tell the share, or a count without --shard=auto.
  Folder("x");
  // --shard=auto with no JOB_COMPLETION_INDEX set in this run's environment is refused.
  const ProgramResult none = Run({"-i", "only.png", "-o", "x", "--shard=auto"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "Error: Invalid shard value\n");
  // --shard-count is refused alongside an explicit --shard=1/2.
  const ProgramResult count = Run({"-i", "only.png", "-o", "x", "--shard=1/2", "--shard-count=2"});
  EXPECT_EQ(count.exitCode, 1);
  EXPECT_EQ(count.err, "Error: Invalid shard-count value\n");
  // An input that is empty is still an error, shares or not.
  ::mkdir((dir / "empty").c_str(), 0755);
  // An empty input folder still exits 1 even with --shard given.
  EXPECT_EQ(Run({"-i", "empty", "-o", "x", "--shard=1/2"}).exitCode, 1);
}

}  // namespace
}  // namespace rastello::test
