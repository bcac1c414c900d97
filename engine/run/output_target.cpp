/*
 * Opens each output folder of a run once, keeps it by the path it was asked for, and describes one
 * output as that opened folder, the levels below it and a name. TargetOf splits a relative path
 * into those parts. LookAt, MakeWay and OpenWay then reach the output's folder through WalkBelow
 * from the opened root, in its look, make or open mode, rather than by the full path again. The
 * root's device and inode come from the open descriptor, so they describe the folder actually
 * held.
 */
#include "engine/run/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace rastello {

std::shared_ptr<const OutputRoot> OutputRoots::Open(const std::string& path, std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A path opened before gives back the same root, so every file naming it shares one descriptor;
  // the lock lets concurrent callers do the same.
  if (const auto opened = opened_.find(path); opened != opened_.end()) return opened->second;
  auto root = std::make_shared<OutputRoot>();
  root->path = path;
  root->direct = direct_;
  // A folder that fails to open is not kept, so a later call tries it again.
  if (!OpenFolderAt(path, root->folder, why)) return nullptr;
  struct stat info;
  // Asked of the descriptor, not the path, so the identity is that of the folder opened.
  if (::fstat(root->folder.fd(), &info) != 0) {
    why = "cannot open the folder " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  root->device = info.st_dev;
  root->inode = info.st_ino;
  opened_.emplace(path, root);
  return root;
}

OutputTarget OutputTarget::Named(std::string other) const {
  OutputTarget target = *this;
  target.name = std::move(other);
  return target;
}

bool TargetOf(std::shared_ptr<const OutputRoot> root, std::string_view below, std::string_view subfolder,
              OutputTarget& target, std::string& why) {
  // For "a/b/c.jpg" the last slash is at 3, so the name is "c.jpg" and "a/b/" is left for the
  // levels.
  const size_t slash = below.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? below : below.substr(slash + 1);
  std::vector<std::string_view> levels, made;
  if (name.empty() || name == "." || name == ".." || below.starts_with('/') ||
      !LevelsBelow(below.substr(0, below.size() - name.size()), levels) || !LevelsBelow(subfolder, made)) {
    why = std::string(below) + " does not name a file inside the output folder " + root->path;
    return false;
  }
  // Starts afresh, so `replace` is back to true and no earlier way remains.
  target = OutputTarget();
  target.root = std::move(root);
  for (const std::string_view level : levels) target.way.append(level).append("/");
  // Each kept level counts its length plus its slash: subfolder "x/y" gives 4, the "x/y/" at the
  // way's start.
  for (const std::string_view level : made) target.made += level.size() + 1;
  // Bounded by the way, so the prefix MakeWay walks never runs past it.
  target.made = std::min(target.made, target.way.size());
  target.name = name;
  return true;
}

namespace {

// What a thing that is no regular file is, for a reason that names it.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

}  // namespace

bool LookAt(const OutputTarget& target, FileThere& there, std::string& why) {
  there = FileThere();
  OpenFolder folder;
  size_t reached = 0;
  if (!WalkBelow(target.root->folder, target.root->path, target.way, WalkMode::Look, folder, reached, why))
    return false;
  std::vector<std::string_view> levels;
  LevelsBelow(target.way, levels);
  struct stat info;
  // A missing level, or a name fstatat cannot see, means nothing is there: true, with `exists`
  // still false. The link flag makes a link show as itself.
  if (reached < levels.size() || ::fstatat(folder.fd(), target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return true;
  there.exists = !S_ISREG(info.st_mode);  // taken, though not by a file an output may replace
  if (S_ISLNK(info.st_mode)) {
    why = target.path() + " is a link; links inside the output folder are not followed or replaced";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why = target.path() + " is " + KindOf(info.st_mode) + ", not a file; it is neither replaced nor taken as an output";
    return false;
  }
  there.exists = true;
  there.device = info.st_dev;
  there.inode = info.st_ino;
  return true;
}

bool MakeWay(const OutputTarget& target, std::string& why) {
  OpenFolder folder;
  size_t reached = 0;
  // Only the kept subfolder's part of the way is made; levels after it must already exist.
  return WalkBelow(target.root->folder, target.root->path, std::string_view(target.way).substr(0, target.made),
                   WalkMode::Make, folder, reached, why);
}

bool OpenWay(const OutputTarget& target, OpenFolder& folder, std::string& why) {
  size_t reached = 0;
  return WalkBelow(target.root->folder, target.root->path, target.way, WalkMode::Open, folder, reached, why);
}

}  // namespace rastello
