#include "engine/pool.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/batch.h"
#include "engine/bitmap_helper.h"
#include "engine/convert.h"
#include "engine/png/header.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/geometry.h"
#include "engine/session/output.h"
#include "engine/session/session.h"
#include "engine/stream/convert.h"
#include "platform/files.h"
#include "platform/time.h"

namespace rastello {

namespace {

// The names a run has written, and the files it reads, by device and inode.
class RunClaims : public OutputClaims {
 public:
  explicit RunClaims(const ConversionQueue& queue) {
    for (const auto& [path, entry] : queue) {
      struct stat info;
      if (::stat(path.c_str(), &info) == 0) inputs_.emplace(std::make_pair(info.st_dev, info.st_ino), path);
    }
  }

  bool Claim(const std::string& output, const std::string& input, std::string& reason) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto [at, taken] = owners_.emplace(output, input);
    if (!taken && at->second != input) {
      reason = "the output " + output + " was written by " + at->second + " earlier in this run";
      return false;
    }
    struct stat info;
    if (::stat(output.c_str(), &info) == 0) {
      const auto other = inputs_.find(std::make_pair(info.st_dev, info.st_ino));
      if (other != inputs_.end() && other->second != input) {
        if (taken) owners_.erase(at);
        reason = "the output " + output + " would replace " + other->second + ", an input of this run";
        return false;
      }
    }
    return true;
  }

  void Release(const std::string& output, const std::string& input) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = owners_.find(output);
    if (at != owners_.end() && at->second == input) owners_.erase(at);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> owners_;
  std::map<std::pair<dev_t, ino_t>, std::string> inputs_;
};

// What the IHDR chunk says; zeros when the file is no PNG.
struct HeaderFacts {
  uint64_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
};

HeaderFacts ReadFacts(const std::string& path) {
  HeaderFacts facts;
  unsigned char buf[29];
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return facts;
  const size_t got = std::fread(buf, 1, sizeof buf, file);
  std::fclose(file);
  if (got < sizeof buf || std::memcmp(buf, kPngSignature, 8) != 0 || std::memcmp(buf + 12, "IHDR", 4) != 0)
    return facts;
  facts.width = PngNumber(buf + 16);
  facts.height = PngNumber(buf + 20);
  facts.bitDepth = buf[24];
  facts.colourType = buf[25];
  facts.interlace = buf[28];
  return facts;
}

// The end of one file.
struct Outcome {
  size_t index = 0;
  bool converted = false;
  std::string input, output;
  std::vector<std::string> notes;
  std::string reason;
};

// The output a worker's file made, kept for the writers (Session::writer).
class Kept : public OutputWriter {
 public:
  bool Take(const std::string& path, const void* data, size_t size, std::string&) override {
    path_ = path;
    bytes_.assign(static_cast<const char*>(data), size);
    taken_ = true;
    return true;
  }
  bool taken() const { return taken_; }
  void Clear() {
    taken_ = false;
    bytes_.clear();
  }
  std::string path_, bytes_;

 private:
  bool taken_ = false;
};

// Outputs waiting for the disk: written, flushed and named on threads of their own, as a flush
// waits mostly for the disk and several flushes at once share its time.
struct Writing {
  Outcome outcome;
  std::string bytes;
};
constexpr unsigned kWriters = 8;

class Pool {
 public:
  Pool(Session& session, FileConverter convert)
      : run_(session), convert_(convert), claims_(session.queue), start_(session.state) {}

  void Run() {
    const size_t files = run_.queue.size();
    // The names follow the queue: the file at place i gets the counter's value plus i, and the
    // random numbers are drawn in queue order, the first being the one the run starts with.
    randoms_.resize(files);
    for (size_t i = 0; i < files; ++i) randoms_[i] = i == 0 ? start_.RandomNumber : run_.RandomInRange(1, 99999);
    unsigned workers = run_.jobs > 0 ? unsigned(run_.jobs) : std::max(1u, std::thread::hardware_concurrency());
    workers = unsigned(std::min<size_t>(workers, files));
    started_ = MonotonicMs();
    // A worker's bitmap path runs in a helper process of its own.
    helpers_.resize(workers);
    if (!convert_ && !run_.helperProgram.empty())
      for (auto& helper : helpers_) helper = std::make_unique<BitmapHelper>(run_, run_.helperProgram);
    std::vector<std::thread> writers;
    for (unsigned w = 0; w < kWriters; ++w) writers.emplace_back([this] { Write(); });
    std::thread watcher([this] { Watch(); });
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back([this, w] { Work(helpers_[w].get()); });
    Work(helpers_[0].get());
    for (std::thread& t : threads) t.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      converting_ = false;
    }
    writable_.notify_all();
    changed_.notify_all();
    watcher.join();
    for (std::thread& t : writers) t.join();
    Finish();
  }

 private:
  // Waits until the next file may start (its place, its memory, the run still going); nullopt
  // when no file is left to start.
  std::optional<size_t> Next() {
    if (run_.beforeFile) run_.beforeFile();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!run_.state.Running || next_ >= run_.queue.size()) return std::nullopt;
      if (!estimated_) estimated_ = MemoryEstimate(run_, run_.queue[next_].first);
      if (inHand_ == 0 || inHand_ + *estimated_ <= kRunMemoryBudget) break;
      changed_.wait(lock);
    }
    const size_t index = next_++;
    const uint64_t memory = *estimated_;
    estimated_.reset();
    inHand_ += memory;
    memory_[index] = memory;
    std::lock_guard<std::mutex> progress(run_.progress.Lock);
    run_.progress.CurrentIndex = int32_t(index + 1);
    run_.progress.CurrentFile = run_.queue[index].first;
    return index;
  }

  // Files in hand in this process stop by themselves when the run's file in hand is abandoned
  // (FileInHand::Follow); those in helper processes are ended from here.
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (converting_) {
      if (run_.file.Abandoned()) {
        for (auto& helper : helpers_)
          if (helper) helper->Stop();
        return;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  void Work(BitmapHelper* helper) {
    Session local;
    local.file.Follow(&run_.file);
    local.settings = run_.settings;
    local.watermarkFont = run_.watermarkFont;
    local.allowStreaming = run_.allowStreaming;
    local.allowDirectRows = run_.allowDirectRows;
    local.zlibInflate = run_.zlibInflate;
    local.encodeCores = helpers_.size() > 1 ? 1 : run_.encodeCores;  // files side by side: one each
    local.claims = &claims_;
    Kept kept;
    if (!convert_) local.writer = &kept;
    while (const std::optional<size_t> index = Next()) {
      const auto& [path, entry] = run_.queue[*index];
      RunState& st = local.state;
      st = start_;
      st.InputPath = path;
      st.Subfolder = entry.Subfolder;
      if (!entry.OutputFolder.empty()) st.OutputFolder = entry.OutputFolder;
      st.FileCounter = start_.FileCounter + int32_t(*index);
      st.RandomNumber = randoms_[*index];
      kept.Clear();
      const bool converted = convert_ ? convert_(local) : Convert(local, helper);
      Outcome outcome;
      outcome.index = *index;
      outcome.converted = converted;
      outcome.input = path;
      outcome.output = st.OutputPath;
      outcome.reason = st.FailureReason;
      if (!st.WatermarkSkipped.empty()) outcome.notes.push_back("watermark picture skipped: " + st.WatermarkSkipped);
      for (const std::string& dropped : st.MetadataDropped) outcome.notes.push_back(dropped);
      if (converted && kept.taken()) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          writing_.push_back(Writing{std::move(outcome), std::move(kept.bytes_)});
        }
        writable_.notify_one();
        continue;
      }
      if (!converted && !st.OutputPath.empty()) claims_.Release(st.OutputPath, st.InputPath);
      End(std::move(outcome));
    }
  }

  // A writer: takes outputs until the workers have ended and none is left.
  void Write() {
    for (;;) {
      Writing w;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        writable_.wait(lock, [&] { return !writing_.empty() || !converting_; });
        if (writing_.empty()) return;
        w = std::move(writing_.front());
        writing_.pop_front();
      }
      Outcome& o = w.outcome;
      std::string reason;
      o.converted = WriteFileAtomically(o.output, w.bytes.data(), w.bytes.size(), reason);
      if (o.converted) {
        SetOutputDate(run_.settings, o.input, o.output);
      } else {
        o.reason = reason;
        claims_.Release(o.output, o.input);
      }
      End(std::move(o));
    }
  }

  // The streamed path here; the bitmap path in the worker's helper process when there is one,
  // else here (ConvertBitmap takes one file at a time).
  static bool Convert(Session& local, BitmapHelper* helper) {
    local.state.OutputPath.clear();  // set once the file has a name (which is then claimed)
    if (!helper) return ConvertFile(local);
    return ConvertFile(local, [helper](Session& s) {
      bool started = false;
      const bool converted = helper->Convert(s, started);
      return started ? converted : ConvertBitmap(s);
    });
  }

  void End(Outcome outcome) {
    // The command line's debug mode: one line a file.
    if (start_.CommandLineMode && start_.Mode == "DEBUG") {
      std::lock_guard<std::mutex> lock(printing_);
      run_.Print(outcome.converted
                     ? "[OK] " + outcome.input + " -> " + outcome.output
                     : "[ERROR] " + outcome.input + ": " + (outcome.reason.empty() ? "not converted" : outcome.reason));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inHand_ -= memory_[outcome.index];
      memory_.erase(outcome.index);
      if (outcome.converted) ++converted_;
      std::lock_guard<std::mutex> progress(run_.progress.Lock);
      ProgressInfo& p = run_.progress;
      ++p.FilesDone;
      if (!outcome.converted) p.Failures.push_back({outcome.input, outcome.reason});
      for (const std::string& note : outcome.notes) p.Notes.push_back({outcome.input, note});
      // Files overlap, so the time a file takes is the run's time over the files done.
      p.LastDurationMs = std::max<int64_t>(1, (MonotonicMs() - started_) / p.FilesDone);
      outcomes_.push_back(std::move(outcome));
    }
    changed_.notify_all();
  }

  void Finish() {
    std::sort(outcomes_.begin(), outcomes_.end(), [](const Outcome& a, const Outcome& b) { return a.index < b.index; });
    std::optional<size_t> lastConverted;
    for (const Outcome& o : outcomes_)
      if (o.converted) lastConverted = o.index;
    RunState& st = run_.state;
    // The next run numbers on after the last name this one used.
    if (lastConverted) {
      st.FileCounter = start_.FileCounter + int32_t(*lastConverted) + 1;
      st.RandomNumber = run_.RandomInRange(1, 99999);
    }
    std::lock_guard<std::mutex> progress(run_.progress.Lock);
    ProgressInfo& p = run_.progress;
    p.FilesConverted = converted_;
    p.Failures.clear();
    p.Notes.clear();
    for (const Outcome& o : outcomes_) {
      if (!o.converted) p.Failures.push_back({o.input, o.reason.empty() ? "not converted" : o.reason});
      for (const std::string& note : o.notes) p.Notes.push_back({o.input, note});
    }
  }

  Session& run_;
  const FileConverter convert_;
  RunClaims claims_;
  const RunState start_;
  std::vector<int32_t> randoms_;
  int64_t started_ = 0;

  std::mutex mutex_;  // the fields below
  std::condition_variable changed_, writable_;
  size_t next_ = 0;
  std::optional<uint64_t> estimated_;  // of the file at next_
  uint64_t inHand_ = 0;
  std::map<size_t, uint64_t> memory_;
  std::deque<Writing> writing_;
  bool converting_ = true;
  std::vector<Outcome> outcomes_;
  int32_t converted_ = 0;

  std::mutex printing_;
  std::vector<std::unique_ptr<BitmapHelper>> helpers_;
};

}  // namespace

uint64_t MemoryEstimate(const Session& session, const std::string& path) {
  const HeaderFacts facts = ReadFacts(path);
  const uint64_t pixels = facts.width * facts.height;
  // Rows in flight, the JPEG in memory, and what the libraries keep.
  constexpr uint64_t kStreamed = uint64_t(8) << 20;
  if (StreamableSettings(session) && facts.interlace == 0) return kStreamed + pixels;
  // An interlaced file streams through one picture of finished rows; the bitmap path holds the
  // picture as loaded (up to 8 bytes a pixel), a step's result beside it, and the JPEG.
  if (StreamableSettings(session)) return kStreamed + pixels * 4;
  const uint64_t samples = facts.colourType == 2 ? 3 : facts.colourType == 4 ? 2 : facts.colourType == 6 ? 4 : 1;
  const uint64_t loaded = std::max<uint64_t>(pixels * samples * (facts.bitDepth == 16 ? 2 : 1), pixels);
  // A resize or a rotation may make the picture larger than it was loaded.
  uint64_t made = pixels;
  if (const std::optional<ImageSize> target =
          ResizeTarget(session.settings, int32_t(std::min<uint64_t>(facts.width, kMaxSide)),
                       int32_t(std::min<uint64_t>(facts.height, kMaxSide))))
    made = std::max<uint64_t>(made, uint64_t(std::max(target->width, 0)) * uint64_t(std::max(target->height, 0)));
  if (session.settings.DoImageRotation) made *= 2;
  return kStreamed + loaded + made * 4 * 2 + made;
}

void RunPool(Session& session, FileConverter convert) { Pool(session, convert).Run(); }

}  // namespace rastello
