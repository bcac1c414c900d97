// The file in hand: how far its conversion has got, and giving it up. Whichever way the file
// goes (streamed rows, with a resize, or the bitmap path's steps), an abandoned file leaves
// nothing in the output folder and fails with its reason; a finished one has counted all its
// parts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/convert.h"
#include "engine/run/run_queue.h"
#include "engine/session/bitmap_path.h"
#include "support/convert.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

struct Way {
  const char* name;
  std::function<void(Settings&)> set;
  std::vector<std::string> outputs = {"large.jpg"};  // what a finished file writes
};

// The ways a file can take, each with settings that keep a large picture busy for a while.
const Way kWays[] = {
    {"streamed", [](Settings&) {}},
    {"streamed with a resize",
     [](Settings& s) {
       s.DoImageResize = 1;
       s.ImageWidth = 3000;
       s.ImageHeight = 2250;
       s.ImageResizeAlgorithm = 5;  // Lanczos
     }},
    {"bitmap path", [](Settings& s) { s.DoImageFlipHorizontal = 1; }},
    {"bitmap path resampling",
     [](Settings& s) {
       s.DoImageFlipVertical = 1;
       s.DoImageResize = 1;
       s.ImageWidth = 3000;
       s.ImageHeight = 2250;
       s.ImageResizeAlgorithm = 5;
     }},
    {"bitmap path rotating",
     [](Settings& s) {
       s.DoImageRotation = 1;
       s.ImageRotation = 30;
     }},
    // The modes that keep the rows or their coefficients for later trials.
    {"streamed smallest", [](Settings& s) { s.JPGSaveAs = 4; }},
    {"streamed size budget", [](Settings& s) { s.JPGMaxSize = 60000; }},
    {"streamed target look", [](Settings& s) { s.JPGTarget = "80"; }},
    {"streamed ladder",
     [](Settings& s) { s.Widths = "1200,800,400"; },
     {"large-1200w.jpg", "large-400w.jpg", "large-800w.jpg"}},
    {"bitmap path ladder",
     [](Settings& s) {
       s.DoImageRotation = 1;
       s.ImageRotation = 90;
       s.Widths = "1200,800,400";
     },
     {"large-1200w.jpg", "large-400w.jpg", "large-800w.jpg"}},
};

class FileInHandTest : public testing::TestWithParam<Way> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TempDir;
    test::SavePng(test::MakeRgb(1600, 1200, [](int x, int y) { return test::Gradient(x, y, 1600, 1200); }).get(),
                  *folder_ / "large.png");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    Settings settings = test::DefaultSettings();
    GetParam().set(settings);
    plan = test::PlanFor(settings, out.path());
    queue.Add(*folder_ / "large.png", {});
    control.file.Reset();
    control.Running = true;
    counters.Restart();
  }
  // The run of the one file, as the command line runs it; its result.
  FileResult Run(ConvertOptions convert = {}) {
    RunOptions options;
    options.convert = std::move(convert);
    FileResult ended;
    options.fileEnded = [&ended](const FileJob&, const FileResult& result) {
      ended.status = result.status;
      ended.FailureReason = result.FailureReason;
    };
    RunQueue(plan, queue, control, counters, options);
    return ended;
  }

  static test::TempDir* folder_;
  test::TempDir out;
  RunPlan plan;
  ConversionQueue queue;
  RunControl control;
  NameCounters counters;
};
test::TempDir* FileInHandTest::folder_ = nullptr;

TEST_P(FileInHandTest, AFinishedFileHasCountedEveryPart) {
  const FileResult result = Run();
  ASSERT_TRUE(result.converted()) << result.FailureReason;
  EXPECT_GT(control.file.total(), 0u);
  EXPECT_EQ(control.file.done(), control.file.total());
  EXPECT_EQ(test::ListFolder(out.path()), GetParam().outputs);
}

// A front end told of the run's news hears of the file taken, of its progress at most once a
// thousandth of it, and of its end, with the count there to read when it is told.
TEST_P(FileInHandTest, TheFrontEndIsToldOfTheNewsAndNotOfEveryPart) {
  std::atomic<int> told{0}, toldDone{0};
  control.news = [&] {
    ++told;
    std::lock_guard<std::mutex> lock(control.progress.Lock);
    if (control.progress.FilesDone == 1) ++toldDone;
  };
  control.file.TellNews(&control.news);
  const FileResult result = Run();
  control.file.TellNews(nullptr);
  ASSERT_TRUE(result.converted()) << result.FailureReason;
  EXPECT_GE(toldDone, 1);  // told once the file had ended
  EXPECT_GE(told, 3);      // taken, on its way, ended
  // Begun twice (by the runner, then the converter), a thousand steps, taken and ended.
  EXPECT_LE(told, 1000 + 4);
  if (control.file.total() > 2000) {
    EXPECT_LT(told, int(control.file.total()));
  }
}

TEST_P(FileInHandTest, AFileGivenUpBeforeItStartsWritesNothing) {
  control.file.Abandon();
  const FileResult result = Run();
  EXPECT_FALSE(result.converted());
  EXPECT_EQ(result.FailureReason, kAbandonedReason);
  EXPECT_EQ(test::ListFolder(out.path()), std::vector<std::string>{});
}

// Given up once the first part is done, from another thread as the window does it: the
// conversion stops where it stands.
TEST_P(FileInHandTest, AFileGivenUpWhileInHandStopsAndWritesNothing) {
  std::atomic<bool> converting{true};
  std::thread window([&] {
    while (converting && control.file.done() == 0) std::this_thread::yield();
    control.file.Abandon();
  });
  // The bitmap path's steps are quick: the one after the load waits, with a limit, for the
  // window to have given the file up, as a long step would.
  ConvertOptions convert;
  convert.beforeStep = [&](const char* step) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::string_view(step) != "load" && !control.file.Abandoned() && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
  };
  // The streamed path, on a loaded machine, could end before the window's thread runs: its JPEG
  // waits for room, once the file is under way, until the window has given it up.
  convert.room = [&](uint64_t) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (control.file.done() > 0 && !control.file.Abandoned() && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
    return true;
  };
  const FileResult result = Run(convert);
  converting = false;
  window.join();
  EXPECT_FALSE(result.converted());
  EXPECT_EQ(result.FailureReason, kAbandonedReason);
  EXPECT_LT(control.file.done(), control.file.total());
  EXPECT_EQ(test::ListFolder(out.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ways, FileInHandTest, testing::ValuesIn(kWays), [](const testing::TestParamInfo<Way>& way) {
  std::string name;
  for (const char* c = way.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

// The runner counts the abandoned file as not converted and takes no further file once the
// front end has also ended the run.
RunControl* run = nullptr;

TEST(FileInHandRunner, AnAbandonedFileIsNotConverted) {
  test::TempDir dir;
  const RunPlan plan = test::PlanFor(test::DefaultSettings(), dir.path());
  ConversionQueue queue;
  for (const char* name : {"a.png", "b.png"}) {
    test::SavePng(test::MakeRgb(64, 48, [](int x, int y) { return test::Gradient(x, y, 64, 48); }).get(), dir / name);
    queue.Add(dir / name, {});
  }
  RunControl control;
  control.Running = true;
  NameCounters counters;
  RunOptions options;
  options.jobs = 1;
  run = &control;
  // The front end stops the run while the first file is in hand.
  options.converter = [](const RunPlan& p, const FileJob& job, FileInHand& file, const ConvertOptions& o) {
    run->file.Abandon();
    run->Running = false;
    return ConvertFile(p, job, file, o);
  };
  EXPECT_EQ(RunQueue(plan, queue, control, counters, options), 0);
  EXPECT_EQ(control.progress.FilesConverted, 0);
  EXPECT_EQ(control.progress.CurrentIndex, 1);
  EXPECT_EQ(test::ListFolder(dir.path()).size(), 2u);  // the two inputs alone
}

// A file given up inside a step of the bitmap path: its caller goes on at once, but the
// pipeline's thread holds the bitmap library until its step is done, so the next file's
// pipeline starts only then, never beside it.
TEST(FileInHandRunner, TheNextFileWaitsForTheAbandonedOnesStepToEnd) {
  test::TempDir dir;
  test::SavePng(test::MakeRgb(64, 48, [](int x, int y) { return test::Gradient(x, y, 64, 48); }).get(), dir / "a.png");
  Settings settings = test::DefaultSettings();
  settings.DoImageFlipHorizontal = 1;
  const RunPlan plan = test::PlanFor(settings, dir.path());

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  bool release = false;
  auto note = [&](std::string event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
    changed.notify_all();
  };
  // The first file's flip is held until the test lets it go.
  ConvertOptions first;
  first.beforeStep = [&](const char* step) {
    if (std::string(step) != "flip") return;
    note("first holds");
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return release; });
    events.emplace_back("first lets go");
  };
  ConvertOptions second;
  second.beforeStep = [&](const char* step) { note(std::string("second ") + step); };

  FileJob job;
  job.InputPath = dir / "a.png";
  FileInHand held;
  std::thread stopper([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return !events.empty(); });
    held.Abandon();
  });
  const FileResult abandoned = ConvertBitmap(plan, job, held, first);
  stopper.join();
  EXPECT_EQ(abandoned.FailureReason, kAbandonedReason);

  FileResult next;
  std::thread other([&] {
    FileInHand file;
    next = ConvertBitmap(plan, job, file, second);
  });
  {
    // The next file does not start while the first one's step goes on.
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return events.size() > 1; }))
        << events.back();
    release = true;
    changed.notify_all();
  }
  other.join();
  EXPECT_TRUE(next.converted()) << next.FailureReason;
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], "first holds");
  EXPECT_EQ(events[1], "first lets go");
  EXPECT_EQ(events[2], "second load");
}

}  // namespace
}  // namespace rastello
