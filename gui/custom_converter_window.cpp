/*
 * Shows a small modal dialog with From and To extension fields and a Search button. Search cleans
 * both extensions and warns if either ends up empty; otherwise it closes the dialog and opens a
 * converter search for that pair of extensions. The dialog's own Escape handling is turned off,
 * and Escape is mapped back through an accelerator to a command that closes without searching. The
 * From field gets the focus once, on the first activation.
 */
#include "gui/custom_converter_window.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/accessibility.h"
#include "gui/context.h"
#include "gui/ids.h"
#include "gui/links.h"
#include "gui/mnemonics.h"
#include "gui/text.h"

namespace rastello::gui {

CustomConverterWindow::CustomConverterWindow(wxWindow* parent, WindowContext& context)
    : wxDialog(parent, WxId(kCustomConverterWindow), Text("Custom-Converter", "Title")), context_(context) {
  AnnounceAsDialog(this);
  std::string taken;
  // The same `taken` string goes to all three label lookups.
  const auto label = [&taken](const char* key) {
    return Wx(WithMnemonic(LookupString("Custom-Converter", key), taken));
  };
  auto* fromLabel = new wxStaticText(this, WxId(kConverterFromLabel), label("From"));
  from_ = new wxTextCtrl(this, WxId(kConverterFrom), wxEmptyString, wxDefaultPosition, wxSize(80, -1));
  auto* toLabel = new wxStaticText(this, WxId(kConverterToLabel), label("To"));
  to_ = new wxTextCtrl(this, WxId(kConverterTo), wxEmptyString, wxDefaultPosition, wxSize(80, -1));
  auto* search = new wxButton(this, WxId(kConverterSearch), label("Search"));
  search->SetDefault();
  TieLabel(fromLabel, from_);
  TieLabel(toLabel, to_);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(fromLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(from_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
  row->Add(toLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(to_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
  row->Add(search, 0, wxALIGN_CENTER_VERTICAL);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(row, 0, wxALL, 12);
  SetSizerAndFit(sizer);
  CentreOnParent();

  // Enter searches; Escape (the cancel command) and the close box only close.
  SetAffirmativeId(WxId(kConverterSearch));
  // wxID_NONE stops wxDialog from treating Escape as a button; the accelerator below gives Escape
  // back as the kConverterCancel command.
  SetEscapeId(wxID_NONE);
  wxAcceleratorEntry escape(wxACCEL_NORMAL, WXK_ESCAPE, WxId(kConverterCancel));
  SetAcceleratorTable(wxAcceleratorTable(1, &escape));
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); }, WxId(kConverterCancel));
  // Ends the modal loop instead of destroying the window, because the window lives on
  // OpenCustomConverter's stack.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Search(); }, WxId(kConverterSearch));
  // The From field is where typing starts; the focus holds only once the window is active.
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
    if (event.GetActive() && !focused_) {
      focused_ = true;
      CallAfter([this] { from_->SetFocus(); });
    }
    // Skip lets the default activation handling still run.
    event.Skip();
  });
}

void CustomConverterWindow::Search() {
  const std::string from = CleanExtension(Utf8(from_->GetValue()));
  const std::string to = CleanExtension(Utf8(to_->GetValue()));
  // An extension that is empty after cleaning shows a warning and keeps the dialog open for
  // another try.
  if (from.empty() || to.empty()) {
    ShowWarning(*context_.requesters, this, LookupString("Msg", "Empty extensions"));
    return;
  }
  EndModal(wxID_OK);  // hides the window first
  OpenUrl(ConverterSearchUrl(from, to));
}

// Stack dialog: ShowModal returns after Search or a cancel, and the result is not used.
void OpenCustomConverter(wxWindow* parent, WindowContext& context) {
  CustomConverterWindow window(parent, context);
  window.ShowModal();
}

}  // namespace rastello::gui
