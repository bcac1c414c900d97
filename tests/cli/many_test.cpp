// Many pictures in one run from the command line: a folder tree, list files, a list on standard
// input; names by queue order, no output written twice, a crash of the bitmap library costing
// one file, Ctrl+C ending the run after the files in hand, and progress on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

#include "cli_fixture.h"

extern char** environ;

namespace rastello::test {
namespace {

// A picture that differs from file to file.
void Picture(const std::string& path, int seed, int width = 48, int height = 36) {
  SavePng(MakeRgb(width, height,
                  [&](int x, int y) {
                    return Rgba{uint8_t(x * 5 + seed * 40), uint8_t(y * 7 + seed * 13), uint8_t((x ^ y) * 3 + seed)};
                  })
              .get(),
          path);
}

// Every file below `folder`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder, const std::string& below = "") {
  std::vector<std::string> files;
  const std::string here = folder + below;
  for (const std::string& name : ListFolder(here)) {
    struct stat info;
    if (::lstat((here + name).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      for (const std::string& f : FilesBelow(folder, below + name + "/")) files.push_back(f);
    } else {
      files.push_back(below + name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class ManyTest : public CliTest {
 protected:
  // tree/: p1.png, p2.PNG, sub/q.png, sub/deeper/r.png, sub/link.png (a link to p1.png); left
  // out: .hidden/h.png, .dot.png, notes.txt, and sub/loop, a link back up.
  void MakeTree() {
    for (const char* folder : {"tree", "tree/sub", "tree/sub/deeper", "tree/.hidden"})
      ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
    int seed = 0;
    for (const char* file : {"tree/p1.png", "tree/p2.PNG", "tree/sub/q.png", "tree/sub/deeper/r.png",
                             "tree/.hidden/h.png", "tree/.dot.png"})
      Picture(dir / file, ++seed);
    WriteFile(dir / "tree/notes.txt", "not a picture");
    ASSERT_EQ(::symlink("..", (dir / "tree/sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink("../p1.png", (dir / "tree/sub/link.png").c_str()), 0);
    ::mkdir((dir / "out").c_str(), 0755);
  }
  // What a run of its own writes for `input` with `args`.
  std::string Alone(const std::string& input, std::vector<std::string> args) {
    TempDir single;
    args.insert(args.begin(), {"-q", "-i", input, "-o", single.path(), "--filename-mask=one.jpg"});
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFile(single / "one.jpg");
  }
};

TEST_F(ManyTest, AFolderTreeKeepsOrFlattensItsSubfolders) {
  MakeTree();
  struct Case {
    const char* id;
    std::vector<std::string> args;
    std::string folder;  // where to look for the outputs
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"into a folder, subfolders kept",
       {"-o", "out"},
       "out/",
       {"p1.jpg", "p2.jpg", "sub/deeper/r.jpg", "sub/link.jpg", "sub/q.jpg"}},
      {"into a folder, flattened",
       {"-o", "out", "--no-subfolders"},
       "out/",
       {"link.jpg", "p1.jpg", "p2.jpg", "q.jpg", "r.jpg"}},
      {"beside each input", {}, "tree/", {"p1.jpg", "p2.jpg", "sub/deeper/r.jpg", "sub/link.jpg", "sub/q.jpg"}},
      {"beside each input, even flattened",
       {"--no-subfolders"},
       "tree/",
       {"p1.jpg", "p2.jpg", "sub/deeper/r.jpg", "sub/link.jpg", "sub/q.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> args = {"-i", "tree"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(AfterBanner(r),
              (std::vector<std::string>{"Preparing...", "Importing...", "Import complete, new files added: 5",
                                        "Converting...", "Conversion complete", "Files converted: 5 of 5"}));
    std::vector<std::string> written;
    for (const std::string& f : FilesBelow(dir / c.folder))
      if (f.ends_with(".jpg")) written.push_back(f);
    EXPECT_EQ(written, c.files);
    for (const std::string& f : written) ::unlink((dir / c.folder + f).c_str());
  }
}

// Each output is what a run of its own writes, whichever path converts it; %n% follows the
// queue: the files of a folder in byte order, then its subfolders, with a gap for a file that fails.
TEST_F(ManyTest, OutputsEqualRunsOfTheirOwnAndAreNumberedInQueueOrder) {
  ASSERT_EQ(::mkdir((dir / "in").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "in/z").c_str(), 0755), 0);
  Picture(dir / "in/b.png", 1);
  SavePng(MakeRgba(40, 30,
                   [](int x, int y) {
                     return Rgba{200, uint8_t(x * 6), uint8_t(y * 8), uint8_t(x * y)};
                   })
              .get(),
          dir / "in/a.png");
  WriteFile(dir / "in/c.png", ReadFile(dir / "in/b.png").substr(0, 90));  // cut short: fails
  WriteFile(dir / "in/d.png", PngFile(3, 2, 4, 0, {std::string("\x01\x23", 2), std::string("\x45\x67", 2)}));
  Picture(dir / "in/z/e.png", 5, 64, 40);
  const std::vector<std::string> order = {"in/a.png", "in/b.png", "in/c.png", "in/d.png", "in/z/e.png"};
  for (const std::vector<std::string>& settings :
       std::vector<std::vector<std::string>>{{},
                                             {"--width=30", "--height=20", "--resize-algorithm=lanczos"},
                                             {"--rotation=90"},
                                             {"--wm-text=A%eol%B", "--fr-solid-left=3"}}) {
    SCOPED_TRACE(settings.empty() ? "plain" : settings[0]);
    TempDir out;
    std::vector<std::string> args = {
        "-q", "-i", "in", "-o", out.path(), "--no-subfolders", "--jobs=3", "--filename-mask=%n%_%filename%.%ext%"};
    args.insert(args.end(), settings.begin(), settings.end());
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << "c.png fails";
    EXPECT_TRUE(r.err.starts_with("in/c.png: ")) << r.err;
    EXPECT_EQ(ListFolder(out.path()),
              (std::vector<std::string>{"00001_a.jpg", "00002_b.jpg", "00004_d.jpg", "00005_e.jpg"}));
    for (const std::string& name : ListFolder(out.path())) {
      const std::string& input = order[size_t(name[4] - '1')];
      EXPECT_EQ(ReadFile(out / name), Alone(dir / input, settings)) << name;
    }
  }
}

TEST_F(ManyTest, AListFileNamesFilesAndFoldersRelativeToItself) {
  MakeTree();
  ASSERT_EQ(::mkdir((dir / "lists").c_str(), 0755), 0);
  WriteFile(dir / "lists/photos.lst",
            "# holiday\r\n../tree/p1.png\r\n\r\n../tree/sub/deeper\r\n../tree/missing.png\n" + dir / "tree/p2.PNG\n");
  const ProgramResult r = Run({"-q", "-i", "lists/photos.lst", "-o", "out"});
  EXPECT_EQ(r.exitCode, 1) << "an entry was missing";
  EXPECT_TRUE(Contains(r.err, "tree/missing.png: no such file")) << r.err;
  EXPECT_EQ(FilesBelow(dir / "out/"), (std::vector<std::string>{"p1.jpg", "p2.jpg", "r.jpg"}));
}

TEST_F(ManyTest, StandardInputListsPathsByLineOrByNulByte) {
  MakeTree();
  Picture(dir / "tree/odd\nname.png", 9);
  const std::string nul = std::string("tree/p1.png") + '\0' + "tree/odd\nname.png" + '\0' + "tree/sub" + '\0';
  ProgramOptions options;
  options.input = nul;
  ProgramResult r = Run({"-q", "-i", "-", "-o", "out"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FilesBelow(dir / "out/"),
            (std::vector<std::string>{"deeper/r.jpg", "link.jpg", "odd\nname.jpg", "p1.jpg", "q.jpg"}));

  options.input = "tree/p2.PNG\r\ntree/sub/q.png\n";
  r = Run({"-q", "-i", "-", "-o", "out/"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Exists(dir / "out/p2.jpg"));
}

// A later file whose name an earlier one wrote fails and says which; no input is replaced.
TEST_F(ManyTest, NoOutputIsWrittenTwiceAndNoInputReplaced) {
  for (const char* folder : {"in", "in/a", "in/b"}) ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
  Picture(dir / "in/a/x.png", 1);
  Picture(dir / "in/b/x.png", 2);
  ::mkdir((dir / "out").c_str(), 0755);
  ProgramResult r = Run({"-q", "-i", "in", "-o", "out", "--no-subfolders", "--jobs=1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(
      Contains(r.err, "in/b/x.png: the output " + dir / "out/x.jpg" + " was written by in/a/x.png earlier in this run"))
      << r.err;
  EXPECT_EQ(ReadFile(dir / "out/x.jpg"), Alone(dir / "in/a/x.png", {}));

  // A name without a token would replace the other input of the run.
  const std::string before = ReadFile(dir / "in/b/x.png");
  r = Run({"-q", "-i", "in", "-o", "in/b", "--no-subfolders", "--filename-mask=x.png"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFile(dir / "in/b/x.png"), before);
  EXPECT_TRUE(Contains(
      r.err, "in/a/x.png: the output " + dir / "in/b/x.png" + " would replace in/b/x.png, an input of this run"))
      << r.err;
}

TEST_F(ManyTest, ACrashInTheBitmapLibraryCostsThatFileAlone) {
  MakeTree();
  ProgramOptions options;
  options.env["RASTELLO_TEST_HELPER_FAULT"] = "q.png";
  const ProgramResult r = Run({"-i", "tree", "-o", "out", "--rotation=90", "--jobs=2"}, options);
  EXPECT_EQ(r.exitCode, 1);
  // Killed by SIGSEGV; under AddressSanitizer, which reports the fault, ended with status 1.
  EXPECT_TRUE(
      Contains(r.err,
               "tree/sub/q.png: the bitmap library failed on this file (its helper process was killed by signal 11") ||
      Contains(r.err,
               "tree/sub/q.png: the bitmap library failed on this file (its helper process ended with status 1)"))
      << r.err;
  EXPECT_TRUE(Contains(r.out, "Conversion complete with errors\nFiles converted: 4 of 5")) << r.out;
  EXPECT_EQ(FilesBelow(dir / "out/"),
            (std::vector<std::string>{"p1.jpg", "p2.jpg", "sub/deeper/r.jpg", "sub/link.jpg"}));
}

// Several folders in one run: kept apart below the output folder, each in a subfolder of its
// own name, so that the same names in two of them never meet; one folder stays as it was.
TEST_F(ManyTest, SeveralFoldersAreRebuiltEachUnderItsOwnName) {
  for (const char* folder :
       {"DCIM", "DCIM/100CANON", "DCIM/100CANON/raw", "DCIM/101CANON", "backup", "backup/100CANON", "lists"})
    ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
  Picture(dir / "DCIM/100CANON/IMG_0001.png", 1);
  Picture(dir / "DCIM/100CANON/raw/IMG_0002.png", 2);
  Picture(dir / "DCIM/101CANON/IMG_0001.png", 3);
  Picture(dir / "backup/100CANON/IMG_0001.png", 4);
  Picture(dir / "loose.png", 5);
  struct Case {
    const char* id;
    std::string list;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> written;
  };
  const std::vector<Case> cases = {
      {"two folders",
       "../DCIM/100CANON\n../DCIM/101CANON/\n",
       {},
       0,
       {"100CANON/IMG_0001.jpg", "100CANON/raw/IMG_0002.jpg", "101CANON/IMG_0001.jpg"}},
      {"two folders of one name, and a file",
       "../DCIM/100CANON\n../loose.png\n../backup/100CANON\n",
       {},
       0,
       {"100CANON (2)/IMG_0001.jpg", "100CANON/IMG_0001.jpg", "100CANON/raw/IMG_0002.jpg", "loose.jpg"}},
      {"one folder and a file, as ever",
       "../DCIM/100CANON\n../loose.png\n",
       {},
       0,
       {"IMG_0001.jpg", "loose.jpg", "raw/IMG_0002.jpg"}},
      {"two folders flattened: the later of one name fails",
       "../DCIM/100CANON\n../DCIM/101CANON\n",
       {"--no-subfolders", "--jobs=1"},
       1,
       {"IMG_0001.jpg", "IMG_0002.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TempDir out;
    WriteFile(dir / "lists/run.lst", c.list);
    std::vector<std::string> args = {"-q", "-i", "lists/run.lst", "-o", out.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(FilesBelow(out.path()), c.written);
    if (c.exitCode != 0) {
      EXPECT_TRUE(Contains(r.err, "DCIM/101CANON/IMG_0001.png: the output ")) << r.err;
    }
  }
}

// What a folder run leaves out is named with why on standard error, and the run does not say
// it is complete: an empty picture, a link that leads nowhere, a pipe with a picture's name, a
// folder that may be listed but not entered, and a name deeper than a path may be long.
TEST_F(ManyTest, WhatAFolderRunLeavesOutIsNamed) {
  for (const char* folder : {"tree", "tree/locked"}) ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
  Picture(dir / "tree/good.png", 1);
  Picture(dir / "tree/locked/inside.png", 2);
  WriteFile(dir / "tree/empty.png", "");
  ASSERT_EQ(::symlink("gone.png", (dir / "tree/dangling.png").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "tree/pipe.png").c_str(), 0644), 0);
  // Folders of 200-letter names, made one inside the other, until a picture's path is longer
  // than any path may be.
  const std::string name(200, 'd');
  int folder = ::open((dir / "tree").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  std::string deep = dir / "tree/";
  while (deep.size() < 4200) {
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    ASSERT_GE((folder = inner), 0);
    deep += name + "/";
  }
  const int file = ::openat(folder, "far.png", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "x", 1), 1);
  ::close(file);
  ::close(folder);

  // Root reads every folder: the run is made as nobody, for whom a folder without its x bit
  // cannot be entered.
  ProgramOptions options;
  if (::geteuid() == 0) {
    options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + dir.path() + "'").c_str()), 0);
    ::chmod(dir.path().c_str(), 0755);
  }
  ASSERT_EQ(::chmod((dir / "tree/locked").c_str(), 0644), 0);
  ::mkdir((dir / "out").c_str(), 0777);
  ::chmod((dir / "out").c_str(), 0777);
  const ProgramResult r = Run({"-i", "tree", "-o", "out"}, options);
  ::chmod((dir / "tree/locked").c_str(), 0755);
  ASSERT_EQ(std::system(("rm -rf '" + dir / "tree/" + name + "'").c_str()), 0);  // deeper than remove_all goes

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(AfterBanner(r),
            (std::vector<std::string>{"Preparing...", "Importing...", "Import complete, new files added: 1",
                                      "Converting...", "Conversion complete with errors", "Files converted: 1 of 1"}));
  for (const char* line : {"tree/dangling.png: a link that leads nowhere", "tree/empty.png: the file is empty",
                           "tree/locked/: cannot read the folder: Permission denied", "tree/pipe.png: not a file"})
    EXPECT_TRUE(Contains(r.err, std::string(line) + "\n")) << line << " in\n" << r.err;
  EXPECT_TRUE(Contains(r.err, ": File name too long\n")) << r.err;
  EXPECT_EQ(FilesBelow(dir / "out/"), (std::vector<std::string>{"good.jpg"}));
}

pid_t Spawn(std::vector<std::string> args, const std::string& folder, int out, int err) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

// Everything readable on `fd` until the process ends.
std::string Drain(int fd, pid_t pid, int& status) {
  std::string text;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        text.append(buf, size_t(n));
        continue;
      }
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) return text;
  }
}

// Ctrl+C starts no new file, lets the files in hand end whole, prints the summary, and ends the
// program as the signal ends it.
TEST_F(ManyTest, CtrlCEndsTheRunAfterTheFilesInHand) {
  ASSERT_EQ(::mkdir((dir / "in").c_str(), 0755), 0);
  for (int i = 0; i < 40; ++i) Picture(dir / ("in/" + std::to_string(100 + i) + ".png"), i, 700, 500);
  TempDir reference;
  ASSERT_EQ(Run({"-q", "-i", "in", "-o", reference.path()}).exitCode, 0);
  for (int attempt = 0; attempt < 5; ++attempt) {
    TempDir out;
    int pipeOut[2];
    ASSERT_EQ(::pipe2(pipeOut, O_CLOEXEC), 0);
    const pid_t pid =
        Spawn({RASTELLO_EXE, "-i", "in", "-o", out.path(), "--jobs=2"}, dir.path(), pipeOut[1], pipeOut[1]);
    ::close(pipeOut[1]);
    ASSERT_GT(pid, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ListFolder(out.path()).size() < 3 && std::chrono::steady_clock::now() < limit) ::poll(nullptr, 0, 5);
    ::kill(pid, SIGINT);
    int status = 0;
    const std::string printed = Drain(pipeOut[0], pid, status);
    ::close(pipeOut[0]);
    const std::vector<std::string> left = ListFolder(out.path());
    if (left.size() == 40) continue;  // it ended before the signal came
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_TRUE(Contains(printed, "Conversion stopped\n")) << printed;
    EXPECT_TRUE(Contains(printed, "Files converted: " + std::to_string(left.size()) + " of 40\n")) << printed;
    for (const std::string& name : left) EXPECT_EQ(ReadFile(out / name), ReadFile(reference / name)) << name;
    return;
  }
  FAIL() << "the run always ended before the signal";
}

// The line of progress goes to a terminal only; standard output keeps its lines.
TEST_F(ManyTest, ProgressUpdatesInPlaceOnATerminalOnly) {
  MakeTree();
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipeOut[2];
  ASSERT_EQ(::pipe2(pipeOut, O_CLOEXEC), 0);
  const pid_t pid = Spawn({RASTELLO_EXE, "-i", "tree", "-o", "out"}, dir.path(), pipeOut[1], slave);
  ::close(pipeOut[1]);
  ::close(slave);
  int status = 0;
  const std::string terminal = Drain(master, pid, status);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeOut[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  ::close(pipeOut[0]);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Contains(terminal, "\r5/5 files, 0 failed, ")) << terminal;
  EXPECT_TRUE(Contains(terminal, "\r\033[K")) << "the line is taken away at the end";
  EXPECT_TRUE(Contains(out, "Files converted: 5 of 5\n")) << out;
  EXPECT_FALSE(Contains(out, "files/s"));

  const ProgramResult piped = Run({"-i", "tree", "-o", "out"});
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace rastello::test
