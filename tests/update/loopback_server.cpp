#include "update/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace rastello::test {

namespace {

// Reading stops once the request holds at least this many bytes; it is read in 512-byte chunks, so
// it can end up to 511 bytes longer.
constexpr size_t kMaxRequest = 8192;

// The fetch would ask a proxy that the environment names instead of the server on 127.0.0.1.
[[maybe_unused]] const bool kNoProxy = ::setenv("no_proxy", "*", 1) == 0;

// A TCP socket bound to 127.0.0.1 on a port the system picks; returns the port.
int BindLoopback(int fd) {
  // Port 0 asks the system for a free port; getsockname then reads back the one it chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind");
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) throw std::runtime_error("getsockname");
  return ntohs(address.sin_port);
}

int NewSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  return fd;
}

}  // namespace

LoopbackServer::LoopbackServer(Reply reply, std::string bytes, int delayMs)
    : reply_(reply), bytes_(std::move(bytes)), delayMs_(delayMs) {
  listener_ = NewSocket();
  port_ = BindLoopback(listener_);
  // A backlog of 4 is ample, as Serve accepts only one connection.
  if (::listen(listener_, 4) != 0) throw std::runtime_error("listen");
  // The counter starts at 0 and is never read, so after the destructor's single write it stays
  // readable for good.
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_ < 0) throw std::runtime_error("eventfd");
  // The thread starts last, so every field Serve reads is already set.
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  // Writing 1 makes the eventfd readable. The join comes before the closes, so the thread never
  // polls a closed descriptor.
  uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
  ::close(listener_);
}

std::optional<std::string> LoopbackServer::Request(int waitMs) {
  std::unique_lock lock(mutex_);
  // Returns once a request is published or waitMs passes; without a connection request_ stays
  // nullopt.
  requestRead_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return request_.has_value(); });
  return request_;
}

bool LoopbackServer::WaitReadable(int fd) {
  pollfd p[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The wake signal wins even when fd is readable too. A poll error also yields false.
    return n > 0 && p[1].revents == 0;
  }
}

bool LoopbackServer::SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Rebuilt on each pass because poll overwrites revents.
    pollfd p[2] = {{fd, POLLOUT, 0}, {wake_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (p[1].revents) return false;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. MSG_DONTWAIT
    // keeps a full socket buffer from blocking past the wake signal.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A partial send only advances the view, and the rest goes on the next pass.
    if (n > 0)
      bytes.remove_prefix(static_cast<size_t>(n));
    else if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    else
      return false;  // the client went away, as it does after 2,048 bytes
  }
  return true;
}

void LoopbackServer::Serve() {
  // Returns without accepting if the test ends before any client connects.
  if (!WaitReadable(listener_)) return;
  int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  HandleConnection(fd);
  ::close(fd);
}

void LoopbackServer::HandleConnection(int fd) {
  std::string request;
  char chunk[512];
  // Also ends when the client closes (recv returns 0) or on a read error; the bytes read so far
  // are still published.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
    if (!WaitReadable(fd)) return;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0)
      request.append(chunk, static_cast<size_t>(n));
    else if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    else
      break;
  }
  {
    std::lock_guard lock(mutex_);
    request_ = request;
  }
  // Notified after the lock is released, so the waiter in Request can take it at once.
  requestRead_.notify_all();

  switch (reply_) {
    case Reply::Answer:
      SendAll(fd, bytes_);
      return;
    case Reply::AnswerAndStayOpen:
      if (SendAll(fd, bytes_)) Finish(fd);
      return;
    case Reply::FirstByteThenStall:
      if (SendAll(fd, std::string_view(bytes_).substr(0, 1))) Finish(fd);
      return;
    case Reply::FirstLineThenStall:
      // Without a CR LF, npos + 2 wraps to 1, so only the first byte is sent.
      if (SendAll(fd, std::string_view(bytes_).substr(0, bytes_.find("\r\n") + 2))) Finish(fd);
      return;
    case Reply::LateFirstByteThenStall:
    case Reply::LateAnswer: {
      pollfd woken{wake_, POLLIN, 0};
      // A nonzero result means the wake signal came before delayMs passed; zero means the delay
      // ran out and the reply goes ahead.
      if (::poll(&woken, 1, delayMs_) != 0) return;  // the test ended first
      if (reply_ == Reply::LateAnswer) {
        SendAll(fd, bytes_);
        return;
      }
      if (SendAll(fd, std::string_view(bytes_).substr(0, 1))) Finish(fd);
      return;
    }
    case Reply::Silent:
      Finish(fd);
      return;
    case Reply::CloseWithoutAnswer:
      return;
  }
}

// Keeps the connection open until the client closes it or the test ends.
void LoopbackServer::Finish(int fd) {
  char chunk[512];
  // Anything the client sends is read and dropped. The loop ends on the wake signal, a close (0)
  // or an error other than EAGAIN or EINTR.
  while (WaitReadable(fd)) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

// Bound but never listening, so a connection to this port is refused while the port stays taken.
RefusingPort::RefusingPort() {
  fd_ = NewSocket();
  port_ = BindLoopback(fd_);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

FullPort::FullPort() {
  listener_ = NewSocket();
  port_ = BindLoopback(listener_);
  // A backlog of 0 makes the accept queue fill after very few connections.
  if (::listen(listener_, 0) != 0) throw std::runtime_error("listen");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  // Connect until one attempt stays unanswered: from then on the queue is full.
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    // Kept before connecting, so the destructor closes this socket whatever happens to the
    // attempt.
    fillers_.push_back(fd);
    // An immediate success means this connection was queued, so the next attempt is made.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
    if (errno != EINPROGRESS) throw std::runtime_error("connect");
    pollfd p{fd, POLLOUT, 0};
    // No completion within 500 ms marks the queue as full. The open sockets stay in fillers_ to
    // keep it full.
    if (::poll(&p, 1, 500) == 0) return;
  }
  // Reached after 64 attempts that were all answered.
  throw std::runtime_error("the accept queue never filled");
}

FullPort::~FullPort() {
  for (int fd : fillers_) ::close(fd);
  ::close(listener_);
}

}  // namespace rastello::test
