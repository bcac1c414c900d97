#include "update/http.h"

#include <curl/curl.h>
#include <maker.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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

std::vector<std::string> RequestHeaders(const UrlParts& url, std::string_view userAgent) {
  // A header line of blanks only is one curl leaves out; the default takes its place.
  if (userAgent.find_first_not_of(' ') == std::string_view::npos) userAgent = kDefaultUserAgent;
  return {"Host: " + url.host, "Accept: */*", "User-Agent: " + std::string(userAgent), "Connection: close"};
}

std::string BuildRequest(const UrlParts& url, std::string_view userAgent) {
  std::string request = "GET " + url.path + " HTTP/1.0\r\n";
  for (const std::string& line : RequestHeaders(url, userAgent)) request += line + "\r\n";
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

namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

// Whether the body has its three characters: after its leading blanks, three that no byte to
// come can take away, as trimming would a last blank or a second blank line beginning at a CR.
bool BodyTextSettled(std::string_view body) {
  const size_t first = body.find_first_not_of(' ');
  if (first == std::string_view::npos || body.size() - first < 3) return false;
  const std::string_view text = body.substr(first, 3);
  return text.find('\r') == std::string_view::npos && text[2] != ' ';
}

}  // namespace

bool AnswerIsComplete(std::string_view received) {
  if (received.size() >= kResponseBufferSize || received.find('\0') != std::string_view::npos) return true;
  // An ended status line that is not 200 says nothing, whatever follows.
  if (received.find("\r\n") != std::string_view::npos && !ResponseStatusIsOk(received)) return true;
  const size_t first = received.find(kBlankLine);
  if (first == std::string_view::npos) return false;
  const std::string_view body = received.substr(first + kBlankLine.size());
  return body.find(kBlankLine) != std::string_view::npos || BodyTextSettled(body);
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
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Closing the connection and leaving a name lookup behind take a few milliseconds; this much is
// kept for them, so that a fetch has returned when its whole limit passes.
constexpr milliseconds kClosingReserve{200};

// Milliseconds to wait for `until`, at most `step`, rounded up so that a wait never ends short
// of a limit.
int WaitMs(Clock::time_point until, int step) {
  const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
  return int(std::clamp<int64_t>(left, 0, step));
}

// One exchange: when each step began, and the answer's bytes as they came in.
struct Exchange {
  Exchange(const FetchLimits& limits, Clock::time_point whole) : limits(limits), whole(whole) {}

  const FetchLimits& limits;
  Clock::time_point whole;
  std::optional<Clock::time_point> firstAttempt;  // curl opened its first socket
  std::optional<Clock::time_point> sent;          // the connection stood and the request went out
  std::optional<Clock::time_point> firstData;
  std::string received;
  bool complete = false;  // the answer said all it can: the transfer was ended here

  // When the step in hand runs out of time, or the whole.
  Clock::time_point Deadline() const {
    Clock::time_point step = whole;
    if (firstData)
      step = *firstData + milliseconds(limits.afterFirstDataMs);
    else if (sent)
      step = *sent + milliseconds(limits.firstDataMs);
    else if (firstAttempt)
      step = *firstAttempt + milliseconds(limits.connectMs);
    return std::min(step, whole);
  }
};

// The connect limit counts from curl's first socket, after the name lookup.
curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (!exchange.firstAttempt) exchange.firstAttempt = Clock::now();
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Called once the connection stands (through the proxy's tunnel too), as the request goes out.
int Sending(void* user, char*, char*, int, int) {
  static_cast<Exchange*>(user)->sent = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// The status line and the headers as they came, then the body: the answer's bytes in their
// order, of which the first 2,048 are kept. Once nothing more can change what they say, the
// transfer is ended by taking none of the bytes offered.
size_t Receive(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t offered = size * count;
  if (!exchange.firstData) exchange.firstData = Clock::now();
  exchange.received.append(data, std::min(offered, kResponseBufferSize - exchange.received.size()));
  if (!AnswerIsComplete(exchange.received)) return offered;
  exchange.complete = true;
  return offered == 0 ? CURL_WRITEFUNC_ERROR : 0;
}

std::string Fetch(const UrlParts& url, const std::string& userAgent, const FetchLimits& limits,
                  const std::string& unixSocket, std::string* received) {
  // The exchange stops short of the whole limit by the time its closing may take.
  Exchange exchange(limits, Clock::now() + milliseconds(limits.wholeMs) - kClosingReserve);
  if (!CurlReady()) return {};
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
  curl_slist* headers = nullptr;
  for (const std::string& line : RequestHeaders(url, userAgent)) {
    curl_slist* longer = curl_slist_append(headers, line.c_str());
    if (!longer) break;
    headers = longer;
  }
  const std::unique_ptr<curl_slist, ListFree> headerList(headers);
  if (!easy || !multi || !headers) return {};
  const std::string address = "http://" + url.host + ":" + std::to_string(url.port) + "/";
  CURL* e = easy.get();
  const auto set = [e](CURLoption option, auto value) { return curl_easy_setopt(e, option, value) == CURLE_OK; };
  const bool ready =
      set(CURLOPT_URL, address.c_str()) && set(CURLOPT_PROTOCOLS_STR, "http") &&
      // The request exactly as BuildRequest writes it: the path as given, HTTP/1.0, and our
      // header lines in our order, which stand in for the ones curl would add of its own.
      set(CURLOPT_REQUEST_TARGET, url.path.c_str()) && set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0)) &&
      set(CURLOPT_HTTPHEADER, headers) &&
      // The answer's bytes as they came: no decoding of chunks or compression.
      set(CURLOPT_HTTP_TRANSFER_DECODING, 0L) && set(CURLOPT_HTTP_CONTENT_DECODING, 0L) &&
      set(CURLOPT_HEADERFUNCTION, Receive) && set(CURLOPT_HEADERDATA, &exchange) &&
      set(CURLOPT_WRITEFUNCTION, Receive) && set(CURLOPT_WRITEDATA, &exchange) &&
      set(CURLOPT_BUFFERSIZE, long(kResponseBufferSize)) &&
      // Through a proxy, a tunnel keeps the request as it is; the proxy's own answer is not ours.
      set(CURLOPT_HTTPPROXYTUNNEL, 1L) && set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
      set(CURLOPT_OPENSOCKETFUNCTION, OpenSocket) && set(CURLOPT_OPENSOCKETDATA, &exchange) &&
      set(CURLOPT_PREREQFUNCTION, Sending) && set(CURLOPT_PREREQDATA, &exchange) &&
      // Our limits come first; curl's own lie beyond them.
      set(CURLOPT_CONNECTTIMEOUT_MS, long(limits.wholeMs) + 1000) &&
      set(CURLOPT_TIMEOUT_MS, long(limits.wholeMs) + 1000) && set(CURLOPT_NOSIGNAL, 1L) &&
      // A name lookup still running at the end is left to finish on its own thread, which then
      // frees what it holds, rather than waited for.
      set(CURLOPT_QUICK_EXIT, 1L) &&
      (unixSocket.empty() || (set(CURLOPT_ABSTRACT_UNIX_SOCKET, unixSocket.c_str()) && set(CURLOPT_PROXY, "")));
  if (!ready || curl_multi_add_handle(multi.get(), e) != CURLM_OK) return {};

  bool ended = false;  // by the server, an error, or Receive; not by a limit
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) {
      ended = true;
      break;
    }
    const Clock::time_point deadline = exchange.Deadline();
    if (Clock::now() >= deadline) break;
    // Woken early by curl's sockets and timers; the step bounds how late a passed limit is seen.
    curl_multi_poll(multi.get(), nullptr, 0, WaitMs(deadline, limits.pollStepMs), nullptr);
  }
  curl_multi_remove_handle(multi.get(), e);
  // Whatever ended the transfer (the server closing or resetting the connection, a length
  // reached, a refused answer), what came by then is the answer; a limit passed is a failure.
  if (!ended && !exchange.complete) return {};
  if (received) *received = exchange.received;
  return UpdateTextFromResponse(exchange.received);
}

}  // namespace

std::string FetchUpdateText(const std::string& url, const std::string& userAgent, const FetchLimits& limits) {
  if (url.empty()) return {};
  const UrlParts parts = SplitUrl(url);
  if (parts.host.empty() || parts.port == 0) return {};
  return Fetch(parts, userAgent, limits, {}, nullptr);
}

std::string FetchUpdateTextOverUnixSocket(const std::string& abstractName, const FetchLimits& limits,
                                          std::string* received) {
  if (abstractName.empty()) return {};
  return Fetch(UrlParts{"127.0.0.1", 80, "/"}, "", limits, abstractName, received);
}

std::string UpdateFileUrl() {
  const char* url = std::getenv("RASTELLO_UPDATE_URL");
  return url && *url ? std::string(url) : std::string(maker::kUpdateFile);
}

}  // namespace rastello
