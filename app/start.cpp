#include "app/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/cli_run.h"
#include "app/command_line.h"
#include "app/help.h"
#include "app/window_module_api.h"
#include "base/identity.h"
#include "i18n/strings.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/instance_lock.h"

namespace rastello {

namespace {

// An error line goes to standard output, where it always went, and to standard error as well.
void ErrorLine(Console& console, const std::string& line) {
  console.Line(line);
  console.ErrorLine(line);
}

int WindowModeUnavailable(Console& console) {
  ErrorLine(console, "Error: window mode is not available in this build");
  return 2;
}

// "Open with": a desktop starts the program with the file as its only argument.
std::string OpenedFile(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty() || args[0][0] == '-') return {};
  return args[0];
}

// The screenshot mode writes nothing into a folder that is missing or closed to the user, and
// shows nothing either: standard error says why no pictures will come, and the start fails.
bool CheckScreenshotFolder(const std::string& requested, Console& console) {
  const std::string folder = requested.empty() ? ProgramFolder() : requested;
  if (folder.empty()) return true;  // the window module cannot be found either, and that is said
  const int64_t size = FileSize(folder);
  std::string why;
  if (size == -1)
    why = "no such folder";
  else if (size != -2)
    why = "not a folder";
  else if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    why = std::strerror(errno);
  if (why.empty()) return true;
  console.ErrorLine("cannot save the screenshots in " + folder + ": " + why);
  return false;
}

int OpenWindow(WindowStart kind, const std::vector<std::string>& args, const std::string& folder, Console& console,
               const std::vector<std::string>& files = {}) {
  const std::string file = kind == WindowStart::Window ? OpenedFile(args) : std::string();
  std::vector<const char*> names;
  names.reserve(files.size());
  for (const std::string& name : files) names.push_back(name.c_str());
  const WindowModuleStart start{kWindowModuleVersion, kind,         file.c_str(),     folder.c_str(),
                                kShortName,           names.data(), int(names.size())};
  std::string error;
  const int code = RunWindowModule(start, error);
  if (code >= 0) return code;
  std::fprintf(stderr, "cannot load the window module: %s\n", error.c_str());
  return WindowModeUnavailable(console);
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, Console& console) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  const std::string title = ProgramTitle();
  InstanceLock lock;

  switch (parsed.kind) {
    case StartKind::Progress:
      // Like a command-line run it reads the window's settings and writes none, so it takes no
      // lock: the file manager's action works while the main window is open too.
      return OpenWindow(WindowStart::Progress, args, "", console, parsed.files);
    case StartKind::Window:
    case StartKind::Uninstall:
    case StartKind::Screenshot: {
      // A second window start ends at once and silently; a start that finds no place for the
      // lock says so rather than end as if another window were open.
      switch (lock.Acquire(kShortName, title, InstanceLock::Mode::Exclusive)) {
        case InstanceLock::Result::Acquired:
          break;
        case InstanceLock::Result::Busy:
          return 0;
        case InstanceLock::Result::Unavailable:
          console.ErrorLine("cannot take the instance lock: " + lock.reason());
          return 1;
      }
      if (parsed.kind == StartKind::Screenshot && !CheckScreenshotFolder(parsed.screenshotFolder, console)) return 1;
      const WindowStart kind = parsed.kind == StartKind::Window      ? WindowStart::Window
                               : parsed.kind == StartKind::Uninstall ? WindowStart::Uninstall
                                                                     : WindowStart::Screenshot;
      return OpenWindow(kind, args, parsed.screenshotFolder, console);
    }
    default:
      break;
  }

  // Command-line starts share the lock with each other, but not with an open window. The
  // lock guards the window's settings file, which the command line never touches, so a lock
  // file that cannot be made at all does not stop a conversion.
  if (lock.Acquire(kShortName, title, InstanceLock::Mode::Shared) == InstanceLock::Result::Busy) {
    ErrorLine(console, "Error: Another instance of " + std::string(kDisplayName) + " is running");
    return 1;
  }
  BuildStringTables("");
  if (parsed.output != "-") console.SetTitle(title);
  // What was ignored or taken otherwise than written, before the run or the error it led to.
  if (parsed.kind == StartKind::Run || parsed.kind == StartKind::Error)
    for (const std::string& note : parsed.notes) console.ErrorLine(note);
  switch (parsed.kind) {
    case StartKind::Version:
      console.Line(VersionText(kProgramVersion));
      return 0;
    case StartKind::Help:
      for (const std::string& line : HelpLines()) console.Line(line);
      return 0;
    case StartKind::Error:
      ErrorLine(console, "Error: " + parsed.error);
      if (parsed.pause) console.WaitKey();
      return 2;
    default:
      break;
  }
  // Standard output holds nothing but a JPEG written there.
  if (!parsed.quiet && parsed.output != "-")
    for (const std::string& line : BannerLines()) console.Line(line);
  int code = RunCommandLine(parsed, parsed.quiet, console);
  if (parsed.pause) {
    console.Line("Press any key to exit.");
    console.WaitKey();
  }
  return code;
}

}  // namespace rastello
