// Where the instance lock lives without a runtime folder: in a folder of the user's own in the
// shared temporary folder, which nobody else can hold, replace or redirect.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rastello {
namespace {

constexpr const char* kName = "Some Program 1.0";

class LockFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Keep("XDG_RUNTIME_DIR", runtime_);
    Keep("TMPDIR", temp_);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", shared.path().c_str(), 1);
    ::chmod(shared.path().c_str(), 01777);
  }
  void TearDown() override {
    Restore("XDG_RUNTIME_DIR", runtime_);
    Restore("TMPDIR", temp_);
  }
  std::string Private() const { return shared / ("prog-" + std::to_string(::geteuid())); }

  test::TempDir shared;

 private:
  static void Keep(const char* name, std::pair<bool, std::string>& kept) {
    const char* value = std::getenv(name);
    kept = {value != nullptr, value ? value : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& kept) {
    if (kept.first)
      ::setenv(name, kept.second.c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::pair<bool, std::string> runtime_, temp_;
};

TEST_F(LockFolderTest, MakesAPrivateFolderAndSharesNothing) {
  EXPECT_EQ(InstanceLock::LockPath("prog", kName), Private() + "/" + kName + ".lock");
  // What another user left in the shared folder under the lock's name is no matter.
  const int other = ::open((shared / (std::string(kName) + ".lock")).c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  InstanceLock lock;
  ASSERT_EQ(lock.Acquire("prog", kName, InstanceLock::Mode::Exclusive), InstanceLock::Result::Acquired);
  struct stat st;
  ASSERT_EQ(::lstat(Private().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(InstanceLock::LockPath("prog", kName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The lock still excludes the same user's second window.
  InstanceLock second;
  EXPECT_EQ(second.Acquire("prog", kName, InstanceLock::Mode::Shared), InstanceLock::Result::Busy);
  ::close(other);
}

TEST_F(LockFolderTest, RefusesAPrivateFolderItCannotTrust) {
  test::TempDir elsewhere;
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> make;
  };
  std::vector<Case> cases = {
      {"a link to another folder", [&](const std::string& f) { ::symlink(elsewhere.path().c_str(), f.c_str()); }},
      {"a folder others may write to",
       [](const std::string& f) {
         ::mkdir(f.c_str(), 0700);
         ::chmod(f.c_str(), 0777);
       }},
      {"a file", [](const std::string& f) { test::WriteFile(f, ""); }},
  };
  if (::geteuid() == 0)
    cases.push_back({"another user's folder", [](const std::string& f) {
                       ::mkdir(f.c_str(), 0700);
                       EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
                     }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Private());
    c.make(Private());
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire("prog", kName, InstanceLock::Mode::Shared), InstanceLock::Result::Unavailable);
    struct stat st;
    EXPECT_NE(::lstat(InstanceLock::LockPath("prog", kName).c_str(), &st), 0) << "a lock file was made there";
    EXPECT_EQ(test::ListFolder(elsewhere.path()), std::vector<std::string>{});
  }
  std::filesystem::remove_all(Private());
}

// The runtime folder is the user's own, but a link in the lock file's place is still not followed.
TEST_F(LockFolderTest, FollowsNoLinkInTheRuntimeFolder) {
  test::TempDir runtime, elsewhere;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_EQ(InstanceLock::LockPath("prog", kName), runtime / (std::string(kName) + ".lock"));
  ::symlink((elsewhere / "planted").c_str(), (runtime / (std::string(kName) + ".lock")).c_str());
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire("prog", kName, InstanceLock::Mode::Shared), InstanceLock::Result::Unavailable);
  EXPECT_EQ(test::ListFolder(elsewhere.path()), std::vector<std::string>{});
  ::unlink((runtime / (std::string(kName) + ".lock")).c_str());
  EXPECT_EQ(lock.Acquire("prog", kName, InstanceLock::Mode::Shared), InstanceLock::Result::Acquired);
}

}  // namespace
}  // namespace rastello
