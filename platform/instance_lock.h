#pragma once
// The single-instance lock, a file lock in a folder only its user can reach.
#include <string>
#include <vector>

namespace rastello {

// The system-wide lock that keeps one window open at a time. The window takes it
// exclusively; command-line conversions take it shared, so they can run side by side
// but not while the window is open (and the window not while they run).
class InstanceLock {
 public:
  enum class Mode { Exclusive, Shared };

  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { Release(); }

  enum class Result {
    Acquired,
    Busy,         // another process holds it in a conflicting mode
    Unavailable,  // no folder of LockFolders() could hold the lock file; reason() says why
  };
  // Never waits. The lock file is <name>.lock in the first of LockFolders(program) that is the
  // user's alone and where it can be opened; a folder that cannot be used passes the lock on
  // to the next, so that nobody else can keep the window from opening by taking a folder.
  Result Acquire(const std::string& program, const std::string& name, Mode mode);
  void Release();
  // Why the last Acquire gave Unavailable: each folder with what was wrong with it.
  const std::string& reason() const { return reason_; }
  // Where the last Acquire that succeeded or found the lock busy took or tried it.
  const std::string& path() const { return path_; }

  // The folders the lock file may live in, in order, each ending in "/": $XDG_RUNTIME_DIR;
  // <program>-<uid>/ in $TMPDIR (else /tmp); <program>/ in $XDG_CACHE_HOME (else ~/.cache).
  // A folder is used only when it is a folder, not a link, belongs to the user and nobody else
  // may write to it; the last two are made with mode 0700 when they are missing.
  static std::vector<std::string> LockFolders(const std::string& program);
  // <name>.lock in the first of them: where the lock lives when nothing is in the way.
  static std::string LockPath(const std::string& program, const std::string& name);

 private:
  int fd_ = -1;
  std::string reason_;
  std::string path_;
};

}  // namespace rastello
