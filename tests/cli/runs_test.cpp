// Runs that scripts build on: a list's missing entries count as failed files, --update picks
// up after a killed run, --shard splits a queue between runs, --report writes a JSON line a
// file, one picture goes through a pipe, and --if-exists says what happens to an output that
// is there already.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

// Bytes of the file at `path`; -1 when there is none.
long long FileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Each report line read by Python's own JSON reader, as "input<TAB>status<TAB>output" with the
// names turned back into their bytes (os.fsencode), in hexadecimal.
std::vector<std::string> ParsedReport(const std::string& report) {
  TempDir scratch;
  WriteFile(scratch / "report.json", report);
  ProgramOptions python;
  python.program = "/usr/bin/python3";
  const char* script =
      "import json, os, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8', errors='strict'):\n"
      "    r = json.loads(line)\n"
      "    assert set(r) == {'input', 'output', 'status', 'reason', 'retry', 'bytes_in', 'bytes_out', 'width_in',\n"
      "                      'height_in', 'width_out', 'height_out', 'quality', 'milliseconds', 'score',\n"
      "                      'modified_in_ns', 'colour'}, r\n"
      "    assert r['retry'] is False or r['status'] == 'failed', r\n"
      "    print(os.fsencode(r['input']).hex(), r['status'], os.fsencode(r['output']).hex(), r['bytes_out'], "
      "sep='\\t')\n";
  const ProgramResult r = RunRastello({"-c", script, scratch / "report.json"}, python);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return Lines(r.out);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

struct ReportRow {
  std::string input, status, output;
  uint64_t bytesOut = 0;
};
std::vector<ReportRow> Rows(const std::string& report) {
  std::vector<ReportRow> rows;
  for (const std::string& line : ParsedReport(report)) {
    std::istringstream in(line);
    ReportRow row;
    in >> row.input >> row.status >> row.output >> row.bytesOut;
    rows.push_back(row);
  }
  return rows;
}

class RunsTest : public CliTest {
 protected:
  // `count` pictures in dir/in.
  std::vector<std::string> Pictures(int count) {
    ::mkdir((dir / "in").c_str(), 0755);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      names.push_back("p" + std::to_string(i) + ".png");
      SeededPicture(dir / "in/" + names.back(), i);
    }
    return names;
  }
};

TEST_F(RunsTest, AMissingListEntryIsAFailedFileHoweverFewTheOthers) {
  WriteFile(dir / "list.txt", "a.png\nmissing.png\n");
  ::mkdir((dir / "out").c_str(), 0755);
  for (const bool standardInput : {false, true}) {
    SCOPED_TRACE(standardInput ? "standard input" : "list file");
    ProgramOptions options;
    if (standardInput) options.input = "a.png\nmissing.png\n";
    const ProgramResult r = Run({"-i", standardInput ? "-" : dir / "list.txt", "-o", dir / "out"}, options);
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = AfterBanner(r);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Conversion complete with errors");
    EXPECT_EQ(lines.back(), "Files converted: 1 of 2");
    EXPECT_TRUE(Contains(r.err, "missing.png: ")) << r.err;
    EXPECT_TRUE(Exists(dir / "out/a.jpg"));
    ::unlink((dir / "out/a.jpg").c_str());
  }
}

TEST_F(RunsTest, UpdateAfterAKilledRunConvertsExactlyTheRest) {
  const std::vector<std::string> names = Pictures(16);
  ::mkdir((dir / "out").c_str(), 0755);
  // A run slowed at each output's rename, killed once a few files are written.
  ProgramOptions slowed;
  slowed.env = {{"LD_PRELOAD", RASTELLO_WRITE_SHIM},
                {"RASTELLO_SHIM_SLOW_RENAME_MS", "50"},
                {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  bool killed = false;
  slowed.meanwhile = [&](pid_t pid) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!killed && std::chrono::steady_clock::now() < limit) {
      killed = Lines(ReadFile(dir / "first.json")).size() >= 3;
      if (!killed) ::usleep(5000);
    }
    ::kill(pid, SIGKILL);
  };
  const ProgramResult first =
      Run({"-q", "-i", dir / "in", "-o", dir / "out", "--jobs=1", "--report=" + dir / "first.json"}, slowed);
  ASSERT_TRUE(killed) << "no three files were reported in time: " << first.err;
  ASSERT_EQ(first.exitCode, 128 + SIGKILL) << "the run ended before it could be killed";

  // Nothing SIGKILL left is empty: an empty output would be converted again, not skipped.
  std::set<std::string> written;
  for (const std::string& name : names)
    if (Exists(dir / "out/" + name.substr(0, name.size() - 4) + ".jpg")) written.insert(name);
  ASSERT_LT(written.size(), names.size());

  const ProgramResult again = Run({"-i", dir / "in", "-o", dir / "out", "--update", "--report=" + dir / "second.json"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  std::map<std::string, int> statuses;
  for (const ReportRow& row : Rows(ReadFile(dir / "second.json"))) ++statuses[row.status];
  EXPECT_EQ(statuses["converted"], int(names.size() - written.size()));
  EXPECT_EQ(statuses["skipped"], int(written.size()));
  EXPECT_EQ(statuses.size(), 2u);
  EXPECT_EQ(AfterBanner(again).back(), "Files converted: " + std::to_string(names.size() - written.size()) + " of " +
                                           std::to_string(names.size()) +
                                           ", skipped: " + std::to_string(written.size()));
  for (const std::string& name : names) EXPECT_GT(FileSize(dir / "out/" + name.substr(0, name.size() - 4) + ".jpg"), 0);
}

TEST_F(RunsTest, ShardsTogetherConvertEveryFileOnce) {
  const std::vector<std::string> names = Pictures(23);
  // The same files as a list, in another order.
  std::string list;
  for (auto it = names.rbegin(); it != names.rend(); ++it) list += "in/" + *it + "\n";
  WriteFile(dir / "list.txt", list);
  for (const int count : {1, 3, 7}) {
    for (const bool fromList : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + (fromList ? " shards of the list" : " shards of the folder"));
      std::multiset<std::string> converted;
      for (int index = 1; index <= count; ++index) {
        const std::string report = dir / ("r" + std::to_string(index) + ".json");
        const std::string out = dir / ("out" + std::to_string(count) + (fromList ? "l" : "f"));
        ::mkdir(out.c_str(), 0755);
        const ProgramResult r =
            Run({"-q", "-i", fromList ? dir / "list.txt" : dir / "in", "-o", out,
                 "--shard=" + std::to_string(index) + "/" + std::to_string(count), "--report=" + report});
        EXPECT_EQ(r.exitCode, 0) << r.err;  // a share that got no file has done its part
        for (const ReportRow& row : Rows(ReadFile(report))) {
          EXPECT_EQ(row.status, "converted");
          converted.insert(row.input);
        }
      }
      EXPECT_EQ(converted.size(), names.size());
      EXPECT_EQ(std::set<std::string>(converted.begin(), converted.end()).size(), names.size()) << "a file twice";
    }
  }
  for (const char* bad : {"0/3", "4/3", "1/0", "a/b", "1", "2/3/4"}) {
    const ProgramResult r = Run({"-i", dir / "in", "-o", dir.path(), std::string("--shard=") + bad});
    EXPECT_EQ(r.exitCode, 1) << bad;
    EXPECT_EQ(r.err, "Error: Invalid shard value\n") << bad;
  }
}

// The README's recipe for several machines, on this one: GNU parallel runs the shards, and
// running it again after a run was cut short converts only what is missing.
TEST_F(RunsTest, TheParallelRecipeConvertsEveryFileOnceAndPicksUpAfterwards) {
  const std::vector<std::string> names = Pictures(10);
  const std::string line = "seq 1 4 | parallel " + std::string(RASTELLO_EXE) +
                           " -q -i in -o out --update --shard={}/4 --report=report.{}.json";
  ProgramOptions shell;
  shell.program = "/bin/sh";
  ::mkdir((dir / "out").c_str(), 0755);
  ASSERT_EQ(Run({"-c", line}, shell).exitCode, 0);
  auto converted = [&] {
    std::multiset<std::string> inputs;
    for (int i = 1; i <= 4; ++i)
      for (const ReportRow& row : Rows(ReadFile(dir / ("report." + std::to_string(i) + ".json"))))
        if (row.status == "converted") inputs.insert(row.input);
    return inputs;
  };
  const std::multiset<std::string> first = converted();
  EXPECT_EQ(first.size(), names.size());
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), names.size());
  // Two outputs lost, as if their runs had been cut short: the same line converts those two.
  ::unlink((dir / "out/p3.jpg").c_str());
  ::unlink((dir / "out/p7.jpg").c_str());
  ASSERT_EQ(Run({"-c", line}, shell).exitCode, 0);
  const std::multiset<std::string> again = converted();
  EXPECT_EQ(again, (std::multiset<std::string>{Hex("in/p3.png"), Hex("in/p7.png")}));
}

TEST_F(RunsTest, TheReportNamesEveryFileAndOddNamesComeBackExactly) {
  ::mkdir((dir / "in").c_str(), 0755);
  const std::vector<std::string> names = {"plain.png", "new\nline.png", std::string("latin\xe9\xff.png"),
                                          "caf\xc3\xa9.png"};
  for (size_t i = 0; i < names.size(); ++i) SeededPicture(dir / "in/" + names[i], int(i));
  WriteFile(dir / "in/broken.png", "\x89PNG\r\n\x1a\n not really");
  ::mkdir((dir / "out").c_str(), 0755);
  const ProgramResult r = Run({"-q", "-i", dir / "in", "-o", dir / "out", "--report=-"});
  EXPECT_EQ(r.exitCode, 1);
  std::map<std::string, ReportRow> byInput;
  for (const ReportRow& row : Rows(r.out)) byInput[row.input] = row;
  ASSERT_EQ(byInput.size(), names.size() + 1) << r.out;
  for (const std::string& name : names) {
    SCOPED_TRACE(Hex(name));
    const auto found = byInput.find(Hex(dir / "in/" + name));
    ASSERT_NE(found, byInput.end());
    EXPECT_EQ(found->second.status, "converted");
    const std::string output = dir / "out/" + name.substr(0, name.size() - 4) + ".jpg";
    EXPECT_EQ(found->second.output, Hex(output));
    EXPECT_EQ(found->second.bytesOut, ReadFile(output).size());
  }
  EXPECT_EQ(byInput[Hex(dir / "in/broken.png")].status, "failed");
  // Standard output holds the report only: it cannot share it with the run's messages.
  const ProgramResult loud = Run({"-i", dir / "in", "-o", dir / "out", "--report=-"});
  EXPECT_EQ(loud.exitCode, 1);
  EXPECT_EQ(loud.err, "Error: Invalid report file\n");
}

TEST_F(RunsTest, OnePictureThroughAPipe) {
  ASSERT_EQ(Run({"-q", "-i", dir / "a.png", "-o", dir.path()}).exitCode, 0);
  const std::string fileMode = ReadFile(dir / "a.jpg");
  ProgramOptions piped;
  piped.input = ReadFile(dir / "a.png");
  const ProgramResult r = Run({"-i", "-", "-o", "-"}, piped);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == fileMode) << "standard output is not the file mode's JPEG";
  EXPECT_EQ(r.err, "");
  // Without -o the output is named for standard input, in the current folder.
  const ProgramResult named = Run({"-q", "-i", "-"}, piped);
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(ReadFile(dir / "stdin.jpg"), fileMode);
  // A broken picture: the reason on standard error, nothing on standard output.
  piped.input = piped.input.substr(0, piped.input.size() / 2);
  const ProgramResult broken = Run({"-i", "-", "-o", "-"}, piped);
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_TRUE(broken.err.starts_with("-: ")) << broken.err;
  EXPECT_FALSE(Contains(broken.err, "stdin.png")) << "the private copy is named";
  // -o - takes one picture only.
  const ProgramResult many = Run({"-i", dir.path(), "-o", "-"});
  EXPECT_EQ(many.exitCode, 1);
  EXPECT_EQ(many.out, "");
}

TEST_F(RunsTest, TheReportOfAPipedPictureNamesTheStreamsAndKeepsOffTheJpeg) {
  ProgramOptions piped;
  piped.input = ReadFile(dir / "a.png");
  // Standard output already holds the JPEG: the report cannot go there too.
  for (const char* quiet : {"", "-q"}) {
    std::vector<std::string> args = {"-i", "-", "-o", "-", "--report=-"};
    if (*quiet) args.emplace_back(quiet);
    const ProgramResult r = Run(args, piped);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.size(), 0u) << "standard output holds more than the JPEG";
    EXPECT_EQ(r.err, "Error: Invalid report file\n");
  }
  // In a file, its line names standard input and output, not the private files behind them.
  const ProgramResult r = Run({"-i", "-", "-o", "-", "--report=" + dir / "report.json"}, piped);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_GT(r.out.size(), 1000u);
  const std::vector<ReportRow> rows = Rows(ReadFile(dir / "report.json"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].input, Hex("-"));
  EXPECT_EQ(rows[0].status, "converted");
  EXPECT_EQ(rows[0].output, Hex("-"));
  EXPECT_EQ(rows[0].bytesOut, r.out.size());
}

// A picture on standard input is kept in a private folder a piece at a time, not held in
// memory; what is larger than any picture taken is refused; and a signal while it is read
// takes the folder with it.
TEST_F(RunsTest, APictureOnStandardInputIsCopiedInPiecesAndItsFolderGoesWithASignal) {
  // A signature and a header as a picture's; what follows is no image data.
  const std::string signature =
      "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", Big32(100) + Big32(100) + std::string("\x08\x02\x00\x00\x00", 5));
  ::mkdir((dir / "tmp").c_str(), 0755);
  ProgramOptions options;
  options.env["TMPDIR"] = dir / "tmp";
  // Past 4 GiB pass through the pipe: under the sanitizers on a loaded machine that takes most
  // of a minute, and the limit only ends a run that has already failed.
  options.timeoutSeconds = 300;
  // What the runs leave there but the lock folder that every run keeps.
  const auto left = [&] {
    std::vector<std::string> names = ListFolder(dir / "tmp");
    std::erase(names, "rastello-" + std::to_string(::getuid()));
    return names;
  };
  // A picture's header and then a great deal, from a sparse file: the program's peak memory
  // (measured by a parent of its own) stays far below what passes through.
  const struct {
    const char* id;
    uint64_t size;
    const char* error;
  } inputs[] = {{"128 MiB", uint64_t(128) << 20, "-: "},
                {"past 4 GiB", (uint64_t(4) << 30) + 1, "-: the picture on standard input is larger than 4 GiB"}};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.id);
    options.inputFile = dir / "big.png";
    WriteFile(options.inputFile, signature);
    ASSERT_EQ(::truncate(options.inputFile.c_str(), off_t(input.size)), 0);
    options.wrapper = {"/usr/bin/python3", "-c",
                       "import resource, subprocess, sys\n"
                       "code = subprocess.run(sys.argv[1:]).returncode\n"
                       "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)\n"
                       "sys.exit(code)\n"};
    const ProgramResult r = Run({"-i", "-", "-o", "-"}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, input.error)) << r.err;
#ifndef __SANITIZE_ADDRESS__  // whose quarantine keeps what was freed
    const std::string peak = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_LT(std::stoll(peak), 64 * 1024) << "KiB at the peak";
#endif
    EXPECT_EQ(left(), std::vector<std::string>{});
    ::unlink(options.inputFile.c_str());
  }
  options.wrapper.clear();

  // From a FIFO: a signal while the picture is still coming leaves no private folder behind.
  options.inputFile = dir / "in.fifo";
  ASSERT_EQ(::mkfifo(options.inputFile.c_str(), 0644), 0);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // Held open for writing (and reading, so that the program's open does not wait).
    const int fifo = ::open(options.inputFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const std::string part = signature + std::string(100000, 'x');
    bool copying = false;
    options.meanwhile = [&](pid_t pid) {
      copying = ::write(fifo, part.data(), part.size()) == ssize_t(part.size());
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      for (bool seen = false; !seen && std::chrono::steady_clock::now() < limit; ::usleep(2000))
        for (const std::string& name : left())
          seen = seen || ReadFile(dir / "tmp/" + name + "/stdin.png").size() == part.size();
      ::kill(pid, signal);
    };
    const ProgramResult r = Run({"-i", "-", "-o", "-"}, options);
    ::close(fifo);
    EXPECT_TRUE(copying);
    EXPECT_EQ(r.exitCode, 128 + signal);
    EXPECT_EQ(left(), std::vector<std::string>{});
  }
}

TEST_F(RunsTest, AnOutputThatExistsIsReplacedLeftOrKeptBeside) {
  const std::string old = "an output from before";
  struct Case {
    const char* option;
    bool replaced;
    const char* beside;
    const char* count;
  };
  const Case cases[] = {
      {"--if-exists=overwrite", true, nullptr, "Files converted: 1 of 1"},
      {"--if-exists=skip", false, nullptr, "Files converted: 0 of 1, skipped: 1"},
      {"--if-exists=RENAME", false, "a (2).jpg", "Files converted: 1 of 1"},
      {"--update", false, nullptr, "Files converted: 0 of 1, skipped: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    TempDir out;
    WriteFile(out / "a.jpg", old);
    const ProgramResult r = Run({"-i", dir / "a.png", "-o", out.path(), c.option});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(AfterBanner(r).back(), c.count);
    EXPECT_EQ(ReadFile(out / "a.jpg") != old, c.replaced);
    if (c.beside) {
      EXPECT_GT(ReadFile(out / c.beside).size(), 1000u);
    }
  }
  // An output older than its input is replaced by --update.
  TempDir out;
  WriteFile(out / "a.jpg", old);
  const struct timespec past[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (out / "a.jpg").c_str(), past, 0), 0);
  EXPECT_EQ(Run({"-q", "-i", dir / "a.png", "-o", out.path(), "--update"}).exitCode, 0);
  EXPECT_NE(ReadFile(out / "a.jpg"), old);

  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"--if-exists=ask"}, "Error: Invalid if-exists value\n"},
      {{"--if-exists=keep"}, "Error: Invalid if-exists value\n"},
      {{"--update", "--filename-mask=%filename%-%n%.%ext%"}, "Error: --update cannot be used with %rnd% or %n%\n"},
      {{"--update", "--filename-mask=%RND%.%ext%"}, "Error: --update cannot be used with %rnd% or %n%\n"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"-i", dir / "a.png", "-o", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_EQ(r.err, c.error);
  }
}

}  // namespace
}  // namespace rastello::test
