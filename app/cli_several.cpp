#include "app/cli_several.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/time.h"

namespace rastello {

namespace {

// How often the line of progress is drawn anew.
constexpr int64_t kProgressMs = 100;
// After Ctrl+C or SIGTERM: how long the files in hand may take to end, and how long a run whose
// files were then given up may take to come back.
constexpr int64_t kStopGraceMs = 5000;
constexpr int64_t kGiveUpMs = 2000;

std::string Clock(int64_t ms) {
  const int64_t s = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return text;
}

}  // namespace

SeveralFiles::SeveralFiles(Console& console, bool progress)
    : console_(console), progress_(progress), graceMs_(kStopGraceMs), giveUpMs_(kGiveUpMs) {
  if (const char* ms = std::getenv("RASTELLO_TEST_STOP_GRACE_MS")) graceMs_ = giveUpMs_ = std::atoll(ms);
}

void SeveralFiles::Run(const RunPlan& plan, const ConversionQueue& queue, RunControl& control, NameCounters& counters,
                       const RunOptions& options, int32_t queued) {
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    RunQueue(plan, queue, control, counters, options);
    ended = true;
    signals_.Wake();
  });
  const int64_t started = MonotonicMs();
  // The line is drawn at once, then as time passes.
  const bool shown = progress_ && console_.Status(ProgressLine(control, queued, started));
  int64_t givingUpAt = -1, leavingAt = -1;  // once a signal came
  while (!ended) {
    int64_t wait = shown ? kProgressMs : -1;
    for (const int64_t at : {givingUpAt, leavingAt})
      if (at >= 0) wait = std::max<int64_t>(0, wait < 0 ? at - MonotonicMs() : std::min(wait, at - MonotonicMs()));
    if (signals_.Wait(int(wait)) != 0 && givingUpAt < 0) {
      control.Running = false;
      givingUpAt = MonotonicMs() + graceMs_;
    }
    const int64_t now = MonotonicMs();
    if (givingUpAt >= 0 && leavingAt < 0 && now >= givingUpAt) {
      control.file.Abandon();
      leavingAt = now + giveUpMs_;
    }
    if (!ended && leavingAt >= 0 && now >= leavingAt) {
      left_ = true;
      break;
    }
    if (shown) console_.Status(ProgressLine(control, queued, started));
  }
  if (left_) {
    worker.detach();  // the process ends as signalled, before what the runner uses goes
    std::lock_guard<std::mutex> lock(control.progress.Lock);
    taken_ = control.progress.CurrentIndex;
  } else {
    worker.join();
  }
  if (shown) {
    console_.Status(ProgressLine(control, queued, started));  // how it ended, before it goes
    console_.Status("");
  }
}

std::string SeveralFiles::ProgressLine(RunControl& control, int32_t queued, int64_t started) const {
  int32_t done, failed;
  {
    std::lock_guard<std::mutex> lock(control.progress.Lock);
    done = control.progress.FilesDone;
    failed = int32_t(control.progress.Failures.size());
  }
  const int64_t elapsed = MonotonicMs() - started;
  const double rate = elapsed > 0 ? done * 1000.0 / double(elapsed) : 0;
  char line[160];
  std::snprintf(line, sizeof line, "%d/%d files, %d failed, %.1f files/s, %s elapsed, %s left", done, queued, failed,
                rate, Clock(elapsed).c_str(), done > 0 ? Clock(elapsed * (queued - done) / done).c_str() : "--:--:--");
  return line;
}

}  // namespace rastello
