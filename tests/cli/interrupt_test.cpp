// A conversion of a large picture ended by a signal at a chosen moment: while it converts, and
// while it saves. Whatever ends it, the output folder holds the earlier file or the complete
// new one, and nothing else: on either path (the streamed rows, or the bitmap path, whose
// module hands the JPEG to the program), and on a file system without unnamed temporary files,
// where the output is written under a hidden name first.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "cli_fixture.h"

extern char** environ;

namespace rastello::test {
namespace {

enum class Moment { Converting, Saving };

struct Interruption {
  const char* id;
  int signal;
  Moment moment;
  bool earlier;         // an earlier output is there to be replaced
  bool bitmap = false;  // the bitmap path (a flip) rather than the streamed one
  bool named = false;   // no unnamed temporary files, and a slow rename
};

void PrintTo(const Interruption& i, std::ostream* os) { *os << i.id; }

// Where the open files of a process lead.
std::vector<std::string> OpenFiles(pid_t pid) {
  std::vector<std::string> targets;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return targets;
  while (dirent* entry = ::readdir(dir)) {
    char target[4096];
    const ssize_t n = ::readlink((folder + entry->d_name).c_str(), target, sizeof target);
    if (n > 0) targets.emplace_back(target, size_t(n));
  }
  ::closedir(dir);
  return targets;
}

class InterruptedRun : public ::testing::TestWithParam<Interruption> {
 protected:
  // One large, noisy picture and its JPEG as an uninterrupted run writes it.
  static void SetUpTestSuite() {
    shared = std::make_unique<TempDir>();
    uint32_t seed = 12345;
    Bitmap noise = MakeRgb(4000, 3000, [&](int, int) {
      seed = seed * 1103515245 + 12345;
      return Rgba{uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8)};
    });
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, noise.get(), (*shared / "big.png").c_str(), PNG_Z_BEST_SPEED));
    for (const bool bitmap : {false, true}) {
      ProgramResult r = RunRastello({"-q", "-i", *shared / "big.png", bitmap ? "--flip-horizontal" : "-q"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      reference[bitmap] = ReadFile(*shared / "big.jpg");
      ASSERT_GT(reference[bitmap].size(), 1000000u);
    }
  }
  static void TearDownTestSuite() { shared.reset(); }

  // Starts a conversion into `out`, waits for the moment and sends the signal. False when the
  // run ended before the moment came; `status` is how it ended.
  bool Interrupt(const std::string& out, const Interruption& c, int& status) {
    const std::string input = *shared / "big.png";
    std::vector<std::string> args = {RASTELLO_EXE, "-q", "-i", input, "-o", out};
    if (c.bitmap) args.emplace_back("--flip-horizontal");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path(), "PATH=/usr/bin:/bin"};
    if (c.named) {
      env.emplace_back(std::string("LD_PRELOAD=") + RASTELLO_WRITE_SHIM);
      env.emplace_back("RASTELLO_SHIM_NO_TMPFILE=1");
      env.emplace_back("RASTELLO_SHIM_SLOW_RENAME_MS=300");
      env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");  // the shim comes before the runtime
    }
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return false;

    // The input open means the conversion is under way; a file open in the output folder
    // (unnamed, or under a temporary name) means the save is.
    auto arrived = [&] {
      for (const std::string& file : OpenFiles(pid))
        if (c.moment == Moment::Converting ? file == input : file.starts_with(out)) return true;
      return false;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool caught = false;
    while (!caught && std::chrono::steady_clock::now() < limit) {
      caught = arrived();
      if (!caught && ::waitpid(pid, &status, WNOHANG) == pid) return false;
    }
    ::kill(pid, c.signal);
    ::waitpid(pid, &status, 0);
    return caught && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  static std::unique_ptr<TempDir> shared;
  static std::string reference[2];  // streamed, bitmap path
  TempDir runtime;
};

std::unique_ptr<TempDir> InterruptedRun::shared;
std::string InterruptedRun::reference[2];

TEST_P(InterruptedRun, LeavesTheEarlierFileOrTheCompleteNewOne) {
  const Interruption& c = GetParam();
  const std::string earlier = "the output of an earlier run";
  // The moment may pass before it is seen; a run that finished is tried again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    TempDir dir;
    const std::string out = dir / "out/";
    ::mkdir(out.c_str(), 0755);
    if (c.earlier) WriteFile(out + "big.jpg", earlier);
    int status = -1;
    if (!Interrupt(out, c, status)) continue;

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    const std::vector<std::string> left = ListFolder(out);
    if (left.empty()) {
      EXPECT_FALSE(c.earlier) << "the earlier file is gone";
    } else {
      ASSERT_EQ(left, std::vector<std::string>{"big.jpg"});
      const std::string bytes = ReadFile(out + "big.jpg");
      EXPECT_TRUE(bytes == reference[c.bitmap] || (c.earlier && bytes == earlier)) << bytes.size() << " bytes";
    }
    return;
  }
  FAIL() << "the run never reached the moment";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedRun,
    ::testing::Values(
        Interruption{"InterruptWhileConverting", SIGINT, Moment::Converting, true},
        Interruption{"InterruptWhileSaving", SIGINT, Moment::Saving, true},
        Interruption{"InterruptWhileSavingANewFile", SIGINT, Moment::Saving, false},
        Interruption{"TerminateWhileConverting", SIGTERM, Moment::Converting, true},
        Interruption{"TerminateWhileSaving", SIGTERM, Moment::Saving, true},
        Interruption{"TerminateWhileSavingANewFile", SIGTERM, Moment::Saving, false},
        Interruption{"KillWhileConverting", SIGKILL, Moment::Converting, true},
        Interruption{"KillWhileSaving", SIGKILL, Moment::Saving, true},
        Interruption{"KillWhileSavingANewFile", SIGKILL, Moment::Saving, false},
        Interruption{"TerminateWhileSavingOnTheBitmapPath", SIGTERM, Moment::Saving, false, true},
        Interruption{"TerminateWhileSavingUnderAHiddenName", SIGTERM, Moment::Saving, false, false, true},
        Interruption{"TerminateWhileSavingUnderAHiddenNameOnTheBitmapPath", SIGTERM, Moment::Saving, false, true, true},
        Interruption{"InterruptWhileSavingUnderAHiddenNameOnTheBitmapPath", SIGINT, Moment::Saving, true, true, true}),
    [](const ::testing::TestParamInfo<Interruption>& p) { return std::string(p.param.id); });

}  // namespace
}  // namespace rastello::test
