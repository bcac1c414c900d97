// A folder tree that changes while the run walks it: a subfolder swapped for a link to a folder
// outside the tree, between the reading of its parent and its own opening, is not followed.
#include <sys/stat.h>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

TEST_F(CliTest, ASubfolderSwappedForALinkWhileTheWalkGoesIsNotFollowed) {
  for (const char* folder : {"in", "in/sub", "elsewhere", "out"}) ::mkdir((dir / folder).c_str(), 0755);
  for (const char* file : {"in/a.png", "in/sub/b.png", "elsewhere/secret.png"})
    SavePng(MakeRgb(16, 12, [](int x, int y) { return Gradient(x, y, 16, 12); }).get(), dir / file);
  ProgramOptions options;
  options.env = {{"LD_PRELOAD", RASTELLO_WRITE_SHIM},
                 {"RASTELLO_SHIM_SWAP_FOLDER", dir / "in/sub"},
                 {"RASTELLO_SHIM_SWAP_TO", dir / "elsewhere"},
                 {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  const ProgramResult r = Run({"-q", "-i", "in", "-o", "out"}, options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "in/sub/: no longer a folder (it became a link while the walk went)\n");
  EXPECT_EQ(ListFolder(dir / "out"), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(ListFolder(dir / "elsewhere"), std::vector<std::string>{"secret.png"});
}

}  // namespace
}  // namespace rastello::test
