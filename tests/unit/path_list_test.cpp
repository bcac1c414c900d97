// Lists of paths taken as their bytes come in: lines or NUL-separated entries, a byte order mark,
// stray NUL bytes, and lists too long in a line or in all.
#include "engine/path_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rastello {
namespace {

using Lines = std::vector<std::string>;

// What one reading gives: the paths in the order the callback received them, and each problem.
struct Read {
  Lines paths;
  Lines problems;  // "name: text"
};

// The list of `bytes`, fed in parts of `step` bytes (0: whole).
Read ReadList(const std::string& bytes, size_t step) {
  // Relative paths get the base /l/ in front; absolute ones are kept as they are. Problems carry
  // the name "list".
  Read read;
  std::vector<FileNote> problems;
  PathList list(
      "list", "/l/", [&](const std::string& path) { read.paths.push_back(path); }, problems);
  bool more = true;
  // Feeding stops as soon as Feed returns false, and End is called only when Feed accepted every
  // part.
  for (size_t at = 0; more && at < bytes.size(); at += step ? step : bytes.size())
    more = list.Feed(std::string_view(bytes).substr(at, step ? step : bytes.size()));
  if (more) list.End();
  // Problems are flattened to strings so that a case can list them.
  for (const FileNote& p : problems) read.problems.push_back(p.path + ": " + p.text);
  return read;
}

TEST(PathList, TakesLinesOrNulSeparatedEntriesHoweverTheBytesArrive) {
  // One byte more than an entry may hold.
  const std::string longName(kMostListEntryBytes + 1, 'x');
  // In a list of lines, CR before LF, blank lines and lines starting with # are dropped, though a
  // line of spaces is kept. Between NUL separators, line breaks, carriage returns and # stay part
  // of the name. A NUL in a list of lines costs only its own line, but a list that begins with a
  // NUL is refused whole.
  const struct {
    const char* id;
    std::string bytes;
    Lines paths;
    Lines problems;
  } cases[] = {
      {"lines", "a.png\nsub/b.png\n/abs/c.png", {"/l/a.png", "/l/sub/b.png", "/abs/c.png"}, {}},
      {"CR LF, blank lines and comments",
       "# photos\r\na.png\r\n\r\n  \n#b.png\nc.png\r\n",
       {"/l/a.png", "/l/  ", "/l/c.png"},
       {}},
      {"NUL-separated keeps any name",
       std::string("d.png\0a\nb.png\0#c.png\0\0", 22),
       {"/l/d.png", "/l/a\nb.png", "/l/#c.png"},
       {}},
      {"a first name holding a line break, as find -print0 writes it",
       std::string("d/new\nline.png\0d/plain.png\0", 27),
       {"/l/d/new\nline.png", "/l/d/plain.png"},
       {}},
      {"one name holding a line break", std::string("new\nline.png\0", 13), {"/l/new\nline.png"}, {}},
      {"names holding a carriage return or a leading blank",
       std::string("a\r.png\0 b.png\0\r\nc.png\0", 22),
       {"/l/a\r.png", "/l/ b.png", "/l/\r\nc.png"},
       {}},
      {"a stray NUL byte in the last line, no line break after it",
       std::string("a.png\nb\0c", 9),
       {"/l/a.png"},
       {"list: line 2 holds a NUL byte and was left out"}},
      {"a NUL byte far into a list of lines",
       [] {
         std::string lines;
         for (int i = 0; i < 1000; ++i) lines += "a.png\n";
         return lines + std::string("x\0y\0", 4);
       }(),
       Lines(1000, "/l/a.png"),
       {"list: line 1001 holds a NUL byte and was left out"}},
      {"nothing", "", {}, {}},
      {"a byte order mark is no part of the first line",
       "\xEF\xBB\xBF"
       "a.png\nb.png\n",
       {"/l/a.png", "/l/b.png"},
       {}},
      {"nor of the first NUL-separated entry",
       std::string("\xEF\xBB\xBF"
                   "a.png\0b.png\0",
                   15),
       {"/l/a.png", "/l/b.png"},
       {}},
      {"a mark's first bytes alone begin a name",
       "\xEF\xBB"
       "a.png\n",
       {"/l/\xEF\xBB"
        "a.png"},
       {}},
      {"a stray NUL byte costs its own line only",
       std::string("a.png\nb\0.png\nc.png\n", 19),
       {"/l/a.png", "/l/c.png"},
       {"list: line 2 holds a NUL byte and was left out"}},
      {"a line too long is named and passed over",
       "a.png\n" + longName + "\nc.png",
       {"/l/a.png", "/l/c.png"},
       {"list: line 2 is longer than 4096 bytes and was left out"}},
      {"a first entry too long still says the kind of list",
       longName + std::string("\0b.png\0", 7),
       {"/l/b.png"},
       {"list: entry 1 is longer than 4096 bytes and was left out"}},
      {"a list that begins with a NUL byte is none",
       std::string(100, '\0') + "a.png\n",
       {},
       {"list: not a list of paths: it begins with a NUL byte"}},
  };
  for (const auto& c : cases) {
    // Each case is fed whole, a byte at a time and in parts of 7, so a break, a NUL or a byte
    // order mark split between parts must give the same result.
    for (const size_t step : {size_t(0), size_t(1), size_t(7)}) {
      SCOPED_TRACE(std::string(c.id) + ", fed " + std::to_string(step) + " bytes at a time");
      const Read read = ReadList(c.bytes, step);
      EXPECT_EQ(read.paths, c.paths);
      EXPECT_EQ(read.problems, c.problems);
    }
  }
}

// A list that never ends, or never says anything, is read no further than its limit; the
// entries before it are taken.
TEST(PathList, EndlessListsEndAtTheLimit) {
  std::vector<FileNote> problems;
  uint64_t taken = 0;
  PathList list(
      "-", "", [&](const std::string&) { ++taken; }, problems);
  const std::string block = [] {
    std::string lines;
    // Each block holds 2000 lines, half of them blank.
    for (int i = 0; i < 1000; ++i) lines += "a.png\n\n";
    return lines;
  }();
  uint64_t fed = 0;
  while (list.Feed(block) && fed < 10 * kMostListEntries) fed += 2000;
  // Blank lines count toward the limit, so only half as many paths are taken.
  EXPECT_EQ(taken, kMostListEntries / 2);  // every other line is blank
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].text, "the list goes on past 1000000 entries; the rest was not read");

  // Exactly as many entries as a list may hold is no problem.
  problems.clear();
  taken = 0;
  PathList full(
      "-", "", [&](const std::string&) { ++taken; }, problems);
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "a.png\n";
  // 1000 lines per Feed, fed kMostListEntries/1000 times, reach the limit exactly, and every Feed
  // must still accept.
  for (uint64_t i = 0; i < kMostListEntries / 1000; ++i) ASSERT_TRUE(full.Feed(lines));
  full.End();
  EXPECT_EQ(taken, kMostListEntries);
  EXPECT_TRUE(problems.empty());
}

// The paths a list gives are held until it ends: their bytes, a relative path's base included,
// are held to a limit too, well short of what the most entries at their longest would take.
TEST(PathList, PathsEndAtTheirBytesLimit) {
  const std::string base(1000, 'b');
  // Each path is near the longest an entry may be, so the bytes limit is reached before the entry
  // limit.
  const std::string name(kMostListEntryBytes - 1, 'n');
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative" : "absolute");
    std::vector<FileNote> problems;
    uint64_t taken = 0, bytes = 0;
    PathList list(
        "-", base + "/",
        [&](const std::string& path) {
          ++taken;
          bytes += path.size();
        },
        problems);
    // The absolute line swaps its first byte for "/", so it keeps the relative line's length.
    const std::string line = (relative ? name : "/" + name.substr(1)) + "\n";
    uint64_t fed = 0;
    while (list.Feed(line) && fed < kMostListEntries) ++fed;
    // A relative path also carries the 1000-byte base and its slash, so it costs 1001 bytes more.
    const uint64_t each = line.size() - 1 + (relative ? base.size() + 1 : 0);
    EXPECT_EQ(taken, kMostListPathBytes / each);
    EXPECT_EQ(bytes, taken * each);
    // fed grows only when Feed accepts, so equal counts show that the Feed crossing the limit
    // returned false and gave no path.
    EXPECT_EQ(fed, taken) << "reading goes on past the limit";
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].path + ": " + problems[0].text,
              "-: the list goes on past 64 MiB of paths; the rest was not read");
  }
}

TEST(ReadPathList, ReadsADescriptorToItsEnd) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const std::string bytes = "a.png\nb.png";
  ASSERT_EQ(::write(pipe[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(pipe[1]);
  std::vector<FileNote> problems;
  Lines paths;
  PathList list(
      "-", "", [&](const std::string& path) { paths.push_back(path); }, problems);
  EXPECT_TRUE(ReadPathList(pipe[0], list));
  ::close(pipe[0]);
  // The last line has no break and is still taken, and the empty base leaves relative paths as
  // given.
  EXPECT_EQ(paths, (Lines{"a.png", "b.png"}));
}

}  // namespace
}  // namespace rastello
