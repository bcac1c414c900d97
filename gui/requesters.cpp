/*
 * Implements Requesters with the wx dialogs, and DesktopRequesters hands out a single instance of
 * it. Message uses wxMessageDialog, except for YesNoToAll, which AskForAll builds as its own
 * dialog with four answers. Caption and message text pass through DialogText first. The file,
 * folder, colour and font requesters turn a cancel into an empty result and convert what was
 * chosen to UTF-8 strings. The colour comes back as RRGGBB hex, and the font's style becomes the
 * FontChoice flag bits. ShowWarning is a shortcut for an OK-only warning.
 */
#include "gui/requesters.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/fontdlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cstdio>

#include "gui/accessibility.h"
#include "gui/text.h"
#include "i18n/strings.h"
#include "platform/files.h"

namespace rastello::gui {

namespace {

// The string tables keep Windows line ends; GTK shows a CR as a box.
wxString DialogText(const std::string& text) {
  // "\r\n" must be replaced before a lone "\r"; in the other order each CRLF would become two
  // newlines. For example, "a\r\nb\rc" becomes "a\nb\nc".
  wxString out = Wx(text);
  out.Replace("\r\n", "\n");
  out.Replace("\r", "\n");
  return out;
}

// Question, and any value outside the enumerators, reaches the return after the switch.
long IconStyle(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return wxICON_INFORMATION;
    case MessageIcon::Warning:
      return wxICON_WARNING;
    case MessageIcon::Error:
      return wxICON_ERROR;
    case MessageIcon::Question:
      break;
  }
  return wxICON_QUESTION;
}

wxArtID IconArt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return wxART_INFORMATION;
    case MessageIcon::Warning:
      return wxART_WARNING;
    case MessageIcon::Error:
      return wxART_ERROR;
    case MessageIcon::Question:
      break;
  }
  return wxART_QUESTION;
}

// The message box of a question with answers for this one and for all the rest: the desktop's
// message dialog has no such buttons. Escape and closing the window answer No.
Answer AskForAll(wxWindow* parent, const std::string& caption, const std::string& text, MessageIcon icon) {
  // The dialog lives on the stack until this function returns, which keeps the references captured
  // by the button handlers valid.
  wxDialog dialog(parent, wxID_ANY, DialogText(caption));
  AnnounceAsAlert(&dialog);
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticBitmap(&dialog, wxID_ANY, wxArtProvider::GetBitmap(IconArt(icon), wxART_MESSAGE_BOX)), 0,
           wxRIGHT, 12);
  auto* message = new wxStaticText(&dialog, wxID_ANY, DialogText(text));
  LabelsNoControl(message);  // the alert's own text, read as it opens
  row->Add(message, 1, wxALIGN_CENTER_VERTICAL);
  column->Add(row, 1, wxALL | wxEXPAND, 12);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // Laid out left to right after the stretch spacer in this order: Yes, Yes to All, No, No to All.
  const struct {
    const char* key;
    Answer answer;
  } kButtons[] = {
      {"Yes", Answer::Yes}, {"Yes to All", Answer::YesToAll}, {"No", Answer::No}, {"No to All", Answer::NoToAll}};
  Answer answer = Answer::No;
  buttons->AddStretchSpacer();
  for (const auto& b : kButtons) {
    auto* button = new wxButton(&dialog, wxID_ANY, Wx(LookupString("Dialog", b.key)));
    // Each handler records its answer and ends with wxID_OK, so wxID_OK means a button was chosen.
    button->Bind(wxEVT_BUTTON, [&dialog, &answer, a = b.answer](wxCommandEvent&) {
      answer = a;
      dialog.EndModal(wxID_OK);
    });
    buttons->Add(button, 0, wxLEFT, 6);
    // Enter, Escape and the keyboard's place at the start are No, which replaces nothing.
    if (b.answer == Answer::No) {
      button->SetDefault();
      button->SetFocus();
      dialog.SetEscapeId(button->GetId());
    }
  }
  column->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 12);
  dialog.SetSizerAndFit(column);
  dialog.CentreOnParent();
  // Any other ending, such as closing the window, counts as No.
  return dialog.ShowModal() == wxID_OK ? answer : Answer::No;
}

class Desktop final : public Requesters {
 public:
  Answer Message(wxWindow* parent, const std::string& caption, const std::string& text, MessageIcon icon,
                 MessageButtons buttons) override {
    // Returns before the switch, so that switch only styles the desktop message box.
    if (buttons == MessageButtons::YesNoToAll) return AskForAll(parent, caption, text, icon);
    long style = IconStyle(icon) | wxCENTRE;
    switch (buttons) {
      case MessageButtons::Ok:
        style |= wxOK;
        break;
      case MessageButtons::YesNo:
        style |= wxYES_NO;
        break;
      case MessageButtons::YesNoDefaultNo:
      case MessageButtons::YesNoToAll:
        style |= wxYES_NO | wxNO_DEFAULT;
        break;
    }
    wxMessageDialog dialog(parent, DialogText(text), DialogText(caption), style);
    const int result = dialog.ShowModal();
    // An OK-only box always answers Ok; for the others only wxID_YES is Yes, and closing counts as
    // No.
    if (buttons == MessageButtons::Ok) return Answer::Ok;
    return result == wxID_YES ? Answer::Yes : Answer::No;
  }

  // wxFD_FILE_MUST_EXIST means the dialog only accepts a file that exists.
  std::optional<std::string> OpenFile(wxWindow* parent, const FileRequest& request) override {
    wxFileDialog dialog(parent, Wx(request.title), Wx(request.startFolder), Wx(request.startName), Wx(request.filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // The index picks a description|patterns pair of `request.filter`, counting from zero.
    dialog.SetFilterIndex(request.filterIndex);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return Utf8(dialog.GetPath());
  }

  std::vector<std::string> OpenFiles(wxWindow* parent, const FileRequest& request) override {
    wxFileDialog dialog(parent, Wx(request.title), Wx(request.startFolder), Wx(request.startName), Wx(request.filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    dialog.SetFilterIndex(request.filterIndex);
    std::vector<std::string> files;
    if (dialog.ShowModal() != wxID_OK) return files;
    wxArrayString paths;
    // Paths come back in the order the dialog gives them, converted one by one.
    dialog.GetPaths(paths);
    for (const wxString& path : paths) files.push_back(Utf8(path));
    return files;
  }

  std::optional<std::string> SaveFile(wxWindow* parent, const FileRequest& request) override {
    // wxFD_OVERWRITE_PROMPT asks the user about replacing an existing file before OK returns, as
    // the interface promises.
    wxFileDialog dialog(parent, Wx(request.title), Wx(request.startFolder), Wx(request.startName), Wx(request.filter),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    dialog.SetFilterIndex(request.filterIndex);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return Utf8(dialog.GetPath());
  }

  std::optional<std::string> ChooseFolder(wxWindow* parent, const std::string& title,
                                          const std::string& startFolder) override {
    // Without a folder GTK starts on its list of recent files, where a typed path goes nowhere.
    wxDirDialog dialog(parent, Wx(title), Wx(startFolder.empty() ? HomeFolder() : startFolder), wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return Utf8(dialog.GetPath());
  }

  std::optional<std::string> ChooseColour(wxWindow* parent, const std::string& initial) override {
    wxColourData data;
    // `initial` is hex digits without '#'; the '#' is added so wxColour parses it.
    data.SetColour(wxColour("#" + Wx(initial)));
    wxColourDialog dialog(parent, &data);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    const wxColour chosen = dialog.GetColourData().GetColour();
    // Six hex digits plus the terminator. Each channel (0 to 255) gives two uppercase digits: red
    // 255, green 128, blue 0 gives "FF8000".
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", chosen.Red(), chosen.Green(), chosen.Blue());
    return std::string(text);
  }

  std::optional<FontChoice> ChooseFont(wxWindow* parent, const std::string& name, int size) override {
    wxFontData data;
    // A size of zero or less starts the dialog at 10 points.
    data.SetInitialFont(wxFont(wxFontInfo(size > 0 ? size : 10).FaceName(Wx(name))));
    wxFontDialog dialog(parent, data);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    const wxFont font = dialog.GetFontData().GetChosenFont();
    FontChoice choice;
    choice.name = Utf8(font.GetFaceName());
    choice.size = font.GetPointSize();
    // Weights from bold upward set 256; italic and slanted both set 512. A bold, italic,
    // underlined font gives 256|512|4 = 772.
    if (font.GetWeight() >= wxFONTWEIGHT_BOLD) choice.flags |= 256;
    if (font.GetStyle() == wxFONTSTYLE_ITALIC || font.GetStyle() == wxFONTSTYLE_SLANT) choice.flags |= 512;
    if (font.GetUnderlined()) choice.flags |= 4;
    if (font.GetStrikethrough()) choice.flags |= 8;
    return choice;
  }
};

}  // namespace

Requesters& DesktopRequesters() {
  // A function-local static: made on the first call and shared by every caller.
  static Desktop desktop;
  return desktop;
}

// The caption comes from the string table, and the Ok answer is discarded.
void ShowWarning(Requesters& requesters, wxWindow* parent, const std::string& text) {
  requesters.Message(parent, LookupString("Msg", "Warning"), text, MessageIcon::Warning, MessageButtons::Ok);
}

}  // namespace rastello::gui
