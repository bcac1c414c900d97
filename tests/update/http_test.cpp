/*
 * Checks the update fetch's pieces against tables of inputs and expected results: how a URL splits
 * into host, port and path, the exact request text, which text a received answer yields, and when
 * an answer can be read before the server closes. The last tests run FetchUpdateText against a
 * LoopbackServer on 127.0.0.1. They compare the bytes the server received with both a literal
 * request and BuildRequest's output, so the request on the wire is pinned twice.
 */
#include "update/http.h"

#include <gtest/gtest.h>

#include <string>

#include "update/loopback_server.h"

namespace rastello {
namespace {

using namespace std::string_literals;
using test::LoopbackServer;
using test::Reply;

// One row of the URL table: the input and the host, port and path SplitUrl must give for it.
struct UrlCase {
  const char* url;
  const char* host;
  int port;
  const char* path;
};

TEST(SplitUrl, HostPortAndPathWithoutQuery) {
  // The query is dropped even when it holds a slash: "?x=1&y=/z" after "/a/b" leaves the path
  // "/a/b". A port of 65616 gives 0, not 65616 - 65536 = 80.
  const UrlCase cases[] = {
      {"http://www.tessaly.example/files/rastello.dat", "www.tessaly.example", 80, "/files/rastello.dat"},
      {"http://h.example:8080/a/b?x=1&y=/z", "h.example", 8080, "/a/b"},
      {"http://h.example", "h.example", 80, "/"},
      {"http://h.example/", "h.example", 80, "/"},
      {"http://h.example/?v=1", "h.example", 80, "/"},
      {"http://h.example:81", "h.example", 81, "/"},
      {"http://h.example:81?q", "h.example", 81, "/"},
      {"https://h.example/x", "h.example", 80, "/x"},         // always plain HTTP
      {"http://h.example/a:b/c", "h.example", 80, "/a:b/c"},  // a colon in the path is no port
      {"http://127.0.0.1:65535/f", "127.0.0.1", 65535, "/f"},
      {"h.example/x", "h.example", 80, "/x"},
      // No usable port: 0, which the fetch refuses.
      {"http://h.example:/x", "h.example", 0, "/x"},
      {"http://h.example:0/x", "h.example", 0, "/x"},
      {"http://h.example:65616/x", "h.example", 0, "/x"},  // would wrap to port 80
      {"http://h.example:-80/x", "h.example", 0, "/x"},
      // An IPv6 address keeps its brackets, as the Host line carries it.
      {"http://[::1]:8080/f", "[::1]", 8080, "/f"},
      {"http://[2001:db8::7]/f", "[2001:db8::7]", 80, "/f"},
      {"http://[::1]", "[::1]", 80, "/"},
  };
  // Each part is checked on its own and names the URL on failure, so one bad row shows which of
  // the three parts differs.
  for (const UrlCase& c : cases) {
    UrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

TEST(BuildRequest, SixLinesWithTheDefaultUserAgentWhenNoneIsGiven) {
  UrlParts url{"h.example", 8080, "/files/x.dat"};
  // An empty agent string selects the default User-Agent line.
  EXPECT_EQ(BuildRequest(url, ""),
            "GET /files/x.dat HTTP/1.0\r\n"
            "Host: h.example\r\n"
            "Accept: */*\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; en)\r\n"
            "Connection: close\r\n"
            "\r\n");
  // A given agent replaces the default in full and keeps its place, just before the Connection
  // line.
  EXPECT_NE(BuildRequest(url, "Agent 1").find("\r\nUser-Agent: Agent 1\r\nConnection"), std::string::npos);
}

// One row of the response table: a label for failures, the bytes as received, and the text
// expected from them.
struct ResponseCase {
  const char* name;
  std::string received;
  std::string text;
};

TEST(UpdateTextFromResponse, FirstThreeCharactersOfTheBody) {
  const std::string ok = "HTTP/1.0 200 OK";
  const std::string filler2027(2027, 'x');
  // The window counts from the first received byte. The status line is 15 bytes and the CR LF
  // after it 2. With filler2027 the blank line ends at 15 + 2 + 2027 + 4 = 2048, so no body byte
  // fits. With 2026 filler bytes it ends at 2047, and only the "3" at byte 2048 is read.
  const ResponseCase cases[] = {
      {"plain answer", ok + "\r\nContent-Type: text/plain\r\n\r\n331\r\n", "331"},
      {"blanks trimmed", ok + "\r\n\r\n   33   ", "33"},
      {"blanks inside kept", ok + "\r\n\r\n 3 1", "3 1"},
      {"tabs are not blanks", ok + "\r\n\r\n\t331", "\t33"},
      {"second blank line ends the body", ok + "\r\n\r\n 4\r\n\r\n5", "4"},
      {"empty body before a second blank line", ok + "\r\n\r\n\r\n\r\n331", ""},
      {"no blank line", ok + "\r\n331", ""},
      {"empty", "", ""},
      {"NUL inside the body ends the text",
       ok + "\r\n\r\n3\0"
            "31"s,
       "3"},
      {"NUL before the blank line", ok + "\r\n\0\r\n\r\n331"s, ""},
      {"zeros only", std::string(2048, '\0'), ""},
      // Only the first 2,048 bytes count.
      {"blank line ends at byte 2048", ok + "\r\n" + filler2027 + "\r\n\r\n331", ""},
      {"one body byte within 2048", ok + "\r\n" + filler2027.substr(1) + "\r\n\r\n331", "3"},
      {"blank line past byte 2048", ok + "\r\n" + std::string(3000, 'x') + "\r\n\r\n331", ""},
      // Only an answer of status 200 says anything.
      {"HTTP/1.1 without a reason", "HTTP/1.1 200\r\n\r\n331", "331"},
      {"not found", "HTTP/1.0 404 Not Found\r\n\r\n404 page not found", ""},
      {"server error", "HTTP/1.1 500 Internal Server Error\r\n\r\n500 Internal Server Error", ""},
      {"redirect", "HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n331", ""},
      {"no status line", "\r\n\r\n331", ""},
      {"a header first", "Server: x\r\n\r\n331", ""},
      {"status 2000", "HTTP/1.0 2000 OK\r\n\r\n331", ""},
      {"status run into its reason", "HTTP/1.0 200OK\r\n\r\n331", ""},
      {"lower-case protocol", "http/1.0 200 OK\r\n\r\n331", ""},
      {"no version", "HTTP/ 200 OK\r\n\r\n331", ""},
  };
  for (const ResponseCase& c : cases) EXPECT_EQ(UpdateTextFromResponse(c.received), c.text) << c.name;
}

// An answer is complete once no further byte could change what UpdateTextFromResponse returns for
// it. A status other than 200, a missing status line, a NUL or a full buffer settle it at once.
TEST(AnswerIsComplete, WhenNoByteStillToComeChangesTheText) {
  const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
  const struct {
    const char* name;
    std::string received;
    bool complete;
  } cases[] = {
      {"a body that may go on", ok + "33", false},
      {"three characters", ok + "331", true},
      {"three characters after blanks", ok + "   331", true},
      {"a blank inside them", ok + "3 1", true},
      {"a third that is a blank", ok + "33 ", false},
      {"a third that may begin the second blank line", ok + "33\r", false},
      {"a line break inside them", ok + "3\r\n", false},
      {"headers not yet ended", "HTTP/1.0 200 OK\r\n", false},
      {"a status line not yet ended", "HTTP/1.0 20", false},
      {"a status line of another status", "HTTP/1.0 404 Not Found\r\n", true},
      {"no status line", "Server: x\r\n", true},
      {"the body ended by a second blank line", ok + "3\r\n\r\n", true},
      {"an empty body ended by a second blank line", ok + "\r\n\r\n", true},
      {"a NUL in the body", ok + "3\0"s, true},
      {"a NUL in the headers", "HTTP/1.0 200 OK\r\n\0"s, true},
      {"the buffer full", ok + std::string(kResponseBufferSize - ok.size(), ' '), true},
      {"one byte short of a full buffer", ok + std::string(kResponseBufferSize - ok.size() - 1, ' '), false},
  };
  for (const auto& c : cases) EXPECT_EQ(AnswerIsComplete(c.received), c.complete) << c.name;
}

// The request as it reaches a server, byte for byte, for paths and agents curl would otherwise
// rewrite or add to.
TEST(FetchUpdateText, TheRequestOnTheWireIsExactlyTheSixLines) {
  // The path is appended right after the port, so an empty path gives a URL with no slash, which
  // is sent as "GET /".
  const struct {
    const char* path;  // after the port
    const char* agent;
    const char* line;  // the GET line
    const char* agentLine;
  } cases[] = {
      {"", "", "GET / HTTP/1.0", "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; en)"},
      {"/files/rastello.dat?from=330", "Tessaly PNG to JPG 3.3", "GET /files/rastello.dat HTTP/1.0",
       "User-Agent: Tessaly PNG to JPG 3.3"},
      // Dot segments, a colon, an escape and a blank go out as the URL has them.
      {"/a/../b/./c:d/%41 e", "agent", "GET /a/../b/./c:d/%41 e HTTP/1.0", "User-Agent: agent"},
      {"/x", "  agent with blanks ", "GET /x HTTP/1.0", "User-Agent:   agent with blanks "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new server for each row, since each LoopbackServer accepts a single connection. Its body "
    // 335 " must come back trimmed to "335".
    LoopbackServer server(Reply::Answer, "HTTP/1.0 200 OK\r\n\r\n 335 \r\n");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + c.path;
    EXPECT_EQ(FetchUpdateText(url, c.agent), "335");
    // The Host line carries no port, although the server is not on port 80.
    EXPECT_EQ(server.Request(), std::string(c.line) + "\r\nHost: 127.0.0.1\r\nAccept: */*\r\n" + c.agentLine +
                                    "\r\nConnection: close\r\n\r\n");
    // The same bytes must equal what BuildRequest makes of the split URL, so the fetch sends that
    // text unchanged.
    EXPECT_EQ(server.Request(), BuildRequest(SplitUrl(url), c.agent));
  }
}

TEST(FetchUpdateText, NoRequestForAnEmptyUrlOrAPortOutOfRange) {
  // An empty URL yields an empty text without any server being involved.
  EXPECT_EQ(FetchUpdateText("", "agent"), "");
  LoopbackServer server(Reply::Answer, "HTTP/1.0 200 OK\r\n\r\n331");
  // 65536 more than the server's port is the same port in 16 bits.
  std::string wrapped = "http://127.0.0.1:" + std::to_string(server.port() + 65536) + "/x";
  // The port after the colon is beyond 65535, so SplitUrl gives 0 and the fetch returns an empty
  // text.
  EXPECT_EQ(FetchUpdateText(wrapped, "agent"), "");
  // Waiting only 200 ms, nullopt shows that no connection reached the server at all.
  EXPECT_EQ(server.Request(200), std::nullopt);
}

}  // namespace
}  // namespace rastello
