#include "update/http.h"

#include <maker.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "platform/time.h"
#include "settings/numbers.h"

namespace rastello {

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);

  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  size_t colon = authority.find(':');
  parts.host = std::string(authority.substr(0, colon));
  if (colon != std::string_view::npos) {
    int64_t port = ReadInteger64(authority.substr(colon + 1));
    parts.port = port >= 1 && port <= 65535 ? static_cast<int>(port) : 0;
  }

  parts.path = "/";
  if (slash != std::string_view::npos) {
    std::string_view path = rest.substr(slash + 1);
    parts.path += path.substr(0, path.find('?'));
  }
  return parts;
}

std::string BuildRequest(const UrlParts& url, std::string_view userAgent) {
  if (userAgent.empty()) userAgent = kDefaultUserAgent;
  std::string request = "GET " + url.path + " HTTP/1.0\r\n";
  request += "Host: " + url.host + "\r\n";
  request += "Accept: */*\r\n";
  request += "User-Agent: ";
  request += userAgent;
  request += "\r\n";
  request += "Connection: close\r\n";
  request += "\r\n";
  return request;
}

bool ResponseStatusIsOk(std::string_view received) {
  auto digits = [&](size_t at) {
    size_t end = at;
    while (end < received.size() && received[end] >= '0' && received[end] <= '9') ++end;
    return end;
  };
  if (!received.starts_with("HTTP/")) return false;
  size_t at = digits(5);
  if (at == 5 || at >= received.size() || received[at] != '.') return false;
  const size_t minor = at + 1;
  at = digits(minor);
  if (at == minor || received.substr(at, 4) != " 200") return false;
  at += 4;
  return at == received.size() || received[at] == ' ' || received[at] == '\r';
}

bool ResponseIsComplete(std::string_view received) {
  const size_t headEnd = received.find("\r\n\r\n");
  const size_t firstLineEnd = received.find("\r\n");
  if (headEnd == std::string_view::npos) return false;
  std::optional<uint64_t> length;
  for (size_t at = firstLineEnd + 2; at < headEnd + 2;) {
    const size_t end = received.find("\r\n", at);
    const std::string_view line = received.substr(at, end - at);
    at = end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || AsciiLower(line.substr(0, colon)) != "content-length") continue;
    const std::string_view value = TrimBlanksTabs(line.substr(colon + 1));
    uint64_t number = 0;
    if (value.empty() || value.size() > 12) return false;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + uint64_t(c - '0');
    }
    // Lengths that disagree leave the end to the server.
    if (length && *length != number) return false;
    length = number;
  }
  return length && received.size() - (headEnd + 4) >= *length;
}

std::string UpdateTextFromResponse(std::string_view received) {
  received = received.substr(0, kResponseBufferSize);
  received = received.substr(0, received.find('\0'));
  if (!ResponseStatusIsOk(received)) return {};
  constexpr std::string_view kBlankLine = "\r\n\r\n";
  size_t first = received.find(kBlankLine);
  if (first == std::string_view::npos) return {};
  std::string_view body = received.substr(first + kBlankLine.size());
  body = body.substr(0, body.find(kBlankLine));
  return std::string(TrimBlanks(body).substr(0, 3));
}

namespace {

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&&) = delete;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

int MsUntil(int64_t deadline) {
  int64_t left = deadline - MonotonicMs();
  return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Waits at most `ms` for `events`; the events seen, 0 when the time ran out, -1 when poll
// fails. A signal does not end the wait early.
int WaitFor(int fd, short events, int ms) {
  int64_t deadline = MonotonicMs() + ms;
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, ms);
    if (n > 0) return p.revents;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
    ms = MsUntil(deadline);
  }
}

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// The IPv4 addresses of the host, or none when it does not resolve by `deadline`. The system's
// lookup cannot be given a time limit, so it runs on a thread of its own; one that is not done
// in time is left to finish by itself and clean up after itself.
AddressList Resolve(const UrlParts& url, int64_t deadline, HostLookup lookupHost) {
  struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    addrinfo* found = nullptr;
    ~Lookup() {
      if (found) ::freeaddrinfo(found);
    }
  };
  auto lookup = std::make_shared<Lookup>();
  std::thread worker;
  try {
    worker = std::thread([lookup, lookupHost, host = url.host, port = std::to_string(url.port)] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* found = nullptr;
      if (lookupHost(host.c_str(), port.c_str(), &hints, &found) != 0) found = nullptr;
      std::lock_guard<std::mutex> lock(lookup->mutex);
      lookup->found = found;
      lookup->finished = true;
      lookup->done.notify_all();
    });
  } catch (const std::system_error&) {
    return AddressList(nullptr, ::freeaddrinfo);  // no thread to be had
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (!lookup->done.wait_for(lock, std::chrono::milliseconds(MsUntil(deadline)), [&] { return lookup->finished; })) {
    worker.detach();
    return AddressList(nullptr, ::freeaddrinfo);
  }
  AddressList list(lookup->found, ::freeaddrinfo);
  lookup->found = nullptr;
  lock.unlock();
  worker.join();  // done but for its end: nothing of it outlasts the fetch
  return list;
}

// A connected non-blocking socket, or none when the host does not resolve, every address
// refuses or `connectMs` passes first; nothing lasts past `deadline`.
Socket Connect(const UrlParts& url, int connectMs, int64_t deadline, HostLookup lookup) {
  AddressList list = Resolve(url, deadline, lookup);
  if (!list) return {};
  deadline = std::min(deadline, MonotonicMs() + connectMs);
  for (const addrinfo* a = list.get(); a; a = a->ai_next) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) return {};
    if (::connect(s.fd(), a->ai_addr, a->ai_addrlen) == 0) return s;
    if (errno != EINPROGRESS && errno != EINTR) continue;
    int events = WaitFor(s.fd(), POLLOUT, MsUntil(deadline));
    if (events <= 0) return {};  // out of time: the next address would have none either
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return s;
  }
  return {};
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A fresh connection takes the few hundred bytes at once; a send that fails shows in
      // the answer that does not come.
      return;
    }
  }
}

}  // namespace

namespace {

std::string Exchange(int fd, std::string_view request, const FetchLimits& limits, int64_t whole) {
  std::array<char, kResponseBufferSize> buffer{};
  SendAll(fd, request);
  const int64_t sent = MonotonicMs();
  for (;;) {
    int events = WaitFor(fd, POLLIN, std::min(limits.pollStepMs, MsUntil(whole)));
    if (events < 0) return {};
    // A closed or failed connection is readable too: the read below notices it at once.
    if (events & (POLLIN | POLLHUP | POLLERR)) break;
    if (MonotonicMs() - sent > limits.firstDataMs || MsUntil(whole) == 0) return {};
  }

  const int64_t deadline = std::min(whole, MonotonicMs() + limits.afterFirstDataMs);
  size_t received = 0;
  while (received < buffer.size()) {
    ssize_t n = ::recv(fd, buffer.data() + received, buffer.size() - received, MSG_DONTWAIT);
    if (n > 0) {
      received += static_cast<size_t>(n);
      // A server may keep the connection open once it has said all it announced.
      if (ResponseIsComplete(std::string_view(buffer.data(), received))) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int left = MsUntil(deadline);
      // A server that stalls halfway would otherwise hold the caller for ever.
      if (left == 0 || WaitFor(fd, POLLIN, left) <= 0) return {};
    } else {
      break;  // the server is done, or reset the connection after the answer, which stays
    }
  }
  return UpdateTextFromResponse(std::string_view(buffer.data(), received));
}

}  // namespace

std::string ExchangeUpdateText(int fd, std::string_view request, const FetchLimits& limits) {
  return Exchange(fd, request, limits, MonotonicMs() + limits.wholeMs);
}

std::string FetchUpdateText(const std::string& url, const std::string& userAgent, const FetchLimits& limits,
                            HostLookup lookup) {
  if (url.empty()) return {};
  const int64_t whole = MonotonicMs() + limits.wholeMs;
  UrlParts parts = SplitUrl(url);
  if (parts.host.empty() || parts.port == 0) return {};
  Socket socket = Connect(parts, limits.connectMs, whole, lookup);
  if (!socket) return {};
  return Exchange(socket.fd(), BuildRequest(parts, userAgent), limits, whole);
}

std::string UpdateFileUrl() {
  const char* url = std::getenv("RASTELLO_UPDATE_URL");
  return url && *url ? std::string(url) : std::string(maker::kUpdateFile);
}

}  // namespace rastello
