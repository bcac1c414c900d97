#include "engine/run/claims.h"

#include <sys/stat.h>

namespace rastello {

OutputClaims::OutputClaims(const ConversionQueue& queue) {
  for (const auto& [path, entry] : queue) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
      inputs_.emplace(std::make_pair(uint64_t(info.st_dev), uint64_t(info.st_ino)), path);
  }
}

bool OutputClaims::Claim(const PlaceOnDisk& place, const std::string& path, const std::string& input,
                         std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto folder = std::make_pair(place.device, place.inode);
  auto& names = owners_[folder];
  const auto at = names.find(place.rest);
  if (at != names.end() && at->second.input != input) {
    reason = "the output " + path + " was written by " + at->second.input + " earlier in this run";
    return false;
  }
  if (place.exists) {
    const auto other = inputs_.find(std::make_pair(place.fileDevice, place.fileInode));
    if (other != inputs_.end() && other->second != input) {
      reason = "the output " + path + " would replace " + other->second + ", an input of this run";
      return false;
    }
  }
  names[place.rest] = Owner{input, path};
  taken_[input] = {folder, place.rest};
  return true;
}

void OutputClaims::Release(const std::string& input) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto taken = taken_.find(input);
  if (taken == taken_.end()) return;
  const auto folder = owners_.find(taken->second.first);
  if (folder != owners_.end()) folder->second.erase(taken->second.second);
  taken_.erase(taken);
}

}  // namespace rastello
