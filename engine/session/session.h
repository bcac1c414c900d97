#pragma once
// The records of a run: what is being converted, its progress and the settings it uses.
//
// Error contract of the engine: operations return plain values (a bitmap, true/false) and
// never throw. A pipeline step that fails returns a null bitmap; later steps pass a null
// bitmap on, and the save then fails. Whatever a step received it owns: a step that makes a
// new bitmap frees the old one (by letting its Bitmap go). Why a file failed is recorded in
// RunState::FailureReason, in English, for the front end to show; the runner itself only
// counts successes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/session/file_in_hand.h"
#include "engine/session/jpeg_options.h"
#include "settings/settings.h"

namespace rastello {

class Font;
class OutputClaims;
class OutputWriter;

// A flag the front end clears while the worker reads it. A copy takes its value, so that the
// record holding it can be copied for each file of a run.
struct RunningFlag {
  std::atomic<bool> value{false};

  RunningFlag() = default;
  RunningFlag(const RunningFlag& other) : value(other.value.load()) {}
  RunningFlag& operator=(const RunningFlag& other) {
    value = other.value.load();
    return *this;
  }
  RunningFlag& operator=(bool on) {
    value = on;
    return *this;
  }
  operator bool() const { return value; }
};

struct RunState {
  std::string ProgramFolder;  // ends in "/"
  std::string InputPath;
  std::string InputRoot;
  std::string Subfolder;  // "" or ends in "/"
  std::string OutputPath;
  std::string OutputFolder;  // ends in "/" once a run starts
  int32_t RandomNumber = 0;  // 1..99999, for %rnd%
  int32_t FileCounter = 1;   // for %n%
  std::string InputFormat;
  int32_t SourceBpp = 0;
  std::string OutputFormat;  // lower-case extension
  int32_t TargetBpp = 0;     // 0 = automatic
  JpegOptions Jpeg;
  bool AutoBpp = false;
  bool CommandLineMode = false;
  std::string Mode;  // "DEBUG", "T" or ""
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  int32_t FrameNumber = 0;
  RunningFlag Running;
  std::string FailureReason;     // why the last file failed; "" after a success
  std::string WatermarkSkipped;  // why the last file was saved without its watermark picture, or ""
  // What of the last file's colour profile and EXIF data its output left out, and why.
  std::vector<std::string> MetadataDropped;
};

struct QueueEntry {
  int32_t Present = 0;
  std::string Subfolder;
  std::string OutputFolder;  // where this file's output goes when not in the run's OutputFolder
};

// The files of a run, in the order they were added; a path is added once.
class ConversionQueue {
 public:
  using Item = std::pair<std::string, QueueEntry>;

  // False, and nothing added, when the path is queued already.
  bool Add(const std::string& path, QueueEntry entry) {
    if (!paths_.insert(path).second) return false;
    items_.emplace_back(path, std::move(entry));
    return true;
  }
  void clear() {
    items_.clear();
    paths_.clear();
  }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  bool contains(const std::string& path) const { return paths_.count(path) != 0; }
  const Item& operator[](size_t i) const { return items_[i]; }
  std::vector<Item>::const_iterator begin() const { return items_.begin(); }
  std::vector<Item>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<Item> items_;
  std::unordered_set<std::string> paths_;
};

// A line about one file: why it failed, or what its output left out.
struct FileNote {
  std::string path;
  std::string text;
};

struct ProgressInfo {
  std::mutex Lock;
  int32_t CurrentIndex = 0;
  std::string CurrentFile;
  int64_t LastDurationMs = 0;
  int32_t FilesConverted = 0;
  // Kept as files end, for a run of several: how many ended; the files that failed, and what
  // the outputs of the others left out, each in queue order once the run has ended.
  int32_t FilesDone = 0;
  std::vector<FileNote> Failures;
  std::vector<FileNote> Notes;
};

// Everything one conversion run reads and writes. The front end fills it before the worker
// starts and leaves it alone (but for Running and ProgressInfo) until the worker has ended.
struct Session {
  Settings settings;
  RunState state;
  ConversionQueue queue;
  ProgressInfo progress;
  FileInHand file;                              // the file the worker converts now: its progress, and stopping it
  const Font* watermarkFont = nullptr;          // loaded by the front end for a text watermark
  std::function<void(std::string_view)> print;  // console lines of the debug mode
  // Called on the worker before it takes each file: the window holds the worker there while
  // it asks whether to stop.
  std::function<void()> beforeFile;
  bool allowStreaming = true;   // tests turn the row-by-row path off to compare with the bitmap path
  bool allowDirectRows = true;  // and the bitmap path's own PNG row reader, to compare with FreeImage's
  bool zlibInflate = false;     // our row readers inflate with zlib rather than the build's fastest way
  // The cores one streamed conversion may keep busy (0: all of them); the encoder takes those
  // its other stages leave. A run of several files side by side gives each one.
  int32_t encodeCores = 0;
  // A run of several files: how many convert side by side (0: one per core), and, when set,
  // the names its files have written, so that none is written twice (PrepareOutputPath).
  int32_t jobs = 0;
  OutputClaims* claims = nullptr;
  OutputWriter* writer = nullptr;  // when set, takes the finished output instead of it being written now
  // The program that runs the bitmap path of a run of several files in helper processes
  // (engine/bitmap_helper.h); "" runs it in this process.
  std::string helperProgram;
  std::mt19937 random{std::random_device{}()};

  int32_t RandomInRange(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); }
  void Print(std::string_view line) const {
    if (print) print(line);
  }
};

}  // namespace rastello
