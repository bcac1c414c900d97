/*
 * Shows a QueueList in a three-column data view (name, folder, size), with a read-only box of
 * left-out inputs and their reasons when there are any, and Remove, OK and Cancel buttons. The
 * dialog owns its copy of the list, and row i of the view stays file i of `files_.files` as rows
 * are taken off. RemoveSelected updates both together, records each path in `removed_` and
 * refreshes the count through ShowCount. ShowQueueWindow hands `removed_` to the caller only when
 * the dialog ends with OK.
 */
#include "gui/queue_window.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "gui/accessibility.h"
#include "gui/gtk_widgets.h"
#include "gui/ids.h"
#include "gui/mnemonics.h"
#include "gui/text.h"
#include "platform/files.h"

namespace rastello::gui {

namespace {

// Column widths in pixels; the list's starting width is their sum plus 30.
constexpr int kNameWidth = 220;
constexpr int kFolderWidth = 320;
constexpr int kSizeWidth = 90;
constexpr int kListHeight = 320;

}  // namespace

QueueWindow::QueueWindow(wxWindow* parent, QueueList list)
    : wxDialog(parent, WxId(kQueueWindow), Text("Dialog", "Show Queue"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      files_(std::move(list)) {
  AnnounceAsDialog(this);
  // The same `taken` goes to all three WithMnemonic calls below, in the order Remove, OK, Cancel.
  std::string taken;
  count_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  // wxDV_MULTIPLE lets several rows be selected, and RemoveSelected takes them off together.
  list_ = new wxDataViewListCtrl(this, WxId(kQueueList), wxDefaultPosition,
                                 wxSize(kNameWidth + kFolderWidth + kSizeWidth + 30, kListHeight), wxDV_MULTIPLE);
  // Too long for its column, a name keeps its both ends (the extension too) and a folder its
  // end, where folders differ; either shows where it was cut.
  list_
      ->AppendTextColumn(Text("Dialog", "Name"), wxDATAVIEW_CELL_INERT, kNameWidth, wxALIGN_LEFT,
                         wxDATAVIEW_COL_RESIZABLE)
      ->GetRenderer()
      ->EnableEllipsize(wxELLIPSIZE_MIDDLE);
  list_
      ->AppendTextColumn(Text("Dialog", "Folder"), wxDATAVIEW_CELL_INERT, kFolderWidth, wxALIGN_LEFT,
                         wxDATAVIEW_COL_RESIZABLE)
      ->GetRenderer()
      ->EnableEllipsize(wxELLIPSIZE_START);
  list_->AppendTextColumn(Text("Dialog", "Size"), wxDATAVIEW_CELL_INERT, kSizeWidth, wxALIGN_RIGHT,
                          wxDATAVIEW_COL_RESIZABLE);
  // Rows are added in queue order, so a row number is also an index into `files_.files`;
  // RemoveSelected depends on this.
  for (const QueuedFile& file : files_.files) {
    wxVector<wxVariant> row;
    row.push_back(wxVariant(Wx(FilePart(file.path))));
    row.push_back(wxVariant(Wx(FolderPart(file.path))));
    row.push_back(wxVariant(Wx(SizeText(file.size))));
    list_->AppendItem(row);
  }
  TieLabel(count_, list_);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(count_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(list_, 1, wxEXPAND | wxALL, 10);
  // The box is only created when something was left out; otherwise `leftOut_` stays null.
  if (!files_.leftOut.empty()) {
    auto* leftOutLabel =
        new wxStaticText(this, wxID_ANY, Text("Dialog", "Left Out", std::to_string(files_.leftOut.size())));
    std::string lines;
    // One "path: reason" line per note, joined by newlines with none at the end.
    for (const FileNote& note : files_.leftOut) lines += (lines.empty() ? "" : "\n") + note.path + ": " + note.text;
    leftOut_ = new wxTextCtrl(this, wxID_ANY, Wx(lines), wxDefaultPosition, wxSize(-1, 80),
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    TieLabel(leftOutLabel, leftOut_);
    TextMargins(leftOut_, 6);
    sizer->Add(leftOutLabel, 0, wxLEFT | wxRIGHT, 10);
    sizer->Add(leftOut_, 0, wxEXPAND | wxALL, 10);
  }

  remove_ = new wxButton(this, WxId(kQueueRemove), Wx(WithMnemonic(LookupString("Dialog", "Remove"), taken)));
  auto* ok = new wxButton(this, wxID_OK, Wx(WithMnemonic(LookupString("Dialog", "OK"), taken)));
  auto* cancel = new wxButton(this, wxID_CANCEL, Wx(WithMnemonic(LookupString("Dialog", "Cancel"), taken)));
  ok->SetDefault();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(remove_);
  buttons->AddStretchSpacer();
  buttons->Add(ok, 0, wxRIGHT, 8);
  buttons->Add(cancel);
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(sizer);
  // The fitted size becomes the minimum; the border can still enlarge the dialog, and the list
  // (proportion 1) takes the extra space.
  SetMinSize(GetSize());
  CentreOnParent();

  remove_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveSelected(); });
  // Remove is enabled only while at least one row is selected.
  list_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED,
              [this](wxDataViewEvent&) { remove_->Enable(list_->GetSelectedItemsCount() > 0); });
  // Delete takes the selected files off, as in a file manager.
  list_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    // Only a bare Delete removes; every other key is skipped on so the control still handles it.
    if (event.GetKeyCode() == WXK_DELETE && !event.HasAnyModifiers())
      RemoveSelected();
    else
      event.Skip();
  });
  // The first row starts selected, so Remove is usable at once on a non-empty list.
  if (list_->GetItemCount() > 0) list_->SelectRow(0);
  remove_->Enable(list_->GetSelectedItemsCount() > 0);
  ShowCount();
  list_->SetFocus();
}

// Removes the selected rows, then selects the row now at the first removed row's place, clamped to
// the last row. For example, with rows 1 and 3 of 5 selected, row 3 goes first, then row 1. Three
// rows remain, and min(1, 2) selects row 1, which is the old row 2.
void QueueWindow::RemoveSelected() {
  std::vector<int> rows;
  for (int row = 0; row < list_->GetItemCount(); ++row)
    if (list_->IsRowSelected(row)) rows.push_back(row);
  if (rows.empty()) return;
  // From the end, so that the rows before keep their numbers.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    // `removed_` receives the paths last-selected first.
    removed_.push_back(files_.files[size_t(*row)].path);
    files_.files.erase(files_.files.begin() + *row);
    list_->DeleteItem(unsigned(*row));
  }
  // The row after the last one taken off, as a file manager selects it.
  if (list_->GetItemCount() > 0) list_->SelectRow(std::min(rows.front(), list_->GetItemCount() - 1));
  remove_->Enable(list_->GetSelectedItemsCount() > 0);
  ShowCount();
}

// The count and the total size go into one text, used as the label and also as the list's
// accessible name.
void QueueWindow::ShowCount() {
  const std::string text =
      Utf8(Text("Dialog", "Queued Pictures", std::to_string(files_.files.size()), SizeText(files_.Bytes())));
  count_->SetLabel(Wx(text));
  SetAccessibleName(list_, text);
}

// Cancel or closing returns false and leaves `removed` unchanged; on OK the removed paths are
// appended, not substituted.
bool ShowQueueWindow(wxWindow* parent, QueueList list, std::vector<std::string>& removed) {
  QueueWindow window(parent, std::move(list));
  if (window.ShowModal() != wxID_OK) return false;
  removed.insert(removed.end(), window.removed().begin(), window.removed().end());
  return true;
}

}  // namespace rastello::gui
