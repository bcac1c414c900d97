// The plain kinds of preference rows: choice boxes, check boxes, fields, slider pairs, the
// date, and the lists of languages, themes, formats and depths.
#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "engine/session/formats.h"
#include "engine/session/metadata_choice.h"
#include "gui/accessibility.h"
#include "gui/context.h"
#include "gui/gtk_widgets.h"
#include "gui/preferences/row.h"
#include "gui/preferences/values.h"
#include "gui/preferences/window.h"
#include "gui/text.h"
#include "platform/time.h"

namespace rastello::gui {

namespace preference_detail {

// Splits a "Group/Key" name at its first slash, e.g. "Output/JPG BPP" into "Output" and "JPG BPP",
// and looks the pair up.
const SettingInfo* Setting(const char* name) {
  const std::string_view text(name);
  const size_t slash = text.find('/');
  return FindSetting(text.substr(0, slash), text.substr(slash + 1));
}

// An unknown name reads as 0.
int64_t Number(const Settings& settings, const char* name) {
  const SettingInfo* info = Setting(name);
  return info ? NumericValue(settings, info->field) : 0;
}

// An unknown name is ignored.
void SetNumber(Settings& settings, const char* name, int64_t value) {
  if (const SettingInfo* info = Setting(name)) StoreNumber(settings, info->field, value);
}

// Returns a reference to the named string member; an unknown name, or one naming a number, gives a
// shared scratch string emptied on each such call, so anything written to it is lost.
std::string& TextOf(Settings& settings, const char* name) {
  static std::string none;
  const SettingInfo* info = Setting(name);
  if (info)
    if (auto member = std::get_if<std::string Settings::*>(&info->field)) return settings.**member;
  none.clear();
  return none;
}

}  // namespace preference_detail

using namespace preference_detail;

// The label is made here from the entry's "Preferences" string; each subclass constructor then
// adds its controls through Add.
PreferenceRow::PreferenceRow(const RowEntry& entry, wxWindow* parent)
    : entry_(entry),
      parent_(parent),
      label_(new wxStaticText(parent, wxID_ANY, Text("Preferences", entry.label))),
      sizer_(new wxBoxSizer(wxHORIZONTAL)) {}

void PreferenceRow::Add(wxWindow* control, Fit fit) {
  // The first control takes the label as its own, for its mnemonic and the screen reader; each
  // later one is only described by it.
  if (controls_.empty())
    TieLabel(label_, control);
  else
    LabelAlso(label_, control);
  // Every control is recorded so that Enable and Show reach it.
  controls_.push_back(control);
  // A 6-pixel gap goes between controls, never before the first.
  if (sizer_->GetItemCount() > 0) sizer_->AddSpacer(6);
  sizer_->Add(control, fit == Stretch ? 1 : 0, wxALIGN_CENTER_VERTICAL);
}

// A fixed unit text where a one-item list would stand, as wide overall as a unit choice.
void PreferenceRow::AddUnit(const wxString& unit) {
  auto* label = new wxStaticText(parent_, wxID_ANY, unit, wxDefaultPosition, wxSize(kTailWidth, -1));
  controls_.push_back(label);
  sizer_->AddSpacer(6);
  // Indented as a unit box's text is, so that units line up either way.
  sizer_->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 12);
  // 12 pixels of margin plus kTailWidth - 12 of text keeps the total at kTailWidth.
  label->SetMinSize(wxSize(kTailWidth - 12, -1));
}

// Reaches only the label and the controls in controls_; a control placed without Add or a push to
// controls_ stays as it is.
void PreferenceRow::Enable(bool enable) {
  label_->Enable(enable);
  for (wxWindow* control : controls_) control->Enable(enable);
}

void PreferenceRow::Show(bool show) {
  label_->Show(show);
  for (wxWindow* control : controls_) control->Show(show);
}

namespace {

// Turns keys into their "Preferences" strings, in order.
wxArrayString Items(const std::vector<const char*>& keys) {
  wxArrayString items;
  for (const char* key : keys) items.Add(Text("Preferences", key));
  return items;
}

class ChoiceRow : public PreferenceRow {
 public:
  ChoiceRow(const RowEntry& entry, wxWindow* parent, PreferencesWindow& window) : PreferenceRow(entry, parent) {
    choice_ = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, Items(entry.items));
    Add(choice_);
    // Tells the window after each change, so it can act on this row's new Position.
    choice_->Bind(wxEVT_CHOICE, [this, &window](wxCommandEvent&) { window.Switch(*this); });
  }
  void Fill(Settings& s) override {
    const int64_t value = Number(s, entry_.setting);
    // A stored value outside the list, negative or too large, leaves nothing selected.
    choice_->SetSelection(value >= 0 && value < int64_t(choice_->GetCount()) ? int(value) : wxNOT_FOUND);
  }
  void Store(Settings& s) const override { SetNumber(s, entry_.setting, choice_->GetSelection()); }
  // The chosen index, or wxNOT_FOUND with none.
  int Position() const override { return choice_->GetSelection(); }

 private:
  wxChoice* choice_;
};

class CheckRow : public PreferenceRow {
 public:
  CheckRow(const RowEntry& entry, wxWindow* parent, PreferencesWindow& window) : PreferenceRow(entry, parent) {
    box_ = new wxCheckBox(parent, wxID_ANY, wxEmptyString);
    Add(box_, Fixed);
    box_->Bind(wxEVT_CHECKBOX, [this, &window](wxCommandEvent&) { window.Switch(*this); });
  }
  // Any nonzero value counts as checked; Store writes back 1 or 0.
  void Fill(Settings& s) override { box_->SetValue(Number(s, entry_.setting) != 0); }
  void Store(Settings& s) const override { SetNumber(s, entry_.setting, box_->GetValue() ? 1 : 0); }
  int Position() const override { return box_->GetValue() ? 1 : 0; }

 private:
  wxCheckBox* box_;
};

class TextRow : public PreferenceRow {
 public:
  TextRow(const RowEntry& entry, wxWindow* parent) : PreferenceRow(entry, parent) {
    field_ = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize);
    Add(field_);
  }
  void Fill(Settings& s) override { field_->ChangeValue(Wx(TextOf(s, entry_.setting))); }
  void Store(Settings& s) const override { TextOf(s, entry_.setting) = CleanFieldText(Utf8(field_->GetValue())); }

 private:
  wxTextCtrl* field_;
};

// A field of digits only: other characters typed go nowhere, but a key with Alt or Ctrl goes
// on to the window, whose buttons' letters (Alt+O) and shortcuts it is.
wxTextCtrl* DigitsField(wxWindow* parent) {
  auto* field = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize);
  field->Bind(wxEVT_CHAR, [](wxKeyEvent& event) {
    const wxChar key = event.GetUnicodeKey();
    const bool typed = key != WXK_NONE && key >= WXK_SPACE && !event.AltDown() && !event.ControlDown();
    // Skipping passes the key on, not skipping drops it; Backspace, Tab, Enter and the other keys
    // below space always pass.
    if (!typed || (key >= '0' && key <= '9')) event.Skip();
  });
  return field;
}

class ValueRow : public PreferenceRow {
 public:
  ValueRow(const RowEntry& entry, wxWindow* parent) : PreferenceRow(entry, parent) {
    field_ = DigitsField(parent);
    Add(field_);
    // A unit that is the only one is no choice.
    if (entry.items.size() > 1) {
      unit_ = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxSize(kTailWidth, -1), Items(entry.items));
      Add(unit_, Fixed);
    } else if (!entry.items.empty()) {
      // With exactly one item the unit is plain text; with none the row has only the field.
      AddUnit(Text("Preferences", entry.items.front()));
    }
  }
  void Fill(Settings& s) override {
    field_->ChangeValue(wxString::Format("%lld", static_cast<long long>(Number(s, entry_.setting))));
    // Without a second setting the unit is 0; a unit outside the list shows the first.
    const int64_t unit = entry_.second ? Number(s, entry_.second) : 0;
    if (unit_) unit_->SetSelection(unit >= 0 && unit < int64_t(unit_->GetCount()) ? int(unit) : 0);
  }
  void Store(Settings& s) const override {
    // ValueFieldNumber turns the field's text into the number stored.
    SetNumber(s, entry_.setting, ValueFieldNumber(Utf8(field_->GetValue())));
    // The unit is written only when there is both a setting for it and a choice showing it.
    if (entry_.second && unit_) SetNumber(s, entry_.second, unit_->GetSelection());
  }

 private:
  wxTextCtrl* field_;
  wxChoice* unit_ = nullptr;
};

// A size that is off until its box is checked, then a number of a unit, a decimal point
// allowed, or with a unit of its own; stored in bytes. Only the box turns the limit off: what
// cannot be read is said before OK stores anything.
class FileSizeRow : public PreferenceRow {
 public:
  FileSizeRow(const RowEntry& entry, wxWindow* parent) : PreferenceRow(entry, parent) {
    box_ = new wxCheckBox(parent, wxID_ANY, wxEmptyString);
    field_ = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize);
    unit_ = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxSize(kTailWidth, -1), Items(entry.items));
    Add(box_, Fixed);
    Add(field_);
    Add(unit_, Fixed);
    box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Follow(); });
  }
  void Fill(Settings& s) override {
    // A size of 0 or less means the limit is off.
    const int64_t bytes = Number(s, entry_.setting);
    // Off, it offers a size a first use would likely want.
    const SizeInUnit shown = SizeInUnits(bytes > 0 ? bytes : kOffered);
    box_->SetValue(bytes > 0);
    field_->ChangeValue(wxString::Format("%lld", static_cast<long long>(shown.number)));
    // A unit beyond the list falls back to the first.
    unit_->SetSelection(shown.unit < int(unit_->GetCount()) ? shown.unit : 0);
    // Called last so the field and unit are enabled to match the box just set.
    Follow();
  }
  void Store(Settings& s) const override {
    if (!box_->GetValue()) {
      SetNumber(s, entry_.setting, 0);
      return;
    }
    // Text that cannot be read leaves the stored size unchanged.
    if (const std::optional<int64_t> bytes = ReadMaximumSize(Utf8(field_->GetValue()), unit_->GetSelection()))
      SetNumber(s, entry_.setting, *bytes);
  }
  int Position() const override { return box_->GetValue() ? 1 : 0; }
  std::string Problem() const override {
    // Empty means no problem: the box is off, or the text reads as a size in the chosen unit.
    if (!box_->GetValue() || ReadMaximumSize(Utf8(field_->GetValue()), unit_->GetSelection())) return "";
    return FillPlaceholders(LookupString("Msg", "Invalid maximum size"), Utf8(field_->GetValue()));
  }
  // The field is the control Problem speaks about.
  wxWindow* focus() const override { return field_; }

 private:
  static constexpr int64_t kOffered = int64_t{500} * 1000;
  void Follow() {
    // Both need the box enabled as well as checked.
    field_->Enable(box_->IsEnabled() && box_->GetValue());
    unit_->Enable(box_->IsEnabled() && box_->GetValue());
  }

  wxCheckBox* box_;
  wxTextCtrl* field_;
  wxChoice* unit_;
};

// The look a JPEG should reach: a word of the list, or a score typed into its box. What names
// no look is said before OK stores anything.
class LookTargetRow : public PreferenceRow {
 public:
  LookTargetRow(const RowEntry& entry, wxWindow* parent) : PreferenceRow(entry, parent) {
    box_ = new wxComboBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, Items(entry.items),
                          wxCB_DROPDOWN);
    Add(box_);
  }
  void Fill(Settings& s) override {
    // LookTargetShown gives either a list position or text for the box.
    const LookShown shown = LookTargetShown(TextOf(s, entry_.setting));
    // A position inside the list selects that word; anything else puts the text in the box.
    if (shown.item >= 0 && unsigned(shown.item) < box_->GetCount())
      box_->SetSelection(shown.item);
    else
      box_->ChangeValue(Wx(shown.text));
  }
  void Store(Settings& s) const override {
    // Text that names no look leaves the setting unchanged.
    if (const std::optional<std::string> stored = LookTargetToStore(Utf8(box_->GetValue())))
      TextOf(s, entry_.setting) = *stored;
  }
  std::string Problem() const override {
    if (LookTargetToStore(Utf8(box_->GetValue()))) return "";
    return FillPlaceholders(LookupString("Msg", "Invalid target look"), Utf8(box_->GetValue()));
  }

 private:
  wxComboBox* box_;
};

// What of a PNG's metadata is kept: a check box for each word of kMetadataWords, with its
// caption, two rows of four. A screen reader reads each by its caption, and the row's label
// as what it belongs to.
class MetadataRow : public PreferenceRow {
 public:
  MetadataRow(const RowEntry& entry, wxWindow* parent) : PreferenceRow(entry, parent) {
    // Four columns, 12 pixels apart across and 4 down.
    auto* grid = new wxGridSizer(4, wxSize(12, 4));
    // The label's text without its mnemonic mark.
    const std::string belongsTo = Utf8(wxControl::RemoveMnemonics(label_->GetLabel()));
    // As many boxes as both kMetadataWords and the entry's captions allow, so box i always stands
    // for kMetadataWords[i].
    for (size_t i = 0; i < std::size(kMetadataWords) && i < entry.items.size(); ++i) {
      auto* box = new wxCheckBox(parent, wxID_ANY, Text("Preferences", entry.items[i]));
      SetAccessibleDescription(box, belongsTo);
      // Placed without Add, so pushed to controls_ here for Enable and Show.
      controls_.push_back(box);
      boxes_.push_back(box);
      grid->Add(box, 0, wxALIGN_CENTER_VERTICAL);
    }
    sizer_->Add(grid, 1, wxALIGN_CENTER_VERTICAL);
  }
  void Fill(Settings& s) override {
    // Each box shows whether the stored choice keeps its word.
    const MetadataChoice choice = MetadataChoiceOf(s.KeepMetadata);
    for (size_t i = 0; i < boxes_.size(); ++i) boxes_[i]->SetValue(Keeps(choice, kMetadataWords[i]));
  }
  void Store(Settings& s) const override {
    // Built afresh from the boxes, so only the checked words are kept.
    MetadataChoice choice;
    for (size_t i = 0; i < boxes_.size(); ++i) SetKept(choice, kMetadataWords[i], boxes_[i]->GetValue());
    TextOf(s, entry_.setting) = MetadataChoiceText(choice);
  }

 private:
  std::vector<wxCheckBox*> boxes_;
};

// A slider and a spin box that follow each other; the spin box holds what is stored. Both
// hold the value itself (brightness -100 to 100), which is what a screen reader reads out.
class SliderRow : public PreferenceRow {
 public:
  SliderRow(const RowEntry& entry, wxWindow* parent, int low, int high) : PreferenceRow(entry, parent) {
    // Both start at 0 pulled into the range: with a range of 10 to 50 they start at 10.
    slider_ = new wxSlider(parent, wxID_ANY, std::clamp(0, low, high), low, high);
    spin_ = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(kTailWidth, -1), wxSP_ARROW_KEYS,
                           low, high, std::clamp(0, low, high));
    Add(slider_);
    Add(spin_, Fixed);
    slider_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { spin_->SetValue(slider_->GetValue()); });
    // A typed value is taken when it is committed (Enter, arrows, leaving the box): the spin
    // box clamps it to its range; the slider follows.
    spin_->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent&) { Committed(); });
    // Moves the slider while typing only when the text reads as a number in range, so "-" or
    // "1000" in a -100 to 100 row leaves it where it is.
    spin_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      long typed = 0;
      if (spin_->GetTextValue().ToLong(&typed) && typed >= spin_->GetMin() && typed <= spin_->GetMax())
        slider_->SetValue(int(typed));
    });
  }
  void Fill(Settings& s) override {
    // A stored value out of range is clamped, e.g. 250 shows as 100 in a -100 to 100 row.
    const int value = int(std::clamp<int64_t>(Number(s, entry_.setting), spin_->GetMin(), spin_->GetMax()));
    spin_->SetValue(value);
    slider_->SetValue(value);
  }
  void Store(Settings& s) const override { SetNumber(s, entry_.setting, spin_->GetValue()); }
  wxSpinCtrl* spin() const { return spin_; }
  wxSlider* slider() const { return slider_; }

 private:
  void Committed() {
    // Clamped again in case the committed value lies outside the range; the spin box is set only
    // when that changed it, then the slider follows.
    const int value = std::clamp(spin_->GetValue(), spin_->GetMin(), spin_->GetMax());
    if (value != spin_->GetValue()) spin_->SetValue(value);
    slider_->SetValue(value);
  }

  wxSlider* slider_;
  wxSpinCtrl* spin_;
};

// Gamma: 100 x gamma is the state, shown with two decimals in the spin box. The slider holds the
// gamma itself, to the hundredth, which is what a screen reader reads out.
class GammaRow : public PreferenceRow {
 public:
  GammaRow(const RowEntry& entry, wxWindow* parent) : PreferenceRow(entry, parent) {
    // The range given here is replaced by HundredthsSlider.
    slider_ = new wxSlider(parent, wxID_ANY, 1, 0, 10);
    HundredthsSlider(slider_, 0.01, 9.99);
    spin_ = new wxSpinCtrlDouble(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(kTailWidth, -1),
                                 wxSP_ARROW_KEYS, 0.01, 9.99, 1.0, 0.01);
    spin_->SetDigits(2);
    Add(slider_);
    Add(spin_, Fixed);
    // HundredthsOf reads the slider as hundredths, so both controls follow one state.
    slider_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { Set(HundredthsOf(slider_)); });
    // Committed text (Enter, arrows, leaving the box): the value to the hundredth, clamped.
    spin_->Bind(wxEVT_SPINCTRLDOUBLE, [this](wxSpinDoubleEvent&) { Set(GammaState(Utf8(spin_->GetTextValue()))); });
  }
  // GammaStateOf turns the stored gamma into hundredths.
  void Fill(Settings& s) override { Set(GammaStateOf(s.ImageGamma)); }
  // Example: state 150 is stored as gamma 1.5.
  void Store(Settings& s) const override { s.ImageGamma = float(state_) / 100.0f; }

 private:
  // The one path that changes the state, keeping spin box and slider on it.
  void Set(int state) {
    state_ = state;
    spin_->SetValue(state / 100.0);
    SetHundredths(slider_, state);
  }

  wxSlider* slider_;
  wxSpinCtrlDouble* spin_;
  // 100 stands for gamma 1.0 until Fill runs.
  int state_ = 100;
};

class DateTimeRow : public PreferenceRow {
 public:
  DateTimeRow(const RowEntry& entry, wxWindow* parent) : PreferenceRow(entry, parent) {
    date_ = new wxDatePickerCtrl(parent, wxID_ANY, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                 wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    time_ = new wxTimePickerCtrl(parent, wxID_ANY);
    Add(date_);
    Add(time_, Fixed);
  }
  void Fill(Settings& s) override {
    // The setting holds local seconds, turned into a time_t by TimeFromLocalSeconds; a time that
    // is not valid shows the current date and time.
    const wxDateTime when(std::time_t(TimeFromLocalSeconds(Number(s, entry_.setting))));
    date_->SetValue(when.IsValid() ? when : wxDateTime::Now());
    time_->SetValue(when.IsValid() ? when : wxDateTime::Now());
  }
  void Store(Settings& s) const override {
    // The day comes from the date picker and the hour, minute and second from the time picker; if
    // either is not valid the setting is unchanged.
    wxDateTime when = date_->GetValue();
    const wxDateTime time = time_->GetValue();
    if (!when.IsValid() || !time.IsValid()) return;
    when.SetHour(time.GetHour());
    when.SetMinute(time.GetMinute());
    when.SetSecond(time.GetSecond());
    // The combined time is turned back into the stored local seconds.
    SetNumber(s, entry_.setting, LocalSecondsFromTime(when.GetTicks()));
  }

 private:
  wxDatePickerCtrl* date_;
  wxTimePickerCtrl* time_;
};

class LanguageRow : public PreferenceRow {
 public:
  LanguageRow(const RowEntry& entry, wxWindow* parent) : PreferenceRow(entry, parent) {
    choice_ = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize);
    choice_->Append("English");
    Add(choice_);
  }
  // One language only, so the selection is always the first and Store always writes "en".
  void Fill(Settings&) override { choice_->SetSelection(0); }
  void Store(Settings& s) const override { s.Language = "en"; }

 private:
  wxChoice* choice_;
};

class ThemesRow : public PreferenceRow {
 public:
  ThemesRow(const RowEntry& entry, wxWindow* parent, WindowContext& context) : PreferenceRow(entry, parent) {
    choice_ = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize);
    Add(choice_);
    // Sorted without regard to case; a theme without a display name is not offered.
    std::vector<std::string> keys = context.themes.SortedKeys();
    // The limit applies before unnamed themes are dropped, so fewer than 128 may be offered.
    if (keys.size() > 128) keys.resize(128);
    for (const std::string& key : keys)
      if (const std::string name = context.themes.Name(key); !name.empty()) {
        // keys_ stays parallel to the choice's items, so a selection is an index into it.
        keys_.push_back(key);
        choice_->Append(Wx(name));
      }
  }
  void Fill(Settings& s) override {
    // Without any theme a "None" item is shown and selected; Key then gives an empty string.
    if (keys_.empty()) {
      choice_->Append(Text("Preferences", "None"));
      choice_->SetSelection(0);
      return;
    }
    const auto found = std::find(keys_.begin(), keys_.end(), s.UITheme);
    // A stored theme not among the offered keys selects the first.
    choice_->SetSelection(found == keys_.end() ? 0 : int(found - keys_.begin()));
  }
  void Store(Settings&) const override {}  // the window decides on the theme first
  // The key of the chosen theme; empty without themes.
  std::string Key() const {
    const int selection = choice_->GetSelection();
    return selection >= 0 && size_t(selection) < keys_.size() ? keys_[size_t(selection)] : std::string();
  }

 private:
  wxChoice* choice_;
  std::vector<std::string> keys_;
};

class FormatsRow : public PreferenceRow {
 public:
  FormatsRow(const RowEntry& entry, wxWindow* parent, WindowContext& context, PreferencesWindow& window)
      : PreferenceRow(entry, parent), output_(std::string_view(entry.setting).starts_with("Output")) {
    box_ = new PictureChoice(parent, wxID_ANY);
    ItemPicturesAtScreenScale(box_);
    Add(box_);
    const wxBitmapBundle icon = context.images.Bundle(Registry::Menu, "New");
    const std::vector<std::string>& formats = output_ ? AllowedOutputFormats() : AllowedInputFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
      // Empty names are skipped, so indices_ maps each list position to its index in the format
      // list.
      if (formats[i].empty()) continue;
      indices_.push_back(i);
      box_->Append(Wx(AsciiUpper(formats[i])), icon);
    }
    box_->Bind(wxEVT_COMBOBOX, [this, &window](wxCommandEvent&) { window.Switch(*this); });
  }
  void Fill(Settings& s) override {
    const std::string& current = TextOf(s, entry_.setting);
    int selected = 0;
    for (size_t i = 0; i < indices_.size(); ++i)
      if (Formats()[indices_[i]] == current) selected = int(i);
    if (!indices_.empty()) box_->SetSelection(selected);
  }
  void Store(Settings& s) const override { TextOf(s, entry_.setting) = Extension(); }
  int Position() const override { return box_->GetSelection(); }
  std::string Extension() const {
    const int selection = box_->GetSelection();
    // Empty with no valid selection, so Store then writes an empty format.
    return selection >= 0 && size_t(selection) < indices_.size() ? Formats()[indices_[size_t(selection)]] : "";
  }

 private:
  const std::vector<std::string>& Formats() const { return output_ ? AllowedOutputFormats() : AllowedInputFormats(); }

  bool output_;
  wxBitmapComboBox* box_;
  std::vector<size_t> indices_;
};

class DepthsRow : public PreferenceRow {
 public:
  DepthsRow(const RowEntry& entry, wxWindow* parent) : PreferenceRow(entry, parent) {
    // "Output/JPG BPP": the format is the key's first word.
    const std::string_view key = std::string_view(entry.setting).substr(7);
    items_ = DepthItems(AsciiLower(key.substr(0, key.find(' '))));
    choice_ = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize);
    for (const std::string& item : items_) choice_->Append(Wx(item));
    Add(choice_);
  }
  // DepthSelection maps the stored number to a list position, and DepthOf maps a position back.
  void Fill(Settings& s) override { choice_->SetSelection(DepthSelection(items_, Number(s, entry_.setting))); }
  void Store(Settings& s) const override { SetNumber(s, entry_.setting, DepthOf(items_, choice_->GetSelection())); }

 private:
  std::vector<std::string> items_;
  wxChoice* choice_;
};

}  // namespace

// Empty for any row but a themes row.
std::string ThemeKeyOf(const PreferenceRow& row) {
  const auto* themes = dynamic_cast<const ThemesRow*>(&row);
  return themes ? themes->Key() : std::string();
}

// Empty for any row but a formats row, or with no selection.
std::string FormatOf(const PreferenceRow& row) {
  const auto* formats = dynamic_cast<const FormatsRow*>(&row);
  return formats ? formats->Extension() : std::string();
}

// Builds the row for an entry's kind; kinds not listed go to MakeChooserRow, which gives nullptr
// for any it does not build either.
std::unique_ptr<PreferenceRow> MakePreferenceRow(const RowEntry& entry, wxWindow* parent, WindowContext& context,
                                                 PreferencesWindow& window) {
  switch (entry.kind) {
    case RowKind::Choice:
      return std::make_unique<ChoiceRow>(entry, parent, window);
    case RowKind::Check:
      return std::make_unique<CheckRow>(entry, parent, window);
    case RowKind::Text:
      return std::make_unique<TextRow>(entry, parent);
    case RowKind::Value:
      return std::make_unique<ValueRow>(entry, parent);
    case RowKind::Slider:
      return std::make_unique<SliderRow>(entry, parent, entry.low, entry.high);
    case RowKind::Brightness:
      // Brightness is a slider row with its range fixed at -100 to 100.
      return std::make_unique<SliderRow>(entry, parent, -100, 100);
    case RowKind::Gamma:
      return std::make_unique<GammaRow>(entry, parent);
    case RowKind::DateTime:
      return std::make_unique<DateTimeRow>(entry, parent);
    case RowKind::Language:
      return std::make_unique<LanguageRow>(entry, parent);
    case RowKind::Themes:
      return std::make_unique<ThemesRow>(entry, parent, context);
    case RowKind::Formats:
      return std::make_unique<FormatsRow>(entry, parent, context, window);
    case RowKind::Depths:
      return std::make_unique<DepthsRow>(entry, parent);
    case RowKind::FileSize:
      return std::make_unique<FileSizeRow>(entry, parent);
    case RowKind::Metadata:
      return std::make_unique<MetadataRow>(entry, parent);
    case RowKind::LookTarget:
      return std::make_unique<LookTargetRow>(entry, parent);
    default:
      return MakeChooserRow(entry, parent, context, window);
  }
}

}  // namespace rastello::gui
