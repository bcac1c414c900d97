#include "engine/run/run_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/convert.h"
#include "engine/filetype.h"
#include "engine/run/bitmap_helper.h"
#include "engine/run/claims.h"
#include "engine/run/memory.h"
#include "engine/run/writers.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/naming.h"
#include "platform/files.h"
#include "platform/time.h"

namespace rastello {

namespace {

// What the end of a file leaves for the run's summary.
struct Outcome {
  uint64_t index = 0;
  bool converted = false, skipped = false;
  std::string input;
  std::string reason;
  std::vector<std::string> notes;
};

class Runner {
 public:
  Runner(const RunPlan& plan, const ConversionQueue& queue, RunControl& control, NameCounters& counters,
         const RunOptions& options)
      : plan_(plan), queue_(queue), control_(control), counters_(counters), options_(options), claims_(queue) {}

  int32_t Run() {
    // The names follow the queue: the file at place i gets the counter's value plus i, and the
    // random numbers are drawn in queue order, the first being the one the run starts with.
    start_ = counters_.FileCounter;
    randoms_.resize(queue_.size());
    for (size_t i = 0; i < queue_.size(); ++i) randoms_[i] = i == 0 ? counters_.RandomNumber : counters_.Draw();
    started_ = MonotonicMs();
    if (queue_.size() == 1)
      One();
    else if (queue_.size() > 1)
      Many();
    Finish();
    return converted_;
  }

 private:
  FileJob JobAt(size_t index) const {
    const auto& [path, entry] = queue_[index];
    FileJob job;
    job.InputPath = path;
    job.Subfolder = entry.Subfolder;
    job.OutputFolder = entry.OutputFolder;
    job.FileCounter = start_ + int32_t(index);
    job.RandomNumber = randoms_[index];
    job.index = index;
    return job;
  }

  // The JPEG in hand: the streamed path here; the bitmap path in the worker's helper process
  // when there is one, else here.
  FileResult Convert(const FileJob& job, FileInHand& file, const ConvertOptions& convert, BitmapHelper* helper) {
    const int64_t t0 = MonotonicMs();
    FileResult result;
    if (options_.converter) {
      result = options_.converter(plan_, job, file, convert);
    } else if (!helper) {
      result = ConvertFile(plan_, job, file, convert);
    } else {
      result = ConvertFile(plan_, job, file, convert,
                           [helper](const RunPlan& plan, const FileJob& j, FileInHand& f, const ConvertOptions& o) {
                             bool started = false;
                             FileResult r = helper->Convert(j, f, started);
                             return started ? std::move(r) : ConvertBitmap(plan, j, f, o);
                           });
    }
    result.bytesIn = uint64_t(std::max<int64_t>(0, FileSize(job.InputPath)));
    if (result.converted()) JudgeSize(result);
    if (result.converted()) Place(job, result);
    result.milliseconds = MonotonicMs() - t0;
    return result;
  }

  // If Larger: a JPEG larger than its PNG is skipped or written with a note, as asked.
  void JudgeSize(FileResult& result) const {
    const int32_t ifLarger = plan_.settings.IfLarger;
    const uint64_t size = result.jpeg.size;
    if (ifLarger == 0 || result.bytesIn == 0 || size <= result.bytesIn) return;
    const std::string sizes = "the JPEG (" + std::to_string(size) + " bytes) is larger than the PNG (" +
                              std::to_string(result.bytesIn) + " bytes)";
    if (ifLarger == 1)
      result.Skip("skipped: " + sizes);
    else
      result.notes.push_back("written although " + sizes);
  }

  // Names the output, takes the name for the run, and makes the subfolders it needs.
  void Place(const FileJob& job, FileResult& result) {
    if (!NameOutput(plan_, job, result)) return;
    std::string reason;
    if (!claims_.Claim(result.OutputPath, job.InputPath, reason)) {
      result.FailOutput(reason);
      return;
    }
    const std::string& folder = job.OutputFolder.empty() ? plan_.OutputFolder : job.OutputFolder;
    if (plan_.settings.KeepSubfolders && !CreateOutputSubfolders(folder, job.Subfolder, reason)) {
      claims_.Release(result.OutputPath, job.InputPath);
      result.FailOutput(reason);
    }
  }

  void Print(const std::string& line) {
    if (!plan_.debug || !options_.print) return;
    std::lock_guard<std::mutex> lock(printing_);
    options_.print(line);
  }

  // One file, on the caller's thread.
  void One() {
    if (options_.beforeFile) options_.beforeFile();
    if (!control_.Running) return;
    FileJob job = JobAt(0);
    control_.file.Begin(0);  // before the new index shows
    {
      std::lock_guard<std::mutex> lock(control_.progress.Lock);
      control_.progress.CurrentIndex = 1;
      control_.progress.CurrentFile = job.InputPath;
      control_.progress.LastDurationMs = 0;
    }
    Print("Processing: " + job.InputPath);
    Print("File Format: " + IdentifyFileType(job.InputPath));
    FileResult result = Convert(job, control_.file, options_.convert, nullptr);
    if (result.converted()) {
      const int64_t t0 = MonotonicMs();
      WriteResult(plan_.settings, job, result);
      result.milliseconds += MonotonicMs() - t0;
      if (!result.converted()) claims_.Release(result.OutputPath, job.InputPath);
    }
    if (result.skipped())
      Print("[SKIPPED] " + result.FailureReason);
    else
      Print(result.converted() ? "[OK] Saving As: " + result.OutputPath : "[ERROR] Unable to convert the file!");
    End(job, result);
  }

  // Several files: workers side by side, writers behind them.
  void Many() {
    unsigned workers = options_.jobs > 0 ? unsigned(options_.jobs) : std::max(1u, std::thread::hardware_concurrency());
    workers = unsigned(std::min<size_t>(workers, queue_.size()));
    // A worker's bitmap path runs in a helper process of its own.
    helpers_.resize(workers);
    if (!options_.converter && !options_.helperProgram.empty())
      for (auto& helper : helpers_)
        helper = std::make_unique<BitmapHelper>(plan_, options_.convert, options_.helperProgram);
    OutputWriters writers(plan_.settings, OutputWriters::kMostWriters, [this](FileJob& job, FileResult& result) {
      if (!result.converted()) claims_.Release(result.OutputPath, job.InputPath);
      End(job, result);
    });
    writers_ = &writers;
    std::thread watcher([this] { Watch(); });
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back([this, w] { Work(helpers_[w].get()); });
    Work(helpers_[0].get());
    for (std::thread& t : threads) t.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      converting_ = false;
    }
    changed_.notify_all();
    watcher.join();
    writers.Finish();
    writers_ = nullptr;
  }

  // Waits until the next file may start (its place, its memory, the run still going); nothing
  // when no file is left to start. The file's header is read without the lock held.
  std::optional<size_t> Next() {
    if (options_.beforeFile) options_.beforeFile();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!control_.Running || next_ >= queue_.size()) return std::nullopt;
      if (!estimated_ || estimatedIndex_ != next_) {
        const size_t index = next_;
        lock.unlock();
        const uint64_t memory = MemoryEstimate(plan_, queue_[index].first);
        lock.lock();
        estimated_ = memory;
        estimatedIndex_ = index;
        continue;
      }
      if (inHand_ == 0 || inHand_ + *estimated_ <= kRunMemoryBudget) break;
      changed_.wait(lock);
    }
    const size_t index = next_++;
    const uint64_t memory = *estimated_;
    estimated_.reset();
    inHand_ += memory;
    memory_[index] = memory;
    std::lock_guard<std::mutex> progress(control_.progress.Lock);
    control_.progress.CurrentIndex = int32_t(index + 1);
    control_.progress.CurrentFile = queue_[index].first;
    return index;
  }

  void Work(BitmapHelper* helper) {
    FileInHand file;
    file.Follow(&control_.file);
    ConvertOptions convert = options_.convert;
    if (helpers_.size() > 1) convert.encodeCores = 1;  // files side by side: one core each
    while (const std::optional<size_t> index = Next()) {
      FileJob job = JobAt(*index);
      FileResult result = Convert(job, file, convert, helper);
      if (result.converted()) {
        writers_->Push(std::move(job), std::move(result));
        continue;
      }
      End(job, result);
    }
  }

  // Files in hand in this process stop by themselves when the run's file in hand is abandoned
  // (FileInHand::Follow); those in helper processes are ended from here.
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (converting_) {
      if (control_.file.Abandoned()) {
        for (auto& helper : helpers_)
          if (helper) helper->Stop();
        return;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  void End(const FileJob& job, FileResult& result) {
    if (options_.fileEnded) {
      std::lock_guard<std::mutex> lock(printing_);
      options_.fileEnded(job, result);
    }
    if (queue_.size() > 1 && result.skipped())
      Print("[SKIPPED] " + job.InputPath + ": " + result.FailureReason);
    else if (queue_.size() > 1)
      Print(result.converted() ? "[OK] " + job.InputPath + " -> " + result.OutputPath
                               : "[ERROR] " + job.InputPath + ": " +
                                     (result.FailureReason.empty() ? "not converted" : result.FailureReason));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inHand_ -= memory_[job.index];
      memory_.erase(job.index);
      if (result.converted()) ++converted_;
      std::lock_guard<std::mutex> progress(control_.progress.Lock);
      ProgressInfo& p = control_.progress;
      ++p.FilesDone;
      if (result.skipped()) {
        ++p.FilesSkipped;
        p.Notes.push_back({job.InputPath, result.FailureReason});
      } else if (!result.converted()) {
        p.Failures.push_back({job.InputPath, result.FailureReason});
      }
      for (const std::string& note : result.Notes()) p.Notes.push_back({job.InputPath, note});
      // Files overlap, so the time a file takes is the run's time over the files done.
      p.LastDurationMs = std::max<int64_t>(1, (MonotonicMs() - started_) / p.FilesDone);
      outcomes_.push_back(
          {job.index, result.converted(), result.skipped(), job.InputPath, result.FailureReason, result.Notes()});
    }
    changed_.notify_all();
  }

  void Finish() {
    std::sort(outcomes_.begin(), outcomes_.end(), [](const Outcome& a, const Outcome& b) { return a.index < b.index; });
    std::optional<uint64_t> lastConverted;
    for (const Outcome& o : outcomes_)
      if (o.converted) lastConverted = o.index;
    // The next run numbers on after the last name this one used.
    if (lastConverted) {
      counters_.FileCounter = start_ + int32_t(*lastConverted) + 1;
      counters_.RandomNumber = counters_.Draw();
    }
    std::lock_guard<std::mutex> progress(control_.progress.Lock);
    ProgressInfo& p = control_.progress;
    p.FilesConverted = converted_;
    p.Failures.clear();
    p.Notes.clear();
    for (const Outcome& o : outcomes_) {
      if (o.skipped)
        p.Notes.push_back({o.input, o.reason});
      else if (!o.converted)
        p.Failures.push_back({o.input, o.reason.empty() ? "not converted" : o.reason});
      for (const std::string& note : o.notes) p.Notes.push_back({o.input, note});
    }
  }

  const RunPlan& plan_;
  const ConversionQueue& queue_;
  RunControl& control_;
  NameCounters& counters_;
  const RunOptions& options_;
  OutputClaims claims_;
  int32_t start_ = 1;
  std::vector<int32_t> randoms_;
  int64_t started_ = 0;
  std::vector<std::unique_ptr<BitmapHelper>> helpers_;
  OutputWriters* writers_ = nullptr;
  std::mutex printing_;

  std::mutex mutex_;  // the fields below
  std::condition_variable changed_;
  size_t next_ = 0;
  std::optional<uint64_t> estimated_;  // of the file at estimatedIndex_
  size_t estimatedIndex_ = 0;
  uint64_t inHand_ = 0;
  std::map<uint64_t, uint64_t> memory_;
  bool converting_ = true;
  std::vector<Outcome> outcomes_;
  int32_t converted_ = 0;
};

}  // namespace

int32_t RunQueue(const RunPlan& plan, const ConversionQueue& queue, RunControl& control, NameCounters& counters,
                 const RunOptions& options) {
  return Runner(plan, queue, control, counters, options).Run();
}

}  // namespace rastello
