// How a run of several files ends from the command line: as soon as its last file is written,
// and, after Ctrl+C or SIGTERM, within a bounded time whatever its files are doing (a helper
// process that stopped answering, a file system that no longer answers an open).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

// Whether a child process of `parent` is stopped.
bool AChildIsStopped(pid_t parent) {
  for (const std::string& name : ListFolder("/proc/")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile("/proc/" + name + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state == 'T')
      return true;
  }
  return false;
}

// Waits, with a limit, until `ready` holds.
bool WaitFor(const std::function<bool()>& ready, int seconds = 20) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    ::usleep(5000);
  }
  return true;
}

class RunEnds : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ::mkdir((dir / "in").c_str(), 0755);
    ::mkdir((dir / "out").c_str(), 0755);
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
      SavePng(MakeRgb(16, 12, [](int x, int y) { return Gradient(x, y, 16, 12); }).get(), dir / "in/" + name);
  }
};

// The command line waits for the run's end rather than looking every 100 ms: a run of a few
// small files ends as soon as they are written.
TEST_F(RunEnds, AFewSmallFilesTakeNoFixedTenthOfASecond) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "a sanitized program alone takes about a tenth of a second to start and end";
#endif
  int64_t fastest = INT64_MAX;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const ProgramResult r = Run({"-q", "-i", "in", "-o", "out", "--jobs=2"});
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    fastest = std::min<int64_t>(fastest, ms);
  }
  EXPECT_LT(fastest, 95);
}

// After the first signal the files in hand get a short time to end (here 0.3 s), then are given
// up; the run ends as the signal ends it, with the summary of what was written.
TEST_F(RunEnds, TheFirstSignalEndsTheRunInBoundedTime) {
  const std::map<std::string, std::string> hangingOpen = {{"LD_PRELOAD", RASTELLO_WRITE_SHIM},
                                                          {"RASTELLO_SHIM_HANG_OPEN", "c.png"},
                                                          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  const char* left = "the files still in hand had not ended 0.6 s after the signal; nothing of them was written\n";
  const struct {
    const char* id;
    std::map<std::string, std::string> env;
    std::vector<std::string> edits;
    bool helper;        // c.png stops in a helper process, which is ended
    bool skipFirst;     // a.jpg is there already, and a.png skipped
    const char* line;   // on standard error
    const char* count;  // on standard output
  } cases[] = {
      {"a stopped helper process",
       {{"RASTELLO_TEST_HELPER_STOP", "c.png"}},
       {"--flip-horizontal"},
       true,
       false,
       "in/c.png: stopped before it was finished; nothing was written\n",
       "Files converted: 2 of 5\n"},
      {"an open that never returns", hangingOpen, {}, false, false, left, "Files converted: 2 of 5\n"},
      // A skipped file is no converted one, in a run left as in any other.
      {"an open that never returns, a file skipped",
       hangingOpen,
       {"--if-exists=skip"},
       false,
       true,
       left,
       "Files converted: 1 of 5, skipped: 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    for (const std::string& name : ListFolder(dir / "out")) ::unlink((dir / ("out/" + name)).c_str());
    if (c.skipFirst) WriteFile(dir / "out/a.jpg", "there before");
    ProgramOptions options;
    options.env = c.env;
    options.env["RASTELLO_TEST_STOP_GRACE_MS"] = "300";
    options.timeoutSeconds = 30;
    bool signalled = false;
    options.meanwhile = [&](pid_t pid) {
      // Once the run is held up on c.png, a.jpg and b.jpg written.
      signalled = WaitFor([&] { return ListFolder(dir / "out").size() == 2 && (!c.helper || AChildIsStopped(pid)); });
      ::kill(pid, SIGINT);
    };
    std::vector<std::string> args = {"-i", "in", "-o", "out", "--jobs=1", "--report=report.json"};
    args.insert(args.end(), c.edits.begin(), c.edits.end());
    const auto t0 = std::chrono::steady_clock::now();
    const ProgramResult r = Run(args, options);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(signalled);
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
    EXPECT_LT(seconds, 15);
    EXPECT_TRUE(Contains(r.out, std::string("Conversion stopped\n") + c.count)) << r.out;
    EXPECT_TRUE(Contains(r.err, c.line)) << r.err;
    EXPECT_EQ(ListFolder(dir / "out"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    // The report has a whole line for each file the run took: the helper's file in hand ends
    // it, stopped; a file whose open never returned was never taken.
    const std::string report = ReadFile(dir / "report.json");
    ASSERT_TRUE(report.ends_with("}\n")) << report;
    ASSERT_EQ(std::count(report.begin(), report.end(), '\n'), c.helper ? 3 : 2) << report;
    if (c.skipFirst) {
      EXPECT_EQ(ReadFile(dir / "out/a.jpg"), "there before");
    }
    if (c.helper) {
      const std::string last = report.substr(report.rfind('\n', report.size() - 2) + 1);
      EXPECT_TRUE(Contains(last, "\"input\":\"in/c.png\"") && Contains(last, "\"status\":\"stopped\"")) << report;
    }
  }
}

// --jobs takes any whole number from 1; what the machine cannot use is not started (four files
// a core), and a note says so. Anything else is a command line that cannot be parsed.
TEST_F(RunEnds, JobsAreCappedWithANoteAndBadValuesCannotBeParsed) {
  for (int i = 0; i < 60; ++i)
    SavePng(MakeRgb(8, 8, [](int x, int y) { return Gradient(x, y, 8, 8); }).get(),
            dir / ("in/many" + std::to_string(i) + ".png"));
  const int most = 4 * int(std::max(1u, std::thread::hardware_concurrency()));
  int threads = 0;
  ProgramOptions options;
  options.meanwhile = [&](pid_t pid) {
    // The most threads the run had at once, sampled until it ends.
    for (;;) {
      const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
      const size_t at = status.find("\nThreads:");
      if (at == std::string::npos) return;
      threads = std::max(threads, std::atoi(status.c_str() + at + 9));
      ::usleep(1000);
    }
  };
  const ProgramResult r = Run({"-q", "-i", "in", "-o", "out", "--jobs=4096"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "--jobs=4096 is more than this machine can use; " + std::to_string(most) +
                       " files are converted side by side\n");
  EXPECT_EQ(ListFolder(dir / "out").size(), 65u);
  // Each worker, its stream's stages, the writers and the run's own.
  EXPECT_GT(threads, 1) << "the run was looked at";
  EXPECT_LE(threads, 3 * most + 12);

  for (const char* value : {"--jobs=0", "--jobs=-2", "--jobs=two", "--jobs=1.5"}) {
    SCOPED_TRACE(value);
    const ProgramResult bad = Run({"-i", "in", "-o", "out", value});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.out, "Error: Invalid jobs value\n");
  }
}

}  // namespace
}  // namespace rastello::test
