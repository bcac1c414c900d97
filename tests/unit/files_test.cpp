// Writing a file whole: in place of an earlier one or new, unnamed until complete where the
// file system allows it, and never leaving a temporary file when a signal ends the writer.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rastello {
namespace {

using Names = std::vector<std::string>;

TEST(WriteFileAtomically, WritesWholeFilesBothWays) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir / "new.jpg", "first", 5, error, unnamed)) << error;
    EXPECT_EQ(test::ReadFile(dir / "new.jpg"), "first");
    test::WriteFile(dir / "old.jpg", "earlier");
    ::chmod((dir / "old.jpg").c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(dir / "old.jpg", "second", 6, error, unnamed)) << error;
    EXPECT_EQ(test::ReadFile(dir / "old.jpg"), "second");
    struct stat st;
    ASSERT_EQ(::stat((dir / "old.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::ListFolder(dir.path()), (Names{"new.jpg", "old.jpg"}));
  }
}

// A write that must not replace: it takes a free name, and leaves whatever has the name (a file,
// an empty one, a folder) as it was, says the name was taken, and leaves no temporary behind.
TEST(WriteFileAtomically, AWriteThatMustNotReplaceTakesOnlyAFreeName) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    test::TempDir dir;
    OpenFolder folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(folder.fd(), 0);
    std::string error;
    bool taken = true;
    ASSERT_TRUE(WriteFileAtomicallyAt(folder.fd(), "new.jpg", "first", 5, error, unnamed, &taken)) << error;
    EXPECT_FALSE(taken);
    EXPECT_EQ(test::ReadFile(dir / "new.jpg"), "first");

    test::WriteFile(dir / "empty.jpg", "");
    ::mkdir((dir / "folder.jpg").c_str(), 0755);
    for (const char* name : {"new.jpg", "empty.jpg", "folder.jpg"}) {
      SCOPED_TRACE(name);
      taken = false;
      EXPECT_FALSE(WriteFileAtomicallyAt(folder.fd(), name, "second", 6, error, unnamed, &taken));
      EXPECT_TRUE(taken) << error;
    }
    EXPECT_EQ(test::ReadFile(dir / "new.jpg"), "first");
    EXPECT_EQ(test::ReadFile(dir / "empty.jpg"), "");
    EXPECT_EQ(test::ListFolder(dir.path()), (Names{"empty.jpg", "folder.jpg", "new.jpg"}));
  }
}

// Runs `body` in a child process that cleans up on signals as the program does.
pid_t Child(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    RemoveTemporariesOnSignals();
    body();
    ::_exit(0);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = -1;
  ::waitpid(pid, &status, 0);
  return status;
}

// A write under a temporary name, interrupted by each signal while the name exists: the
// name goes, the earlier file stays, and the process ends by that signal.
TEST(WriteFileAtomically, ASignalRemovesTheNamedTemporary) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    test::TempDir dir;
    test::WriteFile(dir / "a.jpg", "earlier");
    const pid_t pid = Child([&] {
      const std::string big(256 << 20, 'x');
      std::string error;
      WriteFileAtomically(dir / "a.jpg", big.data(), big.size(), error, false);
    });
    // Once the temporary file holds data, its name is known to the signal handler.
    bool seen = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen && std::chrono::steady_clock::now() < limit) {
      for (const std::string& name : test::ListFolder(dir.path())) {
        struct stat st;
        seen = seen || (name.starts_with(".a.jpg.") && ::stat((dir / name).c_str(), &st) == 0 && st.st_size > 0);
      }
      if (!seen) ::usleep(200);
    }
    ::kill(pid, signal);
    const int status = Wait(pid);
    ASSERT_TRUE(seen) << "the temporary name never appeared";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(test::ListFolder(dir.path()), Names{"a.jpg"});
    EXPECT_EQ(test::ReadFile(dir / "a.jpg"), "earlier");
  }
}

// A signal the process was started ignoring (a background job, nohup) stays ignored.
TEST(RemoveTemporariesOnSignals, LeavesIgnoredSignalsIgnored) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGHUP, SIG_IGN);
    RemoveTemporariesOnSignals();
    ::raise(SIGHUP);
    ::_exit(7);
  }
  const int status = Wait(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace rastello

namespace rastello {
namespace {

// Without /proc the program is found through the name it was started by, then through its
// installed folder; never through the current folder.
TEST(FindProgramFolder, NeverTheCurrentFolder) {
  test::TempDir dir;
  ::mkdir((dir / "bin").c_str(), 0755);
  ::mkdir((dir / "real").c_str(), 0755);
  ::mkdir((dir / "installed").c_str(), 0755);
  test::WriteFile(dir / "real/prog", "");
  ::symlink((dir / "real/prog").c_str(), (dir / "bin/prog").c_str());
  const std::string noProc = dir / "proc/self/exe";
  const std::string here = CurrentFolder();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const struct {
    const char* what;
    ProgramLookup lookup;
    std::string folder;
  } cases[] = {
      {"/proc/self/exe",
       {"/proc/self/exe", dir / "bin/prog", dir / "installed"},
       FolderPart(std::filesystem::read_symlink("/proc/self/exe").string())},
      {"the name it was started by, its links resolved", {noProc, dir / "bin/prog", dir / "installed"}, dir / "real/"},
      {"a relative name, from the folder it started in", {noProc, "bin/prog", dir / "installed"}, dir / "real/"},
      {"a name that leads nowhere: the installed folder", {noProc, "gone/prog", dir / "installed"}, dir / "installed/"},
      {"a folder as the name", {noProc, "bin", dir / "installed/"}, dir / "installed/"},
      {"nothing", {noProc, "", dir / "not-installed"}, ""},
      {"a relative installed folder", {noProc, "", "installed"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindProgramFolder(c.lookup), c.folder);
  }
  ASSERT_EQ(::chdir(here.c_str()), 0);
}

}  // namespace
}  // namespace rastello
