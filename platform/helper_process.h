#pragma once
// Helper processes of this program: the program's own file started again, never through a
// shell, talking over a socket that is its standard input; and the framed messages they send.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rastello {

// The running program's own file, as the system knows it; "" when it cannot be found.
std::string ProgramFile();

class HelperProcess {
 public:
  HelperProcess() = default;
  ~HelperProcess();  // kills a helper still running and waits for it
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Starts `program` with `args` (argv[0] first). Its standard input is one end of a socket
  // pair, fd() the other; its standard output is /dev/null and its standard error ours. False,
  // with `why`, when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& args, std::string& why);
  bool started() const { return pid_ > 0; }
  int fd() const { return fd_; }
  // Ends it at once (SIGKILL); a reading or writing side then sees the socket end.
  void Kill();
  // Waits for it to end, and says how it ended: "ended with status 3", "was killed by signal 11
  // (Segmentation fault)".
  std::string Reap();

 private:
  pid_t pid_ = 0;
  int fd_ = -1;
};

// A message is its length (8 bytes) and its bytes. False when the socket fails or ends; a
// message cut short counts as none.
bool SendMessage(int fd, std::string_view bytes);
bool ReceiveMessage(int fd, std::string& bytes);

// How waiting for a message ended.
enum class Received { Message, Ended, Late };
// A message into memory that `place` gives for its size (null: none to be had), whole by
// `deadline` (MonotonicMs; -1 waits as long as it takes). Ended when the socket fails or ends,
// or there is no memory for it; Late when the deadline passed first.
Received ReceiveMessage(int fd, const std::function<char*(uint64_t size)>& place, int64_t deadline = -1);

// In a helper: it ends when the program that started it ends, and leaves Ctrl+C and SIGTERM to
// that program, which decides what becomes of the file in hand.
void BecomeHelper();

}  // namespace rastello
