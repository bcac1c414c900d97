#pragma once
// The entry of the window module: the windows, the update check and the maintenance modes,
// built on wxWidgets and GTK. The program loads it only to open a window, so that a
// command-line run never maps a GUI library.
#include <string>

namespace rastello {

enum class WindowStart : int {
  Window = 0,      // the main window
  Uninstall = 1,   // -U
  Screenshot = 2,  // -T FOLDER
  Progress = 3,    // --progress-window FILE...: converted with the window's settings, the progress window alone
};

struct WindowModuleStart {
  int version;
  WindowStart kind;
  const char* file;              // the first argument when it is not an option ("Open with"), else ""
  const char* screenshotFolder;  // the folder of -T, else ""
  const char* programPath;       // argv[0], for the toolkit
  const char* const* files;      // what --progress-window names, `fileCount` of them
  int fileCount;
};

inline constexpr int kWindowModuleVersion = 2;
inline constexpr const char* kWindowModuleName = "librastello_gui.so";
inline constexpr const char* kWindowModuleEntry = "rastello_window_module";
using WindowModuleEntry = int (*)(const WindowModuleStart*);

// Loads the module (beside the program in a build tree, else where it is installed) and runs
// the start; returns its exit code, or -1 with `error` set when the module cannot be loaded.
int RunWindowModule(const WindowModuleStart& start, std::string& error);

}  // namespace rastello
