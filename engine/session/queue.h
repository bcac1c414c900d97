#pragma once
// The files of a run, in the order they were added.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rastello {

struct QueueEntry {
  std::string Subfolder;     // "" or ends in "/"
  std::string OutputFolder;  // where this file's output goes when not in the run's OutputFolder
};

// A path is added once.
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

}  // namespace rastello
