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
// is given back either way. Failed, with the reason, when it cannot be written.
void WriteResult(const RunPlan& plan, const FileJob& job, FileResult& result, const OutputTarget& target);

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
  OutputWriters(const RunPlan& plan, unsigned threads, Written written);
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
