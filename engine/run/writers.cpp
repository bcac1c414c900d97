#include "engine/run/writers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/time.h"

namespace rastello {

namespace {

// The JPEG under `name` in `folder`: atomically, unless the target's output folder is written in
// place. A folder whose store refuses what the atomic write needs (unnamed files, renames,
// links) is written in place from then on, which the first file to find it out notes. An output
// that must not replace what is there is `taken` when something took its name meanwhile.
bool Place(const OutputTarget& target, int folder, FileResult& result, std::string& reason, bool& taken) {
  const OutputRoot& root = *target.root;
  const ByteBuffer& jpeg = result.jpeg;
  taken = false;
  if (!root.direct) {
    if (WriteFileAtomicallyAt(folder, target.name, jpeg.data, jpeg.size, reason, true,
                              target.replace ? nullptr : &taken))
      return true;
    if (taken || !NotSupported(errno)) return false;
  }
  if (!root.direct.exchange(true))
    result.notes.push_back("the output folder " + root.path + " refuses renames (" + reason +
                           "): its files are written in place");
  // In place there is no step that takes a name only while it is free: looked at just before.
  struct stat there {};
  if (!target.replace && ::fstatat(folder, target.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    taken = true;
    return false;
  }
  return WriteFileDirectlyAt(folder, target.name, jpeg.data, jpeg.size, reason);
}

}  // namespace

bool WriteResult(const RunPlan& plan, const FileJob& job, FileResult& result, const OutputTarget& target) {
  const std::string& name = target.name;
  OpenFolder folder;
  std::string reason;
  bool taken = false;
  errno = 0;
  if (!OpenWay(target, folder, reason) || !Place(target, folder.fd(), result, reason, taken)) {
    if (taken) return false;
    result.FailOutput(reason, EnvironmentError(errno));
    return true;
  }
  result.bytesOut = result.jpeg.size;
  result.jpeg.Release();
  // A store that keeps no dates leaves the output dated as written: worth a note, not a failure.
  bool dated = true;
  if (plan.naming.date == OutputDate::Original)
    dated = SetFileDateAt(folder.fd(), name, FileDate(job.InputPath));
  else if (plan.naming.date == OutputDate::Custom)
    dated = SetFileDateAt(folder.fd(), name, plan.naming.customDate);
  if (!dated) result.notes.push_back(std::string("cannot set the output's date: ") + std::strerror(errno));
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
