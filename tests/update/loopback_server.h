#pragma once
// A one-connection HTTP server on 127.0.0.1 for the update check, on a port the system picks.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rastello::test {

enum class Reply {
  Answer,                  // sends `bytes` and closes
  AnswerAndStayOpen,       // sends `bytes`, then neither sends nor closes
  FirstByteThenStall,      // sends the first byte of `bytes`, then nothing more
  FirstLineThenStall,      // sends the first line of `bytes` with its CR LF, then nothing more
  LateFirstByteThenStall,  // the same after `delayMs`
  LateAnswer,              // sends `bytes` after `delayMs` and closes
  Silent,                  // reads the request and never answers
  CloseWithoutAnswer,      // reads the request and closes
};

class LoopbackServer {
 public:
  LoopbackServer(Reply reply, std::string bytes, int delayMs = 0);
  // Wakes the server thread and waits for it.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // The bytes of the request, once the server read it up to its empty line or the client
  // closed; nullopt when no request came within `waitMs`.
  std::optional<std::string> Request(int waitMs = 5000);

 private:
  void Serve();
  void HandleConnection(int fd);
  void Finish(int fd);
  bool WaitReadable(int fd);  // false when woken to stop
  bool SendAll(int fd, std::string_view bytes);

  Reply reply_;
  std::string bytes_;
  int delayMs_;
  int listener_ = -1;
  int wake_ = -1;  // eventfd: written when the server must stop
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable requestRead_;
  std::optional<std::string> request_;
  std::thread thread_;
};

// A port on 127.0.0.1 that refuses connections: bound, so that nobody else takes it, but
// not listening.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 whose accept queue is full: nobody accepts, so a further connection
// attempt is never answered, as with an address whose packets are dropped.
class FullPort {
 public:
  FullPort();
  ~FullPort();
  FullPort(const FullPort&) = delete;
  FullPort& operator=(const FullPort&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  int port_ = 0;
};

}  // namespace rastello::test
