// What the output folder holds that a run did not make: links (to folders outside it, to
// another of its subfolders, or in place of an output's name), and a file system that cannot
// make another folder. Nothing is written outside the output folder, and each file refused
// says why. And how often the folder is opened by its path.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

using Lines = std::vector<std::string>;

void Picture(const std::string& path) {
  SavePng(MakeRgb(16, 12, [](int x, int y) { return Gradient(x, y, 16, 12); }).get(), path);
}

TEST(OutputFolder, WhatLeadsOutOfItIsRefusedAndNamed) {
  const struct {
    const char* id;
    std::function<void(const TempDir&)> setup;  // in/, out/ and elsewhere/ are there
    Lines args;
    std::map<std::string, std::string> env;
    const char* err;  // a line of standard error, after the scene's path
    Lines out;        // what out/ holds afterwards, below it
  } cases[] = {
      {"a subfolder that is a link to a folder outside",
       [](const TempDir& d) {
         ::mkdir((d / "in/sub").c_str(), 0755);
         Picture(d / "in/a.png");
         Picture(d / "in/sub/b.png");
         ::symlink("../elsewhere", (d / "out/sub").c_str());
       },
       {"-i", "in", "-o", "out"},
       {},
       "out/sub/ is a link; links inside the output folder are not followed",
       {"a.jpg", "sub"}},
      {"a subfolder that is a link to another",
       [](const TempDir& d) {
         ::mkdir((d / "in/sub1").c_str(), 0755);
         ::mkdir((d / "in/sub2").c_str(), 0755);
         ::mkdir((d / "out/sub1").c_str(), 0755);
         Picture(d / "in/sub1/a.png");
         Picture(d / "in/sub2/a.png");
         ::symlink("sub1", (d / "out/sub2").c_str());
       },
       {"-i", "in", "-o", "out"},
       {},
       "out/sub2/ is a link; links inside the output folder are not followed",
       {"sub1", "sub1/a.jpg", "sub2"}},
      {"a mask that names a linked subfolder",
       [](const TempDir& d) {
         Picture(d / "in/a.png");
         ::symlink("../elsewhere", (d / "out/sub").c_str());
       },
       {"-i", "in/a.png", "-o", "out", "--filename-mask=sub/%filename%.%ext%"},
       {},
       "out/sub/ is a link; links inside the output folder are not followed",
       {"sub"}},
      {"an output's name that is a link",
       [](const TempDir& d) {
         Picture(d / "in/a.png");
         WriteFile(d / "elsewhere/kept.jpg", "kept");
         ::symlink("../elsewhere/kept.jpg", (d / "out/a.jpg").c_str());
       },
       {"-i", "in/a.png", "-o", "out"},
       {},
       "out/a.jpg is a link; links inside the output folder are not followed or replaced",
       {"a.jpg"}},
      {"a file system out of inodes",
       [](const TempDir& d) {
         ::mkdir((d / "in/sub").c_str(), 0755);
         Picture(d / "in/sub/a.png");
         Picture(d / "in/b.png");
       },
       {"-i", "in", "-o", "out"},
       {{"LD_PRELOAD", RASTELLO_WRITE_SHIM},
        {"RASTELLO_SHIM_MKDIR_ERRNO", "28"},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
       "cannot create the folder {}out/sub/: No space left on device",
       {"b.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TempDir d;
    for (const char* folder : {"in", "out", "elsewhere"}) ::mkdir((d / folder).c_str(), 0755);
    c.setup(d);
    const std::string elsewhere = ReadFile(d / "elsewhere/kept.jpg");
    ProgramOptions options;
    options.workingDir = d.path();
    options.env = c.env;
    options.env["XDG_RUNTIME_DIR"] = d.path();
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = RunRastello(args, options);
    // A link is refused for what it is (1); a full file system may pass, for another try (3).
    EXPECT_EQ(r.exitCode, c.env.empty() ? 1 : 3);
    std::string err = c.err;
    if (const size_t at = err.find("{}"); at != std::string::npos) err.replace(at, 2, d.path());
    EXPECT_NE(r.err.find(": " + (err.starts_with("out/") ? d.path() + err : err) + "\n"), std::string::npos) << r.err;
    Lines below;
    for (const std::string& name : ListFolder(d / "out")) {
      below.push_back(name);
      struct stat info;
      if (::lstat((d / ("out/" + name)).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        for (const std::string& inner : ListFolder(d / ("out/" + name))) below.push_back((name + "/").append(inner));
    }
    EXPECT_EQ(below, c.out);
    // Nothing was written outside.
    EXPECT_EQ(ListFolder(d / "elsewhere"), elsewhere.empty() ? Lines{} : Lines{"kept.jpg"});
    EXPECT_EQ(ReadFile(d / "elsewhere/kept.jpg"), elsewhere);
  }
}

// The output folder is opened by its path once for the whole run, whatever the number of files
// and the subfolders made below it: the rest is reached from the folder held open.
TEST(OutputFolder, IsOpenedOncePerRun) {
  TempDir d;
  for (const char* folder : {"in", "in/sub", "out"}) ::mkdir((d / folder).c_str(), 0755);
  for (int i = 0; i < 15; ++i) Picture(d / ((i % 3 == 0 ? "in/sub/" : "in/") + std::to_string(i) + ".png"));
  for (const char* kept : {"--jobs=1", "--jobs=3"}) {
    SCOPED_TRACE(kept);
    ::unlink((d / "opens").c_str());
    ProgramOptions options;
    options.workingDir = d.path();
    options.env = {{"LD_PRELOAD", RASTELLO_WRITE_SHIM},
                   {"RASTELLO_SHIM_COUNT_OPENS", d / "out"},
                   {"RASTELLO_SHIM_COUNT_FILE", d / "opens"},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                   {"XDG_RUNTIME_DIR", d.path()}};
    const ProgramResult r = RunRastello({"-q", "-i", d / "in", "-o", d / "out", kept}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListFolder(d / "out/sub").size(), 5u);
    EXPECT_EQ(ReadFile(d / "opens"), "open\n");
  }
}

}  // namespace
}  // namespace rastello::test
