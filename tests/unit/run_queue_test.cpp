#include "engine/run/run_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/inputs.h"
#include "engine/run/memory.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "support/convert.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

// What a stand-in converter saw while the runner worked.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> files;
  std::vector<int64_t> publishedDurations;
  std::vector<int32_t> counters;
};
Seen* seen = nullptr;
RunControl* running = nullptr;
std::string failing;  // the stand-in fails for this file
int sleepMs = 0;      // and takes this long for the others

// A JPEG of three bytes for every file but `failing`.
FileResult FakeConvert(const RunPlan&, const FileJob& job, FileInHand&, const ConvertOptions&) {
  {
    std::lock_guard<std::mutex> lock(running->progress.Lock);
    seen->publishedDurations.push_back(running->progress.LastDurationMs);
  }
  {
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->files.push_back(job.InputPath);
    seen->counters.push_back(job.FileCounter);
  }
  FileResult result;
  if (job.InputPath == failing) return result;
  if (sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  result.jpeg.Assign("jpg", 3);
  result.status = FileStatus::Converted;
  return result;
}

class RunQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = &record;
    running = &control;
    failing.clear();
    sleepMs = 0;
    Settings settings;
    ResetSettings(settings, true);
    plan = test::PlanFor(settings, dir.path());
    plan.debug = true;
    control.Running = true;
    counters.Restart();
    options.converter = FakeConvert;
    options.jobs = 1;  // the stand-in's record in queue order
    options.print = [this](std::string_view line) { lines.emplace_back(line); };
  }
  void Queue(const std::vector<std::string>& files) {
    for (const auto& f : files) queue.Add(f, QueueEntry{});
  }
  int32_t Run() {
    control.progress.Reset();
    return RunQueue(plan, queue, control, counters, options);
  }

  test::TempDir dir;
  RunPlan plan;
  ConversionQueue queue;
  RunControl control;
  NameCounters counters;
  RunOptions options;
  Seen record;
  std::vector<std::string> lines;
};

TEST_F(RunQueueTest, OneFileIsConvertedAsTheBatchRunnerAlwaysDid) {
  Queue({"a.png"});
  Run();
  failing = "b.png";
  queue.clear();
  Queue({"b.png"});
  Run();

  EXPECT_EQ(record.counters, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(counters.FileCounter, 2) << "a failed file uses no number";
  EXPECT_EQ(record.publishedDurations, (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Processing: a.png", "File Format: [ERROR] UNRECOGNIZED",
                                      "[OK] Saving As: " + dir / "a.jpg", "Processing: b.png",
                                      "File Format: [ERROR] UNRECOGNIZED", "[ERROR] Unable to convert the file!"}));
  std::string written;
  ASSERT_TRUE(ReadWholeFile(dir / "a.jpg", written));
  EXPECT_EQ(written, "jpg");
  EXPECT_EQ(FileSize(dir / "b.jpg"), -1);
}

// Several files are numbered by their place in the queue, whichever ends first, so a failed
// file leaves a gap; the next run numbers on after the last name used.
TEST_F(RunQueueTest, SeveralFilesAreNumberedByTheirPlaceInTheQueue) {
  Queue({"a.png", "b.png", "c.png", "d.png"});
  failing = "b.png";
  counters.FileCounter = 7;
  EXPECT_EQ(Run(), 3);

  EXPECT_EQ(record.files, (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
  EXPECT_EQ(record.counters, (std::vector<int32_t>{7, 8, 9, 10}));
  EXPECT_EQ(counters.FileCounter, 11);
  EXPECT_EQ(control.progress.FilesConverted, 3);
  EXPECT_EQ(control.progress.FilesDone, 4);
  ASSERT_EQ(control.progress.Failures.size(), 1u);
  EXPECT_EQ(control.progress.Failures[0].path, "b.png");
  EXPECT_EQ(control.progress.CurrentIndex, 4);
  // The outputs are written on threads of their own, so their lines come as they are written.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"[ERROR] b.png: not converted", "[OK] a.png -> " + dir / "a.jpg",
                                             "[OK] c.png -> " + dir / "c.jpg", "[OK] d.png -> " + dir / "d.jpg"}));

  failing = "d.png";
  Run();
  EXPECT_EQ(std::vector<int32_t>(record.counters.begin() + 4, record.counters.end()),
            (std::vector<int32_t>{11, 12, 13, 14}));
  EXPECT_EQ(counters.FileCounter, 14) << "numbers on after c.png, the last converted";
}

// Files of a run overlap, so the time a file takes is published as the run's time over the
// files done.
TEST_F(RunQueueTest, SlowFilesPublishTheirRealDuration) {
  Queue({"a.png", "b.png"});
  sleepMs = 1100;
  Run();
  EXPECT_GE(control.progress.LastDurationMs, 1100);
  EXPECT_LT(control.progress.LastDurationMs, 5000);
}

TEST_F(RunQueueTest, NothingRunsWhenStoppedOrEmpty) {
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(control.progress.FilesConverted, 0);

  Queue({"a.png"});
  control.Running = false;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(record.files.empty());
  EXPECT_EQ(control.progress.FilesConverted, 0);
}

TEST_F(RunQueueTest, DebugLinesOnlyInTheDebugMode) {
  Queue({"a.png"});
  plan.debug = false;
  Run();
  EXPECT_EQ(record.files.size(), 1u);
  EXPECT_TRUE(lines.empty());
}

TEST_F(RunQueueTest, CountersGoOnAcrossRuns) {
  Queue({"a.png"});
  const int32_t random = counters.RandomNumber;
  EXPECT_TRUE(random >= 1 && random <= 99999);
  plan.naming.mask = "%filename%-%n%.%ext%";
  Run();
  Run();
  EXPECT_EQ(record.counters, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(counters.FileCounter, 3);
  EXPECT_EQ(FileSize(dir / "a-00002.jpg"), 3);
}

// The names the files of a run take: no two files write one output, and none replaces an
// input of the run; the refused file fails with the reason and its output is not written.
TEST_F(RunQueueTest, NoFileOfTheRunReplacesWhatAnotherWroteOrAnInput) {
  options.jobs = 2;
  plan.naming.mask = "same.%ext%";
  Queue({"a.png", "b.png"});
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(control.progress.Failures.size(), 1u);
  EXPECT_NE(control.progress.Failures[0].text.find("earlier in this run"), std::string::npos)
      << control.progress.Failures[0].text;

  queue.clear();
  test::WriteFile(dir / "c.jpg", "an input");
  plan.naming.mask = "c.jpg";
  Queue({"x.png", dir / "c.jpg"});
  EXPECT_EQ(Run(), 0);
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(dir / "c.jpg", kept));
  EXPECT_EQ(kept, "an input");
}

// Files in hand at once, and the most there were.
std::atomic<int> inHand{0}, mostInHand{0};

uint64_t jpegBytes = 0;  // what each file's JPEG asks for, as it would grow

// Waits, with a limit, for a second file to come into hand, so that files that may overlap do.
FileResult OverlappingConvert(const RunPlan&, const FileJob&, FileInHand&, const ConvertOptions& options) {
  if (jpegBytes && !options.room(jpegBytes)) return std::move(FileResult().Fail("no room"));
  const int now = ++inHand;
  int most = mostInHand;
  while (now > most && !mostInHand.compare_exchange_weak(most, now)) {
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (mostInHand < 2 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  --inHand;
  FileResult result;
  result.Fail("counted only");
  return result;
}

// A PNG of `side` x `side` pixels as far as its header goes: what the memory budget reads.
std::string PngHeaderOnly(uint32_t side) {
  return test::PngFile(1, 1, 8, 2, {std::string(3, '\0')}).substr(0, 16) + test::Big32(side) + test::Big32(side) +
         std::string("\x08\x02\x00\x00\x00", 5) + std::string(64, '\0');
}

// Files start when what they need fits the budget beside the files in hand, and a streamed
// file's JPEG is counted as it grows: two whose JPEGs would not fit together are not converted
// side by side, while small files are.
TEST_F(RunQueueTest, LargeFilesWaitForTheMemoryBudgetSmallOnesOverlap) {
  options.jobs = 4;
  options.converter = OverlappingConvert;
  options.print = nullptr;
  const struct {
    const char* id;
    uint32_t side;
    bool bitmap;       // the settings take the bitmap path, which is counted whole at the start
    uint64_t jpeg;     // what each streamed file's JPEG asks for
    int64_t maxBytes;  // a largest size: the coefficients and trial JPEGs count from the start
    double target;     // a look: the rows kept and a trial decoded count as well
    int most;          // files in hand at once
  } cases[] = {{"small streamed files", 64, false, 1 << 20, 0, 0, 2},
               {"large streamed JPEGs", 64, false, kRunMemoryBudget * 2 / 3, 0, 0, 1},
               {"large pictures on the bitmap path", 12000, true, 0, 0, 0, 1},
               {"small pictures on the bitmap path", 64, true, 0, 0, 0, 2},
               {"16-megapixel pictures streamed as they are", 4000, false, 0, 0, 0, 2},
               {"16-megapixel pictures streamed to a size", 4000, false, 0, 1 << 20, 0, 1},
               {"small pictures streamed to a size", 64, false, 0, 1 << 20, 0, 2},
               {"6-megapixel pictures streamed to a size", 2500, false, 0, 1 << 20, 0, 2},
               {"6-megapixel pictures streamed to a look", 2500, false, 0, 0, 90, 1},
               {"small pictures streamed to a look", 64, false, 0, 0, 90, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    queue.clear();
    plan.geometry.flipHorizontal = c.bitmap;
    plan.jpeg.maxBytes = c.maxBytes;
    plan.jpeg.target = c.target;
    jpegBytes = c.jpeg;
    for (int i = 0; i < 4; ++i) {
      const std::string path = dir / (std::to_string(c.side) + "_" + std::to_string(i) + ".png");
      test::WriteFile(path, PngHeaderOnly(c.side));
      Queue({path});
    }
    mostInHand = 0;
    Run();
    EXPECT_EQ(control.progress.FilesDone, 4);
    EXPECT_EQ(control.progress.Failures.size(), 4u) << "the stand-in writes nothing";
    if (c.most == 1)
      EXPECT_EQ(mostInHand, 1) << "two would not fit the budget";
    else
      EXPECT_GE(mostInHand, 2) << "small files run side by side";
  }
  jpegBytes = 0;
  plan.jpeg.maxBytes = 0;
  plan.jpeg.target = 0;
}

// The memory a ladder's picture takes counts every output it holds: each width beyond the first
// adds at least what its JPEG may take, on the bitmap path, and on the streamed path when the
// JPEG is fitted into a size (a plain one is counted as it grows).
TEST_F(RunQueueTest, ALaddersMemoryCountsEveryOutput) {
  const std::string path = dir / "big.png";
  test::WriteFile(path, PngHeaderOnly(4000));
  for (const int64_t maxBytes : {int64_t(0), int64_t(1) << 20}) {
    SCOPED_TRACE(maxBytes);
    RunPlan ladder = plan;
    ladder.jpeg.maxBytes = maxBytes;
    ladder.ladder.steps = {LadderStep{3000}};
    const MemoryNeed one = MemoryNeedOf(ladder, path);
    ladder.ladder.steps = {LadderStep{3000}, LadderStep{2000}, LadderStep{1000}};
    const MemoryNeed three = MemoryNeedOf(ladder, path);
    const uint64_t more =
        2 * (JpegBound(uint64_t(2000) * 2000, plan.jpeg.quality) + JpegBound(uint64_t(1000) * 1000, plan.jpeg.quality));
    EXPECT_GE(three.bitmap, one.bitmap + more);
    if (maxBytes > 0)
      EXPECT_GE(three.streamed, one.streamed + more);
    else
      EXPECT_EQ(three.streamed, one.streamed);
  }
}

class FileDateTest : public RunQueueTest {
 protected:
  void ConvertOne() {
    test::SavePng(test::MakeRgb(8, 8, [](int, int) { return test::Rgba{10, 20, 30, 255}; }).get(), dir / "in.png");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};  // 2001-09-09 01:46:40 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "in.png").c_str(), times, 0), 0);
    options.converter = nullptr;
    Queue({dir / "in.png"});
    Run();
    ASSERT_EQ(control.progress.FilesConverted, 1);
  }
  time_t OutputTime() {
    struct stat st;
    ::stat((dir / "in.jpg").c_str(), &st);
    return st.st_mtim.tv_sec;
  }
};

TEST_F(FileDateTest, OriginalCopiesTheInputsDate) {
  plan.naming.date = OutputDate::Original;
  ConvertOne();
  EXPECT_EQ(OutputTime(), 1000000000);
}

TEST_F(FileDateTest, CustomZeroIsTheStartOf1970InLocalTime) {
  plan.naming.date = OutputDate::Custom;
  plan.naming.customDate = 0;
  ConvertOne();
  struct tm local {};
  time_t t = OutputTime();
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_year, 70);
  EXPECT_EQ(local.tm_mon, 0);
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 0);
  EXPECT_EQ(local.tm_min, 0);
}

TEST_F(FileDateTest, CurrentLeavesTheTimeOfWriting) {
  time_t before = time(nullptr);
  ConvertOne();
  EXPECT_GE(OutputTime(), before - 1);
}

TEST(AddInputFile, TakesOneNonEmptyPngFile) {
  test::TempDir dir;
  ConversionQueue queue;
  test::WriteFile(dir / "a.PNG", "x");
  test::WriteFile(dir / "b.png", "y");
  test::WriteFile(dir / "empty.png", "");
  test::WriteFile(dir / "c.jpg", "z");
  EXPECT_TRUE(AddInputFile(queue, dir / "a.PNG"));
  EXPECT_TRUE(AddInputFile(queue, dir / "b.png"));
  ASSERT_EQ(queue.size(), 1u);  // the second replaces the first
  EXPECT_EQ(queue.begin()->first, dir / "b.png");
  EXPECT_FALSE(AddInputFile(queue, dir / "empty.png"));
  EXPECT_FALSE(AddInputFile(queue, dir / "c.jpg"));
  EXPECT_EQ(queue.begin()->first, dir / "b.png");
  // A file that is not there (yet) is taken: it fails with its reason when it is converted.
  EXPECT_TRUE(AddInputFile(queue, dir / "later.png"));
  EXPECT_TRUE(AddInputFile(queue, dir / "in/sub/a.png", dir / "in/"));
  EXPECT_EQ(queue.begin()->second.Subfolder, "sub/");
}

TEST(ExtensionPart, FollowsTheLastDotOfTheLastElement) {
  EXPECT_EQ(ExtensionPart("/a/b.png"), "png");
  EXPECT_EQ(ExtensionPart("/a.d/b"), "");
  EXPECT_EQ(ExtensionPart("/a/.png"), "");
  EXPECT_EQ(ExtensionPart("/a/.x.png"), "png");
  EXPECT_EQ(ExtensionPart("/a/b. png"), "");
  EXPECT_EQ(ExtensionPart("b.tar.PNG"), "PNG");
}

TEST(RelativeSubfolder, IsTheFoldersPartBelowTheRoot) {
  EXPECT_EQ(RelativeSubfolder("/in/2020/june/a.png", "/in/"), "2020/june/");
  EXPECT_EQ(RelativeSubfolder("/in/a.png", "/in/"), "");
  EXPECT_EQ(RelativeSubfolder("/other/a.png", "/in/"), "");
  EXPECT_EQ(RelativeSubfolder("/in/a.png", ""), "");
}

}  // namespace
}  // namespace rastello
