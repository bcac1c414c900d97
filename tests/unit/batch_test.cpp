#include "engine/batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/session/formats.h"
#include "engine/session/session.h"
#include "platform/files.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

// What a stand-in converter saw while the runner worked.
struct Seen {
  std::vector<std::string> files;
  std::vector<int64_t> publishedDurations;
  std::vector<int32_t> counters;
};
Seen* seen = nullptr;
std::string failing;  // the stand-in fails for this file
int sleepMs = 0;      // and takes this long for the others

// Reads LastDurationMs under progress.Lock, as the runner publishes it there. A failing file
// returns false without setting OutputPath, and any other file gets the output name input +
// ".jpg".
bool FakeConvert(Session& s) {
  {
    std::lock_guard<std::mutex> lock(s.progress.Lock);
    seen->publishedDurations.push_back(s.progress.LastDurationMs);
  }
  seen->files.push_back(s.state.InputPath);
  seen->counters.push_back(s.state.FileCounter);
  if (s.state.InputPath == failing) return false;
  if (sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  s.state.OutputPath = s.state.InputPath + ".jpg";
  return true;
}

class RunBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = &record;
    failing.clear();
    sleepMs = 0;
    ResetSettings(session->settings, true);
    ResetRunState(*session);
    session->state.CommandLineMode = true;
    session->state.Mode = "DEBUG";
    session->state.Running = true;
    // FakeConvert appends to plain vectors without a lock, so only one job may call it at a time.
    session->jobs = 1;  // the stand-in converter keeps its record on one thread
    session->print = [this](std::string_view line) { lines.emplace_back(line); };
  }
  void Queue(const std::vector<std::string>& files) {
    for (const auto& f : files) session->queue.Add(f, QueueEntry{1, "", {}});
  }

  std::unique_ptr<Session> session = std::make_unique<Session>();
  Seen record;
  std::vector<std::string> lines;
};

// After a converts, the counter stands at 2; b then fails and leaves it at 2. Each run sees 0 as
// the published duration at its first file, and a run of one file prints the single-file wording.
TEST_F(RunBatchTest, OneFileIsConvertedAsTheBatchRunnerAlwaysDid) {
  Queue({"a.png"});
  RunBatch(*session, FakeConvert);
  failing = "b.png";
  session->queue.clear();
  Queue({"b.png"});
  RunBatch(*session, FakeConvert);

  EXPECT_EQ(record.counters, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(session->state.FileCounter, 2) << "a failed file uses no number";
  EXPECT_EQ(record.publishedDurations, (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Processing: a.png", "File Format: [ERROR] UNRECOGNIZED",
                                      "[OK] Saving As: a.png.jpg", "Processing: b.png",
                                      "File Format: [ERROR] UNRECOGNIZED", "[ERROR] Unable to convert the file!"}));
}

// Several files are numbered by their place in the queue, whichever ends first, so a failed
// file leaves a gap; the next run numbers on after the last name used.
TEST_F(RunBatchTest, SeveralFilesAreNumberedByTheirPlaceInTheQueue) {
  Queue({"a.png", "b.png", "c.png", "d.png"});
  failing = "b.png";
  session->state.FileCounter = 7;
  // Numbers come from queue places starting at 7, giving 7 to 10, and the counter ends at 11, one
  // past d. In the second run d fails, so the counter ends at 14, one past c's 13.
  RunBatch(*session, FakeConvert);

  EXPECT_EQ(record.files, (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
  EXPECT_EQ(record.counters, (std::vector<int32_t>{7, 8, 9, 10}));
  EXPECT_EQ(session->state.FileCounter, 11);
  EXPECT_EQ(session->progress.FilesConverted, 3);
  EXPECT_EQ(session->progress.FilesDone, 4);
  ASSERT_EQ(session->progress.Failures.size(), 1u);
  EXPECT_EQ(session->progress.Failures[0].path, "b.png");
  EXPECT_EQ(session->progress.CurrentIndex, 4);
  EXPECT_EQ(lines, (std::vector<std::string>{"[OK] a.png -> a.png.jpg", "[ERROR] b.png: not converted",
                                             "[OK] c.png -> c.png.jpg", "[OK] d.png -> d.png.jpg"}));

  failing = "d.png";
  RunBatch(*session, FakeConvert);
  EXPECT_EQ(std::vector<int32_t>(record.counters.begin() + 4, record.counters.end()),
            (std::vector<int32_t>{11, 12, 13, 14}));
  EXPECT_EQ(session->state.FileCounter, 14) << "numbers on after c.png, the last converted";
}

// Files of a run overlap, so the time a file takes is published as the run's time over the
// files done.
TEST_F(RunBatchTest, SlowFilesPublishTheirRealDuration) {
  Queue({"a.png", "b.png"});
  sleepMs = 1100;
  // With one job the two sleeps run one after the other, so the published time per file is at
  // least one sleep; the upper bound leaves room for scheduling delays.
  RunBatch(*session, FakeConvert);
  EXPECT_GE(session->progress.LastDurationMs, 1100);
  EXPECT_LT(session->progress.LastDurationMs, 5000);
}

TEST_F(RunBatchTest, NothingRunsWhenStoppedOrEmpty) {
  RunBatch(*session, FakeConvert);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(session->progress.FilesConverted, 0);

  Queue({"a.png"});
  // With a file queued but Running false, the converter is never called.
  session->state.Running = false;
  RunBatch(*session, FakeConvert);
  EXPECT_TRUE(record.files.empty());
  EXPECT_EQ(session->progress.FilesConverted, 0);
}

TEST_F(RunBatchTest, DebugLinesOnlyInCommandLineDebugMode) {
  Queue({"a.png"});
  session->state.CommandLineMode = false;
  RunBatch(*session, FakeConvert);
  EXPECT_TRUE(lines.empty());
  session->state.CommandLineMode = true;
  session->state.Mode = "debug";  // the mode word is compared exactly
  RunBatch(*session, FakeConvert);
  EXPECT_TRUE(lines.empty());
}

TEST_F(RunBatchTest, CountersGoOnAcrossRuns) {
  Queue({"a.png"});
  int32_t random = session->state.RandomNumber;
  // RandomNumber already lies in 1..99999 before any run.
  EXPECT_TRUE(random >= 1 && random <= 99999);
  RunBatch(*session, FakeConvert);
  RunBatch(*session, FakeConvert);
  EXPECT_EQ(record.counters, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(session->state.FileCounter, 3);
}

// Files in hand at once, and the most there were.
std::atomic<int> inHand{0}, mostInHand{0};

// Waits, with a limit, for a second file to come into hand, so that files that may overlap do.
bool OverlappingConvert(Session&) {
  // compare_exchange_weak reloads most when it fails, so the loop raises mostInHand to now only
  // while now is larger. Each call then waits up to 200 ms for a second file, which makes possible
  // overlap show; when the budget allows one file at a time, every call waits the full limit.
  const int now = ++inHand;
  int most = mostInHand;
  while (now > most && !mostInHand.compare_exchange_weak(most, now)) {
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (mostInHand < 2 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  --inHand;
  return true;
}

// A PNG of `side` x `side` pixels as far as its header goes: what the memory budget reads.
std::string PngHeaderOnly(uint32_t side) {
  // The first 16 bytes of a real 1x1 PNG (signature, then the IHDR length and type) are followed
  // by the new width and height, bit depth 8, colour type 2, and zeros in place of the rest.
  return test::PngFile(1, 1, 8, 2, {std::string(3, '\0')}).substr(0, 16) + test::Big32(side) + test::Big32(side) +
         std::string("\x08\x02\x00\x00\x00", 5) + std::string(64, '\0');
}

TEST_F(RunBatchTest, LargeFilesWaitForTheMemoryBudgetSmallOnesOverlap) {
  test::TempDir dir;
  session->jobs = 4;
  session->print = nullptr;
  for (const auto& [side, most] : std::vector<std::pair<uint32_t, int>>{{64, 2}, {12000, 1}}) {
    SCOPED_TRACE(side);
    session->queue.clear();
    for (int i = 0; i < 4; ++i) {
      const std::string path = dir / (std::to_string(side) + "_" + std::to_string(i) + ".png");
      test::WriteFile(path, PngHeaderOnly(side));
      Queue({path});
    }
    // For side 12000, twice one file's estimate exceeds kRunMemoryBudget, so two such files cannot
    // run together; for side 64 the check only requires a positive estimate.
    EXPECT_GT(MemoryEstimate(*session, session->queue[0].first) * (most == 1 ? 2 : 4),
              most == 1 ? kRunMemoryBudget : 0);
    // mostInHand is global and keeps its value from the previous side unless reset here.
    mostInHand = 0;
    RunBatch(*session, OverlappingConvert);
    EXPECT_EQ(session->progress.FilesConverted, 4);
    if (most == 1)
      EXPECT_EQ(mostInHand, 1) << "two would not fit the budget";
    else
      EXPECT_GE(mostInHand, 2) << "small files run side by side";
  }
}

class FileDateTest : public RunBatchTest {
 protected:
  void ConvertOne() {
    test::SavePng(test::MakeRgb(8, 8, [](int, int) { return test::Rgba{10, 20, 30, 255}; }).get(), dir / "in.png");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};  // 2001-09-09 01:46:40 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "in.png").c_str(), times, 0), 0);
    session->state.OutputFolder = dir.path();
    session->state.OutputFormat = "jpg";
    SelectOutputFormat(*session);
    Queue({dir / "in.png"});
    RunBatch(*session);
    ASSERT_EQ(session->progress.FilesConverted, 1);
  }
  time_t OutputTime() {
    struct stat st;
    ::stat((dir / "in.jpg").c_str(), &st);
    return st.st_mtim.tv_sec;
  }
  test::TempDir dir;
};

TEST_F(FileDateTest, OriginalCopiesTheInputsDate) {
  session->settings.FileTimestamp = 1;
  ConvertOne();
  EXPECT_EQ(OutputTime(), 1000000000);
}

// The expected time is checked through localtime_r, so custom value 0 must mean midnight at the
// start of 1970 in the local zone, not the epoch.
TEST_F(FileDateTest, CustomZeroIsTheStartOf1970InLocalTime) {
  session->settings.FileTimestamp = 2;
  session->settings.CustomTimestamp = 0;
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
  // The default setting leaves the time of writing; one second of slack allows for the clock
  // second changing during the run.
  EXPECT_GE(OutputTime(), before - 1);
}

// The extension is accepted in any case; an empty file or a .jpg is refused and leaves the queued
// b.png in place.
TEST(AddInputFile, TakesOneNonEmptyPngFile) {
  test::TempDir dir;
  auto session = std::make_unique<Session>();
  test::WriteFile(dir / "a.PNG", "x");
  test::WriteFile(dir / "b.png", "y");
  test::WriteFile(dir / "empty.png", "");
  test::WriteFile(dir / "c.jpg", "z");
  EXPECT_TRUE(AddInputFile(*session, dir / "a.PNG"));
  EXPECT_TRUE(AddInputFile(*session, dir / "b.png"));
  ASSERT_EQ(session->queue.size(), 1u);  // the second replaces the first
  EXPECT_EQ(session->queue.begin()->first, dir / "b.png");
  EXPECT_EQ(session->queue.begin()->second.Present, 1);
  EXPECT_FALSE(AddInputFile(*session, dir / "empty.png"));
  EXPECT_FALSE(AddInputFile(*session, dir / "c.jpg"));
  EXPECT_EQ(session->queue.begin()->first, dir / "b.png");
}

// Dots in folder names are ignored, a leading dot alone does not start an extension, and the
// extension keeps its case.
TEST(ExtensionPart, FollowsTheLastDotOfTheLastElement) {
  EXPECT_EQ(ExtensionPart("/a/b.png"), "png");
  EXPECT_EQ(ExtensionPart("/a.d/b"), "");
  EXPECT_EQ(ExtensionPart("/a/.png"), "");
  EXPECT_EQ(ExtensionPart("/a/.x.png"), "png");
  EXPECT_EQ(ExtensionPart("/a/b. png"), "");
  EXPECT_EQ(ExtensionPart("b.tar.PNG"), "PNG");
}

// A path outside the root, or an empty root, gives an empty subfolder.
TEST(RelativeSubfolder, IsTheFoldersPartBelowTheRoot) {
  EXPECT_EQ(RelativeSubfolder("/in/2020/june/a.png", "/in/"), "2020/june/");
  EXPECT_EQ(RelativeSubfolder("/in/a.png", "/in/"), "");
  EXPECT_EQ(RelativeSubfolder("/other/a.png", "/in/"), "");
  EXPECT_EQ(RelativeSubfolder("/in/a.png", ""), "");
}

}  // namespace
}  // namespace rastello
