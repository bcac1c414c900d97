#include "engine/inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "engine/batch.h"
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

void Queue(Session& session, const std::string& path, std::string subfolder, OutputPlace place, InputScan& scan) {
  QueueEntry entry{1, std::move(subfolder), {}};
  if (place == OutputPlace::BesideInput) {
    entry.Subfolder.clear();
    entry.OutputFolder = FolderBeside(path);
  }
  if (session.queue.Add(path, std::move(entry))) ++scan.added;
}

// The names in `folder`, in byte order, without those beginning with ".". False when the
// folder cannot be read.
bool FolderNames(const std::string& folder, std::vector<std::string>& names, std::string& why) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    why = std::strerror(errno);
    return false;
  }
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

void Walk(Session& session, const std::string& root, const std::string& below, OutputPlace place, InputScan& scan) {
  const std::string folder = root + below;
  std::vector<std::string> names;
  std::string why;
  if (!FolderNames(folder.empty() ? "." : folder, names, why)) {
    scan.problems.push_back({folder, "cannot read the folder: " + why});
    return;
  }
  std::vector<std::string> subfolders;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      subfolders.push_back(name);
      continue;
    }
    // A link is taken when it leads to a file, never when it leads to a folder.
    if (S_ISLNK(info.st_mode) && (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) continue;
    if (!S_ISREG(info.st_mode) || info.st_size == 0) continue;
    if (!IsAcceptedExtension(AsciiLower(ExtensionPart(name)))) continue;
    Queue(session, path, below, place, scan);
  }
  for (const std::string& name : subfolders) Walk(session, root, below + name + "/", place, scan);
}

}  // namespace

bool QueueableFile(const std::string& path, std::string& why) {
  const int64_t size = FileSize(path);
  if (size == -1) {
    why = "no such file";
  } else if (size == 0) {
    why = "the file is empty";
  } else if (size < 0) {
    why = "not a file";
  } else if (!IsAcceptedExtension(AsciiLower(ExtensionPart(path)))) {
    why = "not a PNG file name";
  } else {
    return true;
  }
  return false;
}

void QueueInputFile(Session& session, const std::string& path, OutputPlace place, InputScan& scan) {
  std::string why;
  if (QueueableFile(path, why))
    Queue(session, path, "", place, scan);
  else
    scan.problems.push_back({path, why});
}

void QueueInputFolder(Session& session, const std::string& folder, OutputPlace place, InputScan& scan) {
  Walk(session, WithSlash(folder), "", place, scan);
}

void QueueInputPath(Session& session, const std::string& path, OutputPlace place, InputScan& scan) {
  if (IsFolder(path))
    QueueInputFolder(session, path, place, scan);
  else
    QueueInputFile(session, path, place, scan);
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

}  // namespace rastello
