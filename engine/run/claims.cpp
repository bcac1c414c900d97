/*
 * Records, under one mutex, the outputs each queued file has claimed and the next number to try
 * for names kept beside a target. The constructor records each input that stat can reach, by
 * device and inode. Claim writes both owners_ (folder and way to queue index) and open_ (the
 * index's pending claim). Written drops only the open_ entry, so the claim stays. Release uses
 * open_ to undo the owners_ entry, so a Release after Written does nothing.
 */
#include "engine/run/claims.h"

#include <sys/stat.h>

#include <algorithm>

namespace rastello {

OutputClaims::OutputClaims(const ConversionQueue& queue) : queue_(queue) {
  for (const auto& [path, entry] : queue) {
    struct stat info;
    // An input that stat cannot reach is left out, and is then never recognised as an input when a
    // claim is made.
    if (::stat(path.c_str(), &info) == 0)
      inputs_.emplace(std::make_pair(uint64_t(info.st_dev), uint64_t(info.st_ino)), path);
  }
}

bool OutputClaims::HeldByEarlier(const OutputTarget& target, uint64_t index, std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  return HeldLocked(target, index, reason);
}

bool OutputClaims::HeldLocked(const OutputTarget& target, uint64_t index, std::string& reason) {
  const auto folder = owners_.find(Folder(target.root->device, target.root->inode));
  if (folder == owners_.end()) return false;
  const auto at = folder->second.find(target.below());
  // A claim held by the asking index is not counted, so a file may ask again about its own output.
  if (at == folder->second.end() || at->second == index) return false;
  // The reason names the holder by its input path, taken from the queue.
  reason = "the output " + target.path() + " was written by " + queue_[at->second].first + " earlier in this run";
  return true;
}

bool OutputClaims::Claim(const OutputTarget& target, const FileThere& there, uint64_t index, std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (HeldLocked(target, index, reason)) return false;
  const Folder folder(target.root->device, target.root->inode);
  const std::string& input = queue_[index].first;
  if (there.exists) {
    // The inputs are consulted only when something already lies at the target; the file's own
    // input there is not refused.
    const auto other = inputs_.find(Folder(there.device, there.inode));
    if (other != inputs_.end() && other->second != input) {
      reason = "the output " + target.path() + " would replace " + other->second + ", an input of this run";
      return false;
    }
  }
  owners_[folder][target.below()] = index;
  open_[index] = Open{folder, target.below()};
  return true;
}

void OutputClaims::Written(uint64_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(index);
}

void OutputClaims::Release(uint64_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto taken = open_.find(index);
  if (taken == open_.end()) return;
  const auto folder = owners_.find(taken->second.folder);
  if (folder != owners_.end()) folder->second.erase(taken->second.below);
  open_.erase(taken);
}

int OutputClaims::FirstNumberBeside(const OutputTarget& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto next = numbers_.find({Folder(target.root->device, target.root->inode), target.below()});
  // Example: after TookNumberBeside with 3, this gives 4; for a target never numbered, 2.
  return next == numbers_.end() ? 2 : next->second;
}

void OutputClaims::TookNumberBeside(const OutputTarget& target, int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  int& next = numbers_[{Folder(target.root->device, target.root->inode), target.below()}];
  // max keeps the number from going back: taking 2 after 5 still leaves 6.
  next = std::max(next, number + 1);
}

}  // namespace rastello
