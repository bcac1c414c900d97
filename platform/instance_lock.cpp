#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace rastello {

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime ? WithSlash(runtime) : std::string();
}

std::string PrivateFolder(const std::string& program) {
  const char* temp = std::getenv("TMPDIR");
  return WithSlash(temp && *temp ? temp : "/tmp") + program + "-" + std::to_string(::geteuid()) + "/";
}

// The folder to hold the lock file, opened; -1 when there is none the user may trust. The
// runtime folder is the user's by definition. In a shared temporary folder anyone may have
// made the private folder first, or put a link in its place.
int OpenLockFolder(const std::string& program) {
  const std::string runtime = RuntimeFolder();
  if (!runtime.empty()) return ::open(runtime.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string folder = PrivateFolder(program);
  ::mkdir(folder.c_str(), 0700);
  // O_NOFOLLOW only looks at the last element: "folder/" would follow a link, "folder" not.
  const std::string plain = folder.substr(0, folder.size() - 1);
  const int fd = ::open(plain.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string InstanceLock::LockPath(const std::string& program, const std::string& name) {
  const std::string runtime = RuntimeFolder();
  return (runtime.empty() ? PrivateFolder(program) : runtime) + name + ".lock";
}

InstanceLock::Result InstanceLock::Acquire(const std::string& program, const std::string& name, Mode mode) {
  Release();
  const int folder = OpenLockFolder(program);
  if (folder < 0) return Result::Unavailable;
  // Read-only is enough for flock. A link in the lock file's place is not followed.
  const int fd = ::openat(folder, (name + ".lock").c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(folder);
  if (fd < 0) return Result::Unavailable;
  if (::flock(fd, (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Result::Busy : Result::Unavailable;
  }
  fd_ = fd;
  return Result::Acquired;
}

void InstanceLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing drops the lock
    fd_ = -1;
  }
}

}  // namespace rastello
