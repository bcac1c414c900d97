/*
 * Drives the window mode and the file manager's conversion, and both read the settings, pictures
 * and themes through LoadWindowMode first. StartWindowMode then opens the main window, runs the
 * application's loop until it ends and writes the settings. ConvertWithProgressWindow queues the
 * given paths, shows a warning for whatever cannot start, and runs the progress window alone
 * without writing the settings.
 */
#include "gui/window_mode.h"

#include <wx/app.h>
#include <wx/display.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "engine/inputs.h"
#include "engine/run/checks.h"
#include "engine/session/formats.h"
#include "gui/context.h"
#include "gui/conversion.h"
#include "gui/links.h"
#include "gui/main_window.h"
#include "gui/progress_window.h"
#include "gui/requesters.h"
#include "gui/selection.h"
#include "gui/theme_pictures.h"
#include "gui/update_prompts.h"
#include "i18n/placeholders.h"
#include "i18n/strings.h"
#include "platform/files.h"
#include "platform/helper_process.h"
#include "settings/settings_file.h"

namespace rastello::gui {

void LoadWindowMode(WindowContext& context) {
  // The work area of display 0, without taskbars, is what the settings reader takes as the desktop
  // size.
  const wxRect desktop = wxDisplay(0u).GetClientArea();
  ReadSettingsFile(context.settings(), context.settingsPath, DesktopSize{desktop.width, desktop.height});
  BuildStringTables("");
  // The built-in toolbar icons follow the size chosen by UISize; the theme is loaded over them
  // afterwards.
  context.images.LoadBuiltIn(ToolbarIconSize(context.settings().UISize));
  if (context.gfxFolder.empty()) context.gfxFolder = DataFolder() + "gfx/";
  context.themes = ListThemes(context.gfxFolder);
  LoadTheme(context, true, true, true);
}

MainWindow* OpenMainWindow(WindowContext& context, const std::string& openedFile) {
  auto* window = new MainWindow(context);
  window->Prepare();
  if (!openedFile.empty()) window->OpenedWith(openedFile);
  return window;
}

void FinishWindowMode(WindowContext& context) {
  Settings& s = context.settings();
  // A history length of zero means no recent output folders are kept in config.ini.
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
  // Returns when the application's loop ends; only then are the settings written.
  wxTheApp->OnRun();
  FinishWindowMode(context);
  return 0;
}

int ConvertWithProgressWindow(const std::vector<std::string>& paths, WindowContext* given) {
  WindowContext own;
  // A given context is used as it stands; only the function's own context gets its settings path
  // and helper program here.
  WindowContext& context = given ? *given : own;
  if (!given) {
    context.settingsPath = SettingsFilePath();
    context.run->helperProgram = ProgramFile();
  }
  LoadWindowMode(context);
  const Settings& s = context.settings();
  WindowRun& run = context.state();
  // Beside each picture, unless the settings ask for the folder of the last run.
  const std::string recent = s.FileManagerOutput == 1 ? RecentOutFolder(s, 0) : std::string();
  const bool beside = recent.empty();
  InputScan scan;
  run.queue.clear();
  QueueInputPaths(run.queue, paths, beside ? OutputPlace::BesideInput : OutputPlace::RunFolder, scan);
  std::optional<Refusal> refusal;
  // With nothing queued, each scan problem is appended on its own line as "path: text" after the
  // empty-input message.
  if (run.queue.empty()) {
    std::string text = LookupString("Msg", "Empty input files");
    for (const FileNote& problem : scan.problems) text += "\r\n" + problem.path + ": " + problem.text;
    refusal = Refusal{text, true};
  }
  // The run's own folder: the last output folder, or beside the first picture (each file has
  // its own beside it).
  if (beside)
    run.OutputFolder = run.queue.empty() ? std::string() : FolderPart(run.queue.begin()->first);
  else
    run.OutputFolder = recent;
  // The folder is checked only for a run folder; outputs beside their pictures use the folders the
  // files came from.
  if (!refusal && !beside && CheckOutputFolder(run.OutputFolder, FolderRules::Window) != RunFault::None)
    refusal = Refusal{FillPlaceholders(LookupString("Msg", "Invalid output folder"), run.OutputFolder), true};
  FontHandle font;
  if (!refusal) refusal = CheckPictureSettings(s, font);
  if (refusal) {
    ShowWarning(*context.requesters, nullptr, refusal->warning);
    return 1;
  }
  // An output format that is not among the allowed ones falls back to the first allowed format.
  const std::string format = std::find(AllowedOutputFormats().begin(), AllowedOutputFormats().end(), s.OutputFormat) !=
                                     AllowedOutputFormats().end()
                                 ? s.OutputFormat
                                 : AllowedOutputFormats().front();
  run.plan = PlanRun(s, run.OutputFolder, format);
  // The pointer is owned by font, which ends with this function, so the plan forgets it as soon as
  // the run is over.
  run.plan.watermarkFont = font.get();
  run.counters.Restart();
  RunProgressWindow(
      nullptr, context, [](const std::string&) {}, scan.problems);
  run.plan.watermarkFont = nullptr;
  ProgressInfo& progress = run.control.progress;
  // The counters are read under the progress lock. For example, 10 queued files with 8 converted
  // and 1 skipped give 1, as does any scan problem.
  std::lock_guard<std::mutex> lock(progress.Lock);
  return scan.problems.empty() && progress.FilesConverted + progress.FilesSkipped == int(run.queue.size()) ? 0 : 1;
}

}  // namespace rastello::gui
