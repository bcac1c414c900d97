#include "gui/window_mode.h"

#include <wx/app.h>
#include <wx/display.h>

#include "engine/session/formats.h"
#include "gui/context.h"
#include "gui/links.h"
#include "gui/main_window.h"
#include "gui/theme_pictures.h"
#include "gui/update_prompts.h"
#include "i18n/strings.h"
#include "platform/helper_process.h"
#include "settings/settings_file.h"

namespace rastello::gui {

void LoadWindowMode(WindowContext& context) {
  const wxRect desktop = wxDisplay(0u).GetClientArea();
  ReadSettingsFile(context.settings(), context.settingsPath, DesktopSize{desktop.width, desktop.height});
  BuildStringTables("");
  context.images.LoadBuiltIn(ToolbarIconSize(context.settings().UISize));
  if (context.gfxFolder.empty()) context.gfxFolder = DataFolder() + "gfx/";
  context.themes = ListThemes(context.gfxFolder);
  LoadTheme(context, true, true, true);
}

MainWindow* OpenMainWindow(WindowContext& context, const std::string& openedFile) {
  auto* window = new MainWindow(context);
  window->Prepare();
  if (!openedFile.empty()) window->AddInputFile(openedFile);
  return window;
}

void FinishWindowMode(WindowContext& context) {
  Settings& s = context.settings();
  if (s.OutFoldersHistory == 0) s.RecentOutFolders.clear();
  WriteSettingsFile(s, {AllowedInputFormats(), AllowedOutputFormats()}, context.settingsPath);
}

int StartWindowMode(const std::string& openedFile) {
  WindowContext context;
  context.settingsPath = SettingsFilePath();
  // A run of several files takes the bitmap path in helper processes of this program, so that
  // a fault in the bitmap library costs one file, not the window.
  context.run->helperProgram = ProgramFile();
  LoadWindowMode(context);
  MainWindow* window = OpenMainWindow(context, openedFile);
  // Its question belongs over the window, so it waits until the window is in its place.
  window->WhenReady([window, &context] { ScheduledUpdateCheckFromWindow(window, context); });
  wxTheApp->OnRun();
  FinishWindowMode(context);
  return 0;
}

}  // namespace rastello::gui
