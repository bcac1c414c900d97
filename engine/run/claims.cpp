#include "engine/run/claims.h"

#include <sys/stat.h>

namespace rastello {

OutputClaims::OutputClaims(const ConversionQueue& queue) {
  for (const auto& [path, entry] : queue) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) inputs_.emplace(std::make_pair(info.st_dev, info.st_ino), path);
  }
}

bool OutputClaims::Claim(const std::string& output, const std::string& input, std::string& reason) {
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

void OutputClaims::Release(const std::string& output, const std::string& input) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = owners_.find(output);
  if (at != owners_.end() && at->second == input) owners_.erase(at);
}

}  // namespace rastello
