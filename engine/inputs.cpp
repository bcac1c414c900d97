#include "engine/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "engine/session/formats.h"
#include "platform/files.h"

namespace rastello {

namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The folder an output goes to when it lies beside its input, absolute as the run's output
// folder is.
std::string FolderBeside(const std::string& path) {
  std::string folder = FolderPart(path);
  if (!folder.starts_with('/')) folder = CurrentFolder() + folder;
  return folder;
}

void Queue(ConversionQueue& queue, const std::string& path, std::string subfolder, OutputPlace place, InputScan& scan) {
  QueueEntry entry{std::move(subfolder), {}};
  if (place == OutputPlace::BesideInput) {
    entry.Subfolder.clear();
    entry.OutputFolder = FolderBeside(path);
  }
  if (queue.Add(path, std::move(entry))) ++scan.added;
}

// The names in the open folder `fd`, in byte order, without those beginning with ".". False
// when the folder cannot be read.
bool FolderNames(int fd, std::vector<std::string>& names, std::string& why) {
  // The listing reads through a descriptor of its own, which closedir closes.
  const int listing = ::dup(fd);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    why = std::strerror(errno);
    if (listing >= 0) ::close(listing);
    return false;
  }
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

// Each folder is opened once, and what is in it is looked at and opened through that
// descriptor, so that a subfolder swapped for a link while the walk goes is not followed.
void Walk(ConversionQueue& queue, int fd, const std::string& root, const std::string& below, OutputPlace place,
          InputScan& scan) {
  const std::string folder = root + below;
  std::vector<std::string> names;
  std::string why;
  if (!FolderNames(fd, names, why)) {
    scan.problems.push_back({folder, "cannot read the folder: " + why});
    return;
  }
  std::vector<std::string> subfolders;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    struct stat info;
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      subfolders.push_back(name);
      continue;
    }
    // A link is taken when it leads to a file, never when it leads to a folder.
    if (S_ISLNK(info.st_mode) && (::fstatat(fd, name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode))) continue;
    if (QueueCheck(name, S_ISREG(info.st_mode) ? int64_t(info.st_size) : -3) != Queueable::Yes) continue;
    Queue(queue, path, below, place, scan);
  }
  for (const std::string& name : subfolders) {
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      const int err = errno;
      scan.problems.push_back(
          {folder + name + "/", err == ELOOP || err == ENOTDIR
                                    ? "no longer a folder (it became a link while the walk went)"
                                    : "cannot read the folder: " + std::string(std::strerror(err))});
      continue;
    }
    Walk(queue, sub, root, below + name + "/", place, scan);
    ::close(sub);
  }
}

}  // namespace

Queueable QueueCheck(std::string_view path, int64_t size) {
  if (size == -1) return Queueable::Missing;
  if (size == 0) return Queueable::Empty;
  if (size < 0) return Queueable::NotAFile;
  if (!IsAcceptedExtension(AsciiLower(ExtensionPart(path)))) return Queueable::WrongName;
  return Queueable::Yes;
}

Queueable QueueCheck(const std::string& path) { return QueueCheck(path, FileSize(path)); }

bool QueueableFile(const std::string& path, std::string& why) {
  switch (QueueCheck(path)) {
    case Queueable::Yes:
      return true;
    case Queueable::Missing:
      why = "no such file";
      break;
    case Queueable::Empty:
      why = "the file is empty";
      break;
    case Queueable::NotAFile:
      why = "not a file";
      break;
    case Queueable::WrongName:
      why = "not a PNG file name";
      break;
  }
  return false;
}

bool AddInputFile(ConversionQueue& queue, const std::string& path, std::string_view root) {
  // Only what is empty or named otherwise is turned away here; what cannot be read fails with
  // its reason when it is converted.
  // As for a file of some size, so that its name is looked at whatever the file is.
  if (QueueCheck(path) == Queueable::Empty || QueueCheck(path, 1) == Queueable::WrongName) return false;
  queue.clear();
  queue.Add(path, QueueEntry{RelativeSubfolder(path, root), {}});
  return true;
}

void QueueInputFile(ConversionQueue& queue, const std::string& path, OutputPlace place, InputScan& scan) {
  std::string why;
  if (QueueableFile(path, why))
    Queue(queue, path, "", place, scan);
  else
    scan.problems.push_back({path, why});
}

void QueueInputFolder(ConversionQueue& queue, const std::string& folder, OutputPlace place, InputScan& scan) {
  const std::string root = WithSlash(folder);
  const int fd = ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    scan.problems.push_back({root, "cannot read the folder: " + std::string(std::strerror(errno))});
    return;
  }
  Walk(queue, fd, root, "", place, scan);
  ::close(fd);
}

void QueueInputPath(ConversionQueue& queue, const std::string& path, OutputPlace place, InputScan& scan) {
  if (IsFolder(path))
    QueueInputFolder(queue, path, place, scan);
  else
    QueueInputFile(queue, path, place, scan);
}

std::vector<std::string> ListedPaths(std::string_view text, const std::string& base) {
  std::vector<std::string> paths;
  const bool nul = text.find('\0') != std::string_view::npos;
  const char separator = nul ? '\0' : '\n';
  while (!text.empty()) {
    const size_t end = std::min(text.find(separator), text.size());
    std::string_view item = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!nul) {
      if (!item.empty() && item.back() == '\r') item.remove_suffix(1);
      if (item.empty() || item.front() == '#') continue;
    }
    if (item.empty()) continue;
    paths.push_back(item.front() == '/' ? std::string(item) : base + std::string(item));
  }
  return paths;
}

bool IsListFile(std::string_view path) {
  const std::string ext = AsciiLower(ExtensionPart(path));
  return ext == "lst" || ext == "txt";
}

std::string RelativeSubfolder(std::string_view file, std::string_view root) {
  if (file.empty() || root.empty()) return {};
  std::string folder = FolderPart(file);
  if (folder.find(root) == std::string::npos) return {};
  std::string result;
  size_t pos = 0;
  while (true) {
    size_t hit = folder.find(root, pos);
    if (hit == std::string::npos) break;
    result.append(folder, pos, hit - pos);
    pos = hit + root.size();
  }
  result.append(folder, pos);
  return result;
}

std::string ExtensionPart(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  if (ext.find(' ') != std::string_view::npos) return {};
  return std::string(ext);
}

}  // namespace rastello
