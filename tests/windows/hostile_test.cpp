// What a hostile review found the windows doing: a start held up for minutes by a theme
// package, a settings file written over what a link names, a window that another user could
// keep from opening, a window frozen while the update server took its time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/session/formats.h"
#include "gui/ids.h"
#include "gui/images.h"
#include "gui/theme_package.h"
#include "settings/settings_file.h"
#include "support/images.h"
#include "support/temp_dir.h"
#include "support/zip.h"
#include "update/loopback_server.h"
#include "windows/program.h"
#include "windows/window_fixture.h"

namespace rastello::test {
namespace {

// A copy of the program with its modules in a folder of its own, so that its gfx/ folder is
// the test's: the program takes its themes from beside itself.
class ProgramTree : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"bin", "bin/gfx", "runtime", "config", "config/Tessaly", "config/Tessaly/rastello"})
      ::mkdir((dir / folder).c_str(), 0755);
    ::chmod((dir / "runtime").c_str(), 0700);
    const std::string built = FolderOf(RASTELLO_EXE);
    for (const char* file : {"rastello", "librastello_gui.so", "librastello_bitmap.so"}) {
      WriteFile(dir / "bin/" + file, ReadFile(built + file));
      ::chmod((dir / "bin/" + file).c_str(), 0755);
    }
  }
  static std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
  std::map<std::string, std::string> Env() {
    return {{"XDG_CONFIG_HOME", dir / "config"},
            {"XDG_RUNTIME_DIR", dir / "runtime"},
            {"RASTELLO_UPDATE_URL", "http://127.0.0.1:1/"}};
  }
  std::string ConfigPath() const { return dir / "config/Tessaly/rastello/config.ini"; }
  void Settle(const std::string& theme) {
    Settings s;
    ResetSettings(s, false);
    s.UITheme = theme;
    ASSERT_TRUE(WriteSettingsFile(s, {AllowedInputFormats(), AllowedOutputFormats()}, ConfigPath()));
  }
  // Starts the program, waits at most `limitMs` for its window and closes it.
  void StartAndClose(int limitMs, const std::map<std::string, std::string>& env) {
    RunningProgram program({dir / "bin/rastello"}, env, dir / "err.txt");
    const auto start = std::chrono::steady_clock::now();
    const unsigned long window = program.WaitForWindow(limitMs);
    held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_NE(window, 0u) << "no window within " << limitMs << " ms";
    ASSERT_TRUE(program.Keys(window, "alt+x"));
    EXPECT_EQ(program.WaitForExit(), 0);
  }

  TempDir dir;
  std::chrono::milliseconds held{0};
};

// A theme.cfg that gives every picture of every registry one of `entries`, in turn.
std::string EveryPictureIs(const std::vector<std::string>& entries) {
  size_t next = 0;
  auto line = [&](const gui::ImageKey& key) {
    return std::string(key.key) + "=" + entries[next++ % entries.size()] + "\r\n";
  };
  std::string cfg = "[Theme]\r\nName=All\r\n[Buttons]\r\n";
  for (const gui::ImageKey& key : gui::RegistryKeys(gui::Registry::Buttons)) cfg += line(key);
  cfg += "[Icons]\r\n";
  for (const gui::ImageKey& key : gui::RegistryKeys(gui::Registry::Menu)) cfg += line(key);
  return cfg;
}

// Theme packages that once held the window's start up for minutes, or for ever: each start
// must show its window in a few seconds.
TEST_F(ProgramTree, NoThemePackageHoldsUpTheStart) {
  const struct {
    const char* what;
    std::function<void(const std::string& gfx)> make;
    const char* theme;
  } cases[] = {
      // Pictures of 1024 x 1024 pixels whose data inflates 3.4 GB past their rows, in a package
      // of a few MB: eight of them, for every picture in turn.
      {"pictures that inflate far past their rows",
       [](const std::string& gfx) {
         const std::string png = PngRunningOn(2, 1024, 1024, 3400, true);
         ASSERT_LE(png.size(), gui::kThemePictureLimit);
         std::vector<std::string> names;
         std::vector<ZipEntry> entries = {{"theme.cfg", ""}};
         for (int i = 0; i < 8; ++i) {
           names.push_back("bomb" + std::to_string(i) + ".png");
           entries.push_back({names.back(), png});
         }
         entries[0].data = EveryPictureIs(names);
         WriteFile(gfx + "bomb.zip", MakeZip(entries));
       },
       "bomb"},
      {"a named pipe as the theme's package",
       [](const std::string& gfx) { ASSERT_EQ(::mkfifo((gfx + "pipe.zip").c_str(), 0644), 0); }, "pipe"},
      // 200 packages of 32 MB each whose pictures come after a hole in the file.
      {"200 large packages",
       [](const std::string& gfx) {
         const std::string zip =
             MakeZip({{"theme.cfg", EveryPictureIs({"go.png"})}, {"go.png", PngRunningOn(2, 16, 16, 0, true)}});
         for (int i = 0; i < 200; ++i) {
           const int fd = ::open((gfx + "large" + std::to_string(1000 + i) + ".zip").c_str(), O_WRONLY | O_CREAT, 0644);
           ASSERT_EQ(::pwrite(fd, zip.data(), zip.size(), off_t(gui::kThemePackageLimit - zip.size())),
                     ssize_t(zip.size()));
           ::close(fd);
         }
       },
       "large1100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir / "bin/gfx");
    ::mkdir((dir / "bin/gfx").c_str(), 0755);
    c.make(dir / "bin/gfx/");
    Settle(c.theme);
    StartAndClose(8000, Env());
  }
}

// A directory of 600,000 records in 31 MB: the start looks at the first 4,096 of them.
TEST_F(ProgramTree, AHugeDirectoryCostsNoMoreThanItsFirstEntries) {
  const std::string zip =
      ZipWithRecords({{"theme.cfg", EveryPictureIs({"go.png"})}, {"go.png", PngRunningOn(2, 16, 16, 0, true)}}, 600000);
  ASSERT_LE(zip.size(), gui::kThemePackageLimit);
  WriteFile(dir / "bin/gfx/huge.zip", zip);
  Settle("huge");
  StartAndClose(8000, Env());
  EXPECT_LT(held, std::chrono::milliseconds(4000));
}

// Exiting the window never puts the settings through a link in config.ini's place, whatever it
// leads to (root with a user's home, su or sudo -E, once wrote over /etc/passwd so): the link and
// its target stay, and standard error says why. Nor into a settings folder of another user's.
TEST(HostileProgram, TheSettingsGoNeitherThroughALinkNorIntoAnotherUsersFolder) {
  const struct {
    const char* what;
    std::function<void(const std::string& target)> make;
  } cases[] = {
      {"a read-only file",
       [](const std::string& target) {
         WriteFile(target, "root:x:0:0:root:/root:/bin/sh\n");
         ::chmod(target.c_str(), 0444);
       }},
      {"a named pipe", [](const std::string& target) { ::mkfifo(target.c_str(), 0644); }},
      {"the user's own file", [](const std::string& target) { WriteFile(target, "kept by a dotfile manager\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* folder : {"runtime", "config", "config/Tessaly", "config/Tessaly/rastello"})
      ::mkdir((dir / folder).c_str(), 0700);
    const std::string target = dir / "target", config = dir / "config/Tessaly/rastello/config.ini";
    c.make(target);
    ASSERT_EQ(::symlink(target.c_str(), config.c_str()), 0);
    struct stat before;
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    const std::string bytes = S_ISREG(before.st_mode) ? ReadFile(target) : "";

    RunningProgram program({RASTELLO_EXE}, {{"XDG_CONFIG_HOME", dir / "config"}, {"XDG_RUNTIME_DIR", dir / "runtime"}},
                           dir / "err.txt");
    const unsigned long window = program.WaitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(program.Keys(window, "alt+x"));
    ASSERT_EQ(program.WaitForExit(), 0);

    struct stat after, link;
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    ASSERT_EQ(::lstat(config.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(ReadFile(target), bytes);
    }
    const std::string line = "settings not saved to " + config + ": it is a link, which is not followed\n";
    EXPECT_NE(ReadFile(dir / "err.txt").find(line), std::string::npos) << ReadFile(dir / "err.txt");
  }

  if (::geteuid() != 0) return;
  // The settings folder of user nobody, as root sees it with that user's home.
  TempDir dir;
  for (const char* folder : {"runtime", "config", "config/Tessaly", "config/Tessaly/rastello"}) {
    ::mkdir((dir / folder).c_str(), 0755);
    if (std::string(folder) != "runtime") {
      ASSERT_EQ(::chown((dir / folder).c_str(), 65534, 65534), 0);
    }
  }
  RunningProgram program({RASTELLO_EXE}, {{"XDG_CONFIG_HOME", dir / "config"}, {"XDG_RUNTIME_DIR", dir / "runtime"}},
                         dir / "err.txt");
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(program.Keys(window, "alt+x"));
  ASSERT_EQ(program.WaitForExit(), 0);
  EXPECT_EQ(ListFolder(dir / "config/Tessaly/rastello"), std::vector<std::string>{});
  const std::string folder = dir / "config/Tessaly/rastello/";
  EXPECT_NE(ReadFile(dir / "err.txt")
                .find("settings not saved to " + folder + "config.ini: " + folder + " belongs to another user\n"),
            std::string::npos)
      << ReadFile(dir / "err.txt");
}

// Without a runtime folder, another user made the program's private folder in the shared
// temporary folder first: the window opens all the same, with the lock in the cache folder,
// and a second window still finds it there.
TEST(HostileProgram, AWindowOpensWhenAnotherUserTookTheLockFolder) {
  TempDir dir;
  ::mkdir((dir / "shared").c_str(), 0755);
  ::chmod((dir / "shared").c_str(), 01777);
  const std::string taken = dir / ("shared/rastello-" + std::to_string(::geteuid()));
  ::mkdir(taken.c_str(), 0755);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
  } else {
    ::chmod(taken.c_str(), 0777);
  }
  const std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", ""},
                                                  {"TMPDIR", dir / "shared"},
                                                  {"XDG_CACHE_HOME", dir / "cache"},
                                                  {"XDG_CONFIG_HOME", dir / "config"}};
  RunningProgram program({RASTELLO_EXE}, env);
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u) << "the start ended without a window";
  EXPECT_EQ(ListFolder(dir / "cache/rastello"), std::vector<std::string>{"Tessaly PNG to JPG 3.3.lock"});
  EXPECT_EQ(ListFolder(taken), std::vector<std::string>{});
  RunningProgram second({RASTELLO_EXE}, env);
  EXPECT_EQ(second.WaitForExit(), 0);
  ASSERT_TRUE(program.Keys(window, "alt+x"));
  EXPECT_EQ(program.WaitForExit(), 0);
}

// The check waits for the server on a worker thread: the window goes on handling its events
// under the busy pointer, takes no input meanwhile, and is itself again afterwards.
TEST_F(WindowTest, TheWindowKeepsHandlingEventsWhileTheServerAnswers) {
  Open();
  LoopbackServer server(Reply::LateAnswer, "HTTP/1.0 200 OK\r\n\r\n330", 600);
  ::setenv("RASTELLO_UPDATE_URL", ("http://127.0.0.1:" + std::to_string(server.port()) + "/").c_str(), 1);
  int ticks = 0;
  bool busy = false, disabled = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ++ticks;
    busy = busy || wxIsBusy();
    disabled = disabled || !window->IsEnabled();
  });
  timer.Start(30);
  const auto start = std::chrono::steady_clock::now();
  window->RunItem(gui::kItemCheckForNewVersion);
  const auto held = std::chrono::steady_clock::now() - start;
  timer.Stop();
  ::unsetenv("RASTELLO_UPDATE_URL");
  EXPECT_GE(held, std::chrono::milliseconds(600));
  EXPECT_GE(ticks, 5) << "the window stood still while it waited";
  EXPECT_TRUE(busy);
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(window->IsEnabled());
  EXPECT_FALSE(wxIsBusy());
  ASSERT_EQ(requesters.messages.size(), 1u);
  EXPECT_EQ(requesters.messages[0].text,
            "There is no update of Tessaly PNG to JPG yet. You're using the most recent version.");
}

}  // namespace
}  // namespace rastello::test
