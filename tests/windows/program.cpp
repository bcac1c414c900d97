/*
 * Starts a program as a child process and watches it through the X server. The window manager's
 * client list, together with each window's PID and title properties, finds the program's mapped
 * windows. Frame extents turn a window's inside geometry into its frame. xdotool types keys, and
 * waitpid collects the exit status. Each X query opens and closes its own display connection, so
 * the methods can be called in any order. WaitForExit stores the code in exitCode_, and the
 * destructor checks it so a child already reaped is not killed.
 */
#include "windows/program.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

extern char** environ;

namespace rastello::test {

namespace {

using Clock = std::chrono::steady_clock;

// Gives the child the parent's environ with `env` laid over it, a key in both taking the value
// from `env`, because posix_spawnp receives a complete envp. Standard input is /dev/null, and
// standard error goes to errorFile, truncated, or to /dev/null when none is named. A failed spawn
// returns 0.
pid_t Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const std::string& errorFile = "") {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    const std::string kv(*e);
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) all[k] = v;
  std::vector<std::string> envStrings, argStrings = args;
  for (const auto& [k, v] : all) envStrings.push_back(std::string(k).append("=").append(v));
  // argv and envp point into argStrings and envStrings, which must stay alive until posix_spawnp
  // returns.
  std::vector<char*> argv, envp;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int status = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return status == 0 ? pid : 0;
}

// Reads up to 1024 items of a 32-bit property; Xlib returns format-32 data as longs, hence the
// cast. An absent property, another type or another format gives an empty vector.
std::vector<long> CardinalProperty(Display* display, Window window, const char* name, Atom kind) {
  std::vector<long> values;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, kind, &type, &format,
                         &items, &after, &data) == Success &&
      data && format == 32)
    for (unsigned long i = 0; i < items; ++i) values.push_back(reinterpret_cast<long*>(data)[i]);
  if (data) XFree(data);
  return values;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, int limitSeconds) {
  // timeout ends the command after limitSeconds, so a hung command cannot block waitpid forever.
  std::vector<std::string> command = {"timeout", std::to_string(limitSeconds)};
  command.insert(command.end(), args.begin(), args.end());
  const pid_t pid = Spawn(command, {});
  if (pid <= 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A command ended by a signal counts as -1, like a failed spawn.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunningProgram::RunningProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                               const std::string& errorFile) {
  pid_ = Spawn(args, env, errorFile);
}

RunningProgram::~RunningProgram() {
  // exitCode_ stays negative until WaitForExit reaps the child. Only a child not yet reaped is
  // killed, then waited for so it leaves no zombie.
  if (pid_ > 0 && exitCode_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

namespace {

std::string WindowName(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                         &data) == Success &&
      data && format == 8)
    name.assign(reinterpret_cast<const char*>(data), items);
  if (data) XFree(data);
  return name;
}

// The program's mapped windows, with that title when one is given.
std::vector<Window> ProgramWindows(Display* display, pid_t pid, const std::string& title) {
  std::vector<Window> windows;
  for (long client : CardinalProperty(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
    const std::vector<long> owner = CardinalProperty(display, Window(client), "_NET_WM_PID", XA_CARDINAL);
    XWindowAttributes attributes;
    // A window counts only when _NET_WM_PID holds exactly one value equal to pid and the window is
    // viewable. With an empty title the name is never read.
    if (owner.size() == 1 && owner[0] == pid && XGetWindowAttributes(display, Window(client), &attributes) &&
        attributes.map_state == IsViewable && (title.empty() || WindowName(display, Window(client)) == title))
      windows.push_back(Window(client));
  }
  return windows;
}

}  // namespace

unsigned long RunningProgram::WaitForWindow(int limitMs, const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  Window found = 0;
  while (!found && Clock::now() < deadline) {
    const std::vector<Window> windows = ProgramWindows(display, pid_, title);
    // With several matches, the last one in _NET_CLIENT_LIST is taken.
    if (!windows.empty()) found = windows.back();
    if (!found) ::poll(nullptr, 0, 20);
  }
  XCloseDisplay(display);
  return found;
}

bool RunningProgram::WaitForNoWindow(const std::string& title, int limitMs) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  // The check runs before the deadline test, so a window already gone gives true even with limitMs
  // 0.
  bool gone = false;
  while (!(gone = ProgramWindows(display, pid_, title).empty()) && Clock::now() < deadline) ::poll(nullptr, 0, 20);
  XCloseDisplay(display);
  return gone;
}

FrameGeometry RunningProgram::Frame(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  // The -1 fields make the first sample never match. If the 5 seconds pass, the last sample is
  // returned.
  FrameGeometry last{-1, -1, -1, -1, -1, -1};
  if (!display) return last;
  // The window settles its height and place just after mapping: wait until two looks agree.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    XGetWindowAttributes(display, Window(window), &a);
    XTranslateCoordinates(display, Window(window), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    std::vector<long> extents = CardinalProperty(display, Window(window), "_NET_FRAME_EXTENTS", XA_CARDINAL);
    extents.resize(4, 0);  // left, right, top, bottom
    // Example: the inside at (100, 80) on the root, 500 x 300, with extents left 1, right 1, top
    // 25, bottom 4, gives a frame at (99, 55) of 502 x 329.
    const FrameGeometry now{x - int(extents[0]),
                            y - int(extents[2]),
                            a.width + int(extents[0] + extents[1]),
                            a.height + int(extents[2] + extents[3]),
                            a.width,
                            a.height};
    if (now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height) break;
    last = now;
    ::poll(nullptr, 0, 100);
  }
  XCloseDisplay(display);
  return last;
}

bool RunningProgram::Keys(unsigned long window, const std::string& keys) {
  std::vector<std::string> command = {"xdotool", "windowactivate",  "--sync", std::to_string(window),
                                      "key",     "--clearmodifiers"};
  // Splits on blanks, and runs of blanks add no empty arguments. For example, "alt+h a" adds
  // "alt+h" and "a".
  for (size_t start = 0; start < keys.size();) {
    const size_t blank = std::min(keys.find(' ', start), keys.size());
    if (blank > start) command.push_back(keys.substr(start, blank - start));
    start = blank + 1;
  }
  return RunCommand(command) == 0;
}

int RunningProgram::WaitForExit(int limitMs) {
  if (exitCode_ >= 0) return exitCode_;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  int status = 0;
  while (Clock::now() < deadline) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A death by signal reports 128 plus the signal number, so SIGKILL gives 137. At the
      // deadline -1 is returned and the child stays unreaped, so a later call can still collect
      // its code.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    ::poll(nullptr, 0, 10);
  }
  return -1;
}

}  // namespace rastello::test
