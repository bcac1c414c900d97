#pragma once
// What a front end and the runner share while a run goes, across threads: whether to go on,
// the file in hand, and the progress the front end shows.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/session/file_in_hand.h"

namespace rastello {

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
  // Kept as files end: how many ended; the files that failed, and what the outputs of the
  // others left out, each in queue order once the run has ended.
  int32_t FilesDone = 0;
  // Of those done, left unwritten as asked: their outputs there already, or larger than their
  // PNGs (those are named among the notes).
  int32_t FilesSkipped = 0;
  // The JPEGs written: one a converted file, or one a size of a ladder.
  int32_t OutputsWritten = 0;
  std::vector<FileNote> Failures;
  std::vector<FileNote> Notes;

  // Back to the start of a run.
  void Reset() {
    std::lock_guard<std::mutex> lock(Lock);
    CurrentIndex = 0;
    CurrentFile.clear();
    LastDurationMs = 0;
    FilesConverted = 0;
    FilesDone = 0;
    FilesSkipped = 0;
    OutputsWritten = 0;
    Failures.clear();
    Notes.clear();
  }
};

struct RunControl {
  // Cleared by the front end: the runner takes no further file.
  std::atomic<bool> Running{false};
  FileInHand file;  // the file the runner converts now: its progress, and stopping it
  ProgressInfo progress;
  // Called by the runner, on whichever of its threads made it, when the progress has news: a
  // file taken, a file ended. Set before the run. (The file in hand tells of its own progress:
  // FileInHand::TellNews.)
  std::function<void()> news;
};

// The numbers the names of a run's files start from, kept by the front end from run to run:
// the next run numbers on after the last name this one used.
struct NameCounters {
  int32_t FileCounter = 1;   // %n% of the next file
  int32_t RandomNumber = 0;  // %rnd% of the next file, 1..99999
  std::mt19937 random{std::random_device{}()};

  int32_t Draw() { return std::uniform_int_distribution<int32_t>(1, 99999)(random); }
  // A run starts: %n% from 1, a fresh random number.
  void Restart() {
    FileCounter = 1;
    RandomNumber = Draw();
  }
};

}  // namespace rastello
