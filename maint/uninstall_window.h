#pragma once
// The uninstall page (-U): one small window that offers the maker's uninstall page.
#include <wx/dialog.h>

class wxCheckBox;

namespace rastello::gui {
class Requesters;
}

namespace rastello::maint {

class UninstallWindow : public wxDialog {
 public:
  UninstallWindow();
  wxCheckBox* visit() const { return visit_; }
  // "Next": opens the uninstall page when the box is checked, then ends.
  void Next();

 private:
  wxCheckBox* visit_;
};

// Shows the window until Next or the close box; returns the exit code, 0.
int RunUninstallPage();

}  // namespace rastello::maint
