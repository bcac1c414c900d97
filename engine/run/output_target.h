#pragma once
// Where one file's output goes: the run's output folder, opened once for the whole run, the way
// below it and the output's name. The run's claims, the subfolders it makes, the atomic write and
// the writers all take the target, so that nothing finds an output by its path again once it
// is named, and nothing below the output folder is reached through a link or a "..".
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace rastello {

// An output folder of a run, opened once, and known by where it lies.
struct OutputRoot {
  std::string path;  // as the plan or a file's job names it, ending in "/"
  OpenFolder folder;
  uint64_t device = 0, inode = 0;
  // Its outputs are written in place (WriteFileDirectlyAt): as asked, or once the folder was
  // found to refuse renames. Set once, by the first writer to find that.
  mutable std::atomic<bool> direct{false};
};

// The output folders of a run, each opened the first time an output is placed in it.
class OutputRoots {
 public:
  // `direct`: every folder's outputs are written in place.
  explicit OutputRoots(bool direct = false) : direct_(direct) {}
  // The folder `path`; null, with `why`, when it cannot be opened.
  std::shared_ptr<const OutputRoot> Open(const std::string& path, std::string& why);

 private:
  bool direct_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const OutputRoot>> opened_;
};

struct OutputTarget {
  std::shared_ptr<const OutputRoot> root;
  std::string way;   // the levels below the root, each ending in "/"; "" for none
  std::string name;  // the output's own name
  size_t made = 0;   // how much of `way` the run makes when it is missing: a file's kept subfolder
  // Whether the output replaces what is at its name when it is written. Otherwise the name was
  // free when the output was placed, and the output takes it only while it still is, so that
  // what another process put there meanwhile is never lost.
  bool replace = true;

  std::string path() const { return root->path + way + name; }
  // The output's place, as claims know it: the way and the name below the root.
  std::string below() const { return way + name; }
  // The same target under another name, in the same folder.
  OutputTarget Named(std::string other) const;
};

// The target `below` names in `root` (levels, "." and empty ones left out, and a name), whose
// leading `subfolder` the run makes when it is missing. False, with `why`, when `below` has
// no name or would lead out of the root.
bool TargetOf(std::shared_ptr<const OutputRoot> root, std::string_view below, std::string_view subfolder,
              OutputTarget& target, std::string& why);

// What is at a target now: nothing, or a file known by its device and inode.
struct FileThere {
  bool exists = false;
  uint64_t device = 0, inode = 0;
};
// Looks at the target. Levels of its way that are missing yet mean nothing is there; false, with
// `why`, when a level is a link or no folder, or the name is a link or anything but a file (a
// folder, a FIFO, a device), which no output replaces; `there.exists` is then set all the same, as
// the name is taken.
bool LookAt(const OutputTarget& target, FileThere& there, std::string& why);
// Makes the missing levels of the target's kept subfolder; false, with `why`.
bool MakeWay(const OutputTarget& target, std::string& why);
// The folder the target's output goes in, opened; false, with `why`.
bool OpenWay(const OutputTarget& target, OpenFolder& folder, std::string& why);

}  // namespace rastello
