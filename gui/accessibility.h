#pragma once
// Names for screen readers: a field is named by the label beside it, a picture button by its
// text.
#include <string>

class wxWindow;

namespace rastello::gui {

// The label names the control on the accessibility bus (and its mnemonic, if any, focuses it).
void TieLabel(wxWindow* label, wxWindow* control);
void SetAccessibleName(wxWindow* control, const std::string& name);

}  // namespace rastello::gui
