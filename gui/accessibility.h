#pragma once
// Names for screen readers: a control is named by the label beside it, a picture button by
// its text; what a window is and what a control says beyond its name.
#include <string>

class wxWindow;

namespace rastello::gui {

// The label names the control on the accessibility bus, with the text it shows, and its
// mnemonic, if any, focuses it. The tie holds when wxWidgets later guesses the label's control
// from the order of the window's children.
void TieLabel(wxWindow* label, wxWindow* control);
// A second control of the same label (the number box beside a slider, a unit): named by the
// label too, and labelled by it on the accessibility bus, as a screen reader looks for it.
void LabelAlso(wxWindow* label, wxWindow* control);
// A text that is no control's label (a message, a line that tells a state): wxWidgets would
// make it the label of the next control, and a screen reader would read it as that control's
// instead of as the window's own text.
void LabelsNoControl(wxWindow* text);
// The control's name on the accessibility bus; for a drop-down with a field, the field's too.
void SetAccessibleName(wxWindow* control, const std::string& name);
// The name a control has on the accessibility bus ("" without one).
std::string AccessibleName(wxWindow* control);
// What a screen reader says after the control's name when it gets the focus.
void SetAccessibleDescription(wxWindow* control, const std::string& text);
std::string AccessibleDescription(wxWindow* control);

// The name a window has on the accessibility bus in place of its title: a screen reader is told
// this name as it changes, and no longer each new title.
void NameWindow(wxWindow* window, const std::string& name);

// A secondary window is a dialog on the accessibility bus, as its window type says it is.
void AnnounceAsDialog(wxWindow* dialog);
// A message box of the program's own is an alert, as the desktop's message boxes are: a screen
// reader reads its text as it opens.
void AnnounceAsAlert(wxWindow* dialog);
// A link is a link, not a button.
void AnnounceAsLink(wxWindow* link);
// A status bar, whose text (drawn by wxWidgets, not GTK) is its name.
void AnnounceAsStatusBar(wxWindow* bar, const std::string& text);

// Says texts to a screen reader as they come, wherever the focus is: a notification of the
// window that shows anew with each text, as a screen reader reads a notification when it
// shows. It takes one pixel in the window's top left corner and draws nothing there.
class Announcer {
 public:
  explicit Announcer(wxWindow* window);
  void Say(const std::string& text);
  // The last text said; "" before the first.
  const std::string& said() const { return said_; }

 private:
  wxWindow* panel_;
  wxWindow* label_;
  std::string said_;
};

}  // namespace rastello::gui
