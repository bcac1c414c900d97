// What a run meets that it did not expect: a file swapped for something else after it was
// listed, a helper process that stops answering, links in the output folder, two files that
// want one name. Each run must end, name what it refused and why, and write only inside the
// output folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "engine/run/checks.h"
#include "engine/run/run_queue.h"
#include "platform/files.h"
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
    plan = PlanRun(settings, dir / "out/", "jpg");
    control.Running = true;
    counters.Restart();
  }
  std::string Photo(const std::string& name, int width = 24, int height = 16) {
    const std::string path = dir / ("in/" + name);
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
    plan.settings.DoImageFlipHorizontal = c.flip;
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

}  // namespace
}  // namespace rastello
