// The main window's menu bar, toolbar and field toolbars, built from tables, and what each of
// their items does.
#include <wx/bmpbuttn.h>
#include <wx/bmpcbox.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include <maker.h>

#include "gui/about_window.h"
#include "gui/context.h"
#include "gui/custom_converter_window.h"
#include "gui/ids.h"
#include "gui/links.h"
#include "gui/main_window.h"
#include "gui/preferences_window.h"
#include "gui/text.h"
#include "gui/theme_pictures.h"
#include "gui/update_prompts.h"

namespace rastello::gui {

namespace {

constexpr int kSeparator = -1;

struct MenuEntry {
  int item;
  const char* labelKey;  // Menu group
  const char* shortcut;
  const char* icon;
};

struct MenuTitle {
  const char* titleKey;
  std::vector<MenuEntry> entries;
};

const std::vector<MenuTitle>& MenuTable() {
  static const std::vector<MenuTitle> table = {
      {"File",
       {{kItemNew, "New", "\tCtrl+N", "New"},
        {kSeparator, nullptr, nullptr, nullptr},
        {kItemSelectInputFile, "Select Input File", "", "Add"},
        {kItemSelectOutputFolder, "Select Output Folder", "", "OutFolder"},
        {kSeparator, nullptr, nullptr, nullptr},
        {kItemExit, "Exit", "\tAlt+X", "Exit"}}},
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
  static const std::vector<ToolEntry> table = {
      {kItemNew, "New", "New"},
      {kItemSelectInputFile, "Select Input File", "Add"},
      {kItemSelectOutputFolder, "Select Output Folder", "OutFolder"},
      {kSeparator, nullptr, nullptr},
      {kItemPreferences, "Preferences", "Preferences"},
      {kSeparator, nullptr, nullptr},
      {kItemConvert, "Convert", "Convert"},
      {kSeparator, nullptr, nullptr},
      {kItemManual, "Manual", "Help"},
      {kItemSendFeedback, "Send Feedback", "Email"},
      {kItemVisitHomepage, "Visit Homepage", "Web"},
      {kItemCheckForNewVersion, "Check For New Version", "Updates"},
  };
  return table;
}

// The field toolbars: one button each, at the right end of the input, folder and format fields.
const ToolEntry kFieldTools[3] = {{kItemSelectInputFile, "Select Input File", "Add"},
                                  {kItemSelectOutputFolder, "Select Output Folder", "OutFolder"},
                                  {kItemOutputFormatOptions, "Output Format Options", "OutFormat"}};

}  // namespace

void MainWindow::BuildMainMenu() {
  auto* bar = new wxMenuBar;
  for (const MenuTitle& title : MenuTable()) {
    auto* menu = new wxMenu;
    for (const MenuEntry& entry : title.entries) {
      if (entry.item == kSeparator) {
        menu->AppendSeparator();
        continue;
      }
      auto* item = new wxMenuItem(menu, WxId(entry.item), Text("Menu", entry.labelKey) + Wx(entry.shortcut));
      item->SetBitmap(context_.images.Picture(Registry::Menu, entry.icon));
      menu->Append(item);
    }
    bar->Append(menu, Text("Menu", title.titleKey));
  }
  wxMenuBar* old = GetMenuBar();
  SetMenuBar(bar);
  delete old;
}

void MainWindow::BuildMainToolbar() {
  if (wxToolBar* old = GetToolBar()) {
    SetToolBar(nullptr);
    old->Destroy();
  }
  wxToolBar* bar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
  const int size = context_.images.toolbarSize();
  bar->SetToolBitmapSize(wxSize(size, size));
  for (const ToolEntry& tool : ToolTable()) {
    if (tool.item == kSeparator) {
      bar->AddSeparator();
      continue;
    }
    const wxString label = Text("Menu", tool.labelKey);
    bar->AddTool(WxId(tool.item), label, context_.images.Picture(Registry::Toolbar, tool.icon), label);
  }
  bar->Realize();
}

void MainWindow::BuildFieldToolbars() {
  for (int i = 0; i < 3; ++i) {
    if (wxToolBar* old = fieldToolbars_[i]) {
      fieldRows_[i]->Detach(old);
      old->Destroy();
    }
    auto* bar = new wxToolBar(container_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER | wxTB_NOALIGN);
    bar->SetToolBitmapSize(wxSize(16, 16));
    const wxString label = Text("Menu", kFieldTools[i].labelKey);
    bar->AddTool(WxId(kFieldTools[i].item), label, context_.images.Picture(Registry::Menu, kFieldTools[i].icon),
                 label);
    bar->Realize();
    bar->SetInitialSize(bar->GetBestSize());  // never smaller than its one button
    fieldRows_[i]->Add(bar, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 4);
    fieldToolbars_[i] = bar;
  }
  if (container_->GetSizer()) container_->Layout();
}

void MainWindow::RefreshMainWindowPictures() {
  convertButton_->SetBitmap(context_.images.Picture(Registry::Buttons, "Convert"));
  const wxBitmap folder = context_.images.Picture(Registry::Menu, "FavFolder");
  for (unsigned i = 0; i < folderBox_->GetCount(); ++i) folderBox_->SetItemBitmap(i, folder);
  const wxBitmap format = context_.images.Picture(Registry::Menu, "New");
  for (unsigned i = 0; i < formatBox_->GetCount(); ++i) formatBox_->SetItemBitmap(i, format);
}

void MainWindow::RefreshMainWindow() {
  Settings& s = context_.settings();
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
  context_.interfaceRefresh = 0;
  FillFormatList();
  if (folderBox_->GetCount() != unsigned(std::max<int>(s.OutFoldersNumber, 0))) FillOutFolderList();
  SendSizeEvent();  // a new toolbar height gives the window a new height
}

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
    case kItemSelectOutputFolder:
      SelectOutputFolder();
      break;
    case kItemOutputFormatOptions:
      context_.preferencesStartPage = 3;
      OpenPreferences(*this, context_, context_.preferencesStartPage);
      break;
    case kItemConvert:
      StartConversion();
      break;
    case kItemPreferences:
      OpenPreferences(*this, context_, 0);
      break;
    case kItemCustomConverter:
      OpenCustomConverter(this, context_);
      break;
    case kItemManual:
      OpenUrl(ManualPath());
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
