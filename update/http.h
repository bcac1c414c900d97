#pragma once
// The update check's HTTP/1.0 client: one GET over plain TCP (IPv4), at most 2,048 bytes of
// answer kept, and only the first three characters of the body returned.
#include <netdb.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace rastello {

inline constexpr std::string_view kDefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; en)";
inline constexpr size_t kResponseBufferSize = 2048;

struct UrlParts {
  std::string host;
  int port = 80;
  std::string path;  // begins with "/", query dropped
};

// Host: after "://" (or from the start when there is none) up to ":" or "/". Port: the number
// after that ":", 80 when there is none, 0 when it is no port (outside 1..65535: it would
// wrap to another one). Path: "/" and what follows the first "/" after the host, up to "?".
// The scheme is not looked at: every request goes out as plain HTTP.
UrlParts SplitUrl(std::string_view url);

// The request exactly as sent: GET, Host (without the port), Accept, User-Agent (the default
// one when `userAgent` is empty) and Connection lines, each ended by CR LF, then an empty line.
std::string BuildRequest(const UrlParts& url, std::string_view userAgent);

// What the received bytes say: the text up to the first NUL byte (or the first 2,048 bytes),
// its part between the first and the second "\r\n\r\n" (to the end when there is no second,
// nothing when there is no first), blanks trimmed at both ends, at most three characters.
// Nothing unless the text begins with a status line of status 200: an error page is no
// version, whatever its body begins with.
std::string UpdateTextFromResponse(std::string_view received);

// Whether the text begins with "HTTP/<digits>.<digits> 200" followed by a blank, CR or the end.
bool ResponseStatusIsOk(std::string_view received);

// Whether the answer is complete before the server closes the connection: its headers have
// ended and hold one Content-Length (or several equal ones), and the body has that many bytes.
bool ResponseIsComplete(std::string_view received);

// Time limits of one fetch, in milliseconds.
struct FetchLimits {
  int connectMs = 10000;         // for the connection to be accepted
  int firstDataMs = 10000;       // from the send to the first data
  int afterFirstDataMs = 10000;  // from the first data to the end of the answer
  int pollStepMs = 20;           // longest pause between two looks for the first data
  int wholeMs = 20000;           // for everything, the name lookup included
};

// Sends `request` on a connected stream socket and reads the answer within `limits` (wholeMs
// counted from the call), as the fetch below does once connected; "" when no data came or the
// answer did not end in time. The reading stops when the server closes the connection, the
// buffer is full or the answer is complete by its Content-Length. Works on blocking and
// non-blocking sockets alike, and leaves the socket open.
std::string ExchangeUpdateText(int fd, std::string_view request, const FetchLimits& limits = {});

// How a host name becomes addresses: the system's getaddrinfo, or a stand-in in tests.
using HostLookup = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** found);

// Fetches `url` and returns UpdateTextFromResponse of the answer; "" on any failure: empty URL,
// bad port, unknown host, refused connection, a limit passed. Holds the calling thread until
// done, at most `limits.wholeMs` however slow the name server: a lookup that has not answered
// by then is left to end on a thread of its own. Never raises SIGPIPE.
std::string FetchUpdateText(const std::string& url, const std::string& userAgent, const FetchLimits& limits = {},
                            HostLookup lookup = ::getaddrinfo);

// The address of the update file: $RASTELLO_UPDATE_URL when set and not empty, else the
// maker's update file.
std::string UpdateFileUrl();

}  // namespace rastello
