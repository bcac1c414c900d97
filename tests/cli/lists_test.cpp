// Lists from the command line as they really come: saved with a byte order mark, with a stray
// NUL byte, endless or not a list at all on standard input. Each run takes what it can, names
// what it cannot, and ends with exit 1 when anything was left out.
#include <sys/stat.h>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

using Lines = std::vector<std::string>;

class ListsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ::mkdir((dir / "in").c_str(), 0755);
    ::mkdir((dir / "out").c_str(), 0755);
    for (const char* name : {"a.png", "b.png", "c.png", "new\nline.png"})
      SavePng(MakeRgb(16, 12, [](int x, int y) { return Gradient(x, y, 16, 12); }).get(), dir / "in/" + name);
  }
};

TEST_F(ListsTest, WhatAListCannotNameIsNamedAndTheRestConverted) {
  const struct {
    const char* id;
    std::string list;       // standard input, or the list file's bytes
    bool file;              // as list.lst rather than standard input
    std::string inputFile;  // or standard input from this file
    int exitCode;
    Lines outputs;
    std::string err;  // what standard error says
  } cases[] = {
      {"a list file saved with a byte order mark",
       "\xEF\xBB\xBF"
       "in/a.png\r\nin/b.png\r\n",
       true,
       "",
       0,
       {"a.jpg", "b.jpg"},
       ""},
      {"standard input with a byte order mark",
       "\xEF\xBB\xBF"
       "in/a.png\nin/c.png\n",
       false,
       "",
       0,
       {"a.jpg", "c.jpg"},
       ""},
      {"a stray NUL byte costs one line",
       std::string("in/a.png\nin/b\0.png\nin/c.png\n", 28),
       false,
       "",
       1,
       {"a.jpg", "c.jpg"},
       "-: line 2 holds a NUL byte and was left out\n"},
      {"find -print0 whose first name holds a line break",
       std::string("in/new\nline.png\0in/a.png\0", 25),
       false,
       "",
       0,
       {"a.jpg", "new\nline.jpg"},
       ""},
      {"a line too long",
       "in/a.png\n" + std::string(5000, 'x') + ".png\nin/b.png\n",
       false,
       "",
       1,
       {"a.jpg", "b.jpg"},
       "-: line 2 is longer than 4096 bytes and was left out\n"},
      {"one file left of two", "in/a.png\nin/missing.png\n", false, "", 1, {"a.jpg"}, "in/missing.png: no such file\n"},
      {"zeros for ever",
       "",
       false,
       "/dev/zero",
       1,
       {},
       "-: not a list of paths: it begins with a NUL byte\nNo input file(s) found. Please, add valid file(s) and try "
       "again!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    for (const std::string& name : ListFolder(dir / "out")) ::unlink((dir / ("out/" + name)).c_str());
    ProgramOptions options;
    options.timeoutSeconds = 20;
    std::string input = "-";
    if (c.file) {
      WriteFile(dir / "list.lst", c.list);
      input = "list.lst";
    } else {
      options.input = c.list;
      options.inputFile = c.inputFile;
    }
    const ProgramResult r = Run({"-q", "-i", input, "-o", "out"}, options);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ListFolder(dir / "out"), c.outputs);
  }
}

}  // namespace
}  // namespace rastello::test
