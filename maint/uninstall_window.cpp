/*
 * A modal dialog with a check box, checked at first, and a Next button. Next opens the uninstall
 * page when the box is checked and ends the dialog. The close box ends it without opening
 * anything, and Escape is disabled. Both labels share `taken`, which WithMnemonic receives for
 * each.
 */
#include "maint/uninstall_window.h"

#include <maker.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>

#include "gui/links.h"
#include "gui/mnemonics.h"
#include "gui/text.h"

namespace rastello::maint {

UninstallWindow::UninstallWindow() : wxDialog(nullptr, wxID_ANY, gui::Text("Uninstall", "Title")) {
  std::string taken;
  const auto label = [&taken](const char* key) {
    return gui::Wx(gui::WithMnemonic(LookupString("Uninstall", key), taken));
  };
  visit_ = new wxCheckBox(this, wxID_ANY, label("Uninstall Text"));
  visit_->SetValue(true);
  auto* next = new wxButton(this, wxID_OK, label("Next"));
  next->SetDefault();
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(visit_, 0, wxLEFT | wxRIGHT | wxTOP, 24);
  sizer->Add(next, 0, wxALIGN_RIGHT | wxALL, 16);
  SetSizerAndFit(sizer);
  CentreOnScreen();
  next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Next(); });
  // The close box ends without opening anything.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
  // Escape does not close the dialog.
  SetEscapeId(wxID_NONE);
}

void UninstallWindow::Next() {
  if (visit_->GetValue()) gui::OpenUrl(maker::kUninstallPage);
  EndModal(wxID_OK);
}

int RunUninstallPage() {
  UninstallWindow window;
  window.ShowModal();
  return 0;
}

}  // namespace rastello::maint
