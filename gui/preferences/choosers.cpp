// The preference rows that open a requester: colour buttons, colour and font lists with
// "...", and the watermark picture's path.
#include <wx/bmpbuttn.h>
#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "gui/accessibility.h"
#include "gui/context.h"
#include "gui/gtk_widgets.h"
#include "gui/preferences/row.h"
#include "gui/preferences/values.h"
#include "gui/preferences/window.h"
#include "gui/text.h"

namespace rastello::gui {

using namespace preference_detail;

// Fills the whole image grey, then the colour inside a one-pixel frame; at 2 pixels or less in
// either direction the swatch is all grey.
wxBitmap ColourSwatch(const Colour& colour, int width, int height) {
  // A grey edge, so that white on a light theme (and black on a dark one) still shows.
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), 0x80, 0x80, 0x80);
  if (width > 2 && height > 2) image.SetRGB(wxRect(1, 1, width - 2, height - 2), colour.red, colour.green, colour.blue);
  return wxBitmap(image, 24);
}

namespace {

// Width of the swatch button; its height follows the text field's.
constexpr int kSwatchButton = 60;

// The "..." button of a list or field: a square as tall as what it belongs to.
wxButton* MoreButton(wxWindow* parent, wxWindow* owner) {
  const int side = owner->GetBestSize().y;
  return new wxButton(parent, wxID_ANY, "...", wxDefaultPosition, wxSize(side, side), wxBU_EXACTFIT);
}

// A swatch button that opens the colour requester, and the colour's six hexadecimal digits,
// which can be typed as well: the swatch follows what is typed once it is a colour.
class ColourButtonRow : public PreferenceRow {
 public:
  ColourButtonRow(const RowEntry& entry, wxWindow* parent, WindowContext& context)
      : PreferenceRow(entry, parent), context_(context) {
    field_ = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize);
    field_->SetMaxLength(7);  // "#" and six digits
    // Starts with the swatch of a default-constructed colour; Fill then shows the stored one.
    button_ = new wxBitmapButton(parent, wxID_ANY, ColourSwatch({}, 34, 12), wxDefaultPosition,
                                 wxSize(kSwatchButton, field_->GetBestSize().y));
    Add(button_, Fixed);
    Add(field_);
    button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Choose(); });
    // Hexadecimal digits only; keys with Alt or Ctrl go on to the window.
    field_->Bind(wxEVT_CHAR, [](wxKeyEvent& event) {
      const wxChar key = event.GetUnicodeKey();
      const bool typed = key != WXK_NONE && key >= WXK_SPACE && !event.AltDown() && !event.ControlDown();
      // Skipping lets the key through, not skipping drops it; keys below space, such as Backspace,
      // Tab and Enter, always pass.
      if (!typed || HexDigit(key) || key == '#') event.Skip();
    });
    // Only a complete colour updates colour_, so a half-typed "#12" leaves the last good colour on
    // the swatch.
    field_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      if (const std::optional<Colour> typed = TypedColour(Utf8(field_->GetValue()))) {
        colour_ = *typed;
        button_->SetBitmap(ColourSwatch(colour_, 34, 12));
      }
    });
    // Left half typed, the field shows the colour it holds.
    field_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
      field_->ChangeValue(Wx(ColourToText(colour_)));
      event.Skip();
    });
  }
  // ParseColor reads the stored text; Show then sets colour_, swatch and field together, and
  // ChangeValue sends no text event back.
  void Fill(Settings& s) override { Show(ParseColor(TextOf(s, entry_.setting))); }
  void Store(Settings& s) const override {
    const std::optional<Colour> typed = TypedColour(Utf8(field_->GetValue()));
    // Text that still reads as a colour wins over colour_, so a colour typed without leaving the
    // field is stored too.
    TextOf(s, entry_.setting) = ColourToText(typed ? *typed : colour_);
  }

 private:
  static bool HexDigit(wxChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  // Six hexadecimal digits, a "#" before them allowed.
  static std::optional<Colour> TypedColour(const std::string& text) {
    // Example: " #1a2B3c " trims to "#1a2B3c", loses the "#", and six hexadecimal digits remain,
    // so it parses; "1a2B3" is rejected.
    std::string_view digits = TrimBlanks(text);
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c); }))
      return std::nullopt;
    return ParseColor(digits);
  }
  void Show(const Colour& colour) {
    colour_ = colour;
    button_->SetBitmap(ColourSwatch(colour, 34, 12));
    field_->ChangeValue(Wx(ColourToText(colour)));
  }
  void Choose() {
    // The requester starts at the current colour and gives nullopt when cancelled; a colour equal
    // to the current one changes nothing.
    const std::optional<std::string> chosen = context_.requesters->ChooseColour(parent_, ColourToText(colour_));
    if (chosen && ParseColor(*chosen) != colour_) Show(ParseColor(*chosen));
  }

  WindowContext& context_;
  wxBitmapButton* button_;
  wxTextCtrl* field_;
  Colour colour_;
};

// A colour and the list it is chosen from; a colour added with "..." joins the list setting
// at once, whatever the window's end.
class ColourListRow : public PreferenceRow {
 public:
  ColourListRow(const RowEntry& entry, wxWindow* parent, WindowContext& context)
      : PreferenceRow(entry, parent), context_(context) {
    box_ = new PictureChoice(parent, wxID_ANY);
    ItemPicturesAtScreenScale(box_);
    Add(box_);
    wxButton* more = MoreButton(parent, box_);
    Add(more, Fixed);
    more->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Choose(); });
  }
  // Rebuilds the list from the colour list in the second setting, keeping colours_ parallel to the
  // box's items, then selects the stored colour among them.
  void Fill(Settings& s) override {
    box_->Clear();
    colours_.clear();
    for (const ColourItem& item : ColourItems(TextOf(s, entry_.second))) Append(item.colour, item.name);
    box_->SetSelection(ColourSelection(Items(), ParseColor(TextOf(s, entry_.setting))));
  }
  void Store(Settings& s) const override {
    const int selection = box_->GetSelection();
    // With no valid selection the setting keeps its old value.
    if (selection >= 0 && size_t(selection) < colours_.size())
      TextOf(s, entry_.setting) = ColourToText(colours_[size_t(selection)]);
  }

 private:
  // ColourSelection is given the colours only, with empty names.
  std::vector<ColourItem> Items() const {
    std::vector<ColourItem> items;
    for (const Colour& colour : colours_) items.push_back({colour, {}});
    return items;
  }
  void Append(const Colour& colour, const std::string& name) {
    colours_.push_back(colour);
    box_->Append(Wx(name), ColourSwatch(colour, 16, 16));
  }
  void Choose() {
    const int selection = box_->GetSelection();
    const Colour current =
        selection >= 0 && size_t(selection) < colours_.size() ? colours_[size_t(selection)] : Colour{};
    const std::optional<std::string> chosen = context_.requesters->ChooseColour(parent_, ColourToText(current));
    if (!chosen) return;
    const Colour colour = ParseColor(*chosen);
    // AddColour writes into the live settings rather than those Store is given, so the list keeps
    // the colour even if the window is cancelled; when it reports no addition, no duplicate is
    // appended and the matching item is selected.
    if (AddColour(TextOf(context_.settings(), entry_.second), colour)) Append(colour, ColourName(ColourToText(colour)));
    box_->SetSelection(ColourSelection(Items(), colour));
  }

  WindowContext& context_;
  wxBitmapComboBox* box_;
  std::vector<Colour> colours_;
};

// The watermark font and the list it is chosen from; "..." also sets the size and style rows.
class FontListRow : public PreferenceRow {
 public:
  FontListRow(const RowEntry& entry, wxWindow* parent, WindowContext& context, PreferencesWindow& window)
      : PreferenceRow(entry, parent), context_(context), window_(window) {
    choice_ = new wxChoice(parent, wxID_ANY);
    Add(choice_);
    wxButton* more = MoreButton(parent, choice_);
    Add(more, Fixed);
    more->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Choose(); });
  }
  // FontSelection places s.Font in the list FontItems builds.
  void Fill(Settings& s) override {
    choice_->Clear();
    const std::vector<std::string> items = FontItems(s);
    for (const std::string& item : items) choice_->Append(Wx(item));
    choice_->SetSelection(FontSelection(items, s.Font));
  }
  void Store(Settings& s) const override {
    if (choice_->GetSelection() >= 0) s.Font = Utf8(choice_->GetStringSelection());
  }

 private:
  void Choose() {
    const std::string current = Utf8(choice_->GetStringSelection());
    // The requester opens at the size currently typed in the size row, not the stored one.
    const int size = int(ValueFieldNumber(window_.FieldText("Watermark/Font Size")));
    const std::optional<FontChoice> chosen = context_.requesters->ChooseFont(parent_, current, size);
    if (!chosen) return;
    // AddFont records the font in the live settings and gives the name to show; an entry is
    // appended only when the list lacks it, compared case-sensitively.
    const std::string name = AddFont(context_.settings(), chosen->name);
    if (choice_->FindString(Wx(name), true) == wxNOT_FOUND) choice_->Append(Wx(name));
    choice_->SetSelection(choice_->FindString(Wx(name), true));
    window_.SetFieldText("Watermark/Font Size", std::to_string(chosen->size));
    // chosen->flags is compared with these four values in turn, and the matching index becomes the
    // style row's choice; a value outside them leaves the style row as it was.
    const int styles[] = {0, 256, 512, 768};
    for (int i = 0; i < 4; ++i)
      if (chosen->flags == styles[i]) window_.SetChoice("Watermark/Font Style", i);
  }

  WindowContext& context_;
  PreferencesWindow& window_;
  wxChoice* choice_;
};

class ImageFileRow : public PreferenceRow {
 public:
  ImageFileRow(const RowEntry& entry, wxWindow* parent, WindowContext& context)
      : PreferenceRow(entry, parent), context_(context) {
    field_ = new wxTextCtrl(parent, wxID_ANY);
    Add(field_);
    wxButton* more = MoreButton(parent, field_);
    Add(more, Fixed);
    more->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Choose(); });
  }
  void Fill(Settings& s) override { field_->ChangeValue(Wx(TextOf(s, entry_.setting))); }
  void Store(Settings& s) const override { TextOf(s, entry_.setting) = CleanFieldText(Utf8(field_->GetValue())); }

 private:
  void Choose() {
    FileRequest request;
    request.title = LookupString("Dialog", "Select Watermark Image");
    request.filter = WatermarkImageFilter();
    const std::string current(TrimBlanks(Utf8(field_->GetValue())));
    // Splits at the last "/": "/pics/logo.png" gives folder "/pics/" and name "logo.png"; text
    // without "/" gives an empty folder and the whole text as the name.
    request.startFolder = current.substr(0, current.rfind('/') == std::string::npos ? 0 : current.rfind('/') + 1);
    request.startName = current.substr(request.startFolder.size());
    // A cancelled requester leaves the field untouched; the path reaches the settings only when
    // Store runs.
    if (std::optional<std::string> path = context_.requesters->OpenFile(parent_, request))
      field_->ChangeValue(Wx(*path));
  }

  WindowContext& context_;
  wxTextCtrl* field_;
};

}  // namespace

// Only these four kinds are built here; any other kind gives nullptr.
std::unique_ptr<PreferenceRow> MakeChooserRow(const RowEntry& entry, wxWindow* parent, WindowContext& context,
                                              PreferencesWindow& window) {
  switch (entry.kind) {
    case RowKind::ColourButton:
      return std::make_unique<ColourButtonRow>(entry, parent, context);
    case RowKind::ColourList:
      return std::make_unique<ColourListRow>(entry, parent, context);
    case RowKind::FontList:
      return std::make_unique<FontListRow>(entry, parent, context, window);
    case RowKind::ImageFile:
      return std::make_unique<ImageFileRow>(entry, parent, context);
    default:
      return nullptr;
  }
}

}  // namespace rastello::gui
