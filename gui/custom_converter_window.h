#pragma once
// The custom converter window: two extensions, and "Search" opens the maker's page of
// converters from one to the other.
#include <wx/dialog.h>

class wxTextCtrl;

namespace rastello::gui {

struct WindowContext;

class CustomConverterWindow : public wxDialog {
 public:
  CustomConverterWindow(wxWindow* parent, WindowContext& context);

  wxTextCtrl* fromField() const { return from_; }
  wxTextCtrl* toField() const { return to_; }
  void Search();

 private:
  WindowContext& context_;
  wxTextCtrl* from_ = nullptr;
  wxTextCtrl* to_ = nullptr;
  bool focused_ = false;
};

// Shows the window modally over `parent`.
void OpenCustomConverter(wxWindow* parent, WindowContext& context);

}  // namespace rastello::gui
