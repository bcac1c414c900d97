#include "engine/run/writers.h"

#include <algorithm>
#include <utility>

#include "platform/files.h"
#include "platform/time.h"

namespace rastello {

bool WriteResult(const RunPlan& plan, const FileJob& job, FileResult& result, const OutputTarget& target) {
  const std::string& name = target.name;
  OpenFolder folder;
  std::string reason;
  bool taken = false;
  if (!OpenWay(target, folder, reason) || !WriteFileAtomicallyAt(folder.fd(), name, result.jpeg.data, result.jpeg.size,
                                                                 reason, true, target.replace ? nullptr : &taken)) {
    if (taken) return false;
    result.FailOutput(reason);
    return true;
  }
  result.bytesOut = result.jpeg.size;
  result.jpeg.Release();
  if (plan.naming.date == OutputDate::Original)
    SetFileDateAt(folder.fd(), name, FileDate(job.InputPath));
  else if (plan.naming.date == OutputDate::Custom)
    SetFileDateAt(folder.fd(), name, plan.naming.customDate);
  return true;
}

OutputWriters::OutputWriters(const RunPlan& plan, unsigned threads, PlaceAgain placeAgain, Written written)
    : plan_(plan), placeAgain_(std::move(placeAgain)), written_(std::move(written)) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Write(); });
}

OutputWriters::~OutputWriters() { Finish(); }

void OutputWriters::Push(FileJob job, FileResult result, OutputTarget target) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_.wait(lock, [&] { return waiting_.size() < kMostWaiting; });
    waiting_.push_back(Output{std::move(job), std::move(result), std::move(target)});
  }
  ready_.notify_one();
}

void OutputWriters::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void OutputWriters::Write() {
  for (;;) {
    Output output;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return !waiting_.empty() || finishing_; });
      if (waiting_.empty()) return;
      output = std::move(waiting_.front());
      waiting_.pop_front();
    }
    taken_.notify_one();
    const int64_t t0 = MonotonicMs();
    for (int placed = 1; !WriteResult(plan_, output.job, output.result, output.target); ++placed)
      if (!placeAgain_(output.job, output.result, output.target, placed)) break;
    output.result.milliseconds += MonotonicMs() - t0;
    written_(output.job, output.result);
  }
}

}  // namespace rastello
