#include "gui/main_window.h"

#include <gtk/gtk.h>
#include <maker.h>
#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/bmpcbox.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>

#include "app/profile.h"
#include "base/identity.h"
#include "base/text.h"
#include "engine/inputs.h"
#include "engine/run/checks.h"
#include "engine/session/formats.h"
#include "gui/accessibility.h"
#include "gui/context.h"
#include "gui/conversion.h"
#include "gui/gtk_widgets.h"
#include "gui/ids.h"
#include "gui/links.h"
#include "gui/mnemonics.h"
#include "gui/preferences/values.h"
#include "gui/preview_window.h"
#include "gui/progress_window.h"
#include "gui/queue_list.h"
#include "gui/queue_window.h"
#include "gui/selection.h"
#include "gui/text.h"
#include "platform/files.h"
#include "settings/settings_file.h"

namespace rastello::gui {

namespace {

// The height and inner gap of a row pair (label above its field).
constexpr int kMargin = 10;
constexpr int kRowGap = 8;
// The narrowest a field gets; the window's own minimum width leaves them more.
constexpr int kFieldMinWidth = 120;

class FileDrop : public wxFileDropTarget {
 public:
  explicit FileDrop(MainWindow* window) : window_(window) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    std::vector<std::string> paths;
    for (const wxString& name : names) paths.push_back(Utf8(name));
    window_->DropFiles(paths);
    return true;
  }

 private:
  MainWindow* window_;
};

}  // namespace

MainWindow::MainWindow(WindowContext& context)
    : wxFrame(nullptr, wxID_ANY, Wx(ProgramTitle()), wxPoint(context.settings().X, context.settings().Y),
              wxSize(context.settings().Width, context.settings().Height), wxDEFAULT_FRAME_STYLE),
      context_(context),
      width_(std::max(context.settings().Width, kMinimumClientWidth)) {
  SetDropTarget(new FileDrop(this));
  BuildMainMenu();
  BuildMainToolbar();
  CreateStatusBar(1);
  CreateFields();
  FixHeight();

  Bind(wxEVT_CLOSE_WINDOW, &MainWindow::OnClose, this);
  Bind(wxEVT_SIZE, &MainWindow::OnMainWindowSized, this);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent& e) { RunItem(e.GetId() - kIdBase); }, WxId(0), WxId(99));
  // Keys of the menus reach the window whichever of its controls has the focus.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { StartConversion(); }, WxId(kConvertButton));
  Bind(
      wxEVT_TEXT, [this](wxCommandEvent&) { OnFolderBoxChanged(); }, WxId(kOutputFolderBox));
  // Typing into a summed-up field starts a typed path in place of the list: the field is
  // emptied and made editable before the key reaches it.
  inputField_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const wxChar typed = event.GetUnicodeKey();
    const bool erasing = key == WXK_BACK || key == WXK_DELETE;
    const bool printable = typed != WXK_NONE && typed >= WXK_SPACE && !event.ControlDown() && !event.AltDown();
    if (!inputs_.empty() && (erasing || printable)) {
      ForgetInputs();
      if (erasing) return;
    }
    // Enter on a summary shows what it sums up.
    if (!inputs_.empty() && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
      ShowQueue();
      return;
    }
    event.Skip();
  });
  inputField_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& event) {
    if (inputs_.empty()) {
      event.Skip();
      return;
    }
    CallAfter([this] { ShowQueue(); });
  });
  Bind(
      wxEVT_COMBOBOX,
      [this](wxCommandEvent&) {
        OnFolderBoxChanged();
        folderBox_->SetInsertionPointEnd();  // a long folder shows its end, where it differs
      },
      WxId(kOutputFolderBox));
  Bind(
      wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnFormatBoxChanged(); }, WxId(kOutputFormatBox));
}

void MainWindow::CreateFields() {
  page_ = new wxPanel(this);
  container_ = new wxPanel(page_, WxId(kContainer));

  struct Row {
    int labelId;
    const char* labelKey;
  };
  const Row rows[3] = {
      {kInputLabel, "Input File"}, {kOutputFolderLabel, "Output Folder"}, {kOutputFormatLabel, "Output Format"}};
  inputField_ = new wxTextCtrl(container_, WxId(kInputField));
  folderBox_ = new wxBitmapComboBox(container_, WxId(kOutputFolderBox), wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    0, nullptr);
  formatBox_ = new PictureChoice(container_, WxId(kOutputFormatBox));
  wxWindow* fields[3] = {inputField_, folderBox_, formatBox_};
  // The fields take the width the window gives them; their items, however long, take none.
  for (wxWindow* field : fields) field->SetMinSize(wxSize(kFieldMinWidth, -1));
  for (wxWindow* box : {static_cast<wxWindow*>(folderBox_), static_cast<wxWindow*>(formatBox_)}) {
    ShortenItemsInTheMiddle(box);
    ItemPicturesAtScreenScale(box);
  }
  OneTabStop(folderBox_);

  // The labels' mnemonics go round the menus' own.
  std::string taken = menuMnemonics_;
  auto* column = new wxBoxSizer(wxVERTICAL);
  // The input's label in both its forms, with the same letter.
  {
    std::string same = taken;
    inputLabelMany_ = WithMnemonic(LookupString("General", "Input Files"), same);
  }
  for (int i = 0; i < 3; ++i) {
    auto* label = new wxStaticText(container_, WxId(rows[i].labelId),
                                   Wx(WithMnemonic(LookupString("General", rows[i].labelKey), taken)));
    if (i == 0) {
      inputLabel_ = label;
      inputLabelOne_ = Utf8(label->GetLabel());
      // As wide as the longer of its two texts from the start, and a pixel more: GTK wraps a
      // label given just the width of its text, to a whole pixel, after the text's last word.
      label->SetLabel(Wx(inputLabelMany_));
      const int many = label->GetBestSize().x;
      label->SetLabel(Wx(inputLabelOne_));
      label->SetMinSize(wxSize(std::max(many, label->GetBestSize().x) + 1, -1));
    }
    TieLabel(label, fields[i]);
    fieldRows_[i] = new wxBoxSizer(wxHORIZONTAL);
    fieldRows_[i]->Add(fields[i], 1, wxALIGN_CENTER_VERTICAL);
    if (i > 0) column->AddSpacer(kRowGap);
    column->Add(label, 0, wxBOTTOM, 3);
    column->Add(fieldRows_[i], 0, wxEXPAND);
  }
  BuildFieldToolbars();

  convertButton_ =
      new wxBitmapButton(container_, WxId(kConvertButton), context_.images.Bundle(Registry::Buttons, "Convert"),
                         wxDefaultPosition, wxSize(100, 100));
  convertButton_->SetToolTip(Text("Menu", "Convert"));
  SetAccessibleName(convertButton_, LookupString("General", "Convert"));
  EmphasizeFocus(convertButton_);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(column, 1, wxALIGN_CENTER_VERTICAL);
  top->Add(convertButton_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 12);
  auto* containerSizer = new wxBoxSizer(wxVERTICAL);
  containerSizer->Add(top, 1, wxEXPAND | wxALL, kMargin);
  container_->SetSizer(containerSizer);

  notice_ = new wxStaticText(page_, WxId(kNoticeLine), Wx(maker::kNotice));
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  pageSizer->Add(container_, 1, wxEXPAND);
  pageSizer->Add(notice_, 0, wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
  page_->SetSizer(pageSizer);
}

int MainWindow::NeededHeight() const {
  // GTK's own heights of the bars, known once they exist rather than once they are placed.
  int bars = 0;
  for (const wxWindow* bar : {static_cast<const wxWindow*>(GetMenuBar()), static_cast<const wxWindow*>(GetToolBar()),
                              static_cast<const wxWindow*>(GetStatusBar())}) {
    if (!bar || !bar->IsShown()) continue;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(bar->GetHandle(), &minimum, &natural);
    bars += natural;
  }
  return page_->GetSizer()->GetMinSize().y + bars + m_decorSize.top + m_decorSize.bottom;
}

FrameExtents MainWindow::Frame() const {
  return {m_decorSize.left, m_decorSize.right, m_decorSize.top, m_decorSize.bottom};
}

void MainWindow::FixHeight() {
  // Only the width may change: the height is what the contents need. wxWidgets counts sizes
  // with the frame, the settings without it.
  page_->Layout();
  const int height = NeededHeight();
  const int frame = m_decorSize.left + m_decorSize.right;
  const int minWidth = MinimumWidth();
  SetSizeHints(minWidth + frame, height, -1, height);
  width_ = std::max(width_, minWidth);
  SetSize(width_ + frame, height);
  Layout();
}

// The bars get their real heights only once GTK has placed them, and a theme or icon size
// change gives them new ones: the height follows whenever the window's size changes.
void MainWindow::OnMainWindowSized(wxSizeEvent& event) {
  event.Skip();
  // Once the window is on the screen, a new width at the window's own height is the user's (or
  // the window manager's, keeping it on the screen).
  const int inside = event.GetSize().x - m_decorSize.left - m_decorSize.right;
  if (IsShownOnScreen() && !IsMaximized() && event.GetSize().y == GetMinSize().y)
    width_ = std::max(inside, MinimumWidth());
  if (fixPending_) return;
  fixPending_ = true;
  CallAfter([this] {
    fixPending_ = false;
    if (IsMaximized()) return;
    // The frame's size, once the window manager tells it, changes the size hints too.
    const int frame = m_decorSize.left + m_decorSize.right;
    if (NeededHeight() != GetMinSize().y || GetSize().y != GetMinSize().y || InsideWidth() != width_ ||
        GetMinSize().x != MinimumWidth() + frame)
      FixHeight();
    else if (Ready())
      Settled();
  });
}

bool MainWindow::Ready() const {
  const wxToolBar* bar = GetToolBar();
  return IsShownOnScreen() && !fixPending_ && bar && bar->GetSize().y >= bar->GetToolBitmapSize().y &&
         (IsMaximized() || (GetSize().y == NeededHeight() && InsideWidth() == width_));
}

void MainWindow::Settled() {
  settled_ = true;
  std::vector<std::function<void()>> actions;
  actions.swap(whenReady_);
  for (auto& action : actions) action();
}

int MainWindow::MinimumWidth() const { return std::max(kMinimumClientWidth, page_->GetSizer()->GetMinSize().x); }

int MainWindow::InsideWidth() const { return GetSize().x - m_decorSize.left - m_decorSize.right; }

void MainWindow::WhenReady(std::function<void()> action) {
  if (settled_ && Ready()) {
    action();
    return;
  }
  whenReady_.push_back(std::move(action));
}

void MainWindow::Prepare() {
  Settings& s = context_.settings();
  if (s.IsMaximized) Maximize();
  if (s.RecentOutFolders.empty())
    folderBox_->Append(wxEmptyString, context_.images.Bundle(Registry::Menu, "FavFolder"));
  FillFormatList();
  ResetMainWindow();
  // The folder of the last run, ready for the next one.
  if (const std::string recent = RecentOutFolder(s, 0); !recent.empty()) {
    folderBox_->ChangeValue(Wx(recent));
    folderBox_->SetInsertionPointEnd();
    context_.state().OutputFolder = recent;
  }
  if (!s.IsMaximized) {
    // The stored place, unless another screen layout would leave the title bar out of reach.
    std::vector<ScreenRect> areas;
    const wxRect primary = wxDisplay().GetClientArea();
    areas.push_back({primary.x, primary.y, primary.width, primary.height});
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
      const wxDisplay display(i);
      if (display.IsPrimary()) continue;
      const wxRect area = display.GetClientArea();
      areas.push_back({area.x, area.y, area.width, area.height});
    }
    const int insideHeight = NeededHeight() - m_decorSize.top - m_decorSize.bottom;
    const WindowPlace place = PlaceOnScreens(s, insideHeight, Frame(), areas);
    width_ = place.width;
    FixHeight();
    Move(place.x, place.y);
    MoveWhenMapped(this, place.x, place.y);
  }
  // Every control gets its place before GTK first draws the window.
  page_->SetSize(GetClientSize());
  page_->Layout();
  // Realized first, the window is shown at once: wxWidgets would otherwise hold it back until
  // the window manager tells the frame's size, then show it for a moment at one pixel.
  gtk_widget_realize(GetHandle());
  Show();
  SendSizeEvent();
}

void MainWindow::ResetMainWindow() {
  FillOutFolderList();
  context_.state().Reset();
  context_.fileListName = "untitled.qvl";
  context_.interfaceRefresh = 0;
  context_.preferencesStartPage = 0;
  ForgetInputs();
  folderBox_->ChangeValue(wxEmptyString);
  SetStatus(LookupString("General", "Ready"));
  inputField_->SetFocus();
}

bool MainWindow::AddInputFile(const std::string& path) {
  // Only an existing, non-empty file: a missing path or a folder is no input.
  if (FileSize(path) <= 0) return false;
  WindowRun& st = context_.state();
  if (!rastello::AddInputFile(st.queue, path, st.InputRoot)) return false;
  ForgetInputs();
  ShowPath(path);
  ProposeOutputFolder(st.InputRoot.empty() ? FolderPart(path) : st.InputRoot);
  return true;
}

void MainWindow::ShowPath(const std::string& path) {
  inputField_->ChangeValue(Wx(path));
  // A path longer than the field shows its end: the file's name, not the folders above it.
  inputField_->SetInsertionPointEnd();
}

void MainWindow::OpenedWith(const std::string& path) {
  // Beside the picture, as the desktop's "Open with" means it, not in the last run's folder.
  folderBox_->ChangeValue(wxEmptyString);
  context_.state().OutputFolder.clear();
  if (AddInputFile(path)) return;
  // Not taken: the path stays in the field, as if typed, and the user is told why.
  std::string why;
  if (QueueableFile(path, why)) why = LookupString("Msg", "Empty input files");
  ShowPath(path);
  WhenReady([this, path, why] {
    ShowWarning(*context_.requesters, this, FillPlaceholders(LookupString("Msg", "Input file not taken"), path, why));
  });
}

bool MainWindow::AddInputs(const std::vector<std::string>& paths, bool keepRemoved) {
  if (paths.size() == 1 && !IsFolder(paths.front())) return AddInputFile(paths.front());
  const std::set<std::string> removed = keepRemoved ? removed_ : std::set<std::string>();
  // Counted on a queue of its own: the run scans them again when it starts.
  wxBusyCursor busy;  // a large tree takes a moment
  const std::string status = StatusText();
  SetStatus(LookupString("General", "Importing"));
  std::vector<std::string> taken;
  for (const std::string& path : paths) {
    // Each on its own: a folder holding a file chosen beside it is taken all the same.
    InputScan scan;
    ConversionQueue own;
    QueueInputPath(own, path, OutputPlace::RunFolder, scan);
    if (scan.added > 0) taken.push_back(path);
  }
  ConversionQueue scratch;
  InputScan scan;
  QueueInputPaths(scratch, taken, OutputPlace::RunFolder, scan);
  if (taken.empty() || (taken.size() == 1 && !IsFolder(taken.front()))) {
    SetStatus(status);
    return !taken.empty() && AddInputFile(taken.front());
  }
  inputs_ = taken;
  removed_ = removed;
  size_t pictures = 0;
  for (const auto& [path, entry] : scratch) pictures += removed_.count(path) == 0;
  context_.state().queue = scratch;
  ShowInputLabel(true);
  ShowInputSummary(pictures);
  inputField_->SetEditable(false);
  SetStatus(FillPlaceholders(LookupString("Msg", "Import complete"), std::to_string(pictures)));
  // The whole list, as far as a tooltip reads well, and how to see all of it.
  std::string list;
  for (size_t i = 0; i < inputs_.size() && i < 20; ++i) list += (i ? "\n" : "") + inputs_[i];
  if (inputs_.size() > 20) list += "\n…";
  inputField_->SetToolTip(Wx(list + "\n\n" + LookupString("General", "Show Queue Hint")));
  SetAccessibleDescription(inputField_, LookupString("General", "Show Queue Hint"));
  // Beside the inputs, as for one file: a folder's own, so that Keep Subfolders puts each
  // output beside its input; of several folders, which are each rebuilt under their own
  // names, the one that holds the first.
  const std::string& first = taken.front();
  const std::string folder = first.back() == '/' ? first : first + "/";
  const auto folders = std::count_if(taken.begin(), taken.end(), [](const std::string& p) { return IsFolder(p); });
  ProposeOutputFolder(!IsFolder(first) ? FolderPart(first)
                      : folders > 1    ? FolderPart(std::string_view(folder).substr(0, folder.size() - 1))
                                       : folder);
  return true;
}

void MainWindow::ForgetInputs() {
  if (!inputs_.empty()) ShowInputLabel(false);
  inputs_.clear();
  removed_.clear();
  inputField_->SetEditable(true);
  inputField_->UnsetToolTip();
  SetAccessibleDescription(inputField_, "");
  inputField_->ChangeValue(wxEmptyString);
}

void MainWindow::ShowInputLabel(bool many) {
  inputLabel_->SetLabel(Wx(many ? inputLabelMany_ : inputLabelOne_));
  SetAccessibleName(inputField_, WithoutMnemonic(many ? inputLabelMany_ : inputLabelOne_));
  container_->Layout();
}

void MainWindow::ShowInputSummary(size_t pictures) { inputField_->ChangeValue(Wx(InputSummary(inputs_, pictures))); }

std::vector<std::string> MainWindow::QueueInputs() const {
  if (!inputs_.empty()) return inputs_;
  // The field names one file, as Convert takes it: a folder typed there is no input.
  const std::string typed(TrimBlanks(Utf8(inputField_->GetValue())));
  return typed.empty() || IsFolder(typed) ? std::vector<std::string>{} : std::vector<std::string>{typed};
}

void MainWindow::ShowQueue() {
  QueueList list;
  {
    wxBusyCursor busy;  // a large tree takes a moment
    list = ListQueue(QueueInputs(), removed_);
  }
  std::vector<std::string> taken;
  if (!ShowQueueWindow(this, std::move(list), taken) || taken.empty()) return;
  removed_.insert(taken.begin(), taken.end());
  // What is left, in the field and on the status bar, which told what was added.
  const QueueList left = ListQueue(QueueInputs(), removed_);
  if (!inputs_.empty()) ShowInputSummary(left.files.size());
  SetStatus(Utf8(Text("Dialog", "Queued Pictures", std::to_string(left.files.size()), SizeText(left.Bytes()))));
}

void MainWindow::LoadSettings() {
  FileRequest request;
  request.title = LookupString("Dialog", "Load Settings");
  request.filter = SettingsFileFilter();
  request.startFolder = profileFolder_.empty() ? HomeFolder() : profileFolder_;
  const std::optional<std::string> path = context_.requesters->OpenFile(this, request);
  if (!path) return;
  if (!LoadProfile(context_.settings(), *path)) {
    ShowWarning(*context_.requesters, this, FillPlaceholders(LookupString("Msg", "Unable to open file"), *path));
    return;
  }
  profileFolder_ = FolderPart(*path);
  WriteSettingsFile(context_.settings(), {AllowedInputFormats(), AllowedOutputFormats()}, context_.settingsPath);
  RefreshMainWindow();
  SetStatus(FillPlaceholders(LookupString("Msg", "Settings loaded"), FilePart(*path)));
}

void MainWindow::SaveSettings() {
  FileRequest request;
  request.title = LookupString("Dialog", "Save Settings");
  request.filter = SettingsFileFilter();
  request.startFolder = profileFolder_.empty() ? HomeFolder() : profileFolder_;
  request.startName = "untitled.ini";
  std::optional<std::string> path = context_.requesters->SaveFile(this, request);
  if (!path || path->empty()) return;
  // A name typed without its extension gets the one profiles have; the requester asked about
  // the name as typed, so a file of the longer name is asked about here.
  if (ExtensionPart(*path).empty()) {
    *path += ".ini";
    if (FileSize(*path) != -1 &&
        context_.requesters->Message(this, LookupString("Msg", "Warning"), LookupString("Msg", "Ask overwrite file"),
                                     MessageIcon::Question, MessageButtons::YesNoDefaultNo) != Answer::Yes)
      return;
  }
  std::string why;
  Settings defaults;
  ResetSettings(defaults, true);
  if (!SaveProfile(SettingsToSave(context_.settings(), defaults), *path, why)) {
    ShowWarning(*context_.requesters, this,
                FillPlaceholders(LookupString("Msg", "Unable to save file"), *path) + "\r\n\r\n" + why);
    return;
  }
  profileFolder_ = FolderPart(*path);
  SetStatus(FillPlaceholders(LookupString("Msg", "Settings saved"), FilePart(*path)));
}

void MainWindow::OpenManual() {
  const std::string manual = ManualPath();
  const wxWindowID id = GetId();
  // Without a browser xdg-open ends with an error: the user is told where the manual is.
  OpenUrl(manual, [id, manual](bool opened) {
    if (opened || !wxTheApp) return;
    wxTheApp->CallAfter([id, manual] {
      if (auto* window = dynamic_cast<MainWindow*>(wxWindow::FindWindowById(id)))
        ShowWarning(*window->context_.requesters, window,
                    FillPlaceholders(LookupString("Msg", "Unable to open file"), manual));
    });
  });
}

void MainWindow::ProposeOutputFolder(const std::string& folder) {
  if (!folderBox_->GetValue().empty()) return;
  WindowRun& st = context_.state();
  RememberOutFolder(context_.settings(), folder);
  st.OutputFolder = folder;
  FillOutFolderList();
}

void MainWindow::DropFiles(const std::vector<std::string>& paths) {
  if (!paths.empty()) AddInputs(paths);
}

bool MainWindow::SelectInputFiles() {
  WindowRun& st = context_.state();
  FileRequest request;
  request.title = LookupString("Dialog", "Select Input Files");
  request.filter = InputFileFilter();
  request.startFolder = FolderPart(st.InputPath);
  request.startName = FilePart(st.InputPath);
  const std::vector<std::string> files = context_.requesters->OpenFiles(this, request);
  const bool taken = !files.empty() && AddInputs(files);
  // Chosen through "All Files": say why nothing happened.
  if (!files.empty() && !taken)
    ShowWarning(*context_.requesters, this, FillPlaceholders(LookupString("Msg", "Invalid input file"), files.front()));
  st.InputPath.clear();
  SendSizeEvent();
  return taken;
}

bool MainWindow::SelectInputFolder() {
  std::string start = inputs_.empty() ? FolderPart(Utf8(inputField_->GetValue())) : FolderPart(inputs_.front());
  if (start.empty()) start = HomeFolder();
  std::optional<std::string> folder =
      context_.requesters->ChooseFolder(this, LookupString("Dialog", "Select Input Folder"), start);
  if (!folder || folder->empty()) return false;
  if (folder->back() != '/') *folder += '/';
  // Added to what is there: folders chosen one after another are converted together.
  std::vector<std::string> paths = QueueInputs();
  std::string why;
  if (paths.size() == 1 && !IsFolder(paths.front()) && !QueueableFile(paths.front(), why)) paths.clear();
  // What lies in the new folder comes with it; a folder in one chosen before (or chosen again)
  // comes with that one.
  const auto below = [](std::string path, const std::string& root) {
    if (path.back() != '/' && IsFolder(path)) path += '/';
    return path.starts_with(root);
  };
  paths.erase(std::remove_if(paths.begin(), paths.end(), [&](const std::string& p) { return below(p, *folder); }),
              paths.end());
  const bool within = std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
    const std::string root = p.back() == '/' ? p : p + "/";
    return IsFolder(p) && below(*folder, root);
  });
  if (!within) paths.push_back(*folder);
  // A folder without a picture in it is no input.
  InputScan scan;
  ConversionQueue scratch;
  QueueInputPath(scratch, *folder, OutputPlace::RunFolder, scan);
  if (scan.added == 0) {
    ShowWarning(*context_.requesters, this, LookupString("Msg", "Empty input files"));
    return false;
  }
  const bool taken = AddInputs(paths, true);
  SendSizeEvent();
  return taken;
}

void MainWindow::SelectOutputFolder() {
  WindowRun& st = context_.state();
  std::string start = OutputFolderStart(st.OutputFolder, Utf8(folderBox_->GetValue()));
  if (start.empty()) start = HomeFolder();
  std::optional<std::string> folder =
      context_.requesters->ChooseFolder(this, LookupString("Dialog", "Select Output Folder"), start);
  if (folder && !folder->empty() && IsFolder(*folder)) {
    if (folder->back() != '/') *folder += '/';
    RememberOutFolder(context_.settings(), *folder);
    st.OutputFolder = *folder;
    FillOutFolderList();
  }
  SendSizeEvent();
}

void MainWindow::FillOutFolderList() {
  const Settings& s = context_.settings();
  if (s.RecentOutFolders.empty()) return;
  folderBox_->Freeze();
  filling_ = true;  // the run's folder is kept, not taken from the box while it is refilled
  folderBox_->Clear();
  const wxBitmapBundle icon = context_.images.Bundle(Registry::Menu, "FavFolder");
  int selected = 0;
  for (int i = 0; i < s.OutFoldersNumber; ++i) {
    const std::string item = RecentOutFolder(s, i);
    if (item.empty()) continue;
    if (item == context_.state().OutputFolder && selected == 0) selected = int(folderBox_->GetCount());
    folderBox_->Append(Wx(item), icon);
  }
  if (folderBox_->GetCount() > 0) folderBox_->SetSelection(selected);
  folderBox_->SetInsertionPointEnd();
  filling_ = false;
  folderBox_->Thaw();
}

void MainWindow::FillFormatList() {
  filling_ = true;
  formatBox_->Clear();
  const wxBitmapBundle icon = context_.images.Bundle(Registry::Menu, "New");
  const std::vector<std::string>& formats = AllowedOutputFormats();
  int selected = 0;
  for (size_t i = 0; i < formats.size(); ++i) {
    if (formats[i].empty()) continue;
    auto info = OutputFormats().find(formats[i]);
    const std::string description = info != OutputFormats().end() ? info->second.description : std::string();
    if (formats[i] == context_.settings().OutputFormat) selected = int(formatBox_->GetCount());
    // The box keeps each entry's index in the format list as its client data.
    formatBox_->Append(Wx(AsciiUpper(formats[i]) + " (" + description + ")"), icon,
                       reinterpret_cast<void*>(static_cast<intptr_t>(i)));  // NOLINT(performance-no-int-to-ptr)
  }
  if (formatBox_->GetCount() > 0) formatBox_->SetSelection(selected);
  filling_ = false;
}

void MainWindow::OnFolderBoxChanged() {
  if (!filling_) context_.state().OutputFolder = Utf8(folderBox_->GetValue());
}

void MainWindow::OnFormatBoxChanged() {
  if (filling_) return;
  const int selection = formatBox_->GetSelection();
  if (selection == wxNOT_FOUND) return;
  const auto index = static_cast<size_t>(reinterpret_cast<intptr_t>(formatBox_->GetClientData(selection)));
  if (index < AllowedOutputFormats().size()) context_.settings().OutputFormat = AllowedOutputFormats()[index];
}

void MainWindow::StartConversion() {
  ConversionChoices choices;
  choices.inputField = Utf8(inputField_->GetValue());
  choices.inputs = inputs_;
  choices.removed = removed_;
  choices.folderText = Utf8(folderBox_->GetValue());
  const int selection = formatBox_->GetSelection();
  if (selection != wxNOT_FOUND) {
    const auto index = static_cast<size_t>(reinterpret_cast<intptr_t>(formatBox_->GetClientData(selection)));
    if (index < AllowedOutputFormats().size()) choices.outputFormat = AllowedOutputFormats()[index];
  }
  SetStatus(LookupString("General", "Preparing"));
  WindowRun& run = context_.state();
  FontHandle font;
  std::vector<FileNote> skipped;
  if (std::optional<Refusal> refusal = PrepareConversion(run, choices, font, &skipped)) {
    // Nothing started, so nothing stopped: the window is ready for another try.
    if (refusal->ready) SetStatus(LookupString("General", "Ready"));
    // A path typed or opened that is no input: which file, and why.
    std::string warning = refusal->warning;
    const std::string typed(TrimBlanks(choices.inputField));
    std::string why;
    if (warning == LookupString("Msg", "Empty input files") && inputs_.empty() && !typed.empty() &&
        !QueueableFile(typed, why))
      warning += "\r\n\r\n" + typed + ": " + why;
    ShowWarning(*context_.requesters, this, warning);
    return;
  }
  if (RememberOutFolder(context_.settings(), run.OutputFolder)) FillOutFolderList();
  SetStatus(LookupString("General", "Converting"));
  run.plan.watermarkFont = font.get();
  RunProgressWindow(
      this, context_, [this](const std::string& status) { SetStatus(status); }, skipped);
  run.plan.watermarkFont = nullptr;
}

WindowGeometry MainWindow::Geometry() const {
  WindowGeometry g;
  g.maximized = IsMaximized();
  g.minimized = IsIconized();
  const wxPoint position = GetPosition();
  const wxSize size = GetSize();
  g.x = position.x;
  g.y = position.y;
  g.width = size.x - m_decorSize.left - m_decorSize.right;
  g.height = size.y - m_decorSize.top - m_decorSize.bottom;
  return g;
}

std::string MainWindow::StatusText() const { return Utf8(GetStatusBar()->GetStatusText()); }

void MainWindow::SetStatus(const std::string& text) {
  SetStatusText(Wx(text));
  AnnounceAsStatusBar(GetStatusBar(), text);
}

void MainWindow::OpenPreview() {
  PreviewInputs inputs;
  {
    wxBusyCursor busy;  // a large tree takes a moment
    QueueList list = ListQueue(QueueInputs(), removed_);
    for (QueuedFile& file : list.files) inputs.files.push_back(std::move(file.path));
    if (!list.leftOut.empty()) inputs.leftOut = list.leftOut.front().path + ": " + list.leftOut.front().text;
  }
  // Where and as what a run would write, for what names and watermarks take from them.
  std::string folder(TrimBlanks(Utf8(folderBox_->GetValue())));
  if (CheckOutputFolder(folder, FolderRules::Window) == RunFault::None) inputs.outputFolder = folder;
  inputs.outputFormat = AllowedOutputFormats().front();
  for (const std::string& format : AllowedOutputFormats())
    if (format == context_.settings().OutputFormat) inputs.outputFormat = format;
  if (preview_) {
    preview_->SetInputs(std::move(inputs));
    preview_->Raise();
    return;
  }
  preview_ = OpenPreviewWindow(this, context_, std::move(inputs));
  preview_->closed = [this] { preview_ = nullptr; };
}

void MainWindow::OnClose(wxCloseEvent&) {
  if (preview_) preview_->Close();
  StoreWindowGeometry(context_.settings(), Geometry());
  Destroy();
}

}  // namespace rastello::gui
