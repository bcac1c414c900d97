// The recipes of docs/recipes run as their schedulers would run them: every task with the
// variables its scheduler sets, the program found on PATH as `rastello`, /data a folder of the
// test's own. Together the tasks convert every picture exactly once.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

// Replaces every occurrence of from. The search resumes just past the inserted text, so a to that
// contains from is not replaced again: Replaced("/data/in", "/data", "/tmp/data") gives
// "/tmp/data/in", not a nested path.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Reads the recipe from the source tree, so the tests run the recipe text as it is shipped.
std::string Recipe(const char* name) { return ReadFile(std::string(RASTELLO_SOURCE_DIR) + "/docs/recipes/" + name); }

// The shell lines of the manifest's container: the block under "- |" after "args:".
std::string ContainerScript(const std::string& manifest) {
  // Only the first "- |" block after "args:" is collected. Its indent is the dash's column plus
  // two: a dash at column 8 makes each line lose its first 10 characters.
  std::string script;
  bool inArgs = false, inBlock = false;
  size_t indent = 0;
  for (const std::string& line : Lines(manifest)) {
    const size_t text = line.find_first_not_of(' ');
    if (inBlock) {
      // Blank lines do not end the block; they are kept as empty lines. The first non-blank line
      // indented less than the block ends it.
      if (text != std::string::npos && text < indent) break;
      script += (text == std::string::npos ? "" : line.substr(indent)) + "\n";
      continue;
    }
    // inArgs is never reset, so any "- |" on a later line, at any depth, starts the block.
    if (line.find("args:") != std::string::npos) inArgs = true;
    if (inArgs && text != std::string::npos && line.substr(text) == "- |") {
      inBlock = true;
      indent = text + 2;
    }
  }
  return script;
}

// A report's lines by status: the input of each.
std::map<std::string, std::multiset<std::string>> ByStatus(const std::vector<std::string>& reports) {
  std::map<std::string, std::multiset<std::string>> statuses;
  for (const std::string& report : reports)
    for (const std::string& line : Lines(report)) {
      // Each report line is taken as one JSON object with string fields "status" and "input". The
      // 10 and 9 are the lengths of the searched prefixes, so each substr starts just after the
      // value's opening quote.
      const size_t status = line.find("\"status\":\"") + 10;
      const size_t input = line.find("\"input\":\"") + 9;
      // A multiset keeps duplicates, so a picture converted by two tasks appears twice and fails
      // the comparison in ExpectEveryPictureOnce.
      statuses[line.substr(status, line.find('"', status) - status)].insert(
          line.substr(input, line.find('"', input) - input));
    }
  return statuses;
}

class RecipesTest : public CliTest {
 protected:
  // Makes 17 inputs whose colours differ with i. The symlink puts the program on PATH under the
  // name the recipes call.
  void SetUp() override {
    data = dir / "data";
    ::mkdir(data.c_str(), 0755);
    ::mkdir((data + "/in").c_str(), 0755);
    ::mkdir((dir / "bin").c_str(), 0755);
    // An ASSERT in SetUp stops the test if the link cannot be made, before any task runs.
    ASSERT_EQ(::symlink(RASTELLO_EXE, (dir / "bin/rastello").c_str()), 0);
    for (int i = 0; i < 17; ++i) {
      const std::string name = data + "/in/p" + std::to_string(i) + ".png";
      SavePng(MakeRgb(20, 12,
                      [&](int x, int y) {
                        return Rgba{uint8_t(x * 11 + i), uint8_t(y * 7), uint8_t(i * 13)};
                      })
                  .get(),
              name);
      pictures.insert(name);
    }
  }

  // Runs `script` (its /data made the test's own) with `shell` and the scheduler's `variables`.
  ProgramResult Task(const std::string& shell, const std::string& script,
                     const std::map<std::string, std::string>& variables) {
    ProgramOptions options;
    options.program = shell;
    options.env = variables;
    // Set after the scheduler's variables, so this PATH always wins. The test's bin folder is
    // searched first.
    options.env["PATH"] = dir / "bin:/usr/bin:/bin";
    // Every "/data" in the script becomes the test's own data folder, and the shell runs it with
    // -c.
    return Run({"-c", Replaced(script, "/data", data)}, options);
  }

  // Outputs and reports are removed between cases so skips and reports start fresh; the inputs
  // stay.
  void Clear() {
    std::filesystem::remove_all(data + "/out");
    std::filesystem::remove_all(data + "/reports");
  }

  // Only shard-*.json files are read, so files merge-reports.sh writes there, such as all.json,
  // are not counted as reports.
  std::vector<std::string> Reports() {
    std::vector<std::string> reports;
    for (const std::string& name : ListFolder(data + "/reports"))
      if (name.starts_with("shard-") && name.ends_with(".json")) reports.push_back(ReadFile(data + "/reports/" + name));
    return reports;
  }

  // Holds only when the inputs reported converted, over all reports, equal the pictures exactly.
  // Other statuses are not checked here.
  void ExpectEveryPictureOnce() {
    const auto statuses = ByStatus(Reports());
    const auto converted = statuses.find("converted");
    ASSERT_NE(converted, statuses.end());
    EXPECT_EQ(converted->second, std::multiset<std::string>(pictures.begin(), pictures.end()));
  }

  std::string data;
  std::set<std::string> pictures;
};

TEST_F(RecipesTest, TheKubernetesIndexedJobConvertsEveryPictureOnceAndItsRetriesOnlyTheRest) {
  const std::string manifest = Recipe("kubernetes-indexed-job.yaml");
  const std::string script = ContainerScript(manifest);
  // Guards the text the test rewrites, so a changed recipe fails here rather than testing
  // something else.
  ASSERT_NE(script.find("--shard=auto"), std::string::npos) << script;
  ASSERT_NE(manifest.find("completions: 8"), std::string::npos);
  for (const int completions : {8, 3}) {
    SCOPED_TRACE(std::to_string(completions) + " completions");
    // If the recipe has no "--shard-count=8", Replaced leaves the script as it is.
    const std::string scaled = Replaced(script, "--shard-count=8", "--shard-count=" + std::to_string(completions));
    Clear();
    for (int index = 0; index < completions; ++index) {
      const ProgramResult r = Task("/bin/sh", scaled, {{"JOB_COMPLETION_INDEX", std::to_string(index)}});
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    ExpectEveryPictureOnce();
    // A pod tried again after one whose store failed converts only what is not yet written.
    ::unlink((data + "/out/p3.jpg").c_str());
    for (int index = 0; index < completions; ++index)
      EXPECT_EQ(Task("/bin/sh", scaled, {{"JOB_COMPLETION_INDEX", std::to_string(index)}}).exitCode, 0);
    const auto again = ByStatus(Reports());
    EXPECT_EQ(again.at("converted"), std::multiset<std::string>{data + "/in/p3.png"});
    EXPECT_EQ(again.at("skipped").size(), pictures.size() - 1);
  }
}

TEST_F(RecipesTest, TheSlurmArrayConvertsEveryPictureOnceWhereverItsIdsStart) {
  const std::string script = Recipe("slurm-array.sh");
  ASSERT_NE(script.find("#SBATCH --array=0-7\n"), std::string::npos);
  const struct Array {
    const char* ids;
    int min, max, count;
  } arrays[] = {{"0-7", 0, 7, 8}, {"1-5", 1, 5, 5}, {"0-15:4", 0, 12, 4}};
  for (const Array& a : arrays) {
    SCOPED_TRACE(a.ids);
    Clear();
    const std::string array = Replaced(script, "--array=0-7", std::string("--array=") + a.ids);
    // Ids are spread evenly from min to max. For "0-15:4" the step is (12 - 0) / 3 = 4, giving ids
    // 0, 4, 8 and 12; for "1-5" it is 4 / 4 = 1.
    const int step = a.count > 1 ? (a.max - a.min) / (a.count - 1) : 1;
    for (int id = a.min; id <= a.max; id += step) {
      const ProgramResult r = Task("/bin/bash", array,
                                   {{"SLURM_ARRAY_TASK_ID", std::to_string(id)},
                                    {"SLURM_ARRAY_TASK_MIN", std::to_string(a.min)},
                                    {"SLURM_ARRAY_TASK_MAX", std::to_string(a.max)},
                                    {"SLURM_ARRAY_TASK_COUNT", std::to_string(a.count)},
                                    {"SLURM_CPUS_PER_TASK", "2"}});
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    ExpectEveryPictureOnce();
  }
}

TEST_F(RecipesTest, ParallelTriesAgainOnlyWhatTheStoreOrTheMachineFailed) {
  const std::string script = Recipe("parallel-retries.sh");
  // A PNG signature followed by bytes that are not a picture.
  WriteFile(data + "/in/corrupt.png", "\x89PNG\r\n\x1a\n not really");
  // Bad pictures are not worth another try: the run succeeds, the report names the picture once.
  const ProgramResult r = Task("/bin/sh", script, {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectEveryPictureOnce();
  EXPECT_EQ(ByStatus(Reports()).at("failed"), std::multiset<std::string>{data + "/in/corrupt.png"});

  // The jq recipe: one report, what failed, and what another try may convert.
  const ProgramResult merged = Task("/bin/sh", Recipe("merge-reports.sh"), {});
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  // One line for each picture plus one for corrupt.png. retry.txt stays empty because only the
  // picture failed.
  EXPECT_EQ(Lines(ReadFile(data + "/reports/all.json")).size(), pictures.size() + 1);
  EXPECT_EQ(Lines(ReadFile(data + "/reports/failed.tsv")).size(), 1u);
  EXPECT_EQ(ReadFile(data + "/reports/retry.txt"), "");
  EXPECT_NE(merged.out.find("\"converted\": " + std::to_string(pictures.size())), std::string::npos) << merged.out;

  // A full store fails every share that has a picture with 3, each tried again, and parallel
  // counts them failed; their reports say another try may convert them.
  int shares = 0;
  // Counts the shard reports holding at least one converted picture; only those shares write and
  // so fail below.
  for (const std::string& report : Reports()) shares += report.find("\"converted\"") != std::string::npos;
  Clear();
  ::unlink((data + "/in/corrupt.png").c_str());
  // The preloaded write shim, set by its RASTELLO_SHIM_ variables, fills the store.
  // verify_asan_link_order=0 lets a preloaded library come before the sanitizer runtime.
  const ProgramResult failing = Task("/bin/sh", script,
                                     {{"LD_PRELOAD", RASTELLO_WRITE_SHIM},
                                      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                      {"RASTELLO_SHIM_NO_TMPFILE", "1"},
                                      {"RASTELLO_SHIM_FULL_NAME", ".jpg"},
                                      {"RASTELLO_SHIM_FULL_AFTER", "0"}});
  // GNU parallel exits with the number of jobs that failed, so this should equal shares.
  EXPECT_EQ(failing.exitCode, shares) << failing.err;
  ASSERT_EQ(Task("/bin/sh", Recipe("merge-reports.sh"), {}).exitCode, 0);
  // corrupt.png was removed, so retry.txt lists each of the 17 pictures.
  EXPECT_EQ(Lines(ReadFile(data + "/reports/retry.txt")).size(), pictures.size());
}

}  // namespace
}  // namespace rastello::test
