// Where the program looks for its modules and data: beside itself in a build tree, relative to
// its own folder in an installed tree (wherever that tree was moved), the configured folders last.
#include "app/install_layout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace rastello {
namespace {

const InstallLayout kLayout{"../lib/x86_64-linux-gnu/rastello", "/nowhere/lib/rastello", "../share/rastello",
                            "/nowhere/share/rastello"};

TEST(InstallLayout, ModulesBesideTheProgramThenRelativeThenConfigured) {
  EXPECT_EQ(ModuleFolders("/home/me/opt/bin/", kLayout),
            (std::vector<std::string>{"/home/me/opt/bin/", "/home/me/opt/lib/x86_64-linux-gnu/rastello/",
                                      "/nowhere/lib/rastello/"}));
}

// Installed where it was configured for, the relative folders name the configured ones, and
// each folder is tried once.
TEST(InstallLayout, TheBuiltRelativeFoldersLeadToTheConfiguredOnes) {
  const InstallLayout& built = BuiltLayout();
  const std::string bin = std::string(RASTELLO_BINDIR) + "/";
  EXPECT_EQ(ModuleFolders(bin), (std::vector<std::string>{bin, built.moduleAbsolute + "/"}));

  test::TempDir dir;
  const std::string data = std::filesystem::path(dir / "bin/" + built.dataRelative).lexically_normal().string();
  std::filesystem::create_directories(data);
  EXPECT_EQ(DataFolderOf(dir / "bin/"), data + "/");
  EXPECT_EQ(std::filesystem::path(bin + built.dataRelative).lexically_normal(),
            std::filesystem::path(built.dataAbsolute).lexically_normal());
}

TEST(InstallLayout, DataFolderOfEachKindOfTree) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // made inside the test's folder
    const char* program;               // the program's folder, inside the test's folder
    const char* expected;              // inside the test's folder, or absolute
  };
  const Case cases[] = {
      {"build tree: the themes beside the program", {"build/gfx"}, "build/", "build/"},
      {"installed, or moved as a whole", {"opt/bin", "opt/share/rastello/gfx"}, "opt/bin/", "opt/share/rastello/"},
      {"a build tree inside an installed tree is still a build tree",
       {"opt/bin/gfx", "opt/share/rastello/gfx"},
       "opt/bin/",
       "opt/bin/"},
      {"the program alone: the configured folder", {"lone/bin"}, "lone/bin/", "/nowhere/share/rastello/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    for (const std::string& folder : c.folders) std::filesystem::create_directories(dir / folder);
    const std::string expected = c.expected[0] == '/' ? c.expected : dir / c.expected;
    EXPECT_EQ(DataFolderOf(dir / c.program, kLayout), expected);
  }
}

}  // namespace
}  // namespace rastello
