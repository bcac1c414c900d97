#pragma once
// Writing the outputs: each converted file's JPEG written whole under its name, then dated as
// File Timestamp says. A run of several files writes on threads of its own, so that waiting for
// the disk overlaps with converting.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/output_target.h"
#include "engine/session/records.h"

namespace rastello {

// Writes the result's JPEG at `target` with WriteFileAtomicallyAt, in the folder its way leads to
// from the run's opened output folder, through no link, and dates it as the plan says; the JPEG
// is given back either way. Failed, with the reason, when it cannot be written. False, with the
// result left as it was, JPEG and all, when the target is not to replace anything and its name
// was taken by another process since it was placed: the output is to be placed again.
bool WriteResult(const RunPlan& plan, const FileJob& job, FileResult& result, const OutputTarget& target);

// Outputs waiting for the disk. A flush waits for the disk rather than the processor, and
// flushes issued together share the file system's journal commits, so several threads write
// side by side. Converting small files is quicker than flushing them, so no more than
// kMostWaiting outputs wait: the next waits to be taken in, so that a run of many small files
// holds a few of them, not all it has converted.
class OutputWriters {
 public:
  static constexpr unsigned kMostWriters = 8;
  static constexpr size_t kMostWaiting = 64;
  // `written` is called on a writer's thread as each output is written or has failed.
  using Written = std::function<void(FileJob&, FileResult&)>;
  // `placeAgain` is called there for an output whose name was taken since it was placed (see
  // WriteResult), with how often it was placed: true when `target` is set to write it at again,
  // false when the result no longer is to be written (skipped or failed).
  using PlaceAgain = std::function<bool(FileJob&, FileResult&, OutputTarget&, int placed)>;
  OutputWriters(const RunPlan& plan, unsigned threads, PlaceAgain placeAgain, Written written);
  ~OutputWriters();  // Finish()
  OutputWriters(const OutputWriters&) = delete;
  OutputWriters& operator=(const OutputWriters&) = delete;

  // Waits while kMostWaiting outputs wait.
  void Push(FileJob job, FileResult result, OutputTarget target);
  // Writes what is waiting and ends the threads.
  void Finish();

 private:
  void Write();

  const RunPlan& plan_;
  PlaceAgain placeAgain_;
  Written written_;
  std::mutex mutex_;
  std::condition_variable ready_, taken_;
  struct Output {
    FileJob job;
    FileResult result;
    OutputTarget target;
  };
  std::deque<Output> waiting_;
  bool finishing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace rastello
