#pragma once
// The About window: the program's name and version, the maker's notice, its web site and
// support address.
#include <wx/dialog.h>

namespace rastello::gui {

struct WindowContext;

class AboutWindow : public wxDialog {
 public:
  AboutWindow(wxWindow* parent, WindowContext& context);
};

// Shows the About window modally over `parent`.
void OpenAboutWindow(wxWindow* parent, WindowContext& context);

}  // namespace rastello::gui
