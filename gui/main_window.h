#pragma once
// The main window: menus, toolbar, the input, output-folder and format fields with their
// buttons, the Convert button and the status bar. Converts one file at a time.
#include <wx/frame.h>

#include <string>
#include <vector>

class wxBitmapButton;
class wxBitmapComboBox;
class wxPanel;
class wxSizer;
class wxStaticText;
class wxTextCtrl;
class wxToolBar;

namespace rastello {
struct Settings;
}

namespace rastello::gui {

struct WindowContext;

// The window's state as the settings keep it at exit.
struct WindowGeometry {
  bool maximized = false;
  bool minimized = false;
  int x = 0, y = 0, width = 0, height = 0;
};
// Maximized: IsMaximized 1 and the stored size and place kept; minimized: nothing changes;
// otherwise IsMaximized 0 and the current size and place.
void StoreWindowGeometry(Settings& settings, const WindowGeometry& geometry);

class MainWindow : public wxFrame {
 public:
  explicit MainWindow(WindowContext& context);

  // The steps after creation: maximize, fill the boxes, reset, show.
  void Prepare();

  // File/New: the run state reset and the fields emptied.
  void ResetMainWindow();
  // Takes a file as the one input, and its folder as the output folder when none is shown.
  bool AddInputFile(const std::string& path);
  // A dropped list of files: only the first is taken.
  void DropFiles(const std::vector<std::string>& paths);
  bool SelectInputFiles();
  void SelectOutputFolder();
  void FillOutFolderList();
  void FillFormatList();
  void StartConversion();
  // Menus, toolbars and the pictures of the button and boxes, built anew from the current
  // pictures and texts (after a theme or icon-size change).
  void BuildMainMenu();
  void BuildMainToolbar();
  void BuildFieldToolbars();
  void RefreshMainWindowPictures();
  // After the preferences closed with OK or Defaults: pictures, menus and toolbars as the
  // interface refresh asks, the format box and the folder list.
  void RefreshMainWindow();
  // A menu item, toolbar button or shortcut by its number.
  void RunItem(int item);

  // Shown, with its bars in place and the height its contents need.
  bool Ready() const;
  WindowGeometry Geometry() const;
  std::string StatusText() const;
  void SetStatus(const std::string& text);

  wxTextCtrl* inputField() const { return inputField_; }
  wxBitmapComboBox* folderBox() const { return folderBox_; }
  wxBitmapComboBox* formatBox() const { return formatBox_; }
  wxBitmapButton* convertButton() const { return convertButton_; }
  wxToolBar* fieldToolbar(int index) const { return fieldToolbars_[index]; }

 private:
  void CreateFields();
  void OnClose(wxCloseEvent& event);
  void OnFolderBoxChanged();
  void OnFormatBoxChanged();
  // The outer height the contents need with the bars as they are now.
  int NeededHeight() const;
  void FixHeight();
  void OnMainWindowSized(wxSizeEvent& event);
  void MoveWhenMapped(int x, int y);

  WindowContext& context_;
  wxPanel* page_ = nullptr;
  wxPanel* container_ = nullptr;
  wxTextCtrl* inputField_ = nullptr;
  wxBitmapComboBox* folderBox_ = nullptr;
  wxBitmapComboBox* formatBox_ = nullptr;
  wxBitmapButton* convertButton_ = nullptr;
  wxStaticText* notice_ = nullptr;
  wxToolBar* fieldToolbars_[3] = {nullptr, nullptr, nullptr};
  wxSizer* fieldRows_[3] = {nullptr, nullptr, nullptr};
  bool filling_ = false;  // the boxes are being refilled: their events change nothing
  bool fixPending_ = false;
  int width_ = 0;         // the width the user gave the window
  bool settled_ = false;  // placed and laid out: size events now come from the user
};

}  // namespace rastello::gui
