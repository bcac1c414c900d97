#pragma once
// The window mode from start to end: settings read, pictures loaded, the main window run,
// and the settings written when it closes.
#include <string>
#include <vector>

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

// The file manager's "Convert to JPG": the files and folders of `paths` converted with the
// window's settings under the progress window alone, each output beside its picture unless
// File Manager Output asks for the last output folder. What cannot start is said in a message
// box. config.ini is read, never written. Returns 0 when every file converted (or was left as
// asked), else 1.
int ConvertWithProgressWindow(const std::vector<std::string>& paths, WindowContext* context = nullptr);

}  // namespace rastello::gui
