#include "engine/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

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

// Whether a file of that verdict is queued; when not, `why` says why.
bool QueueableAs(Queueable verdict, std::string& why) {
  switch (verdict) {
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
// Whatever could hold or be a picture and is left out is named.
void Walk(ConversionQueue& queue, int fd, const std::string& root, const std::string& below, const std::string& under,
          OutputPlace place, InputScan& scan) {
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
    // What is queued is opened by its path later: a path too long for that is left out here.
    int error = path.size() >= PATH_MAX ? ENAMETOOLONG : 0;
    if (error == 0 && ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) error = errno;
    if (error != 0) {
      // A folder that may be listed but not entered is named once, any other name by itself.
      if (error == EACCES) {
        scan.problems.push_back({folder, std::string("cannot read the folder: ") + std::strerror(error)});
        return;
      }
      scan.problems.push_back({path, std::string("cannot read: ") + std::strerror(error)});
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      subfolders.push_back(name);
      continue;
    }
    if (QueueCheck(name, 1) == Queueable::WrongName) continue;  // no picture by its name
    // A link is taken when it leads to a file, never when it leads to a folder.
    if (S_ISLNK(info.st_mode) && ::fstatat(fd, name.c_str(), &info, 0) != 0) {
      scan.problems.push_back({path, "a link that leads nowhere"});
      continue;
    }
    if (S_ISDIR(info.st_mode)) continue;
    std::string left;
    if (QueueableAs(QueueCheck(name, S_ISREG(info.st_mode) ? int64_t(info.st_size) : -3), left))
      Queue(queue, path, under + below, place, scan);
    else
      scan.problems.push_back({path, left});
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
    Walk(queue, sub, root, below + name + "/", under, place, scan);
    ::close(sub);
  }
}

// The last name of `folder`, or of where it leads when that is "." or "..".
std::string OwnName(const std::string& folder) {
  std::string_view path = folder;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::string name(path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
  if (name.empty() || name == "." || name == "..") {
    if (char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr)) {
      const std::string resolved = real;
      std::free(real);
      name = resolved.substr(resolved.rfind('/') + 1);
    }
  }
  // The root of the file system has no name of its own.
  return name.empty() || name == "/" ? "root" : name;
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

bool QueueableFile(const std::string& path, std::string& why) { return QueueableAs(QueueCheck(path), why); }

bool AddInputFile(ConversionQueue& queue, const std::string& path, std::string_view root) {
  // As for a file of some size, so that its name is looked at whatever the file is: only what
  // is empty or named otherwise is turned away here; what cannot be read fails with its reason
  // when it is converted.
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

void QueueInputFolder(ConversionQueue& queue, const std::string& folder, OutputPlace place, InputScan& scan,
                      const std::string& under) {
  const std::string root = WithSlash(folder);
  const int fd = ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    scan.problems.push_back({root, "cannot read the folder: " + std::string(std::strerror(errno))});
    return;
  }
  Walk(queue, fd, root, "", under, place, scan);
  ::close(fd);
}

void QueueInputPath(ConversionQueue& queue, const std::string& path, OutputPlace place, InputScan& scan) {
  if (IsFolder(path))
    QueueInputFolder(queue, path, place, scan);
  else
    QueueInputFile(queue, path, place, scan);
}

void QueueInputPaths(ConversionQueue& queue, const std::vector<std::string>& paths, OutputPlace place,
                     InputScan& scan) {
  std::vector<std::string> folders;
  for (const std::string& path : paths)
    if (IsFolder(path)) folders.push_back(path);
  if (folders.size() < 2) {
    for (const std::string& path : paths) QueueInputPath(queue, path, place, scan);
    return;
  }
  const std::vector<std::string> names = RootNames(folders);
  size_t next = 0;
  for (const std::string& path : paths) {
    if (next < folders.size() && path == folders[next])
      QueueInputFolder(queue, path, place, scan, names[next++]);
    else
      QueueInputPath(queue, path, place, scan);
  }
}

std::vector<std::string> RootNames(const std::vector<std::string>& folders) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const std::string& folder : folders) {
    const std::string name = OwnName(folder);
    std::string chosen = name;
    for (int n = 2; !taken.insert(chosen).second; ++n) chosen = name + " (" + std::to_string(n) + ")";
    names.push_back(chosen + "/");
  }
  return names;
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
