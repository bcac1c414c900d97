// Where a file's output goes: the run's output folder opened once, the way below it walked one
// level at a time, never through a link or out of the folder.
#include "engine/run/output_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rastello {
namespace {

using test::TempDir;

// Each test starts with an empty out folder in a fresh temporary directory, opened once through
// roots; root is the folder every Target call resolves against.
class OutputTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT failing in SetUp ends the test before its body runs.
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    root = roots.Open(dir / "out/", why);
    ASSERT_TRUE(root) << why;
  }
  // EXPECT is used because ASSERT cannot return from a function that returns a value; after a
  // refusal the default OutputTarget is returned and the test goes on.
  OutputTarget Target(std::string_view below, std::string_view subfolder = "") {
    OutputTarget target;
    EXPECT_TRUE(TargetOf(root, below, subfolder, target, why)) << why;
    return target;
  }

  TempDir dir;
  OutputRoots roots;
  // Shared with roots, which hands back the same pointer when the same folder is opened again.
  std::shared_ptr<const OutputRoot> root;
  std::string why;
};

// A root records the device and inode stat reports for the folder. A missing folder gives no root
// and a reason naming its path.
TEST_F(OutputTargetTest, EachOutputFolderIsOpenedOnceAndKnownByWhereItLies) {
  EXPECT_EQ(roots.Open(dir / "out/", why), root);
  struct stat info;
  ASSERT_EQ(::stat((dir / "out").c_str(), &info), 0);
  EXPECT_EQ(root->device, uint64_t(info.st_dev));
  EXPECT_EQ(root->inode, uint64_t(info.st_ino));
  EXPECT_FALSE(roots.Open(dir / "missing/", why));
  EXPECT_NE(why.find(dir / "missing/"), std::string::npos) << why;
}

// Empty levels and "." are dropped from the way. made is 5, the length of the kept subfolder
// "2020/".
TEST_F(OutputTargetTest, NamesTheWayAndTheNameBelowTheFolder) {
  const OutputTarget target = Target("2020/./june//a.jpg", "2020/");
  EXPECT_EQ(target.way, "2020/june/");
  EXPECT_EQ(target.name, "a.jpg");
  EXPECT_EQ(target.made, 5u);
  EXPECT_EQ(target.path(), dir / "out/2020/june/a.jpg");
  EXPECT_EQ(target.Named("a (2).jpg").path(), dir / "out/2020/june/a (2).jpg");
  EXPECT_EQ(Target("a.jpg").way, "");
  // A trailing slash or an empty string leaves no file name, so both are refused along with
  // absolute paths and any climb above the folder.
  for (std::string_view outside : {"/etc/a.jpg", "../a.jpg", "sub/../../a.jpg", "sub/..", "sub/", ""}) {
    OutputTarget refused;
    EXPECT_FALSE(TargetOf(root, outside, "", refused, why)) << outside;
  }
}

// LookAt reports a missing way as nothing there rather than as a failure, but it refuses a link,
// whether as the final name or as a level on the way.
TEST_F(OutputTargetTest, LooksAtWhatIsThereWithoutFollowingALink) {
  FileThere there;
  EXPECT_TRUE(LookAt(Target("2020/june/a.jpg"), there, why)) << why;
  EXPECT_FALSE(there.exists) << "a way not made yet holds nothing";
  test::WriteFile(dir / "out/a.jpg", "jpeg");
  ASSERT_TRUE(LookAt(Target("a.jpg"), there, why)) << why;
  EXPECT_TRUE(there.exists);
  struct stat info;
  ASSERT_EQ(::stat((dir / "out/a.jpg").c_str(), &info), 0);
  EXPECT_EQ(there.inode, uint64_t(info.st_ino));

  // The link points at a.jpg, a real file inside the folder, and is still refused.
  ASSERT_EQ(::symlink("a.jpg", (dir / "out/b.jpg").c_str()), 0);
  EXPECT_FALSE(LookAt(Target("b.jpg"), there, why));
  EXPECT_NE(why.find("is a link"), std::string::npos) << why;
  ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "out/sub").c_str()), 0);
  EXPECT_FALSE(LookAt(Target("sub/a.jpg"), there, why));
  // The reason names the level where the walk stopped, with its trailing slash.
  EXPECT_EQ(why, dir / "out/sub/ is a link; links inside the output folder are not followed");
}

TEST_F(OutputTargetTest, MakesTheKeptSubfolderAndOpensTheWay) {
  const OutputTarget kept = Target("2020/june/a.jpg", "2020/june/");
  OpenFolder folder;
  // OpenWay fails until MakeWay has created the kept levels.
  EXPECT_FALSE(OpenWay(kept, folder, why)) << "not made yet";
  ASSERT_TRUE(MakeWay(kept, why)) << why;
  EXPECT_TRUE(test::Exists(dir / "out/2020/june"));
  ASSERT_TRUE(OpenWay(kept, folder, why)) << why;
  EXPECT_GE(folder.fd(), 0);

  // The mask's own levels are not made: they must be there.
  const OutputTarget masked = Target("web/a.jpg");
  EXPECT_TRUE(MakeWay(masked, why));
  EXPECT_FALSE(test::Exists(dir / "out/web"));
  EXPECT_FALSE(OpenWay(masked, folder, why));

  // A plain file standing where a level should be makes MakeWay fail, and the reason names that
  // level.
  test::WriteFile(dir / "out/file", "in the way");
  EXPECT_FALSE(MakeWay(Target("file/june/a.jpg", "file/june/"), why));
  EXPECT_EQ(why, dir / "out/file/ is not a folder");
}

// The one walk below a folder: never up, never through a link, and a look that stops where the
// way is not made yet.
TEST(WalkBelow, KeepsInsideTheFolder) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
  // A link inside the folder that leads elsewhere is refused even in Make mode.
  ASSERT_EQ(::symlink("/tmp", (dir / "link").c_str()), 0);
  OpenFolder root, folder;
  std::string why;
  ASSERT_TRUE(OpenFolderAt(dir.path(), root, why)) << why;
  size_t reached = 0;
  // In Look mode the walk goes as far as the way exists: only "a" is there, so reached is 1. Open
  // needs every level, and Make creates b and c, so reached becomes 3.
  EXPECT_TRUE(WalkBelow(root, dir.path(), "a/b/c/", WalkMode::Look, folder, reached, why)) << why;
  EXPECT_EQ(reached, 1u);
  EXPECT_FALSE(WalkBelow(root, dir.path(), "a/b/c/", WalkMode::Open, folder, reached, why));
  EXPECT_TRUE(WalkBelow(root, dir.path(), "a/b/c/", WalkMode::Make, folder, reached, why)) << why;
  EXPECT_EQ(reached, 3u);
  EXPECT_TRUE(test::Exists(dir / "a/b/c"));
  for (std::string_view way : {"../", "a/../../", "/etc/"}) {
    EXPECT_FALSE(WalkBelow(root, dir.path(), way, WalkMode::Look, folder, reached, why)) << way;
    EXPECT_NE(why.find("leads out of the output folder"), std::string::npos) << why;
  }
  EXPECT_FALSE(WalkBelow(root, dir.path(), "link/", WalkMode::Make, folder, reached, why));
  EXPECT_NE(why.find("is a link"), std::string::npos) << why;
  std::vector<std::string_view> levels;
  // LevelsBelow splits a way into its named levels, dropping "." and empty ones.
  ASSERT_TRUE(LevelsBelow("./a//b/", levels));
  EXPECT_EQ(levels, (std::vector<std::string_view>{"a", "b"}));
}

}  // namespace
}  // namespace rastello
