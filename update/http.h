#pragma once
// The update check's HTTP/1.0 client: one GET, at most 2,048 bytes of answer kept, and only the
// first three characters of the body returned. libcurl makes the whole exchange (finds the host,
// IPv4 or IPv6, connects directly or through the tunnel of the proxy the environment names,
// sends the request with exactly the lines below and frames the answer); the reading of the
// answer is the plain functions below, applied to its bytes as they came in.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rastello {

inline constexpr std::string_view kDefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; en)";
inline constexpr size_t kResponseBufferSize = 2048;

struct UrlParts {
  std::string host;
  int port = 80;
  std::string path;  // begins with "/", query dropped
};

// Host: after "://" (or from the start when there is none) up to ":" or "/"; an IPv6 address
// in brackets is the host with its brackets. Port: the number after that ":", 80 when there is
// none, 0 when it is no port (outside 1..65535: it would wrap to another one). Path: "/" and
// what follows the first "/" after the host, up to "?". The scheme is not looked at: every
// request goes out as plain HTTP.
UrlParts SplitUrl(std::string_view url);

// The header lines of the request, in their order and without their line ends: Host (without
// the port), Accept, User-Agent (the default one when `userAgent` is empty or all blanks) and
// Connection.
std::vector<std::string> RequestHeaders(const UrlParts& url, std::string_view userAgent);

// The request exactly as it goes out: the GET line, then RequestHeaders, each ended by CR LF,
// then an empty line.
std::string BuildRequest(const UrlParts& url, std::string_view userAgent);

// What the received bytes say: the text up to the first NUL byte (or the first 2,048 bytes),
// its part between the first and the second "\r\n\r\n" (to the end when there is no second,
// nothing when there is no first), blanks trimmed at both ends, at most three characters.
// Nothing unless the text begins with a status line of status 200: an error page is no
// version, whatever its body begins with.
std::string UpdateTextFromResponse(std::string_view received);

// Whether the text begins with "HTTP/<digits>.<digits> 200" followed by a blank, CR or the end.
bool ResponseStatusIsOk(std::string_view received);

// Whether no byte that may still come can change UpdateTextFromResponse: 2,048 bytes are in, a
// NUL byte is, the status line has ended with another status than 200, or the body has its
// second "\r\n\r\n" or its three characters (after leading blanks, the third no blank, none of
// them a CR that could begin the second "\r\n\r\n").
bool AnswerIsComplete(std::string_view received);

// Time limits of one fetch, in milliseconds.
struct FetchLimits {
  int connectMs = 10000;         // from the first connection attempt to the connection
  int firstDataMs = 10000;       // from the send to the first data
  int afterFirstDataMs = 10000;  // from the first data to the end of the answer
  int pollStepMs = 20;           // longest pause between two looks at the transfer
  // For everything, the name lookup and the closing included: the fetch has returned by then.
  // A second short of the 20 s the manual promises, for the window to show what came of it.
  int wholeMs = 19000;
};

// Fetches `url` and returns UpdateTextFromResponse of the answer; "" on any failure: empty URL,
// bad port, unknown host, refused connection, a limit passed. The answer counts once the server
// closes the connection, its body has the length its header states, or AnswerIsComplete says
// so, whichever comes first. Holds the calling thread until done, and returns before
// `limits.wholeMs` have passed however slow the name server: a lookup that has not answered by
// then is left to end on a thread of its own. Never raises SIGPIPE.
std::string FetchUpdateText(const std::string& url, const std::string& userAgent, const FetchLimits& limits = {});

// The same fetch of "http://127.0.0.1/", connected to the listening Unix socket of the abstract
// name `abstractName` (without its leading NUL) instead of TCP, and never through a proxy: a
// server within the caller's own process can answer it. `received`, when given, gets the bytes
// of the answer that the reading was applied to.
std::string FetchUpdateTextOverUnixSocket(const std::string& abstractName, const FetchLimits& limits = {},
                                          std::string* received = nullptr);

// The address of the update file: $RASTELLO_UPDATE_URL when set and not empty, else the
// maker's update file.
std::string UpdateFileUrl();

}  // namespace rastello
