// The main window driven through its controls: sizing, dropping, choosing input and output,
// the checks of the Convert button, the menus and the stored state.
#include <gtk/gtk.h>
#include <maker.h>
#include <sys/stat.h>
#include <wx/bmpbuttn.h>
#include <wx/bmpcbox.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <cstdlib>

#include "engine/session/formats.h"
#include "gui/accessibility.h"
#include "gui/ids.h"
#include "gui/links.h"
#include "gui/selection.h"
#include "gui/text.h"
#include "gui/update_prompts.h"
#include "gui/window_mode.h"
#include "settings/settings_file.h"
#include "support/images.h"
#include "windows/ui.h"
#include "windows/window_fixture.h"

namespace rastello::test {
namespace {

using gui::MessageIcon;

std::string Field(wxTextCtrl* field) { return gui::Utf8(field->GetValue()); }
std::string Field(wxBitmapComboBox* box) { return gui::Utf8(box->GetValue()); }

void Drop(gui::MainWindow* window, const std::vector<std::string>& paths) {
  wxArrayString names;
  for (const std::string& path : paths) names.Add(gui::Wx(path));
  auto* target = static_cast<wxFileDropTarget*>(window->GetDropTarget());
  ASSERT_NE(target, nullptr);
  target->OnDropFiles(0, 0, names);
}

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, OnlyTheWidthChangesAndTheFieldsFollowIt) {
  Open();
  // The height is fixed at what the contents need, whatever is asked.
  auto heightFixed = [&] {
    return window->GetMinSize().y == window->GetMaxSize().y && window->GetSize().y == window->GetMinSize().y;
  };
  EXPECT_TRUE(heightFixed());
  const int fieldsHeight = window->inputField()->GetParent()->GetSize().y;

  window->SetSize(300, 900);
  // The least width is the inside's, the frame around it comes on top.
  ASSERT_TRUE(WaitUntil([&] { return window->GetClientSize().x == 510 && heightFixed(); })) << window->GetSize().x;
  Flush();
  const int narrowField = window->inputField()->GetSize().x;

  window->SetSize(1002, 120);
  ASSERT_TRUE(WaitUntil([&] { return window->GetClientSize().x == 1000 && heightFixed(); })) << window->GetSize().x;
  EXPECT_EQ(window->inputField()->GetParent()->GetSize().y, fieldsHeight);
  ASSERT_TRUE(WaitUntil([&] { return window->inputField()->GetSize().x == narrowField + 490; }));
  // The three fields stretch alike; the buttons keep to the right edge.
  EXPECT_EQ(window->folderBox()->GetSize().x, window->inputField()->GetSize().x);
  EXPECT_EQ(window->formatBox()->GetSize().x, window->inputField()->GetSize().x);
  const int clientWidth = window->convertButton()->GetParent()->GetClientSize().x;
  EXPECT_EQ(window->convertButton()->GetRect().GetRight() + 1, clientWidth - 10);
  for (int i = 0; i < 3; ++i)
    EXPECT_LT(window->fieldButton(i)->GetRect().GetRight(), window->convertButton()->GetRect().GetLeft());
}

TEST_F(MainWindowTest, ADroppedFileIsTheInputAndItsFolderTheOutputFolder) {
  ::mkdir((dir / "pics").c_str(), 0755);
  const std::string first = MakePng("pics/a.PNG"), second = MakePng("b.png");
  Open();
  Drop(window, {first});
  EXPECT_EQ(Field(window->inputField()), first);
  EXPECT_TRUE(window->inputField()->IsEditable());
  EXPECT_EQ(Field(window->folderBox()), dir / "pics/");
  EXPECT_EQ(context.settings().RecentOutFolders, dir / "pics/");
  EXPECT_EQ(context.state().OutputFolder, dir / "pics/");
  ASSERT_EQ(context.state().queue.size(), 1u);
  EXPECT_EQ(context.state().queue.begin()->first, first);

  // A second file replaces the first; the folder shown stays.
  Drop(window, {second});
  EXPECT_EQ(Field(window->inputField()), second);
  EXPECT_EQ(Field(window->folderBox()), dir / "pics/");
  EXPECT_EQ(context.state().queue.begin()->first, second);
}

TEST_F(MainWindowTest, WhatIsNoPngFileChangesNothing) {
  const std::string png = MakePng("a.png");
  WriteFile(dir / "empty.png", "");
  WriteFile(dir / "photo.jpg", "not really");
  ::mkdir((dir / "folder.png").c_str(), 0755);
  Open();
  for (const std::string& path : {dir / "empty.png", dir / "photo.jpg", dir / "folder.png", dir / "gone.png"}) {
    Drop(window, {path});
    EXPECT_EQ(Field(window->inputField()), "") << path;
    EXPECT_TRUE(context.state().queue.empty()) << path;
    EXPECT_EQ(context.settings().RecentOutFolders, "") << path;
  }
  Drop(window, {png});
  Drop(window, {dir / "photo.jpg"});
  EXPECT_EQ(Field(window->inputField()), png);
}

// Nothing started, so nothing stopped: the status bar says the window is ready again.
TEST_F(MainWindowTest, F5WithNothingToConvertWarnsAndStaysReady) {
  Open();
  window->Raise();
  window->inputField()->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return window->IsActive(); }));
  PressKey(WXK_F5);
  ASSERT_TRUE(WaitUntil([&] { return !requesters.messages.empty(); }));
  ASSERT_EQ(requesters.messages.size(), 1u);
  EXPECT_EQ(requesters.messages[0].caption, "Warning");
  EXPECT_EQ(requesters.messages[0].text, "No input file(s) found. Please, add valid file(s) and try again!");
  EXPECT_EQ(requesters.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(window->StatusText(), "Ready");
}

// The keyboard reaches everything: Alt and a menu's letter open it, and Tab goes through the
// fields and their buttons in reading order, to the Convert button.
TEST_F(MainWindowTest, AltOpensTheMenusAndTabReachesEveryButton) {
  Open();
  std::vector<wxString> opened;
  window->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
    if (event.GetMenu()) opened.push_back(event.GetMenu()->GetTitle());
    event.Skip();
  });
  window->Raise();
  window->inputField()->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return window->IsActive() && window->inputField()->HasFocus(); }));
  PressKey('f', wxMOD_ALT);
  ASSERT_TRUE(WaitUntil([&] { return !opened.empty(); })) << "Alt+F opened no menu";
  EXPECT_EQ(window->GetMenuBar()->GetMenu(0)->GetMenuItemCount(), 11u);
  PressKey(WXK_ESCAPE);
  PressKey(WXK_ESCAPE);
  ASSERT_TRUE(WaitUntil([&] { return window->inputField()->HasFocus(); }));

  wxWindow* order[] = {window->fieldButton(0), window->folderBox(),    window->fieldButton(1),
                       window->formatBox(),    window->fieldButton(2), window->convertButton()};
  for (wxWindow* next : order) {
    PressKey(WXK_TAB);
    ASSERT_TRUE(WaitUntil([&] { return HasKeyboardFocus(next); }))
        << "Tab reached " << KeyboardFocusName(window) << " instead of "
        << gui::Utf8(next->GetClassInfo()->GetClassName());
  }
}

// A file that the requester returns through "All Files" but that is no PNG is refused aloud.
TEST_F(MainWindowTest, ANonPngFromTheRequesterSaysWhyItIsRefused) {
  const std::string png = MakePng("a.png");
  WriteFile(dir / "photo.jpg", "not really");
  Open();
  requesters.files = {png, dir / "photo.jpg"};
  EXPECT_TRUE(window->SelectInputFiles());
  EXPECT_TRUE(requesters.messages.empty());
  EXPECT_FALSE(window->SelectInputFiles());
  ASSERT_EQ(requesters.messages.size(), 1u);
  EXPECT_EQ(requesters.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(requesters.messages[0].text, "The following file is empty or is not a PNG file:\r\n" + dir / "photo.jpg" +
                                             "\r\n\r\nPlease, choose a PNG file and try again!");
  EXPECT_EQ(Field(window->inputField()), png);  // the input stays
  requesters.files = {std::nullopt};            // cancelled: nothing to say
  EXPECT_FALSE(window->SelectInputFiles());
  EXPECT_EQ(requesters.messages.size(), 1u);
}

TEST_F(MainWindowTest, ATypedFolderThatDoesNotExistIsNamed) {
  const std::string png = MakePng("a.png");
  Open();
  window->inputField()->ChangeValue(gui::Wx("  " + png + " "));  // typed, with blanks around
  window->folderBox()->SetValue(gui::Wx(dir / "nowhere"));
  window->RunItem(gui::kItemConvert);
  ASSERT_EQ(requesters.messages.size(), 1u);
  EXPECT_EQ(requesters.messages[0].text, "The following output folder is invalid or doesn't exist:\r\n" +
                                             dir / "nowhere/" +
                                             "\r\n\r\nPlease, correct the output path and try again!");
  EXPECT_EQ(window->StatusText(), "Ready");
}

TEST_F(MainWindowTest, NewEmptiesTheFieldsAndTheQueue) {
  const std::string png = MakePng("a.png");
  Open();
  Drop(window, {png});
  window->SetStatus("Conversion complete");
  window->RunItem(gui::kItemNew);
  EXPECT_EQ(Field(window->inputField()), "");
  EXPECT_EQ(Field(window->folderBox()), "");
  EXPECT_TRUE(context.state().queue.empty());
  EXPECT_EQ(window->StatusText(), "Ready");
  // The folder stays in the list to choose again.
  ASSERT_EQ(window->folderBox()->GetCount(), 1u);
  EXPECT_EQ(gui::Utf8(window->folderBox()->GetString(0)), dir.path());
}

TEST_F(MainWindowTest, TheRequestersChooseInputAndOutput) {
  const std::string png = MakePng("a.png");
  ::mkdir((dir / "out").c_str(), 0755);
  Open();
  requesters.files.emplace_back(png);
  EXPECT_TRUE(window->SelectInputFiles());
  ASSERT_EQ(requesters.fileRequests.size(), 1u);
  EXPECT_EQ(requesters.fileRequests[0].title, "Select Input Files");
  EXPECT_EQ(requesters.fileRequests[0].filter,
            "All Supported Files|*.png|Portable Network Graphics|*.png|All Files (*.*)|*.*");
  EXPECT_EQ(Field(window->inputField()), png);

  requesters.folders.emplace_back(dir / "out");
  window->RunItem(gui::kItemSelectOutputFolder);
  ASSERT_EQ(requesters.folderRequests.size(), 1u);
  EXPECT_EQ(requesters.folderRequests[0].first, "Select Output Folder");
  EXPECT_EQ(requesters.folderRequests[0].second, dir.path());  // the folder shown
  EXPECT_EQ(Field(window->folderBox()), dir / "out/");
  EXPECT_EQ(context.settings().RecentOutFolders, dir / "out/\t" + dir.path());

  // Cancelled, or not a folder: nothing changes.
  requesters.folders.emplace_back(std::nullopt);
  requesters.folders.emplace_back(png);
  window->SelectOutputFolder();
  window->SelectOutputFolder();
  EXPECT_EQ(Field(window->folderBox()), dir / "out/");
  EXPECT_EQ(context.settings().RecentOutFolders, dir / "out/\t" + dir.path());
  EXPECT_FALSE(window->SelectInputFiles());  // cancelled
  EXPECT_EQ(Field(window->inputField()), png);
}

TEST_F(MainWindowTest, TheBoxesShowTheRecentFoldersAndTheFormat) {
  Settings s;
  ResetSettings(s, false);
  s.RecentOutFolders = "/srv/b/\t/srv/a/";
  WriteSettings(s);
  Open();
  ASSERT_EQ(window->folderBox()->GetCount(), 2u);
  EXPECT_EQ(gui::Utf8(window->folderBox()->GetString(1)), "/srv/a/");
  ASSERT_EQ(window->formatBox()->GetCount(), 1u);
  EXPECT_EQ(gui::Utf8(window->formatBox()->GetString(0)), "JPG (JPEG File Format)");
  EXPECT_EQ(window->formatBox()->GetSelection(), 0);
  // Choosing a folder from the list makes it the run's folder.
  window->folderBox()->SetSelection(1);
  wxCommandEvent chosen(wxEVT_COMBOBOX, window->folderBox()->GetId());
  chosen.SetEventObject(window->folderBox());
  window->folderBox()->ProcessWindowEvent(chosen);
  EXPECT_EQ(context.state().OutputFolder, "/srv/a/");
}

// The window opens with the folder of the last run as the output folder, showing its end where
// a long folder differs from others; choosing an input folder then keeps it.
TEST_F(MainWindowTest, TheLastOutputFolderIsReadyAtStartAndShowsItsEnd) {
  std::string folder = dir / "";
  while (folder.size() < 200) folder += "a-rather-long-folder-name/";
  folder += "converted/";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  Settings s;
  ResetSettings(s, false);
  s.RecentOutFolders = folder + "\t/srv/a/";
  WriteSettings(s);
  ::mkdir((dir / "photos").c_str(), 0755);
  MakePng("photos/one.png");
  Open();
  EXPECT_EQ(Field(window->folderBox()), folder);
  EXPECT_EQ(context.state().OutputFolder, folder);
  // GTK scrolls the field's text so that its end, not its start, is in view.
  GtkWidget* entry = gtk_bin_get_child(GTK_BIN(window->folderBox()->GetHandle()));
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  int offset = 0;
  ASSERT_TRUE(WaitUntil([&] {
    g_object_get(entry, "scroll-offset", &offset, nullptr);
    return offset > 0;
  })) << "the field shows the folder's start";

  requesters.folders.emplace_back(dir / "photos");
  EXPECT_TRUE(window->SelectInputFolder());
  EXPECT_EQ(Field(window->folderBox()), folder);
}

// On a fresh home the folder requesters start in the home folder: GTK's own start, its list of
// recent files, takes no typed path.
TEST_F(MainWindowTest, TheFolderRequestersStartAtHomeWhenNothingIsChosen) {
  ::setenv("HOME", dir.path().c_str(), 1);
  Open();
  requesters.folders = {std::nullopt, std::nullopt};
  window->RunItem(gui::kItemSelectInputFolder);
  window->RunItem(gui::kItemSelectOutputFolder);
  ASSERT_EQ(requesters.folderRequests.size(), 2u);
  EXPECT_EQ(requesters.folderRequests[0].second, dir.path());
  EXPECT_EQ(requesters.folderRequests[1].second, dir.path());
}

// The labels' letters go to their own fields: Alt+U, the letter of "Output Format:", takes the
// format box and starts nothing; on the accessibility bus each label names its own field.
TEST_F(MainWindowTest, EachLabelsLetterTakesItsOwnField) {
  const std::string png = MakePng("a.png");
  Open(png);
  window->Raise();
  window->inputField()->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return window->IsActive() && window->inputField()->HasFocus(); }));
  Flush();  // wxWidgets puts the children in order when it is idle
  const struct {
    int label;
    wxWindow* field;
    int key;
  } rows[] = {{gui::kOutputFormatLabel, window->formatBox(), 'u'},
              {gui::kOutputFolderLabel, window->folderBox(), 'o'},
              {gui::kInputLabel, window->inputField(), 'i'}};
  for (const auto& row : rows) {
    auto* label = window->FindWindow(gui::WxId(row.label));
    ASSERT_NE(label, nullptr);
    SCOPED_TRACE(gui::Utf8(label->GetLabel()));
    EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(label->GetHandle())), row.field->GetHandle());
    PressKey(row.key, wxMOD_ALT);
    EXPECT_TRUE(WaitUntil([&] { return HasKeyboardFocus(row.field); })) << KeyboardFocusName(window);
  }
  Flush();
  EXPECT_TRUE(requesters.messages.empty());
  EXPECT_FALSE(Exists(dir / "a.jpg")) << "a stray key converted";
  EXPECT_EQ(window->StatusText(), "Ready");
}

// What a screen reader reads of the main window: the status bar's text, and the input field by
// the label it has now, with the whole of its summary.
TEST_F(MainWindowTest, TheStatusBarAndTheInputFieldReadAsTheyShow) {
  ::mkdir((dir / "camera").c_str(), 0755);
  MakePng("camera/1.png");
  MakePng("camera/2.png");
  Open();
  AtkObject* bar = gtk_widget_get_accessible(window->GetStatusBar()->GetHandle());
  EXPECT_EQ(atk_object_get_role(bar), ATK_ROLE_STATUSBAR);
  EXPECT_STREQ(atk_object_get_name(bar), "Ready");
  EXPECT_EQ(gui::AccessibleName(window->inputField()), "Input File:");

  Drop(window, {dir / "camera"});
  EXPECT_STREQ(atk_object_get_name(bar), "Import complete, new files added: 2");
  EXPECT_EQ(gui::AccessibleName(window->inputField()), "Input Files:");
  AtkObject* field = gtk_widget_get_accessible(window->inputField()->GetHandle());
  ASSERT_TRUE(ATK_IS_TEXT(field));
  gchar* text = atk_text_get_text(ATK_TEXT(field), 0, -1);
  EXPECT_STREQ(text, "camera — 2 pictures");
  g_free(text);
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(field)), 19);

  window->RunItem(gui::kItemNew);
  EXPECT_EQ(gui::AccessibleName(window->inputField()), "Input File:");
  EXPECT_STREQ(atk_object_get_name(bar), "Ready");
}

// F1 where no program can show the manual: the window says which file it could not open.
TEST_F(MainWindowTest, F1WithoutABrowserSaysSo) {
  WriteFile(dir / "bin/xdg-open", "#!/bin/sh\nexit 3\n");  // as xdg-open ends without a browser
  Open();
  window->RunItem(gui::kItemManual);
  ASSERT_TRUE(WaitUntil([&] { return !requesters.messages.empty(); })) << "F1 said nothing";
  EXPECT_EQ(requesters.messages[0].text, "Unable to open the file: " + gui::ManualPath() + "!");
  EXPECT_EQ(requesters.messages[0].icon, MessageIcon::Warning);
}

// Settings kept as files: saved as the profile --profile reads, and loaded back over other
// settings; the format box and the status bar follow.
TEST_F(MainWindowTest, SettingsAreSavedToAndLoadedFromProfileFiles) {
  ::setenv("HOME", dir.path().c_str(), 1);
  Settings s;
  ResetSettings(s, false);
  s.JPGQuality = 70;
  s.DoImageResize = 1;
  s.ImageWidth = 800;
  s.ImageHeight = 600;
  s.DoFrame = 0;
  s.SolidLeft = 12;
  s.SolidTopColor = "FF0000";
  WriteSettings(s);
  Open();
  requesters.saveNames = {dir / "web"};
  window->RunItem(gui::kItemSaveSettings);
  ASSERT_EQ(requesters.saveRequests.size(), 1u);
  EXPECT_EQ(requesters.saveRequests[0].title, "Save Settings");
  EXPECT_EQ(requesters.saveRequests[0].filter, "Settings Files (*.ini)|*.ini|All Files (*.*)|*.*");
  EXPECT_EQ(requesters.saveRequests[0].startFolder, dir.path());
  const std::string text = ReadFile(dir / "web.ini");  // the extension added
  EXPECT_NE(text.find("\n[CLI]\n--jpg-quality = 70\n--width = 800\n--height = 600\n"), std::string::npos) << text;
  // Only what converts: the frame, which is off, says nothing of its sizes and colours.
  EXPECT_EQ(text.find("--fr-solid"), std::string::npos) << text;
  EXPECT_EQ(window->StatusText(), "Settings saved to web.ini");

  // Saved again under the same name: asked, and No keeps the file.
  requesters.saveNames = {dir / "web"};
  requesters.answers = {gui::Answer::No};
  context.settings().JPGQuality = 10;
  window->RunItem(gui::kItemSaveSettings);
  ASSERT_EQ(requesters.messages.size(), 1u);
  EXPECT_EQ(requesters.messages[0].text, "The file already exist. Do you want to overwrite it?");
  EXPECT_EQ(ReadFile(dir / "web.ini"), text);

  WriteFile(dir / "print.ini", "[CLI]\n--jpg-quality = 100\n--jpg-chroma = high\n");
  requesters.files = {dir / "print.ini", dir / "missing.ini"};
  window->RunItem(gui::kItemLoadSettings);
  ASSERT_EQ(requesters.fileRequests.size(), 1u);
  EXPECT_EQ(requesters.fileRequests[0].title, "Load Settings");
  EXPECT_EQ(context.settings().JPGQuality, 100);
  EXPECT_EQ(context.settings().JPGChroma, 3);
  EXPECT_EQ(context.settings().DoImageResize, 0) << "what the file does not hold is the default";
  EXPECT_EQ(window->StatusText(), "Settings loaded from print.ini");
  Settings written;
  ReadSettingsFile(written, dir / "config.ini");
  EXPECT_EQ(written.JPGQuality, 100);

  window->RunItem(gui::kItemLoadSettings);  // a file that is not there
  ASSERT_EQ(requesters.messages.size(), 2u);
  EXPECT_EQ(requesters.messages[1].text, "Unable to open the file: " + dir / "missing.ini!");
  EXPECT_EQ(context.settings().JPGQuality, 100);
}

TEST_F(MainWindowTest, AnEmptyHistoryShowsOneBlankItem) {
  Open();
  ASSERT_EQ(window->folderBox()->GetCount(), 1u);
  EXPECT_EQ(window->folderBox()->GetString(0), "");
}

TEST_F(MainWindowTest, TheHelpItemsOpenTheirPages) {
  Open();
  window->RunItem(gui::kItemManual);
  window->RunItem(gui::kItemSendFeedback);
  window->RunItem(gui::kItemVisitHomepage);
  const std::vector<std::string> expected = {gui::ManualPath(), gui::FeedbackUrl(), maker::kHomePage};
  ASSERT_TRUE(WaitUntil([&] { return Opened().size() == 3; })) << Opened().size();
  // Each runs on its own: compare without their order.
  std::vector<std::string> opened = Opened();
  std::sort(opened.begin(), opened.end());
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(opened, sorted);
}

TEST_F(MainWindowTest, MenusCarryTheirShortcutsAndTheToolbarItsSize) {
  Settings s;
  ResetSettings(s, false);
  s.UISize = 7;  // no such size: 16 pixels
  WriteSettings(s);
  Open();
  wxMenuBar* bar = window->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 4u);
  EXPECT_EQ(bar->GetMenuLabel(0), "&File");
  EXPECT_EQ(bar->GetMenuLabel(1), "&View");
  EXPECT_EQ(bar->GetMenuLabel(2), "&Converter");
  EXPECT_EQ(bar->GetMenuLabel(3), "&Help");
  // Each item with its own letter in its menu, and its shortcut.
  const struct {
    int item;
    const char* label;
  } items[] = {{gui::kItemNew, "&New\tCtrl+N"},
               {gui::kItemExit, "&Exit\tAlt+X"},
               {gui::kItemSelectInputFolder, "Add &Input Folder...\tCtrl+Shift+O"},
               {gui::kItemConvert, "&Convert\tF5"},
               {gui::kItemPreview, "&Preview...\tF6"},
               {gui::kItemManual, "&User Manual...\tF1"},
               {gui::kItemAbout, "&About..."},
               {gui::kItemCustomConverter, "&Find a File Converter..."},
               {gui::kItemCheckForNewVersion, "&Check For a New Version"}};
  for (const auto& item : items) {
    wxMenuItem* found = bar->FindItem(gui::WxId(item.item));
    ASSERT_NE(found, nullptr) << item.label;
    EXPECT_EQ(found->GetItemLabel(), item.label);
    EXPECT_TRUE(found->GetBitmap().IsOk()) << item.label;
  }
  EXPECT_EQ(window->GetToolBar()->GetToolBitmapSize(), wxSize(16, 16));
  EXPECT_EQ(window->GetToolBar()->GetToolsCount(), 14u);  // eleven buttons and three separators
  EXPECT_EQ(window->GetToolBar()->GetToolShortHelp(gui::WxId(gui::kItemCheckForNewVersion)), "Check For a New Version");
}

// The GTK toolbar at or inside `widget`.
GtkToolbar* FindToolbar(GtkWidget* widget) {
  if (GTK_IS_TOOLBAR(widget)) return GTK_TOOLBAR(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkToolbar* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) found = FindToolbar(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// At the narrowest the window may be, every button of the toolbar is on it, none behind the
// toolbar's overflow arrow, at each icon size up to 32 pixels.
TEST_F(MainWindowTest, TheToolbarShowsEveryButtonAtTheNarrowestWidth) {
  for (const int size : {0, 1, 2}) {
    SCOPED_TRACE(size);
    Settings s;
    ResetSettings(s, false);
    s.UISize = size;
    WriteSettings(s);
    Open();
    ASSERT_TRUE(WaitUntil([&] { return window->IsShown() && window->GetClientSize().x == 510; }));
    GtkToolbar* bar = FindToolbar(window->GetToolBar()->GetHandle());
    ASSERT_NE(bar, nullptr);
    const int count = gtk_toolbar_get_n_items(bar);
    ASSERT_EQ(count, 14);
    auto allShown = [&] {
      for (int i = 0; i < count; ++i)
        if (!gtk_widget_get_child_visible(GTK_WIDGET(gtk_toolbar_get_nth_item(bar, i)))) return false;
      return true;
    };
    EXPECT_TRUE(WaitUntil(allShown, 2000)) << "some buttons are behind the overflow arrow";
    window->Destroy();
    window = nullptr;
    Flush();
  }
}

TEST_F(MainWindowTest, QuittingMaximizedKeepsTheStoredPlace) {
  Settings s;
  ResetSettings(s, false);
  s.IsMaximized = 1;
  s.Width = 640;
  s.Height = 300;
  s.X = 50;
  s.Y = 60;
  WriteSettings(s);
  Open();
  ASSERT_TRUE(WaitUntil([&] { return window->IsMaximized(); }));
  window->RunItem(gui::kItemExit);
  window = nullptr;  // closed by its own handler
  Flush();
  const Settings& after = context.settings();
  EXPECT_EQ(after.IsMaximized, 1);
  EXPECT_EQ(after.Width, 640);
  EXPECT_EQ(after.Height, 300);
  EXPECT_EQ(after.X, 50);
  EXPECT_EQ(after.Y, 60);
}

TEST_F(MainWindowTest, ExitStoresThePlaceAndFinishingWritesIt) {
  Settings s;
  ResetSettings(s, false);
  s.X = 120;
  s.Y = 80;
  s.Width = 700;
  s.OutFoldersHistory = 0;  // forget the folders at exit
  s.RecentOutFolders = "/srv/a/";
  WriteSettings(s);
  Open();
  const gui::WindowGeometry geometry = window->Geometry();
  window->Close();
  window = nullptr;
  Flush();
  gui::FinishWindowMode(context);
  Settings read;
  ReadSettingsFile(read, dir / "config.ini");
  EXPECT_EQ(read.X, 120);
  EXPECT_EQ(read.Y, 80);
  EXPECT_EQ(read.Width, 700);
  EXPECT_EQ(read.Height, geometry.height);
  EXPECT_EQ(read.IsMaximized, 0);
  EXPECT_EQ(read.RecentOutFolders, "");
}

TEST_F(MainWindowTest, ABrokenSettingsFileGivesTheDefaults) {
  Settings defaults;
  ResetSettings(defaults, false);
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"garbage", [](const std::string& path) { WriteFile(path, std::string("\x00\xFF[[[=\n\x01\x00", 9)); }},
      {"empty", [](const std::string& path) { WriteFile(path, ""); }},
      {"folder", [](const std::string& path) { ::mkdir(path.c_str(), 0755); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir place;
    context.settingsPath = place / "config.ini";
    c.make(context.settingsPath);
    gui::LoadWindowMode(context);
    EXPECT_EQ(context.settings().JPGQuality, defaults.JPGQuality);
    EXPECT_EQ(context.settings().FilenameMask, defaults.FilenameMask);
    EXPECT_EQ(context.settings().UITheme, defaults.UITheme);
    window = gui::OpenMainWindow(context, "");
    ASSERT_TRUE(WaitUntil([&] { return window->Ready(); }));
    window->Close();
    window = nullptr;
    Flush();
    gui::FinishWindowMode(context);  // a folder in the way: nothing written, no harm
  }
  // A settings folder that cannot be written loses nothing else.
  context.settingsPath = dir / "no/such/folder/config.ini";
  gui::FinishWindowMode(context);
  EXPECT_FALSE(Exists(context.settingsPath));
}

// "Open with": the picture is the input and its own folder the output folder, whatever folder
// the last run used.
TEST_F(MainWindowTest, OpenWithTakesThePictureBesideItself) {
  ::mkdir((dir / "photos").c_str(), 0755);
  ::mkdir((dir / "last run").c_str(), 0755);
  const std::string png = MakePng("photos/photo.png");
  Settings s;
  ResetSettings(s, false);
  s.RecentOutFolders = dir / "last run/";
  WriteSettings(s);
  Open(png);
  EXPECT_EQ(Field(window->inputField()), png);
  EXPECT_EQ(Field(window->folderBox()), dir / "photos/");
  EXPECT_EQ(window->StatusText(), "Ready");
  EXPECT_TRUE(requesters.messages.empty());
  // Remembered as the newest recent folder, as a folder the user chose is.
  EXPECT_EQ(gui::RecentOutFolder(context.settings(), 0), dir / "photos/");
}

// A file that is no input stays in the field, as if typed, and the window says at once which and
// why; Convert says it again, naming the file and why, instead of a word about no files at all.
TEST_F(MainWindowTest, OpenWithAFileThatIsNoInputSaysWhichAndWhy) {
  WriteFile(dir / "empty.png", "");
  WriteFile(dir / "notes.txt", "text");
  const struct {
    std::string path, why;
  } cases[] = {{dir / "empty.png", "the file is empty"}, {dir / "notes.txt", "not a PNG file name"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (window) window->Destroy();
    window = nullptr;
    requesters.messages.clear();
    Open(c.path);
    EXPECT_EQ(Field(window->inputField()), c.path);
    ASSERT_TRUE(WaitUntil([&] { return !requesters.messages.empty(); }));
    EXPECT_EQ(requesters.messages[0].text, "The following file was not added: " + c.why + ".\r\n" + c.path);
    window->folderBox()->SetValue(gui::Wx(dir.path()));
    window->StartConversion();
    ASSERT_EQ(requesters.messages.size(), 2u);
    EXPECT_EQ(requesters.messages[1].text,
              "No input file(s) found. Please, add valid file(s) and try again!\r\n\r\n" + c.path + ": " + c.why);
  }
}

// A path longer than the input field shows its end, the file's name, where a long path differs.
TEST_F(MainWindowTest, ALongPathShowsItsFileNameInTheInputField) {
  std::string folder = dir.path();
  for (int i = 0; i < 6; ++i) {
    folder += "/a folder with a long name " + std::to_string(i);
    ::mkdir(folder.c_str(), 0755);
  }
  const std::string png = folder + "/the picture.png";
  SavePng(MakeRgb(8, 8, [](int x, int y) { return Gradient(x, y, 8, 8); }).get(), png);
  Open();
  Drop(window, {png});
  ASSERT_EQ(Field(window->inputField()), png);
  Flush();
  // GTK's entry scrolls to the cursor: at the end, the start is scrolled out of view.
  GtkWidget* entry = window->inputField()->GetHandle();
  int offset = 0;
  ASSERT_TRUE(WaitUntil([&] {
    g_object_get(entry, "scroll-offset", &offset, nullptr);
    return offset > 0;
  })) << "the field shows the start of the path";
  EXPECT_EQ(window->inputField()->GetInsertionPoint(), window->inputField()->GetLastPosition());
}

}  // namespace
}  // namespace rastello::test

namespace rastello::test {
namespace {

TEST_F(MainWindowTest, TheUpdateItemAsksTheServerAndSaysWhatCameBack) {
  Open();
  // Nothing listens on port 1: refused at once.
  ::setenv("RASTELLO_UPDATE_URL", "http://127.0.0.1:1/files/rastello.dat", 1);
  window->RunItem(gui::kItemCheckForNewVersion);
  ::unsetenv("RASTELLO_UPDATE_URL");
  ASSERT_EQ(requesters.messages.size(), 1u);
  EXPECT_EQ(requesters.messages[0].caption, "Error");
  EXPECT_EQ(requesters.messages[0].text, "Internet connection problems!");
  EXPECT_EQ(requesters.messages[0].icon, MessageIcon::Error);
}

TEST_F(MainWindowTest, ADueScheduledCheckAsksAndRemembersTheDayWhateverTheAnswer) {
  Settings s;
  ResetSettings(s, false);
  s.UpdateRange = 0;  // every day
  s.UpdateDate = LocalNowSeconds() - 86401;
  WriteSettings(s);
  Open();
  gui::ScheduledUpdateCheckFromWindow(window, context);
  ASSERT_EQ(requesters.messages.size(), 1u);  // answered No: no check
  EXPECT_EQ(requesters.messages[0].text, "Do you want to check for updates?");
  EXPECT_EQ(requesters.messages[0].icon, MessageIcon::Question);
  EXPECT_GE(context.settings().UpdateDate, LocalNowSeconds() - 5);
}

}  // namespace
}  // namespace rastello::test
