/*
 * Builds the modal preferences dialog: a GTK tree of pages on the left, a title band, and one
 * scrolled page per entry of PreferencePages(), each a two-column grid of rows from
 * MakePreferenceRow followed by areas that its rows show or hide. Fill loads every row from the
 * settings and then applies each row's switches, holding back relayout until all are done. OK
 * first asks every row for a problem and shows the first one; only when there is none do the rows
 * store into the settings, the file get written and the refresh kind go into the context. Defaults
 * resets the settings after a question, keeping what KeptByDefaults holds. GTK focus changes
 * scroll the focused control into view.
 */
#include "gui/preferences/window.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dataview.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/session/formats.h"
#include "gui/accessibility.h"
#include "gui/context.h"
#include "gui/gtk_widgets.h"
#include "gui/ids.h"
#include "gui/main_window.h"
#include "gui/mnemonics.h"
#include "gui/preferences/values.h"
#include "gui/requesters.h"
#include "gui/text.h"
#include "settings/settings_file.h"

namespace rastello::gui {

namespace {

// kRowGap separates grid rows and sits above each area; kPageHeight is the page area's minimum
// height, so longer pages scroll.
constexpr int kRowGap = 8;
constexpr int kPageHeight = 380;

// The control that takes the focus is scrolled into view: the keyboard never works on a control
// out of sight. GTK says which widget takes it, a part of a control (a drop-down's button) too.
void OnFocusGoing(GtkWindow*, GtkWidget* focused, gpointer data) {
  // GTK can report no widget when the focus leaves every widget; there is nothing to scroll to
  // then.
  if (!focused) return;
  // A control matches when GTK's focused widget is its own widget or lies inside it, so a
  // drop-down's inner button still finds the drop-down.
  static_cast<PreferencesWindow*>(data)->ScrollToFocus([focused](wxWindow* control) {
    GtkWidget* widget = control->GetHandle();
    return widget && (focused == widget || gtk_widget_is_ancestor(focused, widget));
  });
}

// Scrolls `panel` so that all of `control` (a window below it) is in view, with a margin, and
// no further than that.
void ScrollIntoView(wxScrolledWindow* panel, wxWindow* control) {
  constexpr int kMargin = 8;
  int unitX = 0, unitY = 0;
  panel->GetScrollPixelsPerUnit(&unitX, &unitY);
  // A panel with no vertical scroll unit cannot be scrolled, and the later division by unitY needs
  // it above 0.
  if (unitY <= 0) return;
  const int visible = panel->GetClientSize().y;
  const int startY = panel->GetViewStart().y * unitY;
  // Where the control lies in the panel's whole height, scrolled or not.
  const int top = control->GetScreenPosition().y - panel->GetScreenPosition().y + startY;
  const int bottom = top + control->GetSize().y;
  int wanted = startY;
  // Above the view, the top goes to the margin; below it, the bottom plus margin goes to the
  // view's end. Example: startY 100, visible 300, control 420..450 gives 458 > 400, so wanted is
  // 158.
  if (top - kMargin < startY)
    wanted = top - kMargin;
  else if (bottom + kMargin > startY + visible)
    wanted = bottom + kMargin - visible;
  if (wanted == startY) return;
  // Pixels become scroll units, rounded up when scrolling down so the bottom margin is fully shown
  // and truncated when scrolling up. With unitY 10, 158 becomes (158+9)/10 = 16 units, 160 px;
  // max(0, …) stops a negative start near the top.
  panel->Scroll(-1, std::max(0, (wanted + (wanted > startY ? unitY - 1 : 0)) / unitY));
}

bool Contains(const std::vector<int>& positions, int position) {
  return std::find(positions.begin(), positions.end(), position) != positions.end();
}

// The band above the page: a title, not a place the keyboard stops at.
class Band : public wxPanel {
 public:
  // Refusing focus keeps Tab and clicks from stopping on the band; the sunken border sets it off
  // from the page.
  explicit Band(wxWindow* parent) : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN) {}
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }
};

}  // namespace

PreferencesWindow::PreferencesWindow(wxWindow* parent, WindowContext& context, int startPage)
    : wxDialog(parent, WxId(kPreferencesWindow), Text("Preferences", "Title")), context_(context) {
  AnnounceAsDialog(this);
  const std::vector<PageEntry>& pageEntries = PreferencePages();

  // A tree of GTK's own, so that screen readers can read and choose the pages.
  pageList_ = new wxDataViewTreeCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(150, -1), wxDV_NO_HEADER | wxDV_SINGLE);
  for (const PageEntry& page : pageEntries)
    pageList_->AppendItem(wxDataViewItem(nullptr), Text("Preferences", page.name));
  SetAccessibleName(pageList_, Utf8(Text("Preferences", "Title")));
  // The pages are chosen here, never renamed.
  if (wxDataViewColumn* column = pageList_->GetColumn(0)) column->GetRenderer()->SetMode(wxDATAVIEW_CELL_INERT);

  // The band takes the colours of a text field of the theme, light or dark.
  auto* header = new Band(this);
  header->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  // The title starts as the first page's name; ShowPage replaces it with the chosen page's.
  title_ = new wxStaticText(header, wxID_ANY, Text("Preferences", pageEntries[0].name));
  title_->SetFont(title_->GetFont().Bold().Larger());
  title_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  auto* headerSizer = new wxBoxSizer(wxHORIZONTAL);
  headerSizer->Add(title_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 8);
  header->SetSizer(headerSizer);

  pageArea_ = new wxPanel(this);
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  pageArea_->SetSizer(pageSizer);
  // pages_ is sized before building because BuildPage fills its slot by index.
  pages_.resize(pageEntries.size());
  for (size_t i = 0; i < pageEntries.size(); ++i) {
    BuildPage(int(i));
    pageSizer->Add(pages_[i].panel, 1, wxEXPAND);
  }
  // Aligned only after every page exists, since the column widths span all pages.
  AlignRows();

  std::string taken;
  // One `taken` string serves all three labels, so each mnemonic is chosen knowing the earlier
  // buttons'.
  const auto label = [&taken](const char* key) { return Wx(WithMnemonic(LookupString("Dialog", key), taken)); };
  auto* defaults = new wxButton(this, wxID_ANY, label("Defaults"));
  auto* ok = new wxButton(this, wxID_OK, label("OK"));
  auto* cancel = new wxButton(this, wxID_CANCEL, label("Cancel"));
  // Enter presses OK.
  ok->SetDefault();
  SetEscapeId(wxID_CANCEL);  // Escape and the close box cancel

  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(header, 0, wxEXPAND);
  right->Add(pageArea_, 1, wxEXPAND | wxTOP, 10);
  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  middle->Add(pageList_, 0, wxEXPAND | wxRIGHT, 10);
  middle->Add(right, 1, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(defaults);
  buttons->AddStretchSpacer();
  buttons->Add(ok, 0, wxRIGHT, 8);
  buttons->Add(cancel);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(middle, 1, wxEXPAND | wxALL, 10);
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  // As wide as the widest page with its scroll bar beside it.
  int width = 0;
  // The widest content sizer decides the page area's width.
  for (const Page& page : pages_) width = std::max(width, page.content->GetSizer()->CalcMin().x);
  pageArea_->SetMinSize(wxSize(width + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this), kPageHeight));
  SetSizerAndFit(sizer);

  pageList_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &PreferencesWindow::OnPageChosen, this);
  g_signal_connect(GetHandle(), "set-focus", G_CALLBACK(OnFocusGoing), this);
  // Binding the OK button's own event takes the place of the dialog's default OK handling, so the
  // dialog ends only where OnOk calls EndModal.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
  defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });

  // Fill runs after the bindings and after the layout has been fitted.
  Fill();
  // A start page out of range, such as -1 or the page count, falls back to the first page.
  const int start = startPage >= 0 && size_t(startPage) < pageEntries.size() ? startPage : 0;
  pageList_->Select(pageList_->GetNthChild(wxDataViewItem(nullptr), unsigned(start)));
  // ShowPage is called directly rather than relying on the selection made in code to send its
  // event.
  ShowPage(start);
  CentreOnParent();
  pageList_->SetFocus();
}

PreferencesWindow::~PreferencesWindow() = default;

// Each row gives a label and a control sizer for the two columns; the group owns the rows, and the
// grid comes back through `grid` so that the caller places it.
PreferencesWindow::Group PreferencesWindow::BuildGroup(wxWindow* parent, const std::vector<RowEntry>& rows,
                                                       wxSizer*& grid) {
  Group group;
  auto* flex = new wxFlexGridSizer(2, kRowGap, 12);
  for (const RowEntry& entry : rows) {
    // The row receives this window as well, alongside the context.
    std::unique_ptr<PreferenceRow> row = MakePreferenceRow(entry, parent, context_, *this);
    flex->Add(row->label(), 0, wxALIGN_CENTER_VERTICAL);
    flex->Add(row->controlSizer(), 0, wxEXPAND);
    group.rows.push_back(std::move(row));
  }
  grid = flex;
  return group;
}

void PreferencesWindow::BuildPage(int index) {
  const PageEntry& entry = PreferencePages()[size_t(index)];
  Page& page = pages_[size_t(index)];
  // Every page scrolls when its rows need more room than the window gives them.
  page.panel = new wxScrolledWindow(pageArea_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
  // Vertical scrolling in 10-pixel units and none across; ScrollIntoView rounds to this unit.
  page.panel->SetScrollRate(0, 10);
  ShowScrollBarBeside(page.panel);
  // The rows sit on a panel of their own: scrolling moves that one panel, never a row or area
  // that is hidden (which GTK refuses to move).
  page.content = new wxPanel(page.panel);
  auto* column = new wxBoxSizer(wxVERTICAL);
  wxSizer* grid = nullptr;
  page.rows = BuildGroup(page.content, entry.rows, grid);
  // The page's own rows come first, then each area in entry order, so areaPanels[a] and areas[a]
  // match entry.areas[a], which Switch and area() depend on.
  column->Add(grid, 0, wxALL, 4);
  for (const AreaEntry& areaEntry : entry.areas) {
    auto* area = new wxPanel(page.content);
    wxSizer* areaGrid = nullptr;
    page.areas.push_back(BuildGroup(area, areaEntry.rows, areaGrid));
    auto* areaSizer = new wxBoxSizer(wxVERTICAL);
    areaSizer->Add(areaGrid, 0, wxLEFT | wxRIGHT | wxBOTTOM, 4);
    area->SetSizer(areaSizer);
    column->Add(area, 0, wxTOP, kRowGap);
    page.areaPanels.push_back(area);
  }
  page.content->SetSizer(column);
  auto* scrolled = new wxBoxSizer(wxVERTICAL);
  scrolled->Add(page.content, 0, wxEXPAND);
  page.panel->SetSizer(scrolled);
  // Every page starts hidden; ShowPage shows one.
  page.panel->Hide();
}

void PreferencesWindow::ScrollToFocus(const std::function<bool(wxWindow*)>& holds) {
  // Nothing happens until a page in range has been shown.
  if (page_ < 0 || size_t(page_) >= pages_.size()) return;
  Page& page = pages_[size_t(page_)];
  std::vector<PreferenceRow*> rows;
  for (auto& row : page.rows.rows) rows.push_back(row.get());
  for (Group& area : page.areas)
    for (auto& row : area.rows) rows.push_back(row.get());
  // The first control the predicate accepts on the current page is scrolled to; other pages are
  // not searched.
  for (PreferenceRow* row : rows)
    for (wxWindow* control : row->controls())
      if (holds(control)) {
        ScrollIntoView(page.panel, control);
        return;
      }
}

// Labels share one column width over every page, and controls another, so that both line up;
// every row is as tall as the tallest control. The wheel over a control scrolls its page.
void PreferencesWindow::AlignRows() {
  // Two passes: the first measures the widest label and tallest control over every page, the
  // second applies both.
  int width = 0, height = 0;
  auto each = [&](const auto& visit) {
    for (Page& page : pages_) {
      for (auto& row : page.rows.rows) visit(*row, page.panel);
      for (Group& area : page.areas)
        for (auto& row : area.rows) visit(*row, page.panel);
    }
  };
  each([&](PreferenceRow& row, wxWindow*) {
    width = std::max(width, row.label()->GetBestSize().x);
    height = std::max(height, row.controlSizer()->CalcMin().y);
  });
  each([&](PreferenceRow& row, wxWindow* page) {
    row.label()->SetMinSize(wxSize(width, -1));
    // The control column has the fixed kColumnWidth; only the height comes from the measurement.
    row.controlSizer()->SetMinSize(wxSize(PreferenceRow::kColumnWidth, height));
    for (wxWindow* control : row.controls()) WheelScrollsPage(control, page);
  });
}

void PreferencesWindow::Fill() {
  // While filling_ is true, Switch leaves relayout undone; each page is laid out once at the end.
  filling_ = true;
  Settings& s = context_.settings();
  for (Page& page : pages_) {
    for (auto& row : page.rows.rows) row->Fill(s);
    for (Group& area : page.areas)
      for (auto& row : area.rows) row->Fill(s);
  }
  // Each switch once, after everything it reads has been filled.
  for (Page& page : pages_) {
    for (auto& row : page.rows.rows) Switch(*row);
    for (Group& area : page.areas)
      for (auto& row : area.rows) Switch(*row);
    // Rows marked hidden are hidden after all switches, so no switch that shows rows can reveal
    // them; area rows go before the page's own rows.
    for (Group& area : page.areas)
      for (auto& row : area.rows)
        if (row->entry().hidden) row->Show(false);
    for (auto& row : page.rows.rows)
      if (row->entry().hidden) row->Show(false);
  }
  filling_ = false;
  for (size_t i = 0; i < pages_.size(); ++i) Relayout(int(i));
}

// Found by address; nullptr for a row not in this window.
const PreferencesWindow::Group* PreferencesWindow::GroupOf(const PreferenceRow& row) const {
  for (const Page& page : pages_) {
    for (const auto& r : page.rows.rows)
      if (r.get() == &row) return &page.rows;
    for (const Group& area : page.areas)
      for (const auto& r : area.rows)
        if (r.get() == &row) return &area;
  }
  return nullptr;
}

void PreferencesWindow::Switch(const PreferenceRow& row) {
  const RowEntry& entry = row.entry();
  const Group* group = GroupOf(row);
  if (!group) return;
  const int position = row.Position();
  // The row is on when its current position is listed in entry.on; enables and shows then act only
  // on rows of the same group, found by setting name.
  const bool on = Contains(entry.on, position);
  auto rowNamed = [&](std::string_view setting) -> PreferenceRow* {
    for (const auto& r : group->rows)
      if (r->entry().setting && r->entry().setting == setting) return r.get();
    return nullptr;
  };
  for (const char* setting : entry.enables)
    if (PreferenceRow* target = rowNamed(setting)) target->Enable(on);
  for (const char* setting : entry.shows)
    if (PreferenceRow* target = rowNamed(setting)) target->Show(on);

  // Areas belong to the page whose first rows choose them.
  for (size_t p = 0; p < pages_.size(); ++p) {
    if (&pages_[p].rows != group) continue;
    const std::vector<AreaEntry>& areas = PreferencePages()[p].areas;
    const bool byFormat = entry.kind == RowKind::Formats;
    // A row that is neither a formats row nor lists areas changes none.
    if (!byFormat && entry.areas.empty()) break;
    const std::string format = byFormat ? FormatOf(row) : std::string();
    for (size_t a = 0; a < areas.size(); ++a) {
      // A formats row shows the area named after its format; other rows show the areas listed for
      // their current position. Every other area of the page is hidden: with (1, "X") listed,
      // position 1 shows X alone and position 0 shows none.
      bool shown = byFormat && format == areas[a].name;
      for (const auto& [areaPosition, name] : entry.areas)
        if (areaPosition == position && std::string_view(name) == areas[a].name) shown = true;
      pages_[p].areaPanels[a]->Show(shown);
    }
    if (!filling_) Relayout(int(p));
    break;
  }
  // Outside filling, every page is laid out again after the change.
  if (!filling_)
    for (size_t p = 0; p < pages_.size(); ++p) Relayout(int(p));
}

void PreferencesWindow::Relayout(int page) {
  wxScrolledWindow* panel = pages_[size_t(page)].panel;
  // Inner panels first, then the content, then the scrolled panel; FitInside resizes the scrolled
  // area so the scroll bar matches the new height.
  for (wxPanel* area : pages_[size_t(page)].areaPanels) area->Layout();
  pages_[size_t(page)].content->Layout();
  panel->Layout();
  panel->FitInside();
}

void PreferencesWindow::ShowPage(int page) {
  // A page out of range leaves everything as it is.
  if (page < 0 || size_t(page) >= pages_.size()) return;
  page_ = page;
  title_->SetLabel(Text("Preferences", PreferencePages()[size_t(page)].name));
  for (size_t i = 0; i < pages_.size(); ++i) pages_[i].panel->Show(int(i) == page);
  pageArea_->Layout();
  Relayout(page);
  // The band is laid out again since the new title may be of another length.
  title_->GetParent()->Layout();
}

void PreferencesWindow::OnPageChosen(wxDataViewEvent& event) {
  const wxDataViewItem item = event.GetItem();
  // The chosen item's index among the root's children is the page index.
  for (int i = 0; i < pageList_->GetChildCount(wxDataViewItem(nullptr)); ++i)
    if (pageList_->GetNthChild(wxDataViewItem(nullptr), unsigned(i)) == item) ShowPage(i);
}

// The first row whose setting matches, searching pages in order, page rows before area rows; rows
// with no setting are skipped; nullptr when none matches.
PreferenceRow* PreferencesWindow::Row(std::string_view setting) const {
  for (const Page& page : pages_) {
    for (const auto& row : page.rows.rows)
      if (row->entry().setting && row->entry().setting == setting) return row.get();
    for (const Group& area : page.areas)
      for (const auto& row : area.rows)
        if (row->entry().setting && row->entry().setting == setting) return row.get();
  }
  return nullptr;
}

wxPanel* PreferencesWindow::area(int page, std::string_view name) const {
  // `page` is not checked and must be a valid page index; nullptr for an area name the page lacks.
  const std::vector<AreaEntry>& areas = PreferencePages()[size_t(page)].areas;
  for (size_t a = 0; a < areas.size(); ++a)
    if (areas[a].name == name) return pages_[size_t(page)].areaPanels[a];
  return nullptr;
}

std::string PreferencesWindow::FieldText(const char* setting) const {
  PreferenceRow* row = Row(setting);
  // The row's first control is read; "" when the row is missing or that control is no text field.
  auto* field = row ? dynamic_cast<wxTextCtrl*>(row->controls().front()) : nullptr;
  return field ? Utf8(field->GetValue()) : std::string();
}

void PreferencesWindow::SetFieldText(const char* setting, const std::string& text) {
  PreferenceRow* row = Row(setting);
  // ChangeValue sets the text without sending a text-changed event.
  if (auto* field = row ? dynamic_cast<wxTextCtrl*>(row->controls().front()) : nullptr) field->ChangeValue(Wx(text));
}

void PreferencesWindow::SetChoice(const char* setting, int position) {
  PreferenceRow* row = Row(setting);
  if (auto* choice = row ? dynamic_cast<wxChoice*>(row->controls().front()) : nullptr) choice->SetSelection(position);
}

int PreferencesWindow::StorePreferences() {
  Settings& s = context_.settings();
  s.Language = "en";
  const PreferenceRow* theme = Row("Interface/UI Theme");
  // The UI Size row must exist with a choice as its first control, since it is dereferenced
  // unchecked.
  const auto* size = dynamic_cast<wxChoice*>(Row("Interface/UI Size")->controls().front());
  const std::string key = theme ? ThemeKeyOf(*theme) : std::string();
  // The refresh kind compares the window's theme and size with the stored ones, so it is computed
  // before they are overwritten.
  const int refresh = InterfaceRefreshFor(s, key, size->GetSelection());
  s.UITheme = key;
  s.UISize = size->GetSelection();
  for (Page& page : pages_) {
    for (auto& row : page.rows.rows) row->Store(s);
    for (Group& area : page.areas)
      for (auto& row : area.rows) row->Store(s);
  }
  // Derived from the adjustment values the rows have just stored, so it must follow the loop.
  s.DoImageColorCorrection = ColorCorrectionFor(s);
  return refresh;
}

bool PreferencesWindow::ResetToDefaults(int& refresh) {
  const Answer answer = context_.requesters->Message(this, LookupString("Msg", "Reset to Defaults"),
                                                     LookupString("Msg", "Ask reset to defaults"),
                                                     MessageIcon::Question, MessageButtons::YesNoDefaultNo);
  // Anything but Yes leaves the settings untouched and the dialog open.
  if (answer != Answer::Yes) return false;
  const PreferenceRow* theme = Row("Interface/UI Theme");
  const auto* size = dynamic_cast<wxChoice*>(Row("Interface/UI Size")->controls().front());
  // The theme and size shown before the reset are compared with the reset settings to decide the
  // refresh.
  const std::string shownTheme = theme ? ThemeKeyOf(*theme) : std::string();
  const int shownSize = size->GetSelection();
  const wxRect desktop = wxDisplay(0u).GetClientArea();
  Settings& s = context_.settings();
  KeptByDefaults kept(s);
  // The desktop size given to the reset is the client area of the first display.
  ResetSettings(s, false, DesktopSize{desktop.width, desktop.height});
  // KeptByDefaults captured its values before the reset, and puts them back after it.
  kept.Restore(s);
  refresh = InterfaceRefreshFor(s, shownTheme, shownSize);
  return true;
}

// Pages in order, each page's own rows before its area rows, rows in hidden areas included; the
// first non-empty Problem is returned through `problem` with its page index and row.
std::optional<std::pair<int, PreferenceRow*>> PreferencesWindow::FirstProblem(std::string& problem) const {
  for (size_t p = 0; p < pages_.size(); ++p) {
    std::vector<PreferenceRow*> rows;
    for (const auto& row : pages_[p].rows.rows) rows.push_back(row.get());
    for (const Group& area : pages_[p].areas)
      for (const auto& row : area.rows) rows.push_back(row.get());
    for (PreferenceRow* row : rows)
      if (std::string said = row->Problem(); !said.empty()) {
        problem = said;
        return std::make_pair(int(p), row);
      }
  }
  return std::nullopt;
}

void PreferencesWindow::OnOk() {
  // What cannot be stored is said, and shown for correcting, before anything is stored.
  std::string problem;
  if (const auto found = FirstProblem(problem)) {
    // The tree and page switch to the faulty row so the warning refers to something in view.
    pageList_->Select(pageList_->GetNthChild(wxDataViewItem(nullptr), unsigned(found->first)));
    ShowPage(found->first);
    ShowWarning(*context_.requesters, this, problem);
    if (wxWindow* control = found->second->focus()) {
      control->SetFocus();
      // A text field's content is selected so that typing replaces it.
      if (auto* field = dynamic_cast<wxTextCtrl*>(control)) field->SelectAll();
    }
    return;
  }
  const int refresh = StorePreferences();
  WriteSettingsFile(context_.settings(), {AllowedInputFormats(), AllowedOutputFormats()}, context_.settingsPath);
  // The refresh kind, 0, 1 or 2, is left in the context.
  context_.interfaceRefresh = refresh;
  EndModal(wxID_OK);
}

// What the window shows is not stored: the reset settings are written and the dialog closes with
// OK, so the main window refreshes.
void PreferencesWindow::OnDefaults() {
  int refresh = 0;
  if (!ResetToDefaults(refresh)) return;
  WriteSettingsFile(context_.settings(), {AllowedInputFormats(), AllowedOutputFormats()}, context_.settingsPath);
  context_.interfaceRefresh = refresh;
  EndModal(wxID_OK);
}

void OpenPreferences(MainWindow& mainWindow, WindowContext& context, int startPage) {
  // Cleared so that a cancelled dialog leaves no refresh kind behind.
  context.interfaceRefresh = 0;
  int result = wxID_CANCEL;
  {
    PreferencesWindow window(&mainWindow, context, startPage);
    // Reset once the window is built, so a later opening starts on the first page unless it is set
    // again.
    context.preferencesStartPage = 0;
    result = window.ShowModal();
  }
  // The window's scope has ended, so the dialog is destroyed before the main window refreshes.
  if (result == wxID_OK) mainWindow.RefreshMainWindow();
}

}  // namespace rastello::gui
