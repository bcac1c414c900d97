#pragma once
// The outputs a run has taken, so that no file replaces what another wrote, or another's input.
// An output is known by where it lies on disk (its output folder by device and inode, and the
// way below it, which holds no link), not by the text of its path, so that two paths to one
// place are one claim.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/session/queue.h"
#include "platform/files.h"

namespace rastello {

class OutputClaims {
 public:
  // Knows the run's inputs by device and inode.
  explicit OutputClaims(const ConversionQueue& queue);

  // Takes the output `path`, which lies at `place`, for the file `input`. False, with `reason`
  // set, when an earlier file of the run has it, or it is an input of the run.
  bool Claim(const PlaceOnDisk& place, const std::string& path, const std::string& input, std::string& reason);
  // Gives back what the file `input` took, when it failed after all.
  void Release(const std::string& input);

 private:
  struct Owner {
    std::string input, path;
  };
  std::mutex mutex_;
  std::map<std::pair<uint64_t, uint64_t>, std::map<std::string, Owner>> owners_;                  // folder: way: owner
  std::unordered_map<std::string, std::pair<std::pair<uint64_t, uint64_t>, std::string>> taken_;  // input: claim
  std::map<std::pair<uint64_t, uint64_t>, std::string> inputs_;
};

}  // namespace rastello
