#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/time.h"

#ifndef RASTELLO_BIN_DIR
#define RASTELLO_BIN_DIR "/usr/local/bin"
#endif

namespace rastello {

namespace {

std::string SystemError(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return -2;
  if (!S_ISREG(st.st_mode)) return -3;
  return static_cast<int64_t>(st.st_size);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string FolderPart(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string FilePart(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, size_t(n));
  }
  ::close(fd);
  return n == 0;
}

std::FILE* OpenRegularFile(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file";
    ::close(fd);
    return nullptr;
  }
  // Reads wait for the disk as ever.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    why = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

std::string FindProgramFolder(const ProgramLookup& lookup) {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = lookup.selfLink.empty() ? -1 : ::readlink(lookup.selfLink.c_str(), buf.data(), buf.size() - 1);
  if (n > 0 && buf[0] == '/') return FolderPart(std::string_view(buf.data(), static_cast<size_t>(n)));
  // Without /proc: the name the program was started by, with its links resolved. A relative
  // name was relative to the folder the program started in, which it has not left.
  if (!lookup.startedAs.empty()) {
    if (char* real = ::realpath(lookup.startedAs.c_str(), nullptr)) {
      const std::string path(real);
      std::free(real);
      struct stat st;
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return FolderPart(path);
    }
  }
  if (!lookup.installed.empty() && lookup.installed.front() == '/' && IsFolder(lookup.installed))
    return lookup.installed.back() == '/' ? lookup.installed : lookup.installed + "/";
  return {};
}

std::string ProgramFolder() {
  static const std::string folder = [] {
    // getauxval hands the name out as a number.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* startedAs = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    return FindProgramFolder({"/proc/self/exe", startedAs ? startedAs : "", RASTELLO_BIN_DIR});
  }();
  return folder;
}

std::string CurrentFolder() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "./";
    buf.resize(buf.size() * 2);
  }
  std::string folder(buf.data());
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool LinksLeadToTheirOwners(const std::string& path, std::string& why) {
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string way = path.substr(0, end);
    struct stat link, target;
    if (!way.empty() && ::lstat(way.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != 0 &&
        link.st_uid != ::geteuid() && ::stat(way.c_str(), &target) == 0 && target.st_uid != link.st_uid) {
      why = way == path ? "it is another user's link, to a file that user does not own"
                        : way + " is another user's link, to a folder that user does not own";
      return false;
    }
    if (end == std::string::npos) return true;
  }
}

namespace {

// Only absolute values count: a relative one would depend on the current folder.
std::string AbsoluteOrEmpty(const char* value) {
  if (value == nullptr) return {};
  std::string_view text = value;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.front() != '/') return {};
  return std::string(text);
}

}  // namespace

std::string AbsoluteFromEnvironment(const char* name) { return AbsoluteOrEmpty(std::getenv(name)); }

std::string HomeFolder() {
  std::string home = AbsoluteFromEnvironment("HOME");
  if (!home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
    return AbsoluteOrEmpty(found->pw_dir);
  return {};
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool ModifiedNoEarlier(const std::string& a, const std::string& b, bool wholeSeconds) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec) return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec;
  return wholeSeconds || sa.st_mtim.tv_nsec >= sb.st_mtim.tv_nsec;
}

int64_t FileDate(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return LocalSecondsFromTime(st.st_mtim.tv_sec);
}

bool SetFileDate(const std::string& path, int64_t localSeconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  times[1].tv_sec = TimeFromLocalSeconds(localSeconds);
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool SetFileDateAt(int folder, const std::string& name, int64_t localSeconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = TimeFromLocalSeconds(localSeconds);
  times[1].tv_nsec = 0;
  return ::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// Names of temporary files that exist under a name but are not yet renamed over their target:
// the signal handler removes them. Slots are claimed and freed without locks, so the handler
// can read them at any moment.
struct PendingName {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};
PendingName g_pending[8];
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

int HoldName(int folder, const std::string& name) {
  for (int i = 0; i < int(std::size(g_pending)); ++i) {
    int expected = 0;
    if (!g_pending[i].state.compare_exchange_strong(expected, 1)) continue;
    g_pending[i].folder = folder;
    std::snprintf(g_pending[i].name, sizeof g_pending[i].name, "%s", name.c_str());
    g_pending[i].state.store(2);
    return i;
  }
  return -1;  // more writers than slots: a signal would leave this one behind
}

void DropName(int slot) {
  if (slot >= 0) g_pending[slot].state.store(0);
}

// The private folders of MakePrivateFolder, for the signal handler as the names above are.
struct HeldFolder {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
  int parent = -1;            // the folder it is in
  int fd = -1;                // itself, open to be read
  char name[NAME_MAX + 1] = {};
};
HeldFolder g_folders[2];

// What a held folder holds (files: it has no folders), then the folder; only calls a signal
// handler may make.
void EmptyAndRemove(const HeldFolder& folder) {
  alignas(8) char entries[4096];
  for (int round = 0; round < 16; ++round) {
    bool removed = false;
    ::lseek(folder.fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::getdents64(folder.fd, entries, sizeof entries)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        removed |= ::unlinkat(folder.fd, name, 0) == 0;
      }
    if (!removed) break;
  }
  ::unlinkat(folder.parent, folder.name, AT_REMOVEDIR);
}

void RemovePendingAndEnd(int signal) {
  for (PendingName& pending : g_pending)
    if (pending.state.load() == 2) ::unlinkat(pending.folder, pending.name, 0);
  for (const HeldFolder& folder : g_folders)
    if (folder.state.load() == 2) EmptyAndRemove(folder);
  // Then end as the signal would have ended the process.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
}

// A hidden name beside the target that nobody can guess in advance.
std::string RandomName(const std::string& target) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
    // Only before the kernel's pool is ready; unique still, if not secret.
    static std::atomic<uint64_t> counter{0};
    uint64_t mix = uint64_t(MonotonicMs()) * 0x9E3779B97F4A7C15ull ^ uint64_t(::getpid()) << 32 ^ counter++;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(mix >>= 5);
  }
  // The target's name is cut so that one near the length limit still leaves room.
  std::string name = "." + target.substr(0, 200) + ".";
  for (unsigned char b : bytes) name += kLetters[b % 36];
  return name + ".tmp";
}

// A file system without unnamed files says so in one of these ways.
bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Opens a folder as the one below others is opened: by descriptor only, enough to make files
// and folders in it and look at what it holds.
int OpenFolderFd(int at, const char* path, bool follow) {
  return ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

// Why `level` in `folder` could not be opened as a folder: a link, something else, or the
// system's reason.
std::string NotAFolder(int folder, std::string_view level, const std::string& path, int err) {
  struct stat st;
  if (::fstatat(folder, std::string(level).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return path + " is a link; links inside the output folder are not followed";
    if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  }
  return SystemError(("cannot open the folder " + path).c_str(), err);
}

}  // namespace

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool OpenFolderAt(const std::string& path, OpenFolder& folder, std::string& why) {
  folder = OpenFolder(OpenFolderFd(AT_FDCWD, path.empty() ? "." : path.c_str(), true));
  if (folder.fd() >= 0) return true;
  why = SystemError(("cannot open the folder " + path).c_str(), errno);
  return false;
}

bool LevelsBelow(std::string_view way, std::vector<std::string_view>& levels) {
  levels.clear();
  if (way.starts_with('/')) return false;
  while (!way.empty()) {
    const size_t slash = std::min(way.find('/'), way.size());
    const std::string_view level = way.substr(0, slash);
    if (level == "..") return false;
    if (!level.empty() && level != ".") levels.push_back(level);
    way.remove_prefix(std::min(slash + 1, way.size()));
  }
  return true;
}

bool WalkBelow(const OpenFolder& root, const std::string& rootPath, std::string_view way, WalkMode walk,
               OpenFolder& folder, size_t& reached, std::string& why) {
  reached = 0;
  std::vector<std::string_view> levels;
  if (!LevelsBelow(way, levels)) {
    why = rootPath + std::string(way) + " leads out of the output folder";
    return false;
  }
  OpenFolder at(::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0));
  if (at.fd() < 0) {
    why = SystemError(("cannot open the folder " + rootPath).c_str(), errno);
    return false;
  }
  std::string path = rootPath;  // the level in hand, for reasons
  for (const std::string_view level : levels) {
    const std::string name(level);
    path.append(level).append("/");
    int fd = OpenFolderFd(at.fd(), name.c_str(), false);
    if (fd < 0 && errno == ENOENT && walk == WalkMode::Look) break;
    if (fd < 0 && errno == ENOENT && walk == WalkMode::Make) {
      // Made as a plain mkdir makes it, then opened as any other level: a link put there
      // between the two is refused all the same.
      if (::mkdirat(at.fd(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        why = SystemError(("cannot create the folder " + path).c_str(), errno);
        return false;
      }
      fd = OpenFolderFd(at.fd(), name.c_str(), false);
    }
    if (fd < 0) {
      why = NotAFolder(at.fd(), level, path, errno);
      return false;
    }
    at = OpenFolder(fd);
    ++reached;
  }
  folder = std::move(at);
  return true;
}

bool OpenOwnFolder(const std::string& path, OpenFolder& folder, std::string& why) {
  why.clear();
  if (!LinksLeadToTheirOwners(path, why)) return false;
  OpenFolder opened(OpenFolderFd(AT_FDCWD, path.empty() ? "." : path.c_str(), true));
  struct stat st;
  if (opened.fd() < 0 || ::fstat(opened.fd(), &st) != 0) return false;
  if (st.st_uid != ::geteuid()) {
    why = (path.empty() ? std::string("the current folder") : path) + " belongs to another user";
    return false;
  }
  folder = std::move(opened);
  return true;
}

void RemoveTemporariesOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the parent had us ignore (a background job, nohup) stays ignored.
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingAndEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

std::string MakePrivateFolder(const std::string& base, std::string& why) {
  HeldFolder* held = nullptr;
  for (HeldFolder& folder : g_folders) {
    int expected = 0;
    if (folder.state.compare_exchange_strong(expected, 1)) {
      held = &folder;
      break;
    }
  }
  if (!held) {
    why = "too many private folders";
    return {};
  }
  std::string pattern = base + (base.ends_with('/') ? "" : "/") + "rastello-XXXXXX";
  // No signal between making the folder and holding it for the handlers.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  const bool made = ::mkdtemp(pattern.data()) != nullptr;
  int err = errno;
  if (made) {
    held->parent = ::open(FolderPart(pattern).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    held->fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    err = errno;
    std::snprintf(held->name, sizeof held->name, "%s", FilePart(pattern).c_str());
  }
  const bool ready = made && held->parent >= 0 && held->fd >= 0;
  if (ready) {
    held->state.store(2);
  } else {
    if (made) ::rmdir(pattern.c_str());
    for (int* fd : {&held->parent, &held->fd})
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
    held->state.store(0);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!ready) {
    why = SystemError(("cannot make a private folder in " + FolderPart(pattern)).c_str(), err);
    return {};
  }
  return pattern + "/";
}

void RemovePrivateFolder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  const std::string name = FilePart(path.ends_with('/') ? path.substr(0, path.size() - 1) : path);
  for (HeldFolder& folder : g_folders) {
    if (folder.state.load() != 2 || name != folder.name) continue;
    folder.state.store(1);
    ::close(std::exchange(folder.parent, -1));
    ::close(std::exchange(folder.fd, -1));
    folder.state.store(0);
  }
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error, bool unnamed) {
  const std::string folderPath = FolderPart(path);
  OpenFolder folder(OpenFolderFd(AT_FDCWD, folderPath.empty() ? "." : folderPath.c_str(), true));
  if (folder.fd() < 0) {
    error = SystemError("cannot create a file in the output folder", errno);
    return false;
  }
  return WriteFileAtomicallyAt(folder.fd(), FilePart(path), data, size, error, unnamed);
}

bool WriteFileAtomicallyAt(int folderFd, const std::string& name, const void* data, size_t size, std::string& error,
                           bool unnamed, bool* taken) {
  if (taken) *taken = false;
  struct stat st;
  const bool there = ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (there && S_ISLNK(st.st_mode)) {
    error = "the output file is a link, which is neither followed nor replaced";
    return false;
  }
  // A rename would get past a file its owner made read-only, which a plain write would not.
  const bool replacing = !taken && there && S_ISREG(st.st_mode);
  if (replacing && ::faccessat(folderFd, name.c_str(), W_OK, AT_EACCESS) != 0) {
    error = SystemError("cannot replace the output file", errno);
    return false;
  }
  // The file is written without a name where the file system allows it, so that nothing is
  // left behind whatever ends the process; it gets its name only once it is complete. 0666
  // lets the umask decide the mode, as a plain create would.
  int fd = unnamed ? ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
  if (unnamed && fd < 0 && !NoUnnamedFiles(errno)) {
    error = SystemError("cannot create a file in the output folder", errno);
    return false;
  }
  if (fd < 0) unnamed = false;
  std::string temp;  // the named temporary, while there is one
  int slot = -1;
  // The name is held for the signal handlers before the file is made under it, so that no
  // signal can come between the two.
  for (int attempt = 0; !unnamed && fd < 0 && attempt < 100; ++attempt) {
    temp = RandomName(name);
    slot = HoldName(folderFd, temp);
    fd = ::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    const int err = errno;
    DropName(slot);
    slot = -1;
    errno = err;
    if (err != EEXIST) break;
  }
  if (fd < 0) {
    error = SystemError("cannot create a file in the output folder", errno);
    return false;
  }
  auto fail = [&](const char* what, int err) {
    if (fd >= 0) ::close(fd);
    if (!temp.empty()) ::unlinkat(folderFd, temp.c_str(), 0);
    DropName(slot);
    error = SystemError(what, err);
    errno = err;  // for callers that tell a store that cannot rename from one that failed
    return false;
  };

  if (replacing && ::fchmod(fd, st.st_mode & 07777) != 0) return fail("cannot set the file mode", errno);
  if (!WriteAll(fd, data, size) || ::fsync(fd) != 0) return fail("cannot write the output file", errno);

  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    auto link = [&](const std::string& as) {
      return ::linkat(AT_FDCWD, self.c_str(), folderFd, as.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    // Without an earlier file the complete file takes its name at once, and that is all.
    if (!replacing && link(name)) {
      ::close(fd);  // the data is on disk already
      return true;
    }
    // Whatever came to the name since it was looked at is kept.
    if (taken && errno == EEXIST) {
      *taken = true;
      return fail("the output file was made by another program meanwhile", EEXIST);
    }
    // Otherwise a name of its own first, then the rename over the earlier file.
    bool linked = false;
    if (replacing || errno == EEXIST)
      for (int attempt = 0; !linked && attempt < 100; ++attempt) {
        temp = RandomName(name);
        slot = HoldName(folderFd, temp);
        linked = link(temp);
        if (linked) break;
        const int err = errno;
        DropName(slot);
        slot = -1;
        errno = err;
        if (err != EEXIST) break;
      }
    if (!linked) {
      const int err = errno;
      temp.clear();
      if (err == ENOENT && !IsFolder("/proc/self/fd")) {
        // No /proc to name the file through: write it again under a name.
        ::close(fd);
        return WriteFileAtomicallyAt(folderFd, name, data, size, error, false, taken);
      }
      return fail("cannot replace the output file", err);
    }
  }
  if (::close(fd) != 0) {
    fd = -1;
    return fail("cannot write the output file", errno);
  }
  fd = -1;
  if (!taken) {
    if (::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0)
      return fail("cannot replace the output file", errno);
    DropName(slot);
    return true;
  }
  // Put in place only while the name is free. A file system without RENAME_NOREPLACE still
  // makes links that never replace; the temporary name is then removed.
  bool put = ::renameat2(folderFd, temp.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0;
  if (!put && (errno == EINVAL || errno == ENOSYS) &&
      ::linkat(folderFd, temp.c_str(), folderFd, name.c_str(), 0) == 0) {
    put = true;
    ::unlinkat(folderFd, temp.c_str(), 0);
  }
  if (!put) {
    const int err = errno;
    *taken = err == EEXIST;
    return fail(*taken ? "the output file was made by another program meanwhile" : "cannot create the output file",
                err);
  }
  DropName(slot);
  return true;
}

bool WriteFileDirectlyAt(int folderFd, const std::string& name, const void* data, size_t size, std::string& error) {
  struct stat st;
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      error = "the output file is a link, which is neither followed nor replaced";
      errno = ELOOP;
      return false;
    }
    // As the atomic writer: a file its owner made read-only is not written over.
    if (S_ISREG(st.st_mode) && ::faccessat(folderFd, name.c_str(), W_OK, AT_EACCESS) != 0) {
      const int err = errno;
      error = SystemError("cannot replace the output file", err);
      errno = err;
      return false;
    }
  }
  const int slot = HoldName(folderFd, name);  // a signal removes the part written so far
  const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    DropName(slot);
    error = SystemError("cannot create the output file", err);
    errno = err;
    return false;
  }
  // Some stores flush on close only, and say so to fsync.
  const bool flushed = WriteAll(fd, data, size) && (::fsync(fd) == 0 || errno == EINVAL || NotSupported(errno));
  int err = flushed ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) {
    DropName(slot);
    return true;
  }
  error = SystemError("cannot write the output file", err);
  if (::unlinkat(folderFd, name.c_str(), 0) != 0)
    error += "; the partial file " + name + " is left (" + SystemError("cannot remove it", errno) + ")";
  DropName(slot);
  errno = err;
  return false;
}

bool NotSupported(int err) { return err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS; }

bool EnvironmentError(int err) {
  switch (err) {
    case EIO:
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
    case ENOTCONN:
    case ESTALE:
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOLINK:
    case ECOMM:
    case EREMOTEIO:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EBUSY:
    case EAGAIN:
      return true;
    default:
      return false;
  }
}

int ReadThrough(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat info;
  int err = 0;
  if (::fstat(fd, &info) != 0) err = errno;
  std::vector<char> buffer(S_ISREG(info.st_mode) && err == 0 ? 1 << 16 : 0);
  while (err == 0 && !buffer.empty()) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno != EINTR) err = errno;
  }
  ::close(fd);
  return err;
}

bool FileStamp(const std::string& path, uint64_t& size, int64_t& modifiedNs) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  size = uint64_t(info.st_size);
  modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

}  // namespace rastello
