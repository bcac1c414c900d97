#pragma once
// The single-instance lock, a file lock in a folder only its user can reach.
#include <string>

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
    Unavailable,  // the lock file cannot be opened (no folder, no permission, a folder not the user's)
  };
  // Never waits. `program` names the private folder used without a runtime folder.
  Result Acquire(const std::string& program, const std::string& name, Mode mode);
  void Release();

  // $XDG_RUNTIME_DIR/<name>.lock, or without a runtime folder <name>.lock in the user's own
  // folder <program>-<uid>/ in $TMPDIR (else /tmp), which Acquire makes with mode 0700 and
  // refuses when it is a link, belongs to someone else or others may write to it.
  static std::string LockPath(const std::string& program, const std::string& name);

 private:
  int fd_ = -1;
};

}  // namespace rastello
