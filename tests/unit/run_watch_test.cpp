// The run's watcher, which ends helper processes when a run of several files is stopped, sleeps
// until it is needed: a run whose files are all busy makes no thread of it wake.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "engine/run/run_queue.h"
#include "settings/settings.h"
#include "support/convert.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

// Context switches of every thread of this process but the caller's: each time one slept and
// was woken.
long SwitchesOfOtherThreads() {
  const std::string self = std::to_string(::syscall(SYS_gettid));
  long total = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return -1;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.' || self == task->d_name) continue;
    std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(line.find(':') + 1));
  }
  ::closedir(tasks);
  return total;
}

// Files held by the stand-in converter until the test lets them go.
std::mutex gate;
std::condition_variable opened;
bool letGo = false;
int holding = 0;

FileResult HeldConvert(const RunPlan&, const FileJob&, FileInHand& file, const ConvertOptions&) {
  std::unique_lock<std::mutex> lock(gate);
  ++holding;
  opened.notify_all();
  opened.wait(lock, [&] { return letGo || file.Abandoned(); });
  FileResult result;
  if (file.Abandoned()) return std::move(result.Fail(kAbandonedReason));
  result.jpeg.Assign("jpg", 3);
  result.status = FileStatus::Converted;
  return result;
}

TEST(RunWatcher, SleepsWhileTheFilesAreBusyAndWakesWhenTheRunIsStopped) {
  test::TempDir dir;
  Settings settings;
  ResetSettings(settings, true);
  const RunPlan plan = test::PlanFor(settings, dir.path());
  ConversionQueue queue;
  for (const char* name : {"a.png", "b.png"}) queue.Add(name, QueueEntry{});
  RunControl control;
  control.Running = true;
  NameCounters counters;
  RunOptions options;
  options.converter = HeldConvert;
  options.jobs = 2;
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "let go");
    {
      std::lock_guard<std::mutex> lock(gate);
      letGo = false;
      holding = 0;
    }
    control.progress.Reset();
    control.file.Reset();
    std::thread run([&] { RunQueue(plan, queue, control, counters, options); });
    {
      std::unique_lock<std::mutex> lock(gate);
      ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(10), [] { return holding == 2; }));
    }
    // Both files are in hand and waiting: over half a second, a watcher that looked every 20 ms
    // would wake 25 times. Threads still settling as the files came, on a loaded machine, may
    // wake a few times.
    const long before = SwitchesOfOtherThreads();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long after = SwitchesOfOtherThreads();
    EXPECT_LT(after - before, 10) << "threads of the run woke while nothing happened";
    if (stop) {
      control.Running = false;
      control.file.Abandon();
      std::lock_guard<std::mutex> lock(gate);
      opened.notify_all();
    } else {
      std::lock_guard<std::mutex> lock(gate);
      letGo = true;
      opened.notify_all();
    }
    run.join();
    EXPECT_EQ(control.progress.FilesConverted, stop ? 0 : 2);
  }
}

}  // namespace
}  // namespace rastello
