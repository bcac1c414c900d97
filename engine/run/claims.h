#pragma once
// The output names a run of several files has taken, so that no file replaces what another
// wrote, or another's input.
#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/session/queue.h"

namespace rastello {

class OutputClaims {
 public:
  // Knows the run's inputs by device and inode.
  explicit OutputClaims(const ConversionQueue& queue);

  // Takes `output` for the file `input`. False, with `reason` set, when an earlier file of the
  // run has it, or it is an input of the run.
  bool Claim(const std::string& output, const std::string& input, std::string& reason);
  // Gives `output` back when the file `input` that took it failed after all.
  void Release(const std::string& output, const std::string& input);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> owners_;  // output: its input
  std::map<std::pair<dev_t, ino_t>, std::string> inputs_;
};

}  // namespace rastello
