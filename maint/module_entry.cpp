// The window module's one exported function: starts wxWidgets inside the program, runs the
// window mode or a maintenance start, and ends the toolkit again.
#include <wx/app.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/bitmap_module_loader.h"
#include "app/window_module_api.h"
#include "gui/window_mode.h"
#include "i18n/strings.h"
#include "maint/screenshot_mode.h"
#include "maint/uninstall_window.h"

namespace rastello::gui {
namespace {

class WindowApp : public wxApp {
 public:
  bool OnInit() override {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    return true;
  }
};

}  // namespace
}  // namespace rastello::gui

extern "C" __attribute__((visibility("default"))) int rastello_window_module(const rastello::WindowModuleStart* start) {
  using namespace rastello;
  if (!start || start->version != kWindowModuleVersion) return -1;
  // This module's own copy of the core finds the bitmap module as the program's does.
  UseBitmapModule();
  int argc = 1;
  char program[] = "rastello";
  char* argv[] = {program, nullptr};
  wxApp::SetInstance(new gui::WindowApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "cannot open a window: no display\n");
    return 1;
  }
  int code = 1;
  if (wxTheApp->CallOnInit()) {
    switch (start->kind) {
      case WindowStart::Window:
        code = gui::StartWindowMode(start->file ? start->file : "");
        break;
      case WindowStart::Uninstall:
        BuildStringTables("");
        code = maint::RunUninstallPage();
        break;
      case WindowStart::Screenshot:
        code = maint::RunScreenshotMode(start->screenshotFolder ? start->screenshotFolder : "");
        break;
      case WindowStart::Progress: {
        std::vector<std::string> files;
        files.reserve(size_t(std::max(start->fileCount, 0)));
        for (int i = 0; i < start->fileCount; ++i) files.emplace_back(start->files[i]);
        code = gui::ConvertWithProgressWindow(files);
        break;
      }
    }
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return code;
}
