// The main window's menu bar, toolbar and field toolbars, built from tables, and what each of
// their items does.
#include <maker.h>
#include <wx/bmpbuttn.h>
#include <wx/bmpcbox.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include "gui/about_window.h"
#include "gui/accessibility.h"
#include "gui/context.h"
#include "gui/custom_converter_window.h"
#include "gui/gtk_widgets.h"
#include "gui/ids.h"
#include "gui/links.h"
#include "gui/main_window.h"
#include "gui/mnemonics.h"
#include "gui/preferences/window.h"
#include "gui/preview_window.h"
#include "gui/text.h"
#include "gui/theme_pictures.h"
#include "gui/update_prompts.h"

namespace rastello::gui {

namespace {

// Marks a separator in both tables below, so no item id may be -1; a separator entry's other
// fields are null and never read.
constexpr int kSeparator = -1;

// One menu row: the command id given to WxId, the key of its text among the "Menu" strings, an
// accelerator appended to the label, and the picture's name among the menu images.
struct MenuEntry {
  int item;
  const char* labelKey;  // Menu group
  // Either empty or starting with a tab, which wxWidgets reads as the start of the accelerator,
  // e.g. "New" followed by "\tCtrl+N".
  const char* shortcut;
  const char* icon;
};

// A top-level menu: the key of its title and its rows, top to bottom.
struct MenuTitle {
  const char* titleKey;
  std::vector<MenuEntry> entries;
};

const std::vector<MenuTitle>& MenuTable() {
  // Built on the first call and kept from then on; the menus run left to right and their rows top
  // to bottom in the table's order.
  static const std::vector<MenuTitle> table = {
      {"File",
       {{kItemNew, "New", "\tCtrl+N", "New"},
        {kSeparator, nullptr, nullptr, nullptr},
        {kItemSelectInputFile, "Select Input File", "", "Add"},
        {kItemSelectInputFolder, "Select Input Folder", "\tCtrl+Shift+O", "InFolder"},
        {kItemShowQueue, "Show Queue", "", "InFiles"},
        {kItemSelectOutputFolder, "Select Output Folder", "", "OutFolder"},
        {kSeparator, nullptr, nullptr, nullptr},
        {kItemLoadSettings, "Load Settings", "", "ImportFiles"},
        {kItemSaveSettings, "Save Settings", "", "ExportFiles"},
        {kSeparator, nullptr, nullptr, nullptr},
        {kItemExit, "Exit", "\tAlt+X", "Exit"}}},
      {"View", {{kItemPreview, "Preview", "\tF6", "Preview"}}},
      {"Converter",
       {{kItemConvert, "Convert", "\tF5", "Convert"},
        {kSeparator, nullptr, nullptr, nullptr},
        {kItemCustomConverter, "Custom Converter", "", "CustomConverter"},
        {kSeparator, nullptr, nullptr, nullptr},
        {kItemPreferences, "Preferences", "", "Preferences"}}},
      {"Help",
       {{kItemManual, "Manual", "\tF1", "Help"},
        {kSeparator, nullptr, nullptr, nullptr},
        {kItemSendFeedback, "Send Feedback", "", "Email"},
        {kItemVisitHomepage, "Visit Homepage", "", "Web"},
        {kItemCheckForNewVersion, "Check For New Version", "", "Updates"},
        {kSeparator, nullptr, nullptr, nullptr},
        {kItemAbout, "About", "", "About"}}},
  };
  return table;
}

struct ToolEntry {
  int item;
  const char* labelKey;
  const char* icon;
};

const std::vector<ToolEntry>& ToolTable() {
  // The main toolbar, left to right; unlike the menu it carries no shortcuts, and each label
  // serves as both the tool's text and its tooltip.
  static const std::vector<ToolEntry> table = {
      {kItemNew, "New", "New"},
      {kItemSelectInputFile, "Select Input File", "Add"},
      {kItemSelectInputFolder, "Select Input Folder", "InFolder"},
      {kItemSelectOutputFolder, "Select Output Folder", "OutFolder"},
      {kSeparator, nullptr, nullptr},
      {kItemPreferences, "Preferences", "Preferences"},
      {kSeparator, nullptr, nullptr},
      {kItemPreview, "Preview", "Preview"},
      {kItemConvert, "Convert", "Convert"},
      {kSeparator, nullptr, nullptr},
      {kItemManual, "Manual", "Help"},
      {kItemSendFeedback, "Send Feedback", "Email"},
      {kItemVisitHomepage, "Visit Homepage", "Web"},
      {kItemCheckForNewVersion, "Check For New Version", "Updates"},
  };
  return table;
}

// The field buttons, at the right end of the input, folder and format fields.
const ToolEntry kFieldTools[3] = {{kItemSelectInputFile, "Select Input File", "Add"},
                                  {kItemSelectOutputFolder, "Select Output Folder", "OutFolder"},
                                  {kItemOutputFormatOptions, "Output Format Options", "OutFormat"}};

}  // namespace

// Builds a whole new menu bar from MenuTable and swaps it in, so it can run again after the
// language or pictures change.
void MainWindow::BuildMainMenu() {
  auto* bar = new wxMenuBar;
  // Collects the mnemonics of all titles, so that no two titles share one; `items` starts empty
  // for each menu, so item mnemonics differ only within their own menu.
  std::string titles;
  for (const MenuTitle& title : MenuTable()) {
    auto* menu = new wxMenu;
    std::string items;
    for (const MenuEntry& entry : title.entries) {
      if (entry.item == kSeparator) {
        menu->AppendSeparator();
        continue;
      }
      // The mnemonic goes into the translated text before the shortcut is appended, so the
      // shortcut's letters are never marked.
      const std::string label = WithMnemonic(LookupString("Menu", entry.labelKey), items) + entry.shortcut;
      auto* item = new wxMenuItem(menu, WxId(entry.item), Wx(label));
      item->SetBitmap(context_.images.Bundle(Registry::Menu, entry.icon));
      menu->Append(item);
    }
    bar->Append(menu, Wx(WithMnemonic(LookupString("Menu", title.titleKey), titles)));
  }
  // Keeps the letters the menu titles took.
  menuMnemonics_ = titles;
  // The old bar is deleted only after the new one is set, since the frame still holds it until
  // then.
  wxMenuBar* old = GetMenuBar();
  SetMenuBar(bar);
  delete old;
}

void MainWindow::BuildMainToolbar() {
  // Detached from the frame before it is destroyed, so the frame never refers to a toolbar being
  // torn down.
  if (wxToolBar* old = GetToolBar()) {
    SetToolBar(nullptr);
    old->Destroy();
  }
  wxToolBar* bar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
  // The icon side comes from the current images, so a rebuild after the pictures change picks up a
  // new size.
  const int size = context_.images.toolbarSize();
  bar->SetToolBitmapSize(wxSize(size, size));
  for (const ToolEntry& tool : ToolTable()) {
    if (tool.item == kSeparator) {
      bar->AddSeparator();
      continue;
    }
    const wxString label = Text("Menu", tool.labelKey);
    bar->AddTool(WxId(tool.item), label, context_.images.Bundle(Registry::Toolbar, tool.icon), label);
  }
  // Realize lays out the tools added above; NarrowToolButtons then works on the finished toolbar.
  bar->Realize();
  NarrowToolButtons(bar);
}

// Buttons rather than toolbars, so that Tab reaches them; flat, like the toolbar's.
void MainWindow::BuildFieldToolbars() {
  // Index i ties together kFieldTools[i], fieldRows_[i] and fieldButtons_[i]: 0 the input field, 1
  // the output folder, 2 the format.
  for (int i = 0; i < 3; ++i) {
    // On a rebuild the old button is taken out of its row's sizer before it is destroyed, so the
    // sizer keeps no item for a dead window.
    if (wxBitmapButton* old = fieldButtons_[i]) {
      fieldRows_[i]->Detach(old);
      old->Destroy();
    }
    auto* button = new wxBitmapButton(container_, wxID_ANY, context_.images.Bundle(Registry::Menu, kFieldTools[i].icon),
                                      wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT | wxBORDER_NONE);
    const std::string label = LookupString("Menu", kFieldTools[i].labelKey);
    button->SetToolTip(Wx(label));
    SetAccessibleName(button, label);
    EmphasizeFocus(button);  // flat, it has no edge that would show the focus
    const int item = kFieldTools[i].item;
    // The item id is captured by value, so each button runs its own entry through RunItem, the
    // same path as the menu and toolbar.
    button->Bind(wxEVT_BUTTON, [this, item](wxCommandEvent&) { RunItem(item); });
    fieldRows_[i]->Add(button, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 4);
    fieldButtons_[i] = button;
  }
  // In reading order: each field, then its button.
  fieldButtons_[0]->MoveAfterInTabOrder(inputField_);
  fieldButtons_[1]->MoveAfterInTabOrder(folderBox_);
  fieldButtons_[2]->MoveAfterInTabOrder(formatBox_);
  // The first build can come before the container has a sizer; later rebuilds need Layout to place
  // the new buttons.
  if (container_->GetSizer()) container_->Layout();
}

// Every entry of the folder list gets the same folder picture and every entry of the format list
// the same format picture, so changed images reach entries already there.
void MainWindow::RefreshMainWindowPictures() {
  convertButton_->SetBitmap(context_.images.Bundle(Registry::Buttons, "Convert"));
  const wxBitmapBundle folder = context_.images.Bundle(Registry::Menu, "FavFolder");
  for (unsigned i = 0; i < folderBox_->GetCount(); ++i) folderBox_->SetItemBitmap(i, folder);
  const wxBitmapBundle format = context_.images.Bundle(Registry::Menu, "New");
  for (unsigned i = 0; i < formatBox_->GetCount(); ++i) formatBox_->SetItemBitmap(i, format);
}

void MainWindow::RefreshMainWindow() {
  Settings& s = context_.settings();
  // 2 reloads only the pictures of the third flag and rebuilds just the toolbar; 1 reloads all
  // three and rebuilds menu, toolbar, field buttons and pictures; any other value rebuilds
  // nothing.
  if (context_.interfaceRefresh == 2) {
    ReloadThemePictures(context_, false, false, true);
    BuildMainToolbar();
  } else if (context_.interfaceRefresh == 1) {
    ReloadThemePictures(context_, true, true, true);
    BuildMainMenu();
    BuildMainToolbar();
    BuildFieldToolbars();
    RefreshMainWindowPictures();
  }
  // Cleared so that a later call without a new request does not rebuild again.
  context_.interfaceRefresh = 0;
  FillFormatList();
  // Refilled only when the count differs from the setting, a negative setting counting as 0: with
  // OutFoldersNumber at -3 and an empty list nothing is refilled.
  if (folderBox_->GetCount() != unsigned(std::max<int>(s.OutFoldersNumber, 0))) FillOutFolderList();
  SendSizeEvent();  // a new toolbar height gives the window a new height
  if (preview_) preview_->SettingsChanged();
}

// One dispatch for menu items, toolbar tools and field buttons alike; an id not listed does
// nothing.
void MainWindow::RunItem(int item) {
  switch (item) {
    case kItemNew:
      ResetMainWindow();
      break;
    case kItemExit:
      Close();
      break;
    case kItemSelectInputFile:
      SelectInputFiles();
      break;
    case kItemSelectInputFolder:
      SelectInputFolder();
      break;
    case kItemSelectOutputFolder:
      SelectOutputFolder();
      break;
    case kItemShowQueue:
      ShowQueue();
      break;
    case kItemLoadSettings:
      LoadSettings();
      break;
    case kItemSaveSettings:
      SaveSettings();
      break;
    case kItemOutputFormatOptions:
      // Stored in the context before opening, so the preferences window starts on page 3; plain
      // Preferences opens on page 0 and leaves this value as it was.
      context_.preferencesStartPage = 3;
      OpenPreferences(*this, context_, context_.preferencesStartPage);
      break;
    case kItemConvert:
      StartConversion();
      break;
    case kItemPreview:
      OpenPreview();
      break;
    case kItemPreferences:
      OpenPreferences(*this, context_, 0);
      break;
    case kItemCustomConverter:
      OpenCustomConverter(this, context_);
      break;
    case kItemManual:
      OpenManual();
      break;
    case kItemSendFeedback:
      OpenUrl(FeedbackUrl());
      break;
    case kItemVisitHomepage:
      OpenUrl(maker::kHomePage);
      break;
    case kItemCheckForNewVersion:
      CheckForUpdatesFromWindow(this, context_);
      break;
    case kItemAbout:
      OpenAboutWindow(this, context_);
      break;
    default:
      break;
  }
}

}  // namespace rastello::gui
