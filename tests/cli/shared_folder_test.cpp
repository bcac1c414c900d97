// Output folders shared and outputs in odd places: two runs writing into one folder lose
// nothing under any --if-exists choice, many files that want one name are numbered without
// trying every number before theirs, --update judges a date at the precision it was set with,
// and a folder, FIFO or link where an output goes is a failure that names it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

using Lines = std::vector<std::string>;

// "Files converted: K of N" or "Files converted: K of N, skipped: S": K and S.
std::pair<int, int> Counts(const ProgramResult& r) {
  int converted = -1, files = -1, skipped = 0;
  const size_t at = r.out.rfind("Files converted: ");
  if (at != std::string::npos)
    std::sscanf(r.out.c_str() + at, "Files converted: %d of %d, skipped: %d", &converted, &files, &skipped);
  return {converted, skipped};
}

class SharedFolder : public CliTest {
 protected:
  // `count` small pictures in dir/<folder>, "p0.png", "p1.png", ...
  void Pictures(const std::string& folder, int count) {
    ::mkdir((dir / folder).c_str(), 0755);
    for (int i = 0; i < count; ++i)
      SavePng(MakeRgb(8, 8,
                      [i](int x, int y) {
                        return Rgba{uint8_t(x * 30 + i), uint8_t(y * 30), 90};
                      })
                  .get(),
              dir / (folder + "/p" + std::to_string(i) + ".png"));
  }
  // The program with the write shim preloaded: `env` added.
  ProgramOptions Shimmed(std::map<std::string, std::string> env) {
    ProgramOptions options;
    options.env = {{"LD_PRELOAD", RASTELLO_WRITE_SHIM}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    options.env.insert(env.begin(), env.end());
    return options;
  }
};

// Two runs started together into one folder, each converting pictures of the same names, with
// each output's rename slowed so that their looks and writes interleave: every output of both
// is there, whole, when they keep theirs beside; exactly one of each name is written when they
// skip; and no empty or temporary file is left. Outputs written unnamed first, under a hidden
// name, and under a hidden name on a file system whose renames cannot refuse to replace.
TEST_F(SharedFolder, TwoRunsIntoOneFolderLoseNothing) {
  constexpr int kFiles = 24;
  Pictures("one", kFiles);
  Pictures("two", kFiles);
  const std::map<std::string, std::string> unnamed = {{"RASTELLO_SHIM_SLOW_RENAME_MS", "3"}},
                                           hidden = {{"RASTELLO_SHIM_SLOW_RENAME_MS", "3"},
                                                     {"RASTELLO_SHIM_NO_TMPFILE", "1"}},
                                           linked = {{"RASTELLO_SHIM_SLOW_RENAME_MS", "3"},
                                                     {"RASTELLO_SHIM_NO_TMPFILE", "1"},
                                                     {"RASTELLO_SHIM_NO_RENAME_NOREPLACE", "1"}};
  const struct {
    const char* id;
    const char* choice;
    const std::map<std::string, std::string>& written;
    size_t outputs;  // files in the folder after both runs
    int converted;   // by both together
    int skipped;     // by both together
  } cases[] = {
      {"rename", "--if-exists=rename", unnamed, 2 * kFiles, 2 * kFiles, 0},
      {"skip", "--if-exists=skip", unnamed, kFiles, kFiles, kFiles},
      {"overwrite", "--if-exists=overwrite", unnamed, kFiles, 2 * kFiles, 0},
      {"rename, hidden", "--if-exists=rename", hidden, 2 * kFiles, 2 * kFiles, 0},
      {"skip, hidden", "--if-exists=skip", hidden, kFiles, kFiles, kFiles},
      {"rename, linked", "--if-exists=rename", linked, 2 * kFiles, 2 * kFiles, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string out = dir / (std::string("out, ") + c.id);
    ::mkdir(out.c_str(), 0755);
    const ProgramOptions options = Shimmed(c.written);
    ProgramResult first, second;
    std::thread other([&] { second = Run({"-i", dir / "two", "-o", out, "--jobs=2", c.choice}, options); });
    first = Run({"-i", dir / "one", "-o", out, "--jobs=2", c.choice}, options);
    other.join();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(second.exitCode, 0) << second.err;
    const auto [converted1, skipped1] = Counts(first);
    const auto [converted2, skipped2] = Counts(second);
    EXPECT_EQ(converted1 + converted2, c.converted);
    EXPECT_EQ(skipped1 + skipped2, c.skipped);
    const Lines names = ListFolder(out);
    EXPECT_EQ(names.size(), c.outputs);
    for (const std::string& name : names) {
      EXPECT_FALSE(name.starts_with(".")) << name;
      const std::string jpeg = ReadFile(out + "/" + name);
      EXPECT_TRUE(jpeg.size() > 100 && jpeg.ends_with("\xff\xd9")) << name << " is not a whole JPEG";
    }
  }
}

// A run of many files that all want one name numbers them "(2)", "(3)", ... going on from the
// last number it took, so that the names looked at grow with the files, not with their square.
TEST_F(SharedFolder, ManyFilesWantingOneNameAreNumberedWithoutProbingFromTheStart) {
  constexpr int kFiles = 150;
  Pictures("in", kFiles);
  ::mkdir((dir / "out").c_str(), 0755);
  WriteFile(dir / "out/same (2).jpg", "from before");  // a number taken before the run is passed over
  const ProgramOptions options =
      Shimmed({{"RASTELLO_SHIM_COUNT_NAMES", "same ("}, {"RASTELLO_SHIM_COUNT_FILE", dir / "looks"}});
  const ProgramResult r =
      Run({"-q", "-i", dir / "in", "-o", dir / "out", "--if-exists=rename", "--filename-mask=same.%ext%"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Lines names = ListFolder(dir / "out");
  EXPECT_EQ(names.size(), size_t(kFiles + 1));
  EXPECT_TRUE(std::find(names.begin(), names.end(), "same (" + std::to_string(kFiles + 1) + ").jpg") != names.end());
  EXPECT_EQ(ReadFile(dir / "out/same (2).jpg"), "from before");
  // A handful of looks and opens a file; probing from "(2)" each time would be over 11,000.
  const std::string looks = ReadFile(dir / "looks");
  const auto count = std::count(looks.begin(), looks.end(), '\n');
  EXPECT_LT(count, 8 * kFiles);
  EXPECT_GT(count, kFiles) << "the shim counted nothing";
}

// An output dated as its input (whole seconds) is up to date however many nanoseconds the input's
// date has; with one custom date for every output nothing could be, so that is refused.
TEST_F(SharedFolder, UpdateJudgesADateAtThePrecisionItWasSetWith) {
  const struct timespec late[2] = {{0, UTIME_OMIT}, {1600000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.png").c_str(), late, 0), 0);
  ::mkdir((dir / "out").c_str(), 0755);
  for (const char* date : {"--file-timestamp=current", "--file-timestamp=original"}) {
    SCOPED_TRACE(date);
    ::unlink((dir / "out/a.jpg").c_str());
    EXPECT_EQ(Run({"-q", "-i", dir / "a.png", "-o", dir / "out", date}).exitCode, 0);
    const ProgramResult again = Run({"-i", dir / "a.png", "-o", dir / "out", "--update", date});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(AfterBanner(again).back(), "Files converted: 0 of 1, skipped: 1");
  }
  // Changed within the same second as the output's copied date: not caught, which is the
  // precision of that date; a second later is.
  const struct timespec later[2] = {{0, UTIME_OMIT}, {1600000001, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.png").c_str(), later, 0), 0);
  const ProgramResult changed = Run({"-i", dir / "a.png", "-o", dir / "out", "--update", "--file-timestamp=original"});
  EXPECT_EQ(AfterBanner(changed).back(), "Files converted: 1 of 1");

  // An empty file is no JPEG, whatever its date.
  WriteFile(dir / "out/a.jpg", "");
  const ProgramResult empty = Run({"-q", "-i", dir / "a.png", "-o", dir / "out", "--update"});
  EXPECT_EQ(empty.exitCode, 0) << empty.err;
  EXPECT_GT(ReadFile(dir / "out/a.jpg").size(), 100u);

  const ProgramResult custom =
      Run({"-i", dir / "a.png", "-o", dir / "out", "--update", "--file-timestamp=custom", "--file-timestamp-custom=0"});
  EXPECT_EQ(custom.exitCode, 1);
  EXPECT_EQ(custom.err,
            "Error: --update cannot be used with --file-timestamp=custom: every output would bear the same date, so "
            "none could show that its input changed\n");
}

// A folder, a FIFO or a link where the output goes is neither replaced nor taken for an output
// that is up to date or there: the file fails, and standard error names what is in the way.
TEST_F(SharedFolder, AFolderFifoOrLinkInAnOutputsPlaceFailsTheFileAndIsNamed) {
  const struct {
    const char* id;
    std::function<void(const std::string&)> make;
    const char* named;
  } things[] = {
      {"folder", [](const std::string& at) { ::mkdir(at.c_str(), 0755); }, "is a folder, not a file"},
      {"FIFO", [](const std::string& at) { ::mkfifo(at.c_str(), 0644); }, "is a FIFO, not a file"},
      {"link",
       [this](const std::string& at) {
         WriteFile(dir / "fresh.jpg", "fresh");
         ::symlink((dir / "fresh.jpg").c_str(), at.c_str());
       },
       "is a link"},
  };
  for (const auto& thing : things) {
    for (const char* choice : {"--if-exists=overwrite", "--if-exists=skip", "--if-exists=rename", "--update"}) {
      SCOPED_TRACE(std::string(thing.id) + ", " + choice);
      TempDir out;
      const std::string at = out / "a.jpg";
      thing.make(at);
      struct stat before;
      ASSERT_EQ(::lstat(at.c_str(), &before), 0);
      for (const char* jobs : {"--jobs=1", ""}) {
        // A single picture, and the same picture as a folder of one.
        const std::string input = *jobs ? dir.path() : dir / "a.png";
        std::vector<std::string> args = {"-i", input, "-o", out.path(), choice};
        if (*jobs) args.emplace_back(jobs);
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, at + " " + thing.named)) << r.err;
        struct stat after;
        ASSERT_EQ(::lstat(at.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(ListFolder(out.path()), Lines{"a.jpg"});
      }
    }
  }
}

}  // namespace
}  // namespace rastello::test
