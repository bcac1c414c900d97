#include "engine/run/run_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "engine/convert.h"
#include "engine/filetype.h"
#include "engine/ladder.h"
#include "engine/run/bitmap_helper.h"
#include "engine/run/claims.h"
#include "engine/run/memory.h"
#include "engine/run/output_target.h"
#include "engine/run/update_memo.h"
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
  FileStatus status = FileStatus::Failed;
  std::string input;
  std::string reason;
  std::vector<std::string> notes;
};

class Runner {
 public:
  Runner(const RunPlan& plan, const ConversionQueue& queue, RunControl& control, NameCounters& counters,
         const RunOptions& options)
      : plan_(plan),
        queue_(queue),
        control_(control),
        counters_(counters),
        options_(options),
        roots_(options.writeDirectly),
        claims_(queue) {}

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
  // when there is one, else here. A file that was to stream but takes the bitmap path after all
  // first has the memory counted that the bitmap path takes.
  FileResult Convert(const FileJob& job, FileInHand& file, const ConvertOptions& convert, BitmapHelper* helper) {
    const int64_t t0 = MonotonicMs();
    FileResult result;
    if (SkippedBeforehand(job, result)) return result;
    const BitmapConverter bitmap = [this, helper](const RunPlan& plan, const FileJob& j, FileInHand& f,
                                                  const ConvertOptions& o) {
      if (!BitmapRoom(j.index)) return std::move(FileResult().Fail(kAbandonedReason));
      bool started = false;
      FileResult r = helper ? helper->Convert(j, f, started) : FileResult();
      return started ? std::move(r) : ConvertBitmap(plan, j, f, o);
    };
    if (plan_.ladder.on())
      return ConvertOutputs(job, file, convert, t0);
    else if (options_.converter)
      result = options_.converter(plan_, job, file, convert);
    else
      result = ConvertFile(plan_, job, file, convert, bitmap);
    Stamp(job, result);
    if (result.failed() && !result.environment && result.FailureReason != kAbandonedReason) JudgeInput(job, result);
    if (result.converted()) JudgeSize(result);
    result.milliseconds = MonotonicMs() - t0;
    return result;
  }

  // A ladder's outputs, made in process (a helper process knows only the run's plan), the
  // bitmap path's memory counted before it starts. The picture goes on to be placed when any
  // output is in hand.
  FileResult ConvertOutputs(const FileJob& job, FileInHand& file, const ConvertOptions& convert, int64_t t0) {
    FileResult result;
    Stamp(job, result);
    result.outputs = ConvertLadder(plan_, job, file, convert, [this, &job] { return BitmapRoom(job.index); });
    for (FileResult& output : result.outputs) {
      output.bytesIn = result.bytesIn;
      output.modifiedIn = result.modifiedIn;
      if (output.converted()) {
        JudgeSize(output);
        if (output.converted()) result.status = FileStatus::Converted;
      }
    }
    result.milliseconds = MonotonicMs() - t0;
    return result;
  }

  // The JPEGs a file holds until they are written.
  static uint64_t HeldBytes(const FileResult& result) {
    uint64_t bytes = result.converted() ? result.jpeg.capacity : 0;
    for (const FileResult& output : result.outputs)
      if (output.converted()) bytes += output.jpeg.capacity;
    return bytes;
  }

  // A ladder's outputs, each placed and written in the order of its list, as a file of its own
  // would be. The picture is then converted when none failed and one was written, skipped when
  // all were left, failed when any failed (the others are written all the same).
  void PlaceOutputs(const FileJob& job, FileResult& picture) {
    const FileResult* failed = nullptr;
    const FileResult* skipped = nullptr;
    const FileResult* first = nullptr;
    for (FileResult& output : picture.outputs) {
      OutputTarget target;
      Place(job, output, target);
      if (output.converted()) {
        const int64_t t0 = MonotonicMs();
        WriteResult(plan_, job, output, target);
        output.milliseconds += MonotonicMs() - t0;
        if (!output.converted()) claims_.Release(job.index);
        claims_.Written(job.index);
      }
      output.jpeg.Release();
      if (output.converted()) PrintFit(output, std::to_string(output.facts.ImageWidth) + "w: ");
      Print(output.converted() ? "[OK] Saving As: " + output.OutputPath
            : output.failed()  ? "[ERROR] " + job.InputPath + ": " + output.FailureReason
                               : "[SKIPPED] " + job.InputPath + ": " + output.FailureReason);
      if (output.failed() && !failed) failed = &output;
      if (output.status == FileStatus::Skipped && !skipped) skipped = &output;
      if (output.converted() && !first) first = &output;
      picture.bytesOut += output.bytesOut;
      for (const std::string& note : output.Notes()) picture.notes.push_back(note);
    }
    if (first) {
      picture.OutputPath = first->OutputPath;
      picture.facts = first->facts;
      picture.colour = first->colour;
    }
    if (failed) {
      picture.status = FileStatus::Failed;
      picture.FailureReason = failed->FailureReason;
    } else if (first) {
      picture.status = FileStatus::Converted;
      for (const FileResult& output : picture.outputs)
        if (output.status == FileStatus::Skipped) picture.notes.push_back(output.FailureReason);
    } else {
      picture.status = FileStatus::Skipped;
      picture.FailureReason = skipped ? skipped->FailureReason : "";
    }
  }

  // The input's size and time, as the report tells them.
  static void Stamp(const FileJob& job, FileResult& result) {
    uint64_t size = 0;
    int64_t modified = 0;
    if (FileStamp(job.InputPath, size, modified)) {
      result.bytesIn = size;
      result.modifiedIn = modified;
    }
  }

  // A file that failed as though it were broken may not be: an input that cannot be read
  // through (an I/O error, a mount gone) failed because of where it is.
  static void JudgeInput(const FileJob& job, FileResult& result) {
    const int err = ReadThrough(job.InputPath);
    if (err == 0 || !EnvironmentError(err)) return;
    const std::string error = std::strerror(err);
    std::string reason = std::move(result.FailureReason);
    if (reason.find(error) == std::string::npos) reason += " (reading it: " + error + ")";
    result.FailEnvironment(std::move(reason));
  }

  // If Larger: a JPEG larger than its PNG is skipped or written with a note, as asked.
  void JudgeSize(FileResult& result) const {
    const bool skip = plan_.naming.ifLarger == IfLarger::Skip, warn = plan_.naming.ifLarger == IfLarger::Warn;
    const uint64_t size = result.jpeg.size;
    if (!(skip || warn) || result.bytesIn == 0 || size <= result.bytesIn) return;
    const std::string sizes = "the JPEG (" + std::to_string(size) + " bytes) is larger than the PNG (" +
                              std::to_string(result.bytesIn) + " bytes)";
    if (skip) {
      result.Skip(sizes);
      result.notes.push_back("skipped: " + sizes);  // named among the run's notes
    } else {
      result.notes.push_back("written although " + sizes);
    }
  }

  // The target of a named output: its folder, opened once for the run, the way below it and its
  // name, with the file's subfolder made when kept.
  // `rootFailed`: the output folder could not be opened.
  bool TargetFor(const FileJob& job, const OutputName& named, OutputTarget& target, std::string& reason,
                 bool* rootFailed = nullptr) {
    std::shared_ptr<const OutputRoot> root = roots_.Open(named.folder, reason);
    if (!root && rootFailed) *rootFailed = true;
    return root &&
           TargetOf(std::move(root), named.name, plan_.naming.keepSubfolders ? job.Subfolder : "", target, reason);
  }

  // Names the output of a converted file, takes the name for the run, and makes the subfolders
  // it needs; in that order, so that a file refused leaves no folder behind. Nothing on the
  // way may be a link. A name an earlier file of the run has taken is kept beside a new name
  // when If Output Exists renames, and fails the file otherwise, whether or not that file's
  // output is on disk yet. An output that was there before the run is replaced, skipped,
  // asked about or kept beside a new name, as the plan says. Only an output that replaces what
  // was there may replace what is there when it is written: a name that was free is taken only
  // while it still is (PlaceAgain). `target` is where it goes.
  void Place(const FileJob& job, FileResult& result, OutputTarget& target) {
    OutputName named;
    if (!result.converted() || !NameOutput(plan_, job, result, &named)) return;
    FileThere there;
    std::string reason;
    bool rootFailed = false;
    errno = 0;
    const bool targeted = TargetFor(job, named, target, reason, &rootFailed);
    if (!targeted || !LookAt(target, there, reason)) {
      result.FailOutput(reason, (rootFailed || targeted) && EnvironmentError(errno));
      return;
    }
    if (there.exists && options_.keepOffInode != 0 && there.device == options_.keepOffDevice &&
        there.inode == options_.keepOffInode) {
      result.FailOutput(result.OutputPath + " is the run's report, which no output replaces");
      return;
    }
    OutputExists exists = OutputExists::No;
    if (claims_.HeldByEarlier(target, job.index, reason)) {
      if (plan_.naming.ifExists != IfExists::Rename) {
        result.FailOutput(reason);
        return;
      }
      exists = OutputExists::Rename;
    } else if (there.exists) {
      exists = ExistingOutput(job, result.OutputPath, reason);
      if (exists == OutputExists::Skip) {
        result.Skip(reason);
        return;
      }
    }
    const bool claimed = exists == OutputExists::Rename ? ClaimFreeName(job, target, result, reason)
                                                        : claims_.Claim(target, there, job.index, reason);
    if (!claimed) {
      result.FailOutput(reason);
      return;
    }
    errno = 0;
    if (!MakeWay(target, reason)) {
      const int err = errno;
      claims_.Release(job.index);
      result.FailOutput(reason, EnvironmentError(err));
      return;
    }
    target.replace = exists == OutputExists::Replace;
  }

  // The name the output was placed at was free then, and another process took it before the
  // output was written (WriteResult): what is there now is judged as an output from before the
  // run, and the file placed anew (kept beside under the next free name, skipped, asked about
  // or replaced). True when `target` is where to write it now. A name taken again each time
  // fails the file in the end, rather than going on for ever.
  bool PlaceAgain(const FileJob& job, FileResult& result, OutputTarget& target, int placed) {
    claims_.Release(job.index);
    if (placed >= kMostPlacings) {
      result.FailOutput("the output " + target.path() + " was taken by another process each time it was placed");
      return false;
    }
    Place(job, result, target);
    return result.converted();
  }
  static constexpr int kMostPlacings = 100;

  enum class OutputExists { No, Replace, Skip, Rename };

  // A file whose output is to be left as it is, when its name can be known before converting
  // it: skipped without being converted, which makes a run that picks up after another cheap.
  // An output an earlier file of the run has written is not one to leave: that file is placed
  // later (Place) and fails. Something in the output's place that no output may replace (a
  // folder, a FIFO, a link) fails the file at once, naming it.
  bool SkippedBeforehand(const FileJob& job, FileResult& result) {
    if (!Updating() && plan_.naming.ifExists != IfExists::Skip) return false;
    std::optional<std::string> left;
    OutputName named;
    OutputTarget target;
    FileThere there;
    std::string why;
    bool refused = false;
    if (!MaskNamesImageFacts(plan_.naming.mask) && NameOutput(plan_, job, result, &named) &&
        TargetFor(job, named, target, why)) {
      refused = !LookAt(target, there, why);
      if (!refused && there.exists && !claims_.HeldByEarlier(target, job.index, why))
        left = LeftAsItIs(job, result.OutputPath);
    }
    if (!left && !refused) {
      result = FileResult();
      return false;
    }
    Stamp(job, result);
    if (refused)
      result.FailOutput(why);
    else
      result.Skip(*left);
    return true;
  }

  // Why an output that is there is left as it is without asking: up to date for --update, or
  // If Output Exists says to skip; nothing otherwise.
  std::optional<std::string> LeftAsItIs(const FileJob& job, const std::string& output) const {
    if (Updating() && UpToDate(job.InputPath, output)) return "the output is up to date";
    if (plan_.naming.ifExists == IfExists::Skip) return "the output exists";
    return std::nullopt;
  }

  // What becomes of an output that is there; `why` says why when it is left.
  OutputExists ExistingOutput(const FileJob& job, const std::string& output, std::string& why) {
    if (std::optional<std::string> left = LeftAsItIs(job, output)) {
      why = *left;
      return OutputExists::Skip;
    }
    switch (plan_.naming.ifExists) {
      case IfExists::Rename:
        return OutputExists::Rename;
      case IfExists::Ask:
        why = "the output exists";
        return Ask(output) ? OutputExists::Replace : OutputExists::Skip;
      case IfExists::Overwrite:
      case IfExists::Skip:
        break;
    }
    return OutputExists::Replace;
  }

  bool Updating() const { return plan_.naming.update || options_.updateFrom; }

  // Whether the output, a file that is there, was written from the input as it is now, as the
  // earlier run's report tells; else whether it is at least as new as the input, at the
  // precision its date was set with (a copy of the input's date is whole seconds). An empty
  // file is no JPEG, whatever its date.
  bool UpToDate(const std::string& input, const std::string& output) const {
    if (options_.updateFrom) return options_.updateFrom->UpToDate(input, output);
    return FileSize(output) > 0 && ModifiedNoEarlier(output, input, plan_.naming.date == OutputDate::Original);
  }

  // The user's answer for one output, or the answer given for all; one question at a time.
  bool Ask(const std::string& output) {
    if (!options_.askOverwrite) return true;
    std::lock_guard<std::mutex> lock(asking_);
    if (answerForAll_) return *answerForAll_;
    switch (options_.askOverwrite(output)) {
      case OverwriteAnswer::YesToAll:
        answerForAll_ = true;
        return true;
      case OverwriteAnswer::NoToAll:
        answerForAll_ = false;
        return false;
      case OverwriteAnswer::Yes:
        return true;
      case OverwriteAnswer::No:
        return false;
    }
    return false;
  }

  // "name (2).jpg", "name (3).jpg", ...: the first that neither exists nor is another file's
  // of this run; `target` becomes it. The numbers go on from the last this run took beside the
  // name.
  bool ClaimFreeName(const FileJob& job, OutputTarget& target, FileResult& result, std::string& reason) {
    const std::string& name = target.name;
    const size_t dot = name.rfind('.');
    const size_t stem = dot != std::string::npos && dot > 0 ? dot : name.size();
    for (int n = claims_.FirstNumberBeside(target); n < 100000; ++n) {
      OutputTarget candidate = target.Named(name.substr(0, stem) + " (" + std::to_string(n) + ")" + name.substr(stem));
      FileThere there;
      // Anything at a name, a file or not, takes it; a way that cannot be looked at fails.
      if (!LookAt(candidate, there, reason) && !there.exists) return false;
      std::string taken;
      if (there.exists || !claims_.Claim(candidate, there, job.index, taken)) continue;
      claims_.TookNumberBeside(target, n);
      result.OutputPath = candidate.path();
      target = std::move(candidate);
      return true;
    }
    reason = "no free name beside " + target.path();
    return false;
  }

  void Print(const std::string& line) {
    if (!plan_.debug || !options_.print) return;
    std::lock_guard<std::mutex> lock(printing_);
    options_.print(line);
  }

  // The quality a JPEG fitted into its largest size was written at, and the trials it took.
  void PrintFit(const FileResult& result, const std::string& prefix = "") {
    if (result.trials == 0) return;
    char line[128];
    if (plan_.jpeg.target > 0)
      std::snprintf(line, sizeof line, "JPG Quality Used: %.2f (score %.1f, %d trials, %llu bytes)", result.quality,
                    result.score, result.trials, static_cast<unsigned long long>(result.bytesOut));
    else
      std::snprintf(line, sizeof line, "JPG Quality Used: %.2f (%d trials, %llu bytes)", result.quality, result.trials,
                    static_cast<unsigned long long>(result.bytesOut));
    Print(prefix + line);
  }

  // What became of a picture's colour space, unless it is plain sRGB.
  void PrintColour(const FileResult& result, const std::string& prefix = "") {
    if (!result.colour.empty() && !result.colour.starts_with("sRGB")) Print(prefix + "Colour: " + result.colour);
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
    Tell();
    Print("Processing: " + job.InputPath);
    Print("File Format: " + IdentifyFileType(job.InputPath));
    FileResult result = Convert(job, control_.file, options_.convert, nullptr);
    if (plan_.ladder.on()) {
      PlaceOutputs(job, result);
      End(job, result);
      return;
    }
    OutputTarget target;
    Place(job, result, target);
    if (result.converted()) {
      const int64_t t0 = MonotonicMs();
      for (int placed = 1; !WriteResult(plan_, job, result, target); ++placed)
        if (!PlaceAgain(job, result, target, placed)) break;
      result.milliseconds += MonotonicMs() - t0;
      if (!result.converted()) claims_.Release(job.index);
      claims_.Written(job.index);
    }
    if (result.converted()) PrintFit(result);
    if (result.converted()) PrintColour(result);
    Print(result.converted() ? "[OK] Saving As: " + result.OutputPath
          : result.failed()  ? "[ERROR] Unable to convert the file!"
                             : "[SKIPPED] " + result.OutputPath + ": " + result.FailureReason);
    End(job, result);
  }

  // Several files: workers side by side, writers behind them.
  void Many() {
    unsigned workers = options_.jobs > 0 ? unsigned(std::min(options_.jobs, MostJobs()))
                                         : std::max(1u, std::thread::hardware_concurrency());
    workers = unsigned(std::min<size_t>(workers, queue_.size()));
    // A worker's bitmap path runs in a helper process of its own.
    helpers_.resize(workers);
    if (!options_.converter && !options_.helperProgram.empty())
      for (auto& helper : helpers_)
        helper = std::make_unique<BitmapHelper>(plan_, options_.convert, options_.helperProgram, options_.helperLimit);
    OutputWriters writers(
        plan_, OutputWriters::kMostWriters,
        [this](FileJob& job, FileResult& result, OutputTarget& target, int placed) {
          return PlaceAgain(job, result, target, placed);
        },
        [this](FileJob& job, FileResult& result) {
          if (!result.converted()) claims_.Release(job.index);
          claims_.Written(job.index);
          End(job, result);
        });
    writers_ = &writers;
    std::thread watcher([this] { Watch(); });
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back([this, w] { Work(helpers_[w].get()); });
    Work(helpers_[0].get());
    for (std::thread& t : threads) t.join();
    converting_ = false;
    control_.file.Wake();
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
        const MemoryNeed need = MemoryNeedOf(plan_, queue_[index].first);
        lock.lock();
        estimated_ = need;
        estimatedIndex_ = index;
        continue;
      }
      if (inHand_ == 0 || inHand_ + estimated_->first() <= kRunMemoryBudget) break;
      ++waiting_;
      changed_.wait(lock);
      --waiting_;
    }
    const size_t index = next_++;
    const MemoryNeed need = *estimated_;
    estimated_.reset();
    inHand_ += need.first();
    memory_[index] = need.first();
    needs_[index] = need;
    {
      std::lock_guard<std::mutex> progress(control_.progress.Lock);
      control_.progress.CurrentIndex = int32_t(index + 1);
      control_.progress.CurrentFile = queue_[index].first;
    }
    lock.unlock();
    Tell();
    return index;
  }

  void Work(BitmapHelper* helper) {
    FileInHand file;
    file.Follow(&control_.file);
    ConvertOptions convert = options_.convert;
    if (helpers_.size() > 1) convert.encodeCores = 1;  // files side by side: one core each
    while (const std::optional<size_t> index = Next()) {
      FileJob job = JobAt(*index);
      convert.room = [this, index = *index](uint64_t bytes) { return Room(index, bytes); };
      FileResult result = Convert(job, file, convert, helper);
      // What the file holds from now on: its JPEG, until it is written.
      result.jpeg.Fit();
      for (FileResult& output : result.outputs) output.jpeg.Fit();
      Hold(*index, HeldBytes(result));
      Settle(std::move(job), std::move(result));
    }
  }

  // Counts `bytes` more for the file at `index` once they fit the budget beside the files in
  // hand, and no older file waits for room. The oldest file in hand never waits, so that the
  // run always goes on: a file waits only for older ones. False when the run's files are given
  // up while it waits.
  bool Room(uint64_t index, uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (memory_.begin()->first == index) break;
      const bool olderWaits = !askers_.empty() && *askers_.begin() < index;
      if (!olderWaits && inHand_ + bytes <= kRunMemoryBudget) break;
      if (control_.file.Abandoned()) {
        askers_.erase(index);
        return false;
      }
      askers_.insert(index);
      ++waiting_;
      changed_.wait_for(lock, std::chrono::milliseconds(50));
      --waiting_;
    }
    if (askers_.erase(index) && waiting_ > 0) changed_.notify_all();  // the next in line may fit
    inHand_ += bytes;
    memory_[index] += bytes;
    return true;
  }

  // The bitmap path's memory, for a file that was let start by what it needs to stream.
  bool BitmapRoom(uint64_t index) {
    uint64_t more = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto need = needs_.find(index);
      if (need == needs_.end() || !need->second.streams) return true;
      more = need->second.bitmap - std::min(need->second.bitmap, need->second.streamed);
      need->second.streams = false;
    }
    return more == 0 || Room(index, more);
  }

  // What the file at `index` holds is now `bytes`.
  void Hold(uint64_t index, uint64_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      uint64_t& held = memory_[index];
      inHand_ = inHand_ - held + bytes;
      held = bytes;
      needs_.erase(index);
      if (waiting_ == 0) return;
    }
    changed_.notify_all();
  }

  // Files are placed (named, their names claimed) in queue order, whichever ends first, so that
  // of two files that want one name the earlier in the queue has it. A file that ends before
  // those ahead of it waits here, its JPEG counted in the memory in hand, while its worker goes
  // on; whoever settles the file next in line places it and the ones that waited behind it.
  void Settle(FileJob job, FileResult result) {
    std::lock_guard<std::mutex> lock(placing_);
    const uint64_t index = job.index;
    settled_.emplace(index, std::make_pair(std::move(job), std::move(result)));
    while (!settled_.empty() && settled_.begin()->first == nextToPlace_) {
      auto node = settled_.extract(settled_.begin());
      ++nextToPlace_;
      auto& [j, r] = node.mapped();
      if (plan_.ladder.on()) {  // written here, one output after another
        PlaceOutputs(j, r);
        End(j, r);
        continue;
      }
      OutputTarget target;
      Place(j, r, target);
      if (r.converted())
        writers_->Push(std::move(j), std::move(r), std::move(target));
      else
        End(j, r);
    }
  }

  // Files in hand in this process stop by themselves when the run's file in hand is abandoned
  // (FileInHand::Follow); those in helper processes are ended from here. The watcher sleeps
  // until the file in hand is abandoned or the workers are done, whichever comes first.
  void Watch() {
    for (;;) {
      const uint32_t seen = control_.file.Wakes();
      if (control_.file.Abandoned()) {
        for (auto& helper : helpers_)
          if (helper) helper->Stop();
        return;
      }
      if (!converting_.load()) return;
      control_.file.WaitWake(seen);
    }
  }

  void End(const FileJob& job, FileResult& result) {
    if (options_.fileEnded) {
      std::lock_guard<std::mutex> lock(printing_);
      options_.fileEnded(job, result);
    }
    if (queue_.size() > 1 && result.converted()) PrintFit(result, job.InputPath + ": ");
    if (queue_.size() > 1 && result.converted()) PrintColour(result, job.InputPath + ": ");
    if (queue_.size() > 1)
      Print(result.converted() ? "[OK] " + job.InputPath + " -> " + result.OutputPath
            : result.failed()  ? "[ERROR] " + job.InputPath + ": " +
                                    (result.FailureReason.empty() ? "not converted" : result.FailureReason)
                              : "[SKIPPED] " + job.InputPath + ": " + result.FailureReason);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inHand_ -= memory_[job.index];
      memory_.erase(job.index);
      needs_.erase(job.index);
      wake = waiting_ > 0;
      if (result.converted()) ++converted_;
      std::lock_guard<std::mutex> progress(control_.progress.Lock);
      ProgressInfo& p = control_.progress;
      ++p.FilesDone;
      // Counted as they end, so that a run left with files still in hand has its counts.
      if (result.converted()) ++p.FilesConverted;
      if (result.failed()) p.Failures.push_back({job.InputPath, result.FailureReason});
      if (result.status == FileStatus::Skipped) ++p.FilesSkipped;
      if (result.outputs.empty() && result.converted()) ++p.OutputsWritten;
      for (const FileResult& output : result.outputs)
        if (output.converted()) ++p.OutputsWritten;
      for (const std::string& note : result.Notes()) p.Notes.push_back({job.InputPath, note});
      // Files overlap, so the time a file takes is the run's time over the files done.
      p.LastDurationMs = std::max<int64_t>(1, (MonotonicMs() - started_) / p.FilesDone);
      outcomes_.push_back({job.index, result.status, job.InputPath, result.FailureReason, result.Notes()});
    }
    // Only a worker waiting for memory needs to know; the others are busy.
    if (wake) changed_.notify_all();
    Tell();
  }

  // The front end is told the progress has news, with no lock of the run held.
  void Tell() const {
    if (control_.news) control_.news();
  }

  void Finish() {
    std::sort(outcomes_.begin(), outcomes_.end(), [](const Outcome& a, const Outcome& b) { return a.index < b.index; });
    std::optional<uint64_t> lastConverted;
    for (const Outcome& o : outcomes_)
      if (o.status == FileStatus::Converted) lastConverted = o.index;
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
      if (o.status == FileStatus::Failed)
        p.Failures.push_back({o.input, o.reason.empty() ? "not converted" : o.reason});
      for (const std::string& note : o.notes) p.Notes.push_back({o.input, note});
    }
  }

  const RunPlan& plan_;
  const ConversionQueue& queue_;
  RunControl& control_;
  NameCounters& counters_;
  const RunOptions& options_;
  OutputRoots roots_;  // the run's output folders, each opened once
  OutputClaims claims_;
  int32_t start_ = 1;
  std::vector<int32_t> randoms_;
  int64_t started_ = 0;
  std::vector<std::unique_ptr<BitmapHelper>> helpers_;
  std::atomic<bool> converting_{true};  // until the workers are done; the watcher's to know
  OutputWriters* writers_ = nullptr;
  std::mutex printing_;
  std::mutex asking_;
  std::optional<bool> answerForAll_;  // Yes to all, or No to all

  std::mutex placing_;  // the files converted, until they are placed in queue order
  std::map<uint64_t, std::pair<FileJob, FileResult>> settled_;
  uint64_t nextToPlace_ = 0;

  std::mutex mutex_;  // the fields below
  std::condition_variable changed_;
  size_t next_ = 0;
  std::optional<MemoryNeed> estimated_;  // of the file at estimatedIndex_
  size_t estimatedIndex_ = 0;
  uint64_t inHand_ = 0;
  std::map<uint64_t, uint64_t> memory_;   // what each file in hand holds, oldest first
  std::map<uint64_t, MemoryNeed> needs_;  // of the files converting
  int waiting_ = 0;                       // workers waiting for memory
  std::set<uint64_t> askers_;             // the files waiting for room, oldest first
  std::vector<Outcome> outcomes_;
  int32_t converted_ = 0;
};

}  // namespace

int32_t MostJobs() { return int32_t(4 * std::max(1u, std::thread::hardware_concurrency())); }

int32_t RunQueue(const RunPlan& plan, const ConversionQueue& queue, RunControl& control, NameCounters& counters,
                 const RunOptions& options) {
  return Runner(plan, queue, control, counters, options).Run();
}

}  // namespace rastello
