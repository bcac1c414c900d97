#pragma once
// The preferences window: a list of nine pages, the page shown beside it, and Defaults, OK and
// Cancel. Its rows come from the tables of table.cpp.
#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/preferences/row.h"

class wxDataViewEvent;
class wxDataViewTreeCtrl;
class wxPanel;
class wxScrolledWindow;
class wxStaticText;

namespace rastello::gui {

struct WindowContext;
class MainWindow;

class PreferencesWindow : public wxDialog {
 public:
  PreferencesWindow(wxWindow* parent, WindowContext& context, int startPage);
  ~PreferencesWindow() override;

  void ShowPage(int page);
  int page() const { return page_; }
  // Applies what `row` switches: rows enabled or shown, areas shown.
  void Switch(const PreferenceRow& row);

  // OK: every row into the settings, then what the main window must rebuild (0 nothing,
  // 1 theme, 2 toolbar icon size).
  int StorePreferences();
  // Defaults, after asking; false when the answer was No.
  bool ResetToDefaults(int& refresh);

  // Scrolls the page shown to the first of its controls that `holds` the focus going to it.
  void ScrollToFocus(const std::function<bool(wxWindow*)>& holds);

  // The row that edits a setting ("Group/Key"); null when there is none.
  PreferenceRow* Row(std::string_view setting) const;
  std::string FieldText(const char* setting) const;
  void SetFieldText(const char* setting, const std::string& text);
  void SetChoice(const char* setting, int position);

  wxDataViewTreeCtrl* pageList() const { return pageList_; }
  wxStaticText* title() const { return title_; }
  wxScrolledWindow* pagePanel(int page) const { return pages_[size_t(page)].panel; }
  // The area of a page ("frame", "text", "image", "jpg"), null when it has none of that name.
  wxPanel* area(int page, std::string_view name) const;

 private:
  struct Group {
    std::vector<std::unique_ptr<PreferenceRow>> rows;
  };
  struct Page {
    wxScrolledWindow* panel = nullptr;
    wxPanel* content = nullptr;  // the rows and areas, inside the scrolling panel
    Group rows;
    std::vector<wxPanel*> areaPanels;
    std::vector<Group> areas;
  };

  void BuildPage(int index);
  Group BuildGroup(wxWindow* parent, const std::vector<RowEntry>& rows, wxSizer*& grid);
  void Fill();
  void AlignRows();
  void OnPageChosen(wxDataViewEvent& event);
  void OnOk();
  void OnDefaults();
  // The first row, in page order, whose value cannot be stored, with its page and why.
  std::optional<std::pair<int, PreferenceRow*>> FirstProblem(std::string& problem) const;
  const Group* GroupOf(const PreferenceRow& row) const;
  void Relayout(int page);

  WindowContext& context_;
  wxDataViewTreeCtrl* pageList_ = nullptr;
  wxStaticText* title_ = nullptr;
  wxPanel* pageArea_ = nullptr;
  std::vector<Page> pages_;
  int page_ = 0;
  bool filling_ = false;
};

// Opens the window on `startPage`, modal over the main window; after OK or Defaults the main
// window takes the new settings.
void OpenPreferences(MainWindow& mainWindow, WindowContext& context, int startPage);

}  // namespace rastello::gui
