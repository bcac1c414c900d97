#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace rastello {

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string CacheHome() {
  std::string base = AbsoluteFromEnvironment("XDG_CACHE_HOME");
  if (!base.empty()) return WithSlash(base);
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : WithSlash(home) + ".cache/";
}

// The folder, opened, when it is the user's alone: a folder and no link, the user's own, and
// nobody else may write to it. -1 with `why` set otherwise. `make` creates it (mode 0700) and
// the levels above it when they are missing.
int OpenPrivateFolder(const std::string& folder, bool make, std::string& why) {
  // O_NOFOLLOW only looks at the last element: "folder/" would follow a link, "folder" not.
  const std::string plain = folder.substr(0, folder.size() - 1);
  if (make)
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
      ::mkdir(folder.substr(0, slash).c_str(), 0700);
  const int fd = ::open(plain.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "not a folder";
  } else if (st.st_uid != ::geteuid()) {
    why = "belongs to another user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "others may write to it";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

std::vector<std::string> InstanceLock::LockFolders(const std::string& program) {
  std::vector<std::string> folders;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) folders.push_back(WithSlash(runtime));
  const char* temp = std::getenv("TMPDIR");
  folders.push_back(WithSlash(temp && *temp ? temp : "/tmp") + program + "-" + std::to_string(::geteuid()) + "/");
  const std::string cache = CacheHome();
  if (!cache.empty()) folders.push_back(cache + program + "/");
  return folders;
}

std::string InstanceLock::LockPath(const std::string& program, const std::string& name) {
  return LockFolders(program).front() + name + ".lock";
}

InstanceLock::Result InstanceLock::Acquire(const std::string& program, const std::string& name, Mode mode) {
  Release();
  reason_.clear();
  path_.clear();
  const std::vector<std::string> folders = LockFolders(program);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool hasRuntime = runtime && *runtime;
  for (size_t i = 0; i < folders.size(); ++i) {
    std::string why;
    // The runtime folder is made by the system; the others are ours to make.
    const int folder = OpenPrivateFolder(folders[i], !(hasRuntime && i == 0), why);
    int fd = -1;
    if (folder >= 0) {
      // Read-only is enough for flock. A link in the lock file's place is not followed.
      fd = ::openat(folder, (name + ".lock").c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) why = std::string("cannot open the lock file: ") + std::strerror(errno);
      ::close(folder);
    }
    if (fd >= 0) {
      if (::flock(fd, (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        fd_ = fd;
        path_ = folders[i] + name + ".lock";
        return Result::Acquired;
      }
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) {
        path_ = folders[i] + name + ".lock";
        return Result::Busy;
      }
      why = std::string("cannot lock the lock file: ") + std::strerror(err);
    }
    reason_ += (reason_.empty() ? "" : "; ") + folders[i] + ": " + why;
  }
  return Result::Unavailable;
}

void InstanceLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing drops the lock
    fd_ = -1;
  }
}

}  // namespace rastello
