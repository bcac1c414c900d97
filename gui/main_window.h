#pragma once
// The main window: menus, toolbar, the input, output-folder and format fields with their
// buttons, the Convert button and the status bar. The input is one file, typed or chosen, or
// several files and folders chosen together, which the input field then sums up.
#include <wx/frame.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gui/window_place.h"

class wxBitmapButton;
class wxBitmapComboBox;
class wxPanel;
class wxSizer;
class wxStaticText;
class wxTextCtrl;

namespace rastello::gui {

struct WindowContext;
class PreviewWindow;

class MainWindow : public wxFrame {
 public:
  explicit MainWindow(WindowContext& context);

  // The steps after creation: maximize, fill the boxes, reset, show.
  void Prepare();

  // File/New: the run state reset and the fields emptied.
  void ResetMainWindow();
  // Takes a file as the one input, and its folder as the output folder when none is shown.
  bool AddInputFile(const std::string& path);
  // Takes files and folders chosen together as the input in place of what was there: one file
  // as AddInputFile, else those that hold pictures, summed up in the field. False when none does.
  // With `keepRemoved`, the files taken off the list stay off.
  bool AddInputs(const std::vector<std::string>& paths, bool keepRemoved = false);
  // The file the program was started with ("Open with"): taken as the input with its own folder
  // as the output folder; one that cannot be taken stays in the field and the user is told why.
  void OpenedWith(const std::string& path);
  // Dropped files and folders: all are taken.
  void DropFiles(const std::vector<std::string>& paths);
  bool SelectInputFiles();
  bool SelectInputFolder();
  // The files and folders the field sums up; empty when its text is the input.
  const std::vector<std::string>& inputs() const { return inputs_; }
  // The files taken off the list of what will be converted.
  const std::set<std::string>& removed() const { return removed_; }
  void SelectOutputFolder();
  // "What will be converted": the files a run would take, some of which can be taken off.
  void ShowQueue();
  // The settings a profile file holds, read from one or written to one.
  void LoadSettings();
  void SaveSettings();
  // F1: the manual in the desktop's browser, or a word on why it cannot be shown.
  void OpenManual();
  void FillOutFolderList();
  void FillFormatList();
  void StartConversion();
  // View/Preview: the preview of what a run would take, opened or brought to the front.
  void OpenPreview();
  PreviewWindow* preview() const { return preview_; }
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
  // Runs `action` once the window is shown where it belongs and laid out.
  void WhenReady(std::function<void()> action);
  // Its place, and its inside's size.
  WindowGeometry Geometry() const;
  std::string StatusText() const;
  void SetStatus(const std::string& text);

  wxTextCtrl* inputField() const { return inputField_; }
  wxBitmapComboBox* folderBox() const { return folderBox_; }
  wxBitmapComboBox* formatBox() const { return formatBox_; }
  wxBitmapButton* convertButton() const { return convertButton_; }
  // The buttons at the right end of the input, output-folder and format fields.
  wxBitmapButton* fieldButton(int index) const { return fieldButtons_[index]; }

 private:
  void CreateFields();
  // Back to a field whose text is the input.
  void ForgetInputs();
  // "Input File:" or "Input Files:", on the screen and on the accessibility bus.
  void ShowInputLabel(bool many);
  // The field's summary of the inputs, counting the files a run would convert.
  void ShowInputSummary(size_t pictures);
  // A path in the input field, its end in view.
  void ShowPath(const std::string& path);
  // The files and folders a run would take: the chosen ones, else the typed path.
  std::vector<std::string> QueueInputs() const;
  // Shows `folder` as the output folder when the box is empty.
  void ProposeOutputFolder(const std::string& folder);
  void OnClose(wxCloseEvent& event);
  void OnFolderBoxChanged();
  void OnFormatBoxChanged();
  // The outer height the contents need with the bars as they are now.
  int NeededHeight() const;
  // The frame the window manager draws around the inside.
  FrameExtents Frame() const;
  void FixHeight();
  void OnMainWindowSized(wxSizeEvent& event);
  void Settled();
  int InsideWidth() const;
  int MinimumWidth() const;  // of the inside

  WindowContext& context_;
  wxPanel* page_ = nullptr;
  wxPanel* container_ = nullptr;
  wxTextCtrl* inputField_ = nullptr;
  wxBitmapComboBox* folderBox_ = nullptr;
  wxBitmapComboBox* formatBox_ = nullptr;
  wxBitmapButton* convertButton_ = nullptr;
  wxStaticText* notice_ = nullptr;
  wxBitmapButton* fieldButtons_[3] = {nullptr, nullptr, nullptr};
  wxSizer* fieldRows_[3] = {nullptr, nullptr, nullptr};
  bool filling_ = false;  // the boxes are being refilled: their events change nothing
  bool fixPending_ = false;
  int width_ = 0;         // the width the user gave the window's inside
  bool settled_ = false;  // placed and laid out: size events now come from the user
  std::vector<std::function<void()>> whenReady_;
  std::string menuMnemonics_;  // the letters the menu titles take
  std::vector<std::string> inputs_;
  std::set<std::string> removed_;
  std::string profileFolder_;  // where the last settings file was loaded or saved
  wxStaticText* inputLabel_ = nullptr;
  std::string inputLabelOne_, inputLabelMany_;  // "Input File:" and "Input Files:", with their mnemonic
  PreviewWindow* preview_ = nullptr;            // while it is open
};

}  // namespace rastello::gui
