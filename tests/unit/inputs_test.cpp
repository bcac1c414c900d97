// Many pictures in one queue: the paths of lists and folder trees.
#include "engine/inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "support/temp_dir.h"

namespace rastello {
namespace {

// Text holding any NUL byte is split on NULs only; otherwise it is split on line ends, and each
// relative path is joined to the given base, an absolute one left as it is.
TEST(ListedPaths, OnePathALineOrBetweenNulBytes) {
  struct Case {
    const char* id;
    std::string text;
    std::vector<std::string> paths;
  };
  // In line mode, CR is dropped and empty lines and '#' lines are skipped, but a line of blanks
  // stays a path; in NUL mode newlines and '#' belong to names and the empty entry between two
  // NULs is skipped (22 bytes: 7+1, 6+1+1, 5+1).
  const std::vector<Case> cases = {
      {"lines", "a.png\nsub/b.png\n/abs/c.png", {"/l/a.png", "/l/sub/b.png", "/abs/c.png"}},
      {"CR LF, blank lines and comments",
       "# photos\r\na.png\r\n\r\n  \n#b.png\nc.png\r\n",
       {"/l/a.png", "/l/  ", "/l/c.png"}},
      {"NUL-separated keeps any name",
       std::string("a\nb.png\0#c.png\0\0d.png\0", 22),
       {"/l/a\nb.png", "/l/#c.png", "/l/d.png"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ListedPaths(c.text, "/l/"), c.paths);
  }
  // An empty base leaves a relative path unchanged.
  EXPECT_EQ(ListedPaths("a.png\n", ""), (std::vector<std::string>{"a.png"}));
}

TEST(QueueInputFolder, TakesThePngFilesOfATreeInAStableOrder) {
  test::TempDir dir;
  for (const char* folder : {"tree", "tree/sub", "tree/sub/deeper", "tree/.hidden", "tree/b.d"})
    ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
  for (const char* file : {"tree/p2.PNG", "tree/p1.png", "tree/sub/q.png", "tree/sub/deeper/r.png",
                           "tree/.hidden/h.png", "tree/.dot.png", "tree/b.d/s.png", "tree/notes.txt"})
    test::WriteFile(dir / file, "x");
  test::WriteFile(dir / "tree/empty.png", "");
  // The link to ".." must not be descended, or the walk would never end; the link to a file is
  // queued under its own path.
  ASSERT_EQ(::symlink("..", (dir / "tree/sub/loop").c_str()), 0);
  ASSERT_EQ(::symlink("../p1.png", (dir / "tree/sub/link.png").c_str()), 0);

  auto queue = std::make_unique<ConversionQueue>();
  InputScan scan;
  QueueInputFolder(*queue, dir / "tree", OutputPlace::RunFolder, scan);
  std::vector<std::pair<std::string, std::string>> queued;
  for (const auto& [path, entry] : *queue) queued.emplace_back(path.substr(dir.path().size()), entry.Subfolder);
  // A folder's files come first in byte order (p1 before p2.PNG, the extension matched regardless
  // of case), then its subfolders by name, each depth first; names starting with '.' and non-PNG
  // files are passed over, and Subfolder is the path below the root with a trailing slash.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"tree/p1.png", ""},           {"tree/p2.PNG", ""},        {"tree/b.d/s.png", "b.d/"},
      {"tree/sub/link.png", "sub/"}, {"tree/sub/q.png", "sub/"}, {"tree/sub/deeper/r.png", "sub/deeper/"}};
  EXPECT_EQ(queued, expected);
  // empty.png counts as a problem, not as added.
  EXPECT_EQ(scan.added, 6);
  // Every .png name not queued is named, but for the links to folders, which are not followed.
  ASSERT_EQ(scan.problems.size(), 1u);
  EXPECT_EQ(scan.problems[0].path, dir / "tree/empty.png");
  EXPECT_EQ(scan.problems[0].text, "the file is empty");

  // Beside its input, a file's output folder is its own, and the tree needs no rebuilding.
  auto beside = std::make_unique<ConversionQueue>();
  QueueInputFolder(*beside, dir / "tree", OutputPlace::BesideInput, scan);
  // Index 5 is r.png, the last in the order above.
  EXPECT_EQ((*beside)[5].second.OutputFolder, dir / "tree/sub/deeper/");
  EXPECT_EQ((*beside)[5].second.Subfolder, "");
}

TEST(QueueInputPath, NamesWhatCannotBeQueued) {
  test::TempDir dir;
  test::WriteFile(dir / "a.png", "x");
  test::WriteFile(dir / "b.jpg", "x");
  test::WriteFile(dir / "empty.png", "");
  auto queue = std::make_unique<ConversionQueue>();
  InputScan scan;
  for (const char* name : {"a.png", "a.png", "b.jpg", "empty.png", "missing.png"})
    QueueInputPath(*queue, dir / name, OutputPlace::RunFolder, scan);
  // The repeated a.png adds neither an entry nor a problem, which is why three problems remain for
  // five paths.
  EXPECT_EQ(scan.added, 1) << "a path is queued once";
  ASSERT_EQ(scan.problems.size(), 3u);
  // Problems follow the order the paths were given in.
  EXPECT_EQ(scan.problems[0].text, "not a PNG file name");
  EXPECT_EQ(scan.problems[1].text, "the file is empty");
  EXPECT_EQ(scan.problems[2].text, "no such file");
}

// Several folders chosen together: each one's files below a subfolder of its own name; files
// chosen beside them, and a lone folder, as ever.
TEST(QueueInputPaths, PutsEachOfSeveralFoldersBelowItsOwnName) {
  test::TempDir dir;
  for (const char* folder : {"a", "a/photos", "a/photos/day", "b", "b/photos", "c"})
    ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
  for (const char* file : {"a/photos/1.png", "a/photos/day/2.png", "b/photos/1.png", "c/3.png", "4.png"})
    test::WriteFile(dir / file, "x");
  struct Case {
    const char* id;
    std::vector<std::string> inputs;
    std::vector<std::pair<std::string, std::string>> queued;  // path below the test's folder, Subfolder
  };
  // A lone folder's files sit below it as before; with several folders each gets its own name from
  // RootNames, a trailing slash changing nothing and the second "photos" becoming "photos (2)",
  // while files keep an empty Subfolder and the queue follows the order of the inputs.
  const std::vector<Case> cases = {
      {"one folder and a file",
       {"a/photos", "4.png"},
       {{"a/photos/1.png", ""}, {"a/photos/day/2.png", "day/"}, {"4.png", ""}}},
      {"three folders, two of one name, and a file among them",
       {"a/photos/", "4.png", "b/photos", "c"},
       {{"a/photos/1.png", "photos/"},
        {"a/photos/day/2.png", "photos/day/"},
        {"4.png", ""},
        {"b/photos/1.png", "photos (2)/"},
        {"c/3.png", "c/"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> inputs;
    for (const std::string& input : c.inputs) inputs.push_back(dir / input);
    ConversionQueue queue;
    InputScan scan;
    QueueInputPaths(queue, inputs, OutputPlace::RunFolder, scan);
    std::vector<std::pair<std::string, std::string>> queued;
    for (const auto& [path, entry] : queue) queued.emplace_back(path.substr(dir.path().size()), entry.Subfolder);
    EXPECT_EQ(queued, c.queued);
    EXPECT_TRUE(scan.problems.empty());
  }
}

TEST(RootNames, AreTheFoldersOwnNamesMadeUnique) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "here").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "here/in").c_str(), 0755), 0);
  // Each name is the path's last part with a slash; a taken name gets " (n)" with the lowest free
  // n, so "photos (2)" of /z clashes and becomes "photos (2) (2)", the fourth photos gets "(3)",
  // "/" becomes "root/" and "here/in/.." resolves to "here/".
  EXPECT_EQ(RootNames({"/x/photos", "/y/photos/", "/z/photos (2)", "/w/photos", "/", dir / "here/in/.."}),
            (std::vector<std::string>{"photos/", "photos (2)/", "photos (2) (2)/", "photos (3)/", "root/", "here/"}));
}

}  // namespace
}  // namespace rastello
