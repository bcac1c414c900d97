#include "app/start.h"

#include <cstdio>
#include <memory>

#include "app/cli_run.h"
#include "app/command_line.h"
#include "app/help.h"
#include "app/window_module_api.h"
#include "base/identity.h"
#include "engine/session/session.h"
#include "i18n/strings.h"
#include "platform/console.h"
#include "platform/instance_lock.h"

namespace rastello {

namespace {

int WindowModeUnavailable(Console& console) {
  console.Line("Error: window mode is not available in this build");
  return 2;
}

// "Open with": a desktop starts the program with the file as its only argument.
std::string OpenedFile(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty() || args[0][0] == '-') return {};
  return args[0];
}

int OpenWindow(WindowStart kind, const std::vector<std::string>& args, const std::string& folder,
               Console& console) {
  const std::string file = kind == WindowStart::Window ? OpenedFile(args) : std::string();
  const WindowModuleStart start{kWindowModuleVersion, kind, file.c_str(), folder.c_str(), kShortName};
  std::string error;
  const int code = RunWindowModule(start, error);
  if (code >= 0) return code;
  std::fprintf(stderr, "cannot load the window module: %s\n", error.c_str());
  return WindowModeUnavailable(console);
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, Console& console) {
  // Large: the settings and queue live for the whole process.
  auto session = std::make_unique<Session>();
  ParsedCommandLine parsed = ParseCommandLine(args, *session);
  const std::string title = ProgramTitle();
  InstanceLock lock;

  switch (parsed.kind) {
    case StartKind::Window:
    case StartKind::Uninstall:
    case StartKind::Screenshot: {
      // A second window start ends at once and silently.
      if (lock.Acquire(kShortName, title, InstanceLock::Mode::Exclusive) != InstanceLock::Result::Acquired) return 0;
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
    console.Line("Error: Another instance of " + std::string(kDisplayName) + " is running");
    return 1;
  }
  BuildStringTables("");
  console.SetTitle(title);
  switch (parsed.kind) {
    case StartKind::Version:
      console.Line(VersionText(kProgramVersion));
      return 0;
    case StartKind::Help:
      for (const std::string& line : HelpLines()) console.Line(line);
      return 0;
    case StartKind::Error:
      console.Line("Error: " + parsed.error);
      if (parsed.pause) console.WaitKey();
      return 2;
    default:
      break;
  }
  if (!parsed.quiet)
    for (const std::string& line : BannerLines()) console.Line(line);
  int code = RunCommandLine(*session, parsed.quiet, console);
  if (parsed.pause) {
    console.Line("Press any key to exit.");
    console.WaitKey();
  }
  return code;
}

}  // namespace rastello
