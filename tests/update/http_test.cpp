#include <gtest/gtest.h>

#include <string>

#include "update/http.h"
#include "update/loopback_server.h"

namespace rastello {
namespace {

using namespace std::string_literals;
using test::LoopbackServer;
using test::Reply;

struct UrlCase {
  const char* url;
  const char* host;
  int port;
  const char* path;
};

TEST(SplitUrl, HostPortAndPathWithoutQuery) {
  const UrlCase cases[] = {
      {"http://www.tessaly.example/files/rastello.dat", "www.tessaly.example", 80, "/files/rastello.dat"},
      {"http://h.example:8080/a/b?x=1&y=/z", "h.example", 8080, "/a/b"},
      {"http://h.example", "h.example", 80, "/"},
      {"http://h.example/", "h.example", 80, "/"},
      {"http://h.example/?v=1", "h.example", 80, "/"},
      {"http://h.example:81", "h.example", 81, "/"},
      {"http://h.example:81?q", "h.example", 81, "/"},
      {"https://h.example/x", "h.example", 80, "/x"},  // always plain HTTP
      {"http://h.example/a:b/c", "h.example", 80, "/a:b/c"},  // a colon in the path is no port
      {"http://127.0.0.1:65535/f", "127.0.0.1", 65535, "/f"},
      {"h.example/x", "h.example", 80, "/x"},
      // No usable port: 0, which the fetch refuses.
      {"http://h.example:/x", "h.example", 0, "/x"},
      {"http://h.example:0/x", "h.example", 0, "/x"},
      {"http://h.example:65616/x", "h.example", 0, "/x"},  // would wrap to port 80
      {"http://h.example:-80/x", "h.example", 0, "/x"},
  };
  for (const UrlCase& c : cases) {
    UrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

TEST(BuildRequest, SixLinesWithTheDefaultUserAgentWhenNoneIsGiven) {
  UrlParts url{"h.example", 8080, "/files/x.dat"};
  EXPECT_EQ(BuildRequest(url, ""),
            "GET /files/x.dat HTTP/1.0\r\n"
            "Host: h.example\r\n"
            "Accept: */*\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; en)\r\n"
            "Connection: close\r\n"
            "\r\n");
  EXPECT_NE(BuildRequest(url, "Agent 1").find("\r\nUser-Agent: Agent 1\r\nConnection"), std::string::npos);
}

struct ResponseCase {
  const char* name;
  std::string received;
  std::string text;
};

TEST(UpdateTextFromResponse, FirstThreeCharactersOfTheBody) {
  const std::string filler2044(2044, 'x');
  const ResponseCase cases[] = {
      {"plain answer", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n331\r\n", "331"},
      {"blanks trimmed", "HTTP/1.0 200 OK\r\n\r\n   33   ", "33"},
      {"blanks inside kept", "H\r\n\r\n 3 1", "3 1"},
      {"tabs are not blanks", "H\r\n\r\n\t331", "\t33"},
      {"second blank line ends the body", "H\r\n\r\n 4\r\n\r\n5", "4"},
      {"empty body before a second blank line", "H\r\n\r\n\r\n\r\n331", ""},
      {"blank line first", "\r\n\r\n331", "331"},
      {"no blank line", "HTTP/1.0 200 OK\r\n331", ""},
      {"empty", "", ""},
      {"NUL inside the body ends the text", "H\r\n\r\n3\0" "31"s, "3"},
      {"NUL before the blank line", "HTTP/1.0 200 OK\r\n\0\r\n\r\n331"s, ""},
      {"zeros only", std::string(2048, '\0'), ""},
      // Only the first 2,048 bytes count.
      {"blank line ends at byte 2048", filler2044 + "\r\n\r\n331", ""},
      {"one body byte within 2048", filler2044.substr(1) + "\r\n\r\n331", "3"},
      {"blank line past byte 2048", std::string(3000, 'x') + "\r\n\r\n331", ""},
  };
  for (const ResponseCase& c : cases) EXPECT_EQ(UpdateTextFromResponse(c.received), c.text) << c.name;
}

// The request as it reaches a server, for the cases the update check never sends.
TEST(FetchUpdateText, EmptyUserAgentAndEmptyPathOnTheWire) {
  LoopbackServer server(Reply::Answer, "HTTP/1.0 200 OK\r\n\r\n 335 \r\n");
  std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(FetchUpdateText(url, ""), "335");
  EXPECT_EQ(server.Request(),
            "GET / HTTP/1.0\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: */*\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; en)\r\n"
            "Connection: close\r\n"
            "\r\n");
}

TEST(FetchUpdateText, NoRequestForAnEmptyUrlOrAPortOutOfRange) {
  EXPECT_EQ(FetchUpdateText("", "agent"), "");
  LoopbackServer server(Reply::Answer, "HTTP/1.0 200 OK\r\n\r\n331");
  // 65536 more than the server's port is the same port in 16 bits.
  std::string wrapped = "http://127.0.0.1:" + std::to_string(server.port() + 65536) + "/x";
  EXPECT_EQ(FetchUpdateText(wrapped, "agent"), "");
  EXPECT_EQ(server.Request(200), std::nullopt);
}

}  // namespace
}  // namespace rastello
