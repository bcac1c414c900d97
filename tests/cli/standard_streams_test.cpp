// One picture through standard input and output, at its edges: what is wrong with standard
// input is said of "-" before anything is copied, and a reader of the JPEG that goes away early
// ends the run with an error, its private files removed.
#include <sys/stat.h>
#include <unistd.h>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

using Lines = std::vector<std::string>;

class StandardStreams : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ::mkdir((dir / "tmp").c_str(), 0755);
    options.env["TMPDIR"] = dir / "tmp";
  }
  // What the runs left in TMPDIR but the lock folder that every run keeps.
  Lines Left() {
    Lines names = ListFolder(dir / "tmp");
    std::erase(names, "rastello-" + std::to_string(::getuid()));
    return names;
  }
  ProgramOptions options;
};

std::string Header(uint32_t width, uint32_t height) {
  return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", Big32(width) + Big32(height) + std::string("\x08\x02\x00\x00\x00", 5));
}

TEST_F(StandardStreams, WhatIsWrongWithStandardInputIsSaidOfItBeforeAnythingIsKept) {
  const std::string picture = ReadFile(dir / "a.png");
  const struct {
    const char* id;
    std::string input;
    const char* error;  // standard error's first line
  } cases[] = {
      {"empty", "", "-: standard input is empty, and -o - takes one PNG picture from it"},
      {"a word", "hello\n",
       "-: standard input holds no PNG picture (it does not begin as a PNG does), and -o - takes one picture, not a "
       "list"},
      {"a signature and zeros", "\x89PNG\r\n\x1a\n" + std::string(100000, '\0'),
       "-: the picture on standard input has no valid image header after its PNG signature"},
      {"cut in its header", picture.substr(0, 20), "-: the picture on standard input ends before its image header"},
      {"too large", Header(70000, 10) + std::string(1000, 'x'),
       "-: the picture on standard input is 70000 x 10 pixels, more than is converted (65500 a side, 500 megapixels)"},
      {"cut in its pixels", picture.substr(0, picture.size() - 40), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    options.input = c.input;
    options.inputFile = c.input.empty() ? "/dev/null" : "";
    const ProgramResult r = Run({"-i", "-", "-o", "-"}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string first = r.err.substr(0, r.err.find('\n'));
    if (c.error) {
      EXPECT_EQ(first, c.error);
      EXPECT_EQ(r.err, first + "\nError: Invalid input file\n");
    } else {
      // Kept, converted and failed: named as standard input, not as the private copy.
      EXPECT_TRUE(first.starts_with("-: ")) << r.err;
      EXPECT_EQ(r.err.find("stdin.png"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Left(), Lines{});
  }
}

// The JPEG's reader has gone before it is written: no signal ends the run half way, standard
// error says why the JPEG was not written, and the private files go.
TEST_F(StandardStreams, AReaderThatGoesAwayEarlyEndsTheRunWithAnError) {
  options.input = ReadFile(dir / "a.png");
  options.wrapper = {"/usr/bin/python3", "-c",
                     "import os, subprocess, sys\n"
                     "r, w = os.pipe()\n"
                     "os.close(r)\n"
                     "code = subprocess.run(sys.argv[1:], stdout=w).returncode\n"
                     "sys.exit(code if code >= 0 else 128 - code)\n"};
  for (const char* report : {"", "--report=report.json"}) {
    SCOPED_TRACE(report);
    std::vector<std::string> args = {"-i", "-", "-o", "-"};
    if (*report) args.emplace_back(report);
    const ProgramResult r = Run(args, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "-: cannot write the JPEG to standard output: Broken pipe\n");
    EXPECT_EQ(Left(), Lines{});
  }
  EXPECT_NE(ReadFile(dir / "report.json").find("cannot write the JPEG to standard output"), std::string::npos);
}

}  // namespace
}  // namespace rastello::test
