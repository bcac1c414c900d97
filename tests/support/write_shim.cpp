// Preloaded into the program by tests to change how its files are written: without unnamed
// temporary files (RASTELLO_SHIM_NO_TMPFILE set: O_TMPFILE refused as by a file system that
// lacks it), and with a rename or link that takes RASTELLO_SHIM_SLOW_RENAME_MS milliseconds, so
// that a signal can be sent while an output is being put in place; with
// RASTELLO_SHIM_NO_RENAME_NOREPLACE set, a rename that must not replace is refused (EINVAL) as by
// a file system that lacks it. And how its files are read:
// opening a path that ends in RASTELLO_SHIM_HANG_OPEN never returns, as on a file system that
// stopped answering. And how its folders are made: with RASTELLO_SHIM_MKDIR_ERRNO set, making a
// folder fails with that error number (28, ENOSPC: a file system out of inodes). And what
// happens to a folder while it is walked: the first time the program opens a folder named as
// the last part of RASTELLO_SHIM_SWAP_FOLDER, that folder is moved aside and a link to
// RASTELLO_SHIM_SWAP_TO put in its place, just before the open. And how often a folder is opened
// by its path: each open of the path RASTELLO_SHIM_COUNT_OPENS (a trailing "/" or not) adds a
// line to the file RASTELLO_SHIM_COUNT_FILE. And how often names are looked at: each open or
// look (fstatat) of a path that holds RASTELLO_SHIM_COUNT_NAMES adds a line to that file too.
// And what a store without renames allows:
// RASTELLO_SHIM_NO_RENAME refuses linkat, renameat and renameat2 with EOPNOTSUPP (with
// RASTELLO_SHIM_NO_TMPFILE, as an object store mounted as a folder does), RASTELLO_SHIM_NO_MODES
// refuses fchmod and utimensat with EPERM, and RASTELLO_SHIM_NO_UNLINK refuses to remove files.
// And a full file system: a write that would take a file whose path holds
// RASTELLO_SHIM_FULL_NAME past RASTELLO_SHIM_FULL_AFTER bytes writes up to there, then fails
// with ENOSPC.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The call is refused with `err` while the variable `name` is set.
bool Refused(const char* name, int err) {
  if (!std::getenv(name)) return false;
  errno = err;
  return true;
}

void Slow() {
  if (const char* ms = std::getenv("RASTELLO_SHIM_SLOW_RENAME_MS")) ::usleep(useconds_t(std::atoi(ms)) * 1000);
}

// "sub" of ".../sub/" or "sub".
bool LastPartIs(const char* path, const char* name) {
  size_t length = std::strlen(path);
  while (length > 1 && path[length - 1] == '/') --length;
  size_t start = length;
  while (start > 0 && path[start - 1] != '/') --start;
  return length - start == std::strlen(name) && std::strncmp(path + start, name, length - start) == 0;
}

void SwapOn(const char* path) {
  static bool swapped = false;
  const char* folder = std::getenv("RASTELLO_SHIM_SWAP_FOLDER");
  const char* to = std::getenv("RASTELLO_SHIM_SWAP_TO");
  if (swapped || !folder || !to || !path) return;
  const char* name = std::strrchr(folder, '/');
  if (!LastPartIs(path, name ? name + 1 : folder)) return;
  swapped = true;
  const std::string aside = std::string(folder) + ".moved";
  ::rename(folder, aside.c_str());
  ::symlink(to, folder);
}

void HangOn(const char* path) {
  const char* hang = std::getenv("RASTELLO_SHIM_HANG_OPEN");
  if (!hang || !*hang || !path) return;
  const size_t length = std::strlen(path), suffix = std::strlen(hang);
  if (length < suffix || std::strcmp(path + length - suffix, hang) != 0) return;
  for (;;) ::pause();
}

// One line a time the counted path is opened, written at once, so that it is there however the
// program ends.
void CountOn(const char* path) {
  const char* counted = std::getenv("RASTELLO_SHIM_COUNT_OPENS");
  const char* names = std::getenv("RASTELLO_SHIM_COUNT_NAMES");
  const char* file = std::getenv("RASTELLO_SHIM_COUNT_FILE");
  if (!file || !path) return;
  bool count = names && *names && std::strstr(path, names) != nullptr;
  if (counted && !count) {
    std::string a = path, b = counted;
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    count = a == b;
  }
  if (!count) return;
  using OpenAt = int (*)(int, const char*, int, ...);
  const int fd = Next<OpenAt>("openat")(AT_FDCWD, file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, "open\n", 5);
  (void)written;
  ::close(fd);
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

int Open(const char* name, int dirfd, const char* path, int flags, va_list args) {
  const mode_t mode = ModeOf(flags, args);
  HangOn(path);
  CountOn(path);
  if ((flags & O_DIRECTORY) && (flags & O_TMPFILE) != O_TMPFILE) SwapOn(path);
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("RASTELLO_SHIM_NO_TMPFILE")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using OpenAt = int (*)(int, const char*, int, ...);
  return Next<OpenAt>(name)(dirfd, path, flags, mode);
}

}  // namespace

extern "C" {

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Open("openat", dirfd, path, flags, args);
  va_end(args);
  return fd;
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Open("openat64", dirfd, path, flags, args);
  va_end(args);
  return fd;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  HangOn(path);
  CountOn(path);
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  HangOn(path);
  CountOn(path);
  return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

DIR* opendir(const char* path) {
  SwapOn(path);
  CountOn(path);
  return Next<DIR* (*)(const char*)>("opendir")(path);
}

int mkdir(const char* path, mode_t mode) {
  if (const char* err = std::getenv("RASTELLO_SHIM_MKDIR_ERRNO")) {
    errno = std::atoi(err);
    return -1;
  }
  return Next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  if (const char* err = std::getenv("RASTELLO_SHIM_MKDIR_ERRNO")) {
    errno = std::atoi(err);
    return -1;
  }
  return Next<int (*)(int, const char*, mode_t)>("mkdirat")(dirfd, path, mode);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  CountOn(path);
  return Next<int (*)(int, const char*, struct stat*, int)>("fstatat")(dirfd, path, st, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
  CountOn(path);
  return Next<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(dirfd, path, st, flags);
}

int renameat(int from, const char* old, int to, const char* name) {
  if (Refused("RASTELLO_SHIM_NO_RENAME", EOPNOTSUPP)) return -1;
  Slow();
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(from, old, to, name);
}

int linkat(int from, const char* old, int to, const char* name, int flags) {
  if (Refused("RASTELLO_SHIM_NO_RENAME", EOPNOTSUPP)) return -1;
  Slow();
  return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(from, old, to, name, flags);
}

int renameat2(int from, const char* old, int to, const char* name, unsigned flags) {
  if (Refused("RASTELLO_SHIM_NO_RENAME", EOPNOTSUPP)) return -1;
  Slow();
  if ((flags & RENAME_NOREPLACE) && std::getenv("RASTELLO_SHIM_NO_RENAME_NOREPLACE")) {
    errno = EINVAL;
    return -1;
  }
  return Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from, old, to, name, flags);
}

int rename(const char* old, const char* name) {
  if (Refused("RASTELLO_SHIM_NO_RENAME", EOPNOTSUPP)) return -1;
  return Next<int (*)(const char*, const char*)>("rename")(old, name);
}

int fchmod(int fd, mode_t mode) {
  if (Refused("RASTELLO_SHIM_NO_MODES", EPERM)) return -1;
  return Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
  if (Refused("RASTELLO_SHIM_NO_MODES", EPERM)) return -1;
  return Next<int (*)(int, const char*, const struct timespec*, int)>("utimensat")(dirfd, path, times, flags);
}

int unlinkat(int dirfd, const char* path, int flags) {
  if (!(flags & AT_REMOVEDIR) && Refused("RASTELLO_SHIM_NO_UNLINK", EPERM)) return -1;
  return Next<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

ssize_t write(int fd, const void* data, size_t size) {
  const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const char* name = std::getenv("RASTELLO_SHIM_FULL_NAME");
  const char* after = std::getenv("RASTELLO_SHIM_FULL_AFTER");
  if (!name || !after) return real(fd, data, size);
  char path[4096];
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  if (length <= 0) return real(fd, data, size);
  path[length] = 0;
  if (!std::strstr(path, name)) return real(fd, data, size);
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  const off_t room = off_t(std::atoll(after)) - at;
  if (at < 0 || room >= off_t(size)) return real(fd, data, size);
  if (room > 0) return real(fd, data, size_t(room));
  errno = ENOSPC;
  return -1;
}

}  // extern "C"
