#pragma once
// The file a conversion has in hand: its progress, and stopping it from another thread.
#include <atomic>
#include <cstdint>
#include <functional>

namespace rastello {

// Why a file given up with FileInHand::Abandon failed.
inline constexpr const char* kAbandonedReason = "stopped before it was finished; nothing was written";

// The file the worker has in hand, as the front end follows and stops it from another thread
// without a lock.
//
// Stopping: Abandon() gives up the file in hand. The converter looks at Abandoned() at every
// row of the streamed path (in the decoder, resizer and encoder threads), between the steps
// of the bitmap path and inside its long steps, and then stops: nothing is written (no
// temporary is left), the file fails with kAbandonedReason and the runner counts it as not
// converted. To end a run, the front end also clears RunState::Running, so that the runner
// takes no further file. The request holds until Reset(), which the front end calls before a
// run starts.
//
// Progress: the converter states how many units the file takes (rows of the streamed path,
// decoded and encoded; steps of the bitmap path) and counts them as they are done. The runner
// sets both to 0 before each file; total is 0 until the converter knows it.
//
// News: with TellNews, the front end is called, on the thread that counted, whenever the file
// begins and whenever another thousandth of it is done, so that it can wake its window rather
// than look every few milliseconds. A thousandth is as fine as a progress bar shows a file.
class FileInHand {
 public:
  void Reset() {
    abandoned_ = false;
    Begin(0);
  }
  void Abandon() {
    abandoned_ = true;
    Wake();
  }
  bool Abandoned() const { return abandoned_.load(std::memory_order_relaxed) || (run_ && run_->Abandoned()); }
  // A worker of a run of several files follows the run's file in hand: abandoning that
  // abandons every file in hand.
  void Follow(const FileInHand* run) { run_ = run; }

  // For a thread that waits until the file is abandoned, without looking every few
  // milliseconds: Abandon() and Wake() change the count Wakes() returns, and WaitWake returns
  // once it is no longer `seen`. Neither takes a lock, so either may be called from any thread.
  uint32_t Wakes() const { return wakes_.load(); }
  void WaitWake(uint32_t seen) const { wakes_.wait(seen); }
  void Wake() {
    wakes_.fetch_add(1);
    wakes_.notify_all();
  }

  // `news` stays the caller's, and is called until TellNews(nullptr); set it before a run.
  void TellNews(const std::function<void()>* news) { news_ = news; }

  void Begin(uint32_t total) {
    done_ = 0;
    total_ = total;
    if (news_ && *news_) (*news_)();
  }
  void Advance(uint32_t units = 1) {
    const uint32_t before = done_.fetch_add(units, std::memory_order_relaxed);
    if (news_) Told(before, before + units);
  }
  // Sets the units done, for a stage that knows how far it is rather than what it finished.
  void Reach(uint32_t units) {
    const uint32_t before = done_.exchange(units, std::memory_order_relaxed);
    if (news_) Told(before, units);
  }
  uint32_t done() const { return done_.load(std::memory_order_relaxed); }
  uint32_t total() const { return total_.load(std::memory_order_relaxed); }

 private:
  static constexpr uint64_t kNewsSteps = 1000;
  void Told(uint32_t before, uint32_t after) const {
    const uint64_t total = total_.load(std::memory_order_relaxed);
    if (total == 0 || !*news_) return;
    if (uint64_t(before) * kNewsSteps / total != uint64_t(after) * kNewsSteps / total) (*news_)();
  }

  // On lines of their own: the stages read the flag at every row while they count the rows.
  alignas(64) std::atomic<bool> abandoned_{false};
  const FileInHand* run_ = nullptr;
  alignas(64) std::atomic<uint32_t> done_{0};
  std::atomic<uint32_t> total_{0};
  const std::function<void()>* news_ = nullptr;
  std::atomic<uint32_t> wakes_{0};
};

}  // namespace rastello
