#pragma once
// Names for screen readers: a control is named by the label beside it, a picture button by
// its text.
#include <string>

class wxWindow;

namespace rastello::gui {

// The label names the control on the accessibility bus, with the text it shows, and its
// mnemonic, if any, focuses it.
void TieLabel(wxWindow* label, wxWindow* control);
// The control's name on the accessibility bus; for a drop-down with a field, the field's too.
void SetAccessibleName(wxWindow* control, const std::string& name);
// The name a control has on the accessibility bus ("" without one).
std::string AccessibleName(wxWindow* control);

}  // namespace rastello::gui
