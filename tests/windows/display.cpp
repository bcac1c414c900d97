/*
 * Starts a private X server (Xvfb) and an openbox window manager for the window tests, and stops
 * them again. Start reads the display number from Xvfb through a pipe, points DISPLAY at it, then
 * waits until openbox has marked the root window. Both waits share one 20-second limit. On any
 * failure Start fills `error` and calls Stop, which ends the manager before the server.
 */
#include "windows/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace rastello::test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);

// Looks up args[0] through PATH and runs it with this process's environment. It returns 0 when
// spawning fails, so a pid of 0 means no process. The strings are taken by value so that argv can
// point into their own buffers.
pid_t Spawn(std::vector<std::string> args, const posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

// Sends SIGTERM and polls every 10 ms for up to 5 seconds, then falls back to SIGKILL and a
// blocking reap. Zeroing pid makes a second call do nothing.
void End(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    ::poll(nullptr, 0, 10);
  }
  pid = 0;
}

// openbox announces itself on the root window once it manages the screen.
bool ManagerRunning(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &items, &after, &data);
  // The property holds exactly one window id only once the manager has set it.
  const bool found = status == Success && items == 1;
  if (data) XFree(data);
  return found;
}

}  // namespace

bool TestDisplay::Start(std::string& error) {
  // Xvfb writes its display number to the pipe once it accepts connections.
  int fds[2];
  if (::pipe(fds) != 0) {
    error = "no pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child closes the read end and sends its error output to /dev/null. It keeps the write end
  // so Xvfb can write the number to it.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  server_ = Spawn(
      {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-noreset", "-nolisten", "tcp"},
      &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto limit = std::chrono::steady_clock::now() + kStartLimit;
  while (server_ > 0 && std::chrono::steady_clock::now() < limit && number.find('\n') == std::string::npos) {
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, size_t(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    error = "Xvfb did not start";
    Stop();
    return false;
  }
  // For example, "99\n" gives ":99".
  name_ = ":" + number.substr(0, number.find('\n'));
  ::setenv("DISPLAY", name_.c_str(), 1);

  manager_ = Spawn({"openbox", "--sm-disable"});
  Display* display = XOpenDisplay(name_.c_str());
  bool running = false;
  while (display && manager_ > 0 && !(running = ManagerRunning(display)) && std::chrono::steady_clock::now() < limit)
    ::poll(nullptr, 0, 20);
  if (display) XCloseDisplay(display);
  if (!running) {
    error = "openbox did not start on " + name_;
    Stop();
    return false;
  }
  return true;
}

void TestDisplay::Stop() {
  End(manager_);
  End(server_);
}

}  // namespace rastello::test
