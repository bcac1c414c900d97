#pragma once
// What every window of the window mode shares: the run's records, the pictures, the
// requesters, and where the settings are kept.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/run/memory.h"
#include "engine/run/run_queue.h"
#include "gui/images.h"
#include "gui/progress_text.h"
#include "gui/requesters.h"
#include "gui/themes.h"
#include "gui/window_run.h"
#include "settings/settings.h"

namespace rastello::gui {

struct WindowContext {
  std::unique_ptr<WindowRun> run = std::make_unique<WindowRun>();
  Requesters* requesters = &DesktopRequesters();
  ImageStore images;
  std::string gfxFolder;     // the theme packages, ending in "/"; empty: the data folder's gfx/
  ThemeCatalogue themes;     // listed once at start
  std::string settingsPath;  // config.ini; empty: nothing is written
  FileConverter convert;     // none: the program's own; tests put a stand-in here
  bool screenshotMode = false;
  // How soon the progress window trusts the pace of a run, and how often its title counts the
  // files (gui/progress_text.h); tests shorten them.
  int64_t steadyAfterMs = kSteadyAfterMs;
  int64_t titleEveryMs = kTitleEveryMs;
  // What the preview may hold of a picture before it shows a part at a time; tests lower it.
  uint64_t previewBudget = kRunMemoryBudget;

  // The window's side of the run state.
  std::string fileListName = "untitled.qvl";
  int interfaceRefresh = 0;
  int preferencesStartPage = 0;

  Settings& settings() { return run->settings; }
  WindowRun& state() { return *run; }
};

}  // namespace rastello::gui
