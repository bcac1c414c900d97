#pragma once
// A command-line run of several files, waited for on the main thread while the runner works on
// a thread of its own: not polled, it wakes this thread as it ends. A terminal gets a line of
// progress, drawn anew as time passes. Ctrl+C or SIGTERM starts no new file and gives the files
// in hand a grace to end; those still going then are given up, and a run that has not ended
// some time later (a file system that does not answer) is left: what was written stays, and
// nothing half-written is left either way.
#include <cstdint>
#include <string>

#include "engine/run/run_queue.h"
#include "platform/stop_signals.h"

namespace rastello {

class Console;

class SeveralFiles {
 public:
  // `progress`: a line of progress on standard error, when it is a terminal.
  SeveralFiles(Console& console, bool progress);

  // Converts the queue of `queued` files; back when the run ended or was left.
  void Run(const RunPlan& plan, const ConversionQueue& queue, RunControl& control, NameCounters& counters,
           const RunOptions& options, int32_t queued);

  // Left with files in hand, of which the runner had taken the first Taken() in queue order.
  bool Left() const { return left_; }
  int32_t Taken() const { return taken_; }
  // How long after the signal the files in hand were left, in seconds.
  double LeftAfterSeconds() const { return double(graceMs_ + giveUpMs_) / 1000; }
  // The signal that came, or 0; ends the process as it would have.
  int Signal() const { return signals_.received(); }
  [[noreturn]] void EndAsSignalled() { signals_.EndAsSignalled(); }

 private:
  // "120/1000 files, 2 failed, 85.3 files/s, 00:00:01 elapsed, 00:00:10 left"
  std::string ProgressLine(RunControl& control, int32_t queued, int64_t started) const;

  Console& console_;
  bool progress_;
  int64_t graceMs_, giveUpMs_;
  StopSignals signals_;
  bool left_ = false;
  int32_t taken_ = 0;
};

}  // namespace rastello
