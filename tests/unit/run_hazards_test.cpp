// What a run meets that it did not expect: a file swapped for something else after it was
// listed, a helper process that stops answering, links in the output folder, two files that
// want one name. Each run must end, name what it refused and why, and write only inside the
// output folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "engine/run/bitmap_helper.h"
#include "engine/run/helper_protocol.h"
#include "engine/run/run_queue.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "support/convert.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

using Lines = std::vector<std::string>;

class RunHazards : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((dir / "in").c_str(), 0755);
    ::mkdir((dir / "out").c_str(), 0755);
    Settings settings;
    ResetSettings(settings, true);
    plan = test::PlanFor(settings, dir / "out/");
    control.Running = true;
    counters.Restart();
  }
  std::string Photo(const std::string& name, int width = 24, int height = 16) {
    std::string path = dir / ("in/" + name);
    test::SavePng(test::MakeRgb(width, height, [=](int x, int y) { return test::Gradient(x, y, width, height); }).get(),
                  path);
    return path;
  }
  void Queue(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) queue.Add(path, QueueEntry{});
  }
  // Runs the queue on a thread of its own, and says whether it ended within `seconds`; one that
  // did not is then nudged with `unstick` until it ends.
  bool RunsToItsEnd(int seconds, const std::function<void()>& unstick) {
    control.progress.Reset();
    std::future<int32_t> run =
        std::async(std::launch::async, [this] { return RunQueue(plan, queue, control, counters, options); });
    if (run.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) return true;
    do unstick();
    while (run.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
    return false;
  }
  // "path: reason" of each failed file, in queue order.
  Lines Failures() {
    Lines lines;
    for (const FileNote& f : control.progress.Failures) lines.push_back(f.path + ": " + f.text);
    return lines;
  }

  test::TempDir dir;
  RunPlan plan;
  ConversionQueue queue;
  RunControl control;
  NameCounters counters;
  RunOptions options;
};

// A file replaced by a FIFO after the run listed it fails on its own, at once, on either path;
// the files around it are converted.
TEST_F(RunHazards, AFileSwappedForAFifoAfterListingFailsAlone) {
  const struct {
    const char* id;
    bool flip;  // the bitmap path
    int jobs;
  } cases[] = {{"streamed", false, 1}, {"streamed side by side", false, 2}, {"bitmap", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    queue.clear();
    const std::string fifo = dir / "in/b.png";
    ::unlink(fifo.c_str());
    Queue({Photo("a.png"), Photo("b.png"), Photo("c.png")});
    plan.geometry.flipHorizontal = c.flip;
    options.jobs = c.jobs;
    // Listed as a file, then a FIFO.
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const bool ended = RunsToItsEnd(10, [&] {
      // Whatever waits for a writer gets one, and the end of its data.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    ASSERT_TRUE(ended) << "the run waited on the FIFO";
    EXPECT_EQ(control.progress.FilesConverted, 2);
    EXPECT_EQ(Failures(), Lines{fifo + ": cannot open the file: not a regular file"});
    EXPECT_EQ(test::ListFolder(dir / "out"), (Lines{"a.jpg", "c.jpg"}));
    ::unlink((dir / "out/a.jpg").c_str());
    ::unlink((dir / "out/c.jpg").c_str());
  }
}

// Whether a child process of this one has stopped.
bool AChildHasStopped() {
  for (const std::string& name : test::ListFolder("/proc/")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = test::ReadFile("/proc/" + name + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid() && state == 'T')
      return true;
  }
  return false;
}

// A bitmap helper that stops answering (stopped here as SIGSTOP would stop it, or a loop inside
// the bitmap library) is ended after its time limit and its file fails with the reason; the run
// goes on. Stopping the run ends it at once, whatever the helper is doing.
TEST_F(RunHazards, AHelperThatStopsAnsweringCostsItsFileAlone) {
  const struct {
    const char* id;
    HelperLimit limit;
    bool abandon;  // the run is stopped while the helper is (one file at a time, so that only
                   // the stopped one is in hand)
    const char* reason;
  } cases[] = {
      {"ended after its limit",
       {300, 0},
       false,
       "the bitmap library did not finish this file within 0.3 s "
       "(its helper process was ended)"},
      {"ended as the run stops", {}, true, kAbandonedReason},
  };
  ::setenv("RASTELLO_TEST_HELPER_STOP", "b.png", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    queue.clear();
    for (const std::string& name : test::ListFolder(dir / "out")) ::unlink((dir / ("out/" + name)).c_str());
    Queue({Photo("a.png"), Photo("b.png"), Photo("c.png")});
    plan.geometry.flipHorizontal = true;
    options.jobs = c.abandon ? 1 : 2;
    options.helperProgram = RASTELLO_EXE;
    options.helperLimit = c.limit;
    control.file.Reset();
    control.Running = true;
    control.progress.Reset();
    std::future<int32_t> run =
        std::async(std::launch::async, [this] { return RunQueue(plan, queue, control, counters, options); });
    if (c.abandon) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!AChildHasStopped() && std::chrono::steady_clock::now() < limit) ::poll(nullptr, 0, 10);
      control.Running = false;
      control.file.Abandon();
    }
    const bool ended = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended) {
      // Whatever is stopped goes on, so that the run can end.
      ::setenv("RASTELLO_TEST_HELPER_STOP", "", 1);
      control.Running = false;
      control.file.Abandon();
    }
    run.wait();
    ASSERT_TRUE(ended) << "the run waited on its stopped helper";
    EXPECT_FALSE(AChildHasStopped());
    const Lines failures = Failures();
    EXPECT_EQ(failures, Lines{dir / "in/b.png: " + c.reason});
    if (!c.abandon) {
      EXPECT_EQ(test::ListFolder(dir / "out"), (Lines{"a.jpg", "c.jpg"}));
    }
  }
  ::unsetenv("RASTELLO_TEST_HELPER_STOP");
}

// A stand-in converter whose JPEG is the input's name. With firstEndsLast, the first file of the
// queue ends only after the second has, as a large file before a small one would, so that the
// second is placed before the first's output is on disk.
std::atomic<bool> firstEndsLast{false}, secondEnded{false};
FileResult NameAsJpeg(const RunPlan&, const FileJob& job, FileInHand&, const ConvertOptions&) {
  if (job.index == 0 && firstEndsLast) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!secondEnded && std::chrono::steady_clock::now() < limit) ::poll(nullptr, 0, 1);
  }
  FileResult result;
  result.jpeg.Assign(job.InputPath.data(), job.InputPath.size());
  result.status = FileStatus::Converted;
  if (job.index == 1) secondEnded = true;
  return result;
}

// Of two files that want one output, the earlier in the queue has it, whichever ends first and
// whether or not its output is on disk when the later comes to it: the later takes a name
// beside it when If Output Exists renames, and otherwise fails and names it, not skipped as if
// the output had been there before the run, nor asked about. Two paths to one place are one
// output, however they are written.
TEST_F(RunHazards, OfTwoFilesThatWantOneOutputTheEarlierInTheQueueHasIt) {
  ::symlink("in", (dir / "inlink").c_str());
  const std::string upper = Photo("a.PNG"), lower = Photo("a.png"), b = Photo("b.png");
  const struct {
    const char* id;
    std::vector<std::pair<std::string, std::string>> files;  // input, its own output folder
    std::string output;                                      // that both want
  } cases[] = {
      {"a.PNG and a.png in one folder", {{upper, ""}, {lower, ""}}, dir / "out/a.jpg"},
      {"one folder reached by a link",
       {{dir / "in/b.png", dir / "in/"}, {dir / "inlink/b.png", dir / "inlink/"}},
       dir / "in/b.jpg"},
      {"one folder written two ways",
       {{dir / "in/b.png", dir / "in/"}, {dir / "in/./b.png", dir / "in/./"}},
       dir / "in/b.jpg"},
  };
  const struct {
    const char* id;
    int ifExists;
    bool update;
  } modes[] = {
      {"overwrite", 0, false}, {"skip", 1, false}, {"ask", 2, false}, {"rename", 3, false}, {"update", 0, true}};
  options.converter = NameAsJpeg;
  bool asked = false;
  options.askOverwrite = [&](const std::string&) {
    asked = true;
    return OverwriteAnswer::Yes;
  };
  for (const auto& c : cases) {
    const std::string folder = c.output.substr(0, c.output.rfind('/') + 1);
    const std::string beside = c.output.substr(0, c.output.size() - 4) + " (2).jpg";
    const std::string second =
        (c.files[1].second.empty() ? dir / "out/" : c.files[1].second) + c.output.substr(c.output.rfind('/') + 1);
    for (const auto& mode : modes) {
      // The first file's output written before the second starts (one file at a time, the
      // second let go once the first's output is there), or not yet when the second is placed.
      for (const bool written : {true, false}) {
        SCOPED_TRACE(std::string(c.id) + ", " + mode.id + (written ? ", written" : ", not yet written"));
        queue.clear();
        for (const auto& [input, own] : c.files) queue.Add(input, QueueEntry{"", own});
        ::unlink(c.output.c_str());
        ::unlink(beside.c_str());
        plan.naming.ifExists = IfExists(mode.ifExists);
        plan.naming.update = mode.update;
        options.jobs = written ? 1 : 2;
        firstEndsLast = !written;
        secondEnded = false;
        asked = false;
        int taken = 0;
        options.beforeFile = [&] {
          if (!written || ++taken != 2) return;
          const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          while (!test::Exists(c.output) && std::chrono::steady_clock::now() < limit) ::poll(nullptr, 0, 1);
        };
        ASSERT_TRUE(RunsToItsEnd(10, [] {}));
        EXPECT_EQ(test::ReadFile(c.output), c.files[0].first);
        EXPECT_FALSE(asked);
        EXPECT_EQ(control.progress.FilesSkipped, 0);
        if (mode.ifExists == 3) {
          EXPECT_EQ(control.progress.FilesConverted, 2);
          EXPECT_EQ(Failures(), Lines{});
          EXPECT_EQ(test::ReadFile(beside), c.files[1].first);
        } else {
          EXPECT_EQ(control.progress.FilesConverted, 1);
          EXPECT_EQ(Failures(), Lines{c.files[1].first + ": the output " + second + " was written by " +
                                      c.files[0].first + " earlier in this run"});
          EXPECT_FALSE(test::Exists(beside));
        }
      }
    }
  }
  ::unlink((dir / "in/b.jpg").c_str());
  ::unlink((dir / "in/b (2).jpg").c_str());
}

// A helper process makes no folder and writes no file, whatever the job it is handed names: a
// job is only converted there, and the run names and writes its output.
TEST_F(RunHazards, AHelperMakesNoFolderAJobNames) {
  plan.geometry.flipHorizontal = true;
  plan.naming.keepSubfolders = true;
  HelperProcess helper;
  std::string why;
  ASSERT_TRUE(helper.Start(RASTELLO_EXE, {"rastello", kBitmapHelperOption}, why)) << why;
  FileJob job;
  job.InputPath = Photo("a.png");
  job.OutputFolder = dir / "made/";
  job.Subfolder = "by/the/helper/";
  ASSERT_TRUE(SendMessage(helper.fd(), SetUpMessage(plan, ConvertOptions())));
  ASSERT_TRUE(SendMessage(helper.fd(), FileMessage(job)));
  std::string done;
  ASSERT_TRUE(ReceiveMessage(helper.fd(), done));
  FileResult result;
  ASSERT_TRUE(ReadDone(done, result));
  EXPECT_TRUE(result.converted()) << result.FailureReason;
  EXPECT_EQ(ReceiveMessage(helper.fd(), result.jpeg), Received::Message);
  EXPECT_GT(result.jpeg.size, 100u);
  EXPECT_EQ(test::ListFolder(dir.path()), (Lines{"in", "out"}));
  EXPECT_EQ(test::ListFolder(dir / "out"), Lines{});
}

}  // namespace
}  // namespace rastello
