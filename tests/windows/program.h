#pragma once
// The real program started in a window of the test display, found and driven like a user
// would: by its window, its keys and its settings file.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace rastello::test {

// Where the window manager shows a window: its frame's top-left corner and outer size, and
// the size of the window inside the frame.
struct FrameGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  int insideWidth = 0, insideHeight = 0;
};

class RunningProgram {
 public:
  // Starts the program with `args`, the test display and `env` added to the environment; its
  // standard error goes to `errorFile` when one is named.
  RunningProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const std::string& errorFile = "");
  ~RunningProgram();  // ends the program if it still runs

  // The program's main window once it is mapped, or 0 after `limitMs`; with a title, its
  // window of that title.
  unsigned long WaitForWindow(int limitMs = 10000, const std::string& title = "");
  // True once no window of the program has that title, false after `limitMs`.
  bool WaitForNoWindow(const std::string& title, int limitMs = 10000);
  // Its frame, once the size has stopped changing.
  FrameGeometry Frame(unsigned long window);
  // Activates the window and types the keys (xdotool names, e.g. "alt+x"; several between blanks).
  bool Keys(unsigned long window, const std::string& keys);
  // The exit code, or -1 when it has not ended within `limitMs`.
  int WaitForExit(int limitMs = 10000);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int exitCode_ = -1;
};

// Runs a command with a time limit; its exit code, or -1.
int RunCommand(const std::vector<std::string>& args, int limitSeconds = 10);

}  // namespace rastello::test
