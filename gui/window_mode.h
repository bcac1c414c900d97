#pragma once
// The window mode from start to end: settings read, pictures loaded, the main window run,
// and the settings written when it closes.
#include <string>

namespace rastello::gui {

struct WindowContext;
class MainWindow;

// Reads config.ini (the defaults when it cannot be read), builds the string tables, loads the
// built-in pictures, lists the themes of the context's gfx folder (the data folder's gfx/ when
// none is set) and loads the theme of `UI Theme` over them. The toolkit must be running: the
// desktop's size places a new window.
void LoadWindowMode(WindowContext& context);
// Opens and shows the main window; `openedFile` (a desktop's "Open with") becomes the input
// when it qualifies.
MainWindow* OpenMainWindow(WindowContext& context, const std::string& openedFile);
// After the main window has closed: forgets the recent folders when asked to, writes config.ini.
void FinishWindowMode(WindowContext& context);

// The whole window mode; returns the exit code.
int StartWindowMode(const std::string& openedFile);

}  // namespace rastello::gui
