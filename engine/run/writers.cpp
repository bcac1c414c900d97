#include "engine/run/writers.h"

#include <utility>

#include "platform/files.h"
#include "platform/time.h"

namespace rastello {

void SetOutputDate(const Settings& settings, const std::string& input, const std::string& output) {
  switch (settings.FileTimestamp) {
    case 1:
      SetFileDate(output, FileDate(input));
      break;
    case 2:
      SetFileDate(output, settings.CustomTimestamp);
      break;
    default:
      break;
  }
}

void WriteResult(const Settings& settings, const FileJob& job, FileResult& result) {
  std::string reason;
  if (!WriteFileAtomically(result.OutputPath, result.jpeg.data, result.jpeg.size, reason)) {
    result.FailOutput(reason);
    return;
  }
  result.bytesOut = result.jpeg.size;
  result.jpeg.Release();
  SetOutputDate(settings, job.InputPath, result.OutputPath);
}

OutputWriters::OutputWriters(const Settings& settings, unsigned threads, Written written)
    : settings_(settings), written_(std::move(written)) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Write(); });
}

OutputWriters::~OutputWriters() { Finish(); }

void OutputWriters::Push(FileJob job, FileResult result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.emplace_back(std::move(job), std::move(result));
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
    std::pair<FileJob, FileResult> output;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return !waiting_.empty() || finishing_; });
      if (waiting_.empty()) return;
      output = std::move(waiting_.front());
      waiting_.pop_front();
    }
    const int64_t t0 = MonotonicMs();
    WriteResult(settings_, output.first, output.second);
    output.second.milliseconds += MonotonicMs() - t0;
    written_(output.first, output.second);
  }
}

}  // namespace rastello
