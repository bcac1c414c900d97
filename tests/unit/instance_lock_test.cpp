// Where the instance lock lives without a runtime folder: in a folder of the user's own in the
// shared temporary folder, which nobody else can hold, replace or redirect; and when someone
// took that folder's place, in a folder of the user's own in the cache folder.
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
    Keep("XDG_CACHE_HOME", cache_);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", shared.path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::chmod(shared.path().c_str(), 01777);
  }
  void TearDown() override {
    Restore("XDG_RUNTIME_DIR", runtime_);
    Restore("TMPDIR", temp_);
    Restore("XDG_CACHE_HOME", cache_);
  }
  std::string Private() const { return shared / ("prog-" + std::to_string(::geteuid())); }
  std::string Cached() const { return home / "cache/prog"; }

  test::TempDir shared, home;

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
  std::pair<bool, std::string> runtime_, temp_, cache_;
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

// A folder in the private folder's place that the user cannot trust is left alone, and the
// lock goes to the cache folder; when that is taken too, Acquire says why.
TEST_F(LockFolderTest, PassesAFolderItCannotTrustOnToTheCacheFolder) {
  test::TempDir elsewhere;
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> make;
    const char* why;
  };
  std::vector<Case> cases = {
      {"a link to another folder", [&](const std::string& f) { ::symlink(elsewhere.path().c_str(), f.c_str()); },
       "not a folder"},
      {"a folder others may write to",
       [](const std::string& f) {
         ::mkdir(f.c_str(), 0700);
         ::chmod(f.c_str(), 0777);
       },
       "others may write to it"},
      {"a file", [](const std::string& f) { test::WriteFile(f, ""); }, "not a folder"},
  };
  if (::geteuid() == 0)
    cases.push_back({"another user's folder",
                     [](const std::string& f) {
                       ::mkdir(f.c_str(), 0700);
                       EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
                     },
                     "belongs to another user"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Private());
    std::filesystem::remove_all(home / "cache");
    c.make(Private());
    {
      InstanceLock lock;
      ASSERT_EQ(lock.Acquire("prog", kName, InstanceLock::Mode::Exclusive), InstanceLock::Result::Acquired);
      EXPECT_EQ(lock.path(), Cached() + "/" + kName + ".lock");
      struct stat st;
      ASSERT_EQ(::lstat(Cached().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_NE(::lstat(InstanceLock::LockPath("prog", kName).c_str(), &st), 0) << "a lock file was made there";
      EXPECT_EQ(test::ListFolder(elsewhere.path()), std::vector<std::string>{});
      // Every start of the user comes to the same place.
      InstanceLock second;
      EXPECT_EQ(second.Acquire("prog", kName, InstanceLock::Mode::Shared), InstanceLock::Result::Busy);
    }
    // The cache folder's place taken as well: nowhere is left.
    std::filesystem::remove_all(home / "cache");
    ::mkdir((home / "cache").c_str(), 0755);
    c.make(Cached());
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire("prog", kName, InstanceLock::Mode::Shared), InstanceLock::Result::Unavailable);
    EXPECT_EQ(lock.reason(), Private() + "/: " + c.why + "; " + Cached() + "/: " + c.why);
    EXPECT_EQ(test::ListFolder(elsewhere.path()), std::vector<std::string>{});
  }
  std::filesystem::remove_all(Private());
}

// The runtime folder is the user's own, but a link in the lock file's place is still not
// followed: the lock goes on to the next folder.
TEST_F(LockFolderTest, FollowsNoLinkInTheRuntimeFolder) {
  test::TempDir runtime, elsewhere;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const std::string inRuntime = runtime / (std::string(kName) + ".lock");
  EXPECT_EQ(InstanceLock::LockPath("prog", kName), inRuntime);
  ::symlink((elsewhere / "planted").c_str(), inRuntime.c_str());
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire("prog", kName, InstanceLock::Mode::Shared), InstanceLock::Result::Acquired);
  EXPECT_EQ(lock.path(), Private() + "/" + kName + ".lock");
  EXPECT_EQ(test::ListFolder(elsewhere.path()), std::vector<std::string>{});
  ::unlink(inRuntime.c_str());
  EXPECT_EQ(lock.Acquire("prog", kName, InstanceLock::Mode::Shared), InstanceLock::Result::Acquired);
  EXPECT_EQ(lock.path(), inRuntime);
  std::filesystem::remove_all(Private());
}

// A runtime folder that is not the user's alone is passed over like any other.
TEST_F(LockFolderTest, ARuntimeFolderOthersMayWriteToIsPassedOver) {
  test::TempDir runtime;
  ::chmod(runtime.path().c_str(), 0777);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire("prog", kName, InstanceLock::Mode::Exclusive), InstanceLock::Result::Acquired);
  EXPECT_EQ(lock.path(), Private() + "/" + kName + ".lock");
  EXPECT_EQ(test::ListFolder(runtime.path()), std::vector<std::string>{});
  std::filesystem::remove_all(Private());
}

}  // namespace
}  // namespace rastello
