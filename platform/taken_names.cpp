#include "platform/taken_names.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <utility>

namespace rastello {

namespace {

// The names taken and not yet written over, for the signal handler: slots are filled and freed
// without locks, so that the handler can read them at any moment. A run holds at most the
// outputs waiting for its writers and those being written; one more is taken unguarded.
struct TakenSlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
  int folder = -1;
  dev_t device = 0;
  ino_t inode = 0;
  char name[NAME_MAX + 1] = {};
};
TakenSlot g_taken[128];

// Whether `name` in `folder` is still the empty file made there, and not what replaced it.
bool StillEmptyOne(int folder, const char* name, dev_t device, ino_t inode) {
  struct stat st;
  return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_dev == device &&
         st.st_ino == inode && st.st_size == 0;
}

}  // namespace

void RemoveTakenNamesOnSignal() {
  for (TakenSlot& slot : g_taken)
    if (slot.state.load() == 2 && StillEmptyOne(slot.folder, slot.name, slot.device, slot.inode))
      ::unlinkat(slot.folder, slot.name, 0);
}

TakenName::~TakenName() { Give(); }

TakenName::TakenName(TakenName&& other) noexcept { *this = std::move(other); }

TakenName& TakenName::operator=(TakenName&& other) noexcept {
  if (this == &other) return *this;
  Give();
  folder_ = std::move(other.folder_);
  name_ = std::move(other.name_);
  device_ = other.device_;
  inode_ = other.inode_;
  slot_ = std::exchange(other.slot_, -1);
  return *this;
}

bool TakenName::Take(int folder, const std::string& name, int& err) {
  Give();
  OpenFolder held(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (held.fd() < 0) {
    err = errno;
    return false;
  }
  // No signal between making the file and holding it for the handler.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  // 0666: the umask decides the mode, as it does for the output written over it.
  const int fd = ::openat(held.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  err = errno;
  struct stat st {};
  const bool made = fd >= 0 && ::fstat(fd, &st) == 0;
  if (fd >= 0) ::close(fd);
  if (made) {
    for (int i = 0; i < int(std::size(g_taken)) && slot_ < 0; ++i) {
      int expected = 0;
      if (!g_taken[i].state.compare_exchange_strong(expected, 1)) continue;
      g_taken[i].folder = held.fd();
      g_taken[i].device = st.st_dev;
      g_taken[i].inode = st.st_ino;
      std::snprintf(g_taken[i].name, sizeof g_taken[i].name, "%s", name.c_str());
      g_taken[i].state.store(2);
      slot_ = i;
    }
    folder_ = std::move(held);
    name_ = name;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  } else if (fd >= 0) {
    ::unlinkat(held.fd(), name.c_str(), 0);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return made;
}

void TakenName::Keep() { Forget(); }

void TakenName::Give() {
  if (!taken()) return;
  if (StillEmptyOne(folder_.fd(), name_.c_str(), dev_t(device_), ino_t(inode_)))
    ::unlinkat(folder_.fd(), name_.c_str(), 0);
  Forget();
}

void TakenName::Forget() {
  if (slot_ >= 0) g_taken[slot_].state.store(0);
  slot_ = -1;
  folder_ = OpenFolder();
  name_.clear();
}

}  // namespace rastello
