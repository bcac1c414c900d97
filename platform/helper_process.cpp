/*
 * Starts the program's own file again as a helper process, connected by a Unix stream socket pair,
 * and frames messages over that socket as an 8-byte length followed by the bytes. Start gives one
 * end of the socket to the child as its standard input and keeps the other end. Kill and Reap end
 * the child, and Reap also closes the socket; the destructor does both for a helper still running.
 * ReceiveMessage reads the length, asks the caller for memory of that size, then reads the body,
 * all within one deadline. BecomeHelper sets up the child side.
 */
#include "platform/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/time.h"

extern char** environ;

namespace rastello {

namespace {

// MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE ending the process. A send of
// zero bytes also counts as failure, so the loop cannot spin.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// The deadline is checked before every read, so it bounds the whole message, not each read. Once
// it has passed, poll is skipped and the result is Late even when bytes are waiting. With a
// deadline of 5000 and a clock at 4800, poll waits at most 200 ms.
Received ReadAll(int fd, char* data, size_t size, int64_t deadline) {
  while (size > 0) {
    if (deadline >= 0) {
      const int64_t left = deadline - MonotonicMs();
      pollfd p{fd, POLLIN, 0};
      // The min keeps a large remainder from overflowing poll's int timeout.
      const int ready = left > 0 ? ::poll(&p, 1, int(std::min<int64_t>(left, INT32_MAX))) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return Received::Late;
    }
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Received::Ended;
    data += n;
    size -= size_t(n);
  }
  return Received::Message;
}

// Messages are the records of one conversion; anything larger is no message of ours.
constexpr uint64_t kMaxMessage = uint64_t(1) << 30;

}  // namespace

std::string ProgramFile() {
  std::string path(4096, '\0');
  // One byte is kept spare, and a relative result is refused, so the code falls back to AT_EXECFN.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n > 0 && path[0] == '/') {
    path.resize(size_t(n));
    return path;
  }
  // Without /proc: the name the program was started by, its links resolved.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): getauxval hands the name out as a number.
  const auto* startedAs = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  char* real = startedAs ? ::realpath(startedAs, nullptr) : nullptr;
  if (!real) return {};
  path = real;
  std::free(real);
  return path;
}

HelperProcess::~HelperProcess() {
  if (pid_ > 0) {
    Kill();
    Reap();
  }
  if (fd_ >= 0) ::close(fd_);
}

bool HelperProcess::Start(const std::string& program, const std::vector<std::string>& args, std::string& why) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    why = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both ends carry CLOEXEC, so the child loses them at exec. The copy made on fd 0 does not carry
  // the flag and stays open.
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // argv needs non-const char pointers, and the arguments are const, so the strings are copied
  // first.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (error != 0) {
    ::close(pair[0]);
    why = "cannot start " + program + ": " + std::strerror(error);
    return false;
  }
  pid_ = pid;
  fd_ = pair[0];
  return true;
}

void HelperProcess::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

std::string HelperProcess::Reap() {
  if (pid_ <= 0) return "was not running";
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  // The child counts as gone even when waitpid failed, so it is never waited for twice.
  pid_ = 0;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (got < 0) return "was lost";
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "was killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
  }
  return "ended with status " + std::to_string(WEXITSTATUS(status));
}

bool SendMessage(int fd, std::string_view bytes) {
  const uint64_t size = bytes.size();
  return WriteAll(fd, reinterpret_cast<const char*>(&size), sizeof size) && WriteAll(fd, bytes.data(), bytes.size());
}

bool ReceiveMessage(int fd, std::string& bytes) {
  // Waits without a deadline and sizes the string to the announced length.
  return ReceiveMessage(fd, [&bytes](uint64_t size) {
           bytes.resize(size);
           return bytes.data();
         }) == Received::Message;
}

Received ReceiveMessage(int fd, const std::function<char*(uint64_t size)>& place, int64_t deadline) {
  uint64_t size = 0;
  const Received head = ReadAll(fd, reinterpret_cast<char*>(&size), sizeof size, deadline);
  if (head != Received::Message) return head;
  // A length above 1 GiB is treated as a broken conversation before any memory is asked for.
  if (size > kMaxMessage) return Received::Ended;
  char* into = place(size);
  return into ? ReadAll(fd, into, size, deadline) : Received::Ended;
}

// PR_SET_PDEATHSIG kills the helper when the thread that spawned it ends. Ignoring SIGPIPE turns
// writes to a closed socket into errors.
void BecomeHelper() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace rastello
