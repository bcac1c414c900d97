#pragma once
// The outputs a run has taken, so that no file replaces what another wrote, or another's input.
// An output is known by where it lies on disk (its output folder by device and inode, and the
// way below it, which holds no link), not by the text of its path, so that two paths to one
// place are one claim. Files are known by their place in the queue. Another process writing into
// the same folder is not held off here: a name that was free is taken on disk only by the
// output's own write, which never replaces (OutputTarget::replace).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/run/output_target.h"
#include "engine/session/queue.h"

namespace rastello {

class OutputClaims {
 public:
  // Knows the run's inputs by device and inode.
  explicit OutputClaims(const ConversionQueue& queue);

  // Takes `target` for the file at `index` of the queue; `there` is what lies there now. False,
  // with `reason` set, when an earlier file of the run has it, or it is an input of the run.
  bool Claim(const OutputTarget& target, const FileThere& there, uint64_t index, std::string& reason);
  // Whether a file of the run other than the one at `index` has taken `target` (written there,
  // or about to), with `reason` set to say so. What is on disk there may be its output, written
  // or not yet, so this is asked before the disk is.
  bool HeldByEarlier(const OutputTarget& target, uint64_t index, std::string& reason);
  // The file at `index` has written its output: its claim stays, and no longer needs undoing.
  void Written(uint64_t index);
  // Gives back what the file at `index` took, when it failed after all or its name went to
  // another process.
  void Release(uint64_t index);

  // The number to try first for a name kept beside `target`'s ("name (N).jpg"): 2, or one past
  // the last such name this run took for it, so that each file of many that want one name
  // does not try every number the run has taken before it.
  int FirstNumberBeside(const OutputTarget& target);
  void TookNumberBeside(const OutputTarget& target, int number);

 private:
  using Folder = std::pair<uint64_t, uint64_t>;  // device, inode
  struct Open {
    Folder folder;
    std::string below;
  };
  bool HeldLocked(const OutputTarget& target, uint64_t index, std::string& reason);
  const ConversionQueue& queue_;
  std::mutex mutex_;
  std::map<Folder, std::map<std::string, uint64_t>> owners_;  // folder: way: file
  std::unordered_map<uint64_t, Open> open_;                   // file: its claim, until written
  std::map<Folder, std::string> inputs_;
  std::map<std::pair<Folder, std::string>, int> numbers_;  // folder and way: the next number beside
};

}  // namespace rastello
