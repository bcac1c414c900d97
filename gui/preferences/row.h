#pragma once
// One row of a preferences page: its label and control, filled from the settings and stored
// back into them. The kinds of control are in controls.cpp and, for the colour,
// font and picture choosers, choosers.cpp.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/colour.h"
#include "gui/preferences/table.h"
#include "settings/settings.h"

class wxBitmap;
class wxSizer;
class wxStaticText;
class wxWindow;

namespace rastello::gui {

struct WindowContext;
class PreferencesWindow;

class PreferenceRow {
 public:
  PreferenceRow(const RowEntry& entry, wxWindow* parent);
  virtual ~PreferenceRow() = default;

  const RowEntry& entry() const { return entry_; }
  wxStaticText* label() const { return label_; }
  // The row's controls, first the main one.
  const std::vector<wxWindow*>& controls() const { return controls_; }
  // The label's column and the controls' column.
  wxSizer* controlSizer() const { return sizer_; }

  virtual void Fill(Settings& settings) = 0;
  virtual void Store(Settings& settings) const = 0;
  // What the row switches by: the selected position, 1 for a checked box.
  virtual int Position() const { return -1; }
  // Why what the row holds cannot be stored, to be said before OK stores anything; "" when
  // it can. The control to correct is then `focus()`.
  virtual std::string Problem() const { return ""; }
  virtual wxWindow* focus() const { return controls_.empty() ? nullptr : controls_.front(); }

  void Enable(bool enable);
  void Show(bool show);

  // The column the controls of every row fill, right edges aligned.
  static constexpr int kColumnWidth = 300;
  // The fixed part at a row's right end: a unit, a spin box.
  static constexpr int kTailWidth = 124;

 protected:
  // A control of the row, named on the accessibility bus by the row's label. The one that
  // stretches fills what the others leave of the column.
  enum Fit { Fixed, Stretch };
  void Add(wxWindow* control, Fit fit = Stretch);
  // A one-item unit ("pixels"): shown as a label where a unit box would stand.
  void AddUnit(const wxString& unit);

  const RowEntry& entry_;
  wxWindow* parent_;
  wxStaticText* label_;
  wxSizer* sizer_;
  std::vector<wxWindow*> controls_;
};

// The row for `entry`, its controls made in `parent`.
std::unique_ptr<PreferenceRow> MakePreferenceRow(const RowEntry& entry, wxWindow* parent, WindowContext& context,
                                                 PreferencesWindow& window);
std::unique_ptr<PreferenceRow> MakeChooserRow(const RowEntry& entry, wxWindow* parent, WindowContext& context,
                                              PreferencesWindow& window);

// The theme key a theme row has selected, the extension a format row has selected; empty for
// other rows.
std::string ThemeKeyOf(const PreferenceRow& row);
std::string FormatOf(const PreferenceRow& row);
// A picture filled with one colour inside a one-pixel grey edge, as the colour rows show it.
wxBitmap ColourSwatch(const Colour& colour, int width, int height);

// Shared by the two files of row kinds.
namespace preference_detail {
// The setting a "Group/Key" names; null when unknown.
const SettingInfo* Setting(const char* name);
int64_t Number(const Settings& settings, const char* name);
void SetNumber(Settings& settings, const char* name, int64_t value);
std::string& TextOf(Settings& settings, const char* name);
}  // namespace preference_detail

}  // namespace rastello::gui
