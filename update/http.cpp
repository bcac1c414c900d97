#include "update/http.h"

#include <curl/curl.h>
#include <maker.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "base/text.h"
#include "settings/numbers.h"

namespace rastello {

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);

  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  // An IPv6 address holds colons of its own.
  const size_t bracket = authority.starts_with('[') ? authority.find(']') : std::string_view::npos;
  size_t colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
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

namespace {
constexpr std::string_view kBlankLine = "\r\n\r\n";
}  // namespace

bool AnswerIsComplete(std::string_view received) {
  if (received.size() >= kResponseBufferSize || received.find('\0') != std::string_view::npos) return true;
  const size_t first = received.find(kBlankLine);
  if (first != std::string_view::npos && received.find(kBlankLine, first + kBlankLine.size()) != std::string_view::npos)
    return true;
  return ResponseIsComplete(received);
}

std::string UpdateTextFromResponse(std::string_view received) {
  received = received.substr(0, kResponseBufferSize);
  received = received.substr(0, received.find('\0'));
  if (!ResponseStatusIsOk(received)) return {};
  size_t first = received.find(kBlankLine);
  if (first == std::string_view::npos) return {};
  std::string_view body = received.substr(first + kBlankLine.size());
  body = body.substr(0, body.find(kBlankLine));
  return std::string(TrimBlanks(body).substr(0, 3));
}

namespace {

bool CurlReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Milliseconds to wait for `until`, at most `step`, rounded up so that a wait never ends short
// of a limit.
int WaitMs(Clock::time_point until, int step) {
  const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
  return int(std::clamp<int64_t>(left, 0, step));
}

// When curl first opens a socket: the connect limit counts from there, after the name lookup.
curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& firstAttempt = *static_cast<std::optional<Clock::time_point>*>(user);
  if (!firstAttempt) firstAttempt = Clock::now();
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Runs curl's part, the name lookup and the connection (through a proxy's tunnel when the
// environment names one), to its end; false when it fails or a limit passes first.
bool Connect(CURLM* multi, const std::optional<Clock::time_point>& firstAttempt, const FetchLimits& limits,
             Clock::time_point whole) {
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
    if (running == 0) {
      int left = 0;
      const CURLMsg* message = curl_multi_info_read(multi, &left);
      return message && message->msg == CURLMSG_DONE && message->data.result == CURLE_OK;
    }
    Clock::time_point deadline = whole;
    if (firstAttempt) deadline = std::min(deadline, *firstAttempt + milliseconds(limits.connectMs));
    if (Clock::now() >= deadline) return false;
    // Woken early by curl's sockets; the step bounds how late a passed limit is seen.
    curl_multi_poll(multi, nullptr, 0, WaitMs(deadline, limits.pollStepMs), nullptr);
  }
}

// Waits until the socket has `events`, or `until`; a signal does not end the wait early.
void WaitFor(curl_socket_t fd, short events, Clock::time_point until, int step) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, WaitMs(until, step)) < 0 && errno == EINTR) {
  }
}

// Sends the request on the connection and reads the answer, as the reading rules ask: the
// bytes exactly as they come, until the server closes the connection, resets it, fills the
// buffer or has said all that counts (AnswerIsComplete), or a limit passes.
std::string Exchange(CURL* easy, std::string_view request, const FetchLimits& limits, Clock::time_point whole) {
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) return {};
  const Clock::time_point sent = Clock::now();
  const Clock::time_point firstDataBy = std::min(whole, sent + milliseconds(limits.firstDataMs));
  while (!request.empty()) {
    size_t n = 0;
    const CURLcode result = curl_easy_send(easy, request.data(), request.size(), &n);
    if (result == CURLE_OK) {
      request.remove_prefix(n);
    } else if (result == CURLE_AGAIN && Clock::now() < firstDataBy) {
      WaitFor(fd, POLLOUT, firstDataBy, limits.pollStepMs);
    } else {
      break;  // a send that fails shows in the answer that does not come
    }
  }

  std::array<char, kResponseBufferSize> buffer{};
  std::string received;
  std::optional<Clock::time_point> endBy;  // set by the first data
  while (!AnswerIsComplete(received)) {
    size_t n = 0;
    const CURLcode result = curl_easy_recv(easy, buffer.data(), kResponseBufferSize - received.size(), &n);
    if (result == CURLE_OK && n > 0) {
      // A server that stalls halfway would otherwise hold the caller for ever.
      if (!endBy) endBy = std::min(whole, Clock::now() + milliseconds(limits.afterFirstDataMs));
      received.append(buffer.data(), n);
    } else if (result == CURLE_AGAIN) {
      const Clock::time_point until = endBy ? *endBy : firstDataBy;
      if (Clock::now() >= until) return {};
      WaitFor(fd, POLLIN, until, endBy ? INT32_MAX : limits.pollStepMs);
    } else {
      break;  // the server is done, or reset the connection after the answer, which stays
    }
  }
  return UpdateTextFromResponse(received);
}

std::string Fetch(const UrlParts& url, const std::string& userAgent, const FetchLimits& limits,
                  const std::string& unixSocket) {
  const Clock::time_point whole = Clock::now() + milliseconds(limits.wholeMs);
  if (!CurlReady()) return {};
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
  if (!easy || !multi) return {};
  // curl resolves the name, connects and goes through a proxy; the request and the answer are
  // this file's, byte for byte.
  std::optional<Clock::time_point> firstAttempt;
  const std::string address = "http://" + url.host + ":" + std::to_string(url.port) + "/";
  CURL* e = easy.get();
  const bool set =
      curl_easy_setopt(e, CURLOPT_URL, address.c_str()) == CURLE_OK &&
      curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
      curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK &&
      curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L) == CURLE_OK &&
      curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, OpenSocket) == CURLE_OK &&
      curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &firstAttempt) == CURLE_OK &&
      // Our limits come first; curl's own lie beyond them.
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(limits.wholeMs) + 1000) == CURLE_OK &&
      curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      // A name lookup still running at the end is left to finish on its own thread, which then
      // frees what it holds, rather than waited for.
      curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK &&
      (unixSocket.empty() || (curl_easy_setopt(e, CURLOPT_ABSTRACT_UNIX_SOCKET, unixSocket.c_str()) == CURLE_OK &&
                              curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK));
  if (!set || curl_multi_add_handle(multi.get(), e) != CURLM_OK) return {};
  std::string text;
  // The connection stays with the multi handle while the easy one is in it.
  if (Connect(multi.get(), firstAttempt, limits, whole))
    text = Exchange(e, BuildRequest(url, userAgent), limits, whole);
  curl_multi_remove_handle(multi.get(), e);
  return text;
}

}  // namespace

std::string FetchUpdateText(const std::string& url, const std::string& userAgent, const FetchLimits& limits) {
  if (url.empty()) return {};
  const UrlParts parts = SplitUrl(url);
  if (parts.host.empty() || parts.port == 0) return {};
  return Fetch(parts, userAgent, limits, {});
}

std::string FetchUpdateTextOverUnixSocket(const std::string& abstractName, const FetchLimits& limits) {
  if (abstractName.empty()) return {};
  return Fetch(UrlParts{"127.0.0.1", 80, "/"}, "", limits, abstractName);
}

std::string UpdateFileUrl() {
  const char* url = std::getenv("RASTELLO_UPDATE_URL");
  return url && *url ? std::string(url) : std::string(maker::kUpdateFile);
}

}  // namespace rastello
