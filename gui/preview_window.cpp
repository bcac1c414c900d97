#include "gui/preview_window.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>

#include "engine/session/jpeg_options.h"
#include "gui/accessibility.h"
#include "gui/context.h"
#include "gui/gtk_widgets.h"
#include "gui/ids.h"
#include "gui/mnemonics.h"
#include "gui/preferences/table.h"
#include "gui/preview_canvas.h"
#include "gui/text.h"
#include "platform/files.h"

namespace rastello::gui {

namespace {

constexpr int kMargin = 10;
// The size it opens at, and the least it is made, inside.
constexpr int kOpenWidth = 900, kOpenHeight = 680;
constexpr int kLeastWidth = 560, kLeastHeight = 420;

// The item keys of a preference row (the chroma and Save As choices read as the preferences do).
std::vector<const char*> RowItems(const char* setting) {
  for (const PageEntry& page : PreferencePages()) {
    for (const AreaEntry& area : page.areas)
      for (const RowEntry& row : area.rows)
        if (std::string_view(row.setting ? row.setting : "") == setting) return row.items;
    for (const RowEntry& row : page.rows)
      if (std::string_view(row.setting ? row.setting : "") == setting) return row.items;
  }
  return {};
}

wxChoice* MakeChoice(wxWindow* parent, int id, const char* setting) {
  auto* choice = new wxChoice(parent, WxId(id));
  for (const char* key : RowItems(setting)) choice->Append(Text("Preferences", key));
  return choice;
}

}  // namespace

// A frame of its own rather than a dialog: the window manager keeps a dialog above the window
// it belongs to, and would hide the main window behind it.
PreviewWindow::PreviewWindow(wxWindow* parent, WindowContext& context, PreviewInputs inputs)
    : wxFrame(parent, WxId(kPreviewWindow), Text("Preview", "Title"), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE),
      context_(context),
      page_(new wxPanel(this)),
      announcer_(page_) {
  wxWindow* const page = page_;
  std::string taken;
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  // The file, when there are several.
  auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
  fileLabel_ = new wxStaticText(page, wxID_ANY, Wx(WithMnemonic(LookupString("Preview", "Picture"), taken)));
  fileChoice_ = new wxChoice(page, WxId(kPreviewFile));
  TieLabel(fileLabel_, fileChoice_);
  fileRow->Add(fileLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  fileRow->Add(fileChoice_, 1, wxALIGN_CENTER_VERTICAL);
  sizer->Add(fileRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kMargin);

  canvas_ = new PreviewCanvas(page, WxId(kPreviewView));
  SetAccessibleName(canvas_, LookupString("Preview", "View"));
  SetAccessibleDescription(canvas_, LookupString("Preview", "Keys"));
  sizer->Add(canvas_, 1, wxEXPAND | wxALL, kMargin);

  // What the JPEG came to.
  size_ = new wxStaticText(page, WxId(kPreviewSize), " ", wxDefaultPosition, wxDefaultSize,
                           wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  wxFont bold = size_->GetFont();
  bold.MakeBold();
  size_->SetFont(bold);
  // Its score beside it, at the right end, as wide as the widest score it may show.
  score_ = new wxStaticText(page, WxId(kPreviewScore), " ", wxDefaultPosition, wxDefaultSize,
                            wxST_NO_AUTORESIZE | wxALIGN_RIGHT);
  score_->SetFont(bold);
  score_->SetMinSize(wxSize(score_->GetTextExtent(Wx(PreviewScoreText(-100.0))).x + 4, -1));
  score_->Hide();
  details_ = new wxStaticText(page, WxId(kPreviewDetails), " ", wxDefaultPosition, wxDefaultSize,
                              wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  // As wide as the window, so that a longer text never overflows a width set for a shorter one.
  auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
  sizeRow->Add(size_, 1, wxALIGN_CENTER_VERTICAL);
  sizeRow->Add(score_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 12);
  sizer->Add(sizeRow, 0, wxEXPAND | wxLEFT | wxRIGHT, kMargin);
  sizer->AddSpacer(kMargin / 2);
  sizer->Add(details_, 0, wxEXPAND | wxLEFT | wxRIGHT, kMargin);

  // The JPEG's choices, as the preferences have them: the quality above, chroma and Save As below.
  auto* choices = new wxFlexGridSizer(2, 6, 8);
  auto* qualityLabel =
      new wxStaticText(page, wxID_ANY, Wx(WithMnemonic(LookupString("Preferences", "Image Quality"), taken)));
  constexpr int kLowest = JpegQuality::kLowest, kHighest = JpegQuality::kHighest;
  quality_ = new wxSlider(page, WxId(kPreviewQuality), kLowest, kLowest, kHighest, wxDefaultPosition, wxSize(200, -1));
  qualitySpin_ = new wxSpinCtrl(page, WxId(kPreviewQualityValue), wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS, kLowest, kHighest, kLowest);
  TieLabel(qualityLabel, quality_);
  LabelAlso(qualityLabel, qualitySpin_);
  auto* chromaLabel =
      new wxStaticText(page, wxID_ANY, Wx(WithMnemonic(LookupString("Preferences", "Chroma Subsampling"), taken)));
  chroma_ = MakeChoice(page, kPreviewChroma, "Output/JPG Chroma");
  TieLabel(chromaLabel, chroma_);
  auto* saveAsLabel = new wxStaticText(page, wxID_ANY, Wx(WithMnemonic(LookupString("Preferences", "Save As"), taken)));
  saveAs_ = MakeChoice(page, kPreviewSaveAs, "Output/JPG Save As");
  TieLabel(saveAsLabel, saveAs_);
  auto* qualityRow = new wxBoxSizer(wxHORIZONTAL);
  qualityRow->Add(quality_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  qualityRow->Add(qualitySpin_, 0, wxALIGN_CENTER_VERTICAL);
  auto* encodingRow = new wxBoxSizer(wxHORIZONTAL);
  encodingRow->Add(chroma_, 0, wxALIGN_CENTER_VERTICAL);
  encodingRow->Add(saveAsLabel, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 12);
  encodingRow->Add(saveAs_, 0, wxALIGN_CENTER_VERTICAL);
  choices->Add(qualityLabel, 0, wxALIGN_CENTER_VERTICAL);
  choices->Add(qualityRow, 1, wxEXPAND);
  choices->Add(chromaLabel, 0, wxALIGN_CENTER_VERTICAL);
  choices->Add(encodingRow, 0);
  choices->AddGrowableCol(1);
  sizer->Add(choices, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kMargin);

  // The view's buttons, and Close.
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto button = [&, page](int id, const char* key) {
    auto* b = new wxButton(page, WxId(id), Wx(WithMnemonic(LookupString("Preview", key), taken)));
    buttons->Add(b, 0, wxRIGHT, 6);
    return b;
  };
  button(kPreviewFit, "Fit");
  button(kPreviewActual, "Actual Size");
  button(kPreviewZoomIn, "Zoom In");
  button(kPreviewZoomOut, "Zoom Out");
  zoomLabel_ = new wxStaticText(page, wxID_ANY, wxEmptyString);
  LabelsNoControl(zoomLabel_);
  buttons->Add(zoomLabel_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
  buttons->AddStretchSpacer();
  auto* close = new wxButton(page, wxID_CLOSE, Wx(WithMnemonic(LookupString("Preview", "Close"), taken)));
  buttons->Add(close);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, kMargin);

  page_->SetSizer(sizer);
  SetMinClientSize(wxSize(kLeastWidth, kLeastHeight));

  // The place and size it had last time, while it is on a screen; else beside the main window.
  std::vector<ScreenRect> areas;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    const wxRect area = wxDisplay(i).GetClientArea();
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  const PreviewPlace place = PlacePreview(context_.settings(), {kOpenWidth, kOpenHeight}, areas);
  SetClientSize(place.width, place.height);
  if (place.placed) {
    Move(place.x, place.y);
    MoveWhenMapped(this, place.x, place.y);
  } else if (parent) {
    const wxRect main = parent->GetScreenRect();
    const wxSize frame = GetSize() - GetClientSize();  // what the window manager draws round it
    const ScreenRect beside =
        PlaceBeside({main.x, main.y, main.width, main.height}, {place.width + frame.x, place.height + frame.y},
                    {kLeastWidth + frame.x, kLeastHeight + frame.y}, areas);
    SetClientSize(beside.width - frame.x, beside.height - frame.y);
    Move(beside.x, beside.y);
    MoveWhenMapped(this, beside.x, beside.y);
  } else {
    Centre();
  }

  Bind(
      wxEVT_SLIDER,
      [this](wxCommandEvent&) {
        qualitySpin_->SetValue(quality_->GetValue());
        context_.settings().JPGQuality = quality_->GetValue();
        Request();
      },
      WxId(kPreviewQuality));
  Bind(
      wxEVT_SPINCTRL,
      [this](wxSpinEvent&) {
        quality_->SetValue(qualitySpin_->GetValue());
        context_.settings().JPGQuality = qualitySpin_->GetValue();
        Request();
      },
      WxId(kPreviewQualityValue));
  Bind(
      wxEVT_CHOICE,
      [this](wxCommandEvent&) {
        context_.settings().JPGChroma = chroma_->GetSelection();
        Request();
      },
      WxId(kPreviewChroma));
  Bind(
      wxEVT_CHOICE,
      [this](wxCommandEvent&) {
        context_.settings().JPGSaveAs = saveAs_->GetSelection();
        Request();
      },
      WxId(kPreviewSaveAs));
  Bind(
      wxEVT_CHOICE,
      [this](wxCommandEvent&) {
        file_ = size_t(std::max(0, fileChoice_->GetSelection()));
        ShowPictureName();
        Request();
      },
      WxId(kPreviewFile));
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { canvas_->FitView(); }, WxId(kPreviewFit));
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { canvas_->ActualSize(); }, WxId(kPreviewActual));
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { canvas_->Zoom(1); }, WxId(kPreviewZoomIn));
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { canvas_->Zoom(-1); }, WxId(kPreviewZoomOut));
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CLOSE);
  // + and - zoom wherever the focus is, but in the quality box, which counts with them; Escape
  // closes, as it closes the other windows.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    const int key = event.GetUnicodeKey() != WXK_NONE ? int(event.GetUnicodeKey()) : event.GetKeyCode();
    const bool typing = FindFocus() == qualitySpin_ || (FindFocus() && FindFocus()->GetParent() == qualitySpin_);
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
      Close();
      return;
    }
    if (!typing && !event.ControlDown() && !event.AltDown()) {
      if (key == '+' || key == '=' || key == WXK_NUMPAD_ADD) {
        canvas_->Zoom(1);
        return;
      }
      if (key == '-' || key == WXK_NUMPAD_SUBTRACT) {
        canvas_->Zoom(-1);
        return;
      }
    }
    event.Skip();
  });
  canvas_->zoomChanged = [this](double zoom) { ShowZoom(zoom); };
  Bind(wxEVT_CLOSE_WINDOW, &PreviewWindow::OnClose, this);

  canvas_->partWanted = [this] { Request(true); };
  worker_ = std::make_unique<PreviewWorker>(PreviewDecoder(context_.previewBudget),
                                            context_.convert ? PreviewConverter(context_.convert) : PreviewConverter(),
                                            [this] { Tell(); });
  ShowSettings();
  SetInputs(std::move(inputs));
  ShowZoom(1);
  canvas_->SetFocus();
}

PreviewWindow::~PreviewWindow() {
  worker_.reset();  // abandons the conversion in hand and waits for its thread
}

void PreviewWindow::Tell() {
  if (!told_.exchange(true)) CallAfter([this] { Take(); });
}

void PreviewWindow::SetInputs(PreviewInputs inputs) {
  const std::string shown = file_ < inputs_.files.size() ? inputs_.files[file_] : "";
  inputs_ = std::move(inputs);
  fileChoice_->Clear();
  file_ = 0;
  const std::vector<std::string> items = PictureItems(inputs_.files);
  for (size_t i = 0; i < inputs_.files.size(); ++i) {
    fileChoice_->Append(Wx(items[i]));
    if (inputs_.files[i] == shown) file_ = i;
  }
  const bool several = inputs_.files.size() > 1;
  fileChoice_->Show(several);
  fileLabel_->Show(several);
  if (!inputs_.files.empty()) fileChoice_->SetSelection(int(file_));
  page_->Layout();
  ShowPictureName();
  Request();
}

void PreviewWindow::ShowPictureName() {
  SetTitle(inputs_.files.empty() ? Text("Preview", "Title")
                                 : Text("Preview", "Title Of", FilePart(inputs_.files[file_])));
}

void PreviewWindow::SettingsChanged() {
  ShowSettings();
  Request();
}

void PreviewWindow::ShowSettings() {
  const Settings& s = context_.settings();
  // A stored quality out of range shows at the nearer end; a run refuses it (the plan's builder).
  quality_->SetValue(JpegQuality::Nearest(s.JPGQuality));
  qualitySpin_->SetValue(JpegQuality::Nearest(s.JPGQuality));
  chroma_->SetSelection(std::clamp(s.JPGChroma, 0, int(chroma_->GetCount()) - 1));
  saveAs_->SetSelection(std::clamp(s.JPGSaveAs, 0, int(saveAs_->GetCount()) - 1));
}

void PreviewWindow::ShowZoom(double zoom) {
  zoomLabel_->SetLabel(Text("Preview", "Zoom", std::to_string(int(std::lround(zoom * 100)))));
}

bool PreviewWindow::Settled() const { return shown_ == asked_ && worker_ && !worker_->Busy(); }

void PreviewWindow::Request(bool viewOnly) {
  if (!worker_) return;  // closing
  if (inputs_.files.empty()) {
    asked_ = shown_ = 0;
    shownBytes_ = 0;
    // On the status line too, as a failure is: the view's message is drawn, not read out.
    canvas_->SetMessage(inputs_.leftOut.empty() ? LookupString("Preview", "No Input") : inputs_.leftOut);
    ShowSizeText(canvas_->message());
    details_->SetLabel(" ");
    ShowScore(std::nullopt);
    return;
  }
  // Only the JPEG shown can be looked at elsewhere: not while another is being made.
  if (viewOnly && (shownBytes_ == 0 || (asked_ != shown_ && !askedViewOnly_))) return;
  PreviewRequest request;
  request.settings = context_.settings();
  request.inputPath = inputs_.files[file_];
  request.outputFolder = inputs_.outputFolder.empty() ? FolderPart(request.inputPath) : inputs_.outputFolder;
  request.outputFormat = inputs_.outputFormat;
  // What the view shows is decoded first.
  request.view = canvas_->view();
  const wxSize area = canvas_->GetClientSize();
  request.area = {area.x, area.y};
  request.sameAs = viewOnly ? shown_ : 0;
  asked_ = worker_->Submit(std::move(request));
  askedViewOnly_ = viewOnly;
  // The last picture stays until the new one is there; the lines say it is on its way.
  if (!viewOnly) details_->SetLabel(Text("Preview", "Converting"));
}

void PreviewWindow::Take() {
  told_ = false;
  if (!worker_) return;  // closing
  ++looks_;
  std::optional<PreviewOutcome> outcome = worker_->Take();
  if (!outcome || outcome->number != asked_) return;
  if (outcome->viewOnly) {
    // The same JPEG, where the view is now.
    shown_ = outcome->number;
    if (const auto* pictures = std::any_cast<PreviewPictures>(&outcome->pictures); pictures && pictures->jpeg)
      canvas_->SetPictures(pictures->png, pictures->jpeg);
  } else if (!outcome->finer) {
    ShowOutcome(*outcome);
  } else if (const auto* pictures = std::any_cast<PreviewPictures>(&outcome->pictures);
             pictures && outcome->number == shown_ && shownBytes_ > 0) {
    // The same JPEG, now at every size.
    canvas_->SetPictures(pictures->png, pictures->jpeg);
  }
  // Its score, once measured.
  if (outcome->number == shown_ && shownBytes_ > 0 && (outcome->scored || outcome->scoring))
    ShowScore(outcome->score, outcome->scoring);
}

void PreviewWindow::ShowScore(const std::optional<double>& score, bool measuring) {
  const std::string text = PreviewScoreText(score, measuring);
  if (text == scoreText_) return;
  scoreText_ = text;
  score_->SetLabel(text.empty() ? wxString(" ") : Wx(text));
  // Without a score, the size has the whole line.
  if (score_->IsShown() != !text.empty()) {
    score_->Show(!text.empty());
    page_->Layout();
  }
  // A status bar's text, read out as it changes, as the size's is.
  AnnounceAsStatusBar(score_, text);
}

void PreviewWindow::ShowOutcome(PreviewOutcome& outcome) {
  shown_ = outcome.number;
  const FileResult& result = *outcome.result;
  const auto* pictures = std::any_cast<PreviewPictures>(&outcome.pictures);
  if (!result.converted() || !pictures || !pictures->jpeg) {
    shownBytes_ = 0;
    const std::string reason = result.converted() ? LookupString("Preview", "Not Shown") : result.FailureReason;
    canvas_->SetMessage(FillPlaceholders(LookupString("Preview", "Failed"), reason));
    ShowSizeText(canvas_->message());
    details_->SetLabel(" ");
    ShowScore(std::nullopt);
  } else {
    shownBytes_ = result.jpeg.size;
    const Settings& s = context_.settings();
    // What Convert does with it: skipped or told about when larger than the PNG.
    std::string size = PreviewSizeText(result.jpeg.size, outcome.pngBytes);
    if (const std::string larger = IfLargerText(s, result.jpeg.size, outcome.pngBytes); !larger.empty())
      size += ". " + larger;
    std::string details = PreviewDetailsText(result, s, outcome.milliseconds);
    if (WatermarkChangesWithTheRun(s)) details += ". " + LookupString("Preview", "Changes With The Run");
    // A ladder: the first size is shown, all of them named.
    if (!result.notes.empty() && result.notes.front().starts_with("Sizes: ")) details += ". " + result.notes.front();
    if (pictures->partialFor > 0)
      details += ". " + FillPlaceholders(LookupString("Preview", "Part"),
                                         std::to_string((pictures->partialFor + 999999) / 1000000));
    details_->SetLabel(Wx(details));
    details_->SetToolTip(Wx(details));  // shortened to the window's width
    canvas_->SetPictures(pictures->png, pictures->jpeg);
    ShowZoom(canvas_->zoom());
    ShowSizeText(size);
    // A JPEG whose score is not to be had shows none.
    if (!outcome.scored && !outcome.scoring) ShowScore(std::nullopt);
  }
  page_->Layout();
}

void PreviewWindow::ShowSizeText(const std::string& text) {
  const bool changed = text != sizeText_;
  sizeText_ = text;
  size_->SetLabel(Wx(text));
  // A status bar's text, read out as it changes; and said wherever the focus is, as the user
  // changes the quality and waits for what it comes to.
  AnnounceAsStatusBar(size_, text);
  if (changed) announcer_.Say(text);
}

void PreviewWindow::OnClose(wxCloseEvent&) {
  Settings& s = context_.settings();
  if (!IsMaximized() && !IsIconized()) {
    const wxPoint at = GetPosition();
    const wxSize inside = GetClientSize();
    s.PreviewX = at.x;
    s.PreviewY = at.y;
    s.PreviewWidth = inside.x;
    s.PreviewHeight = inside.y;
  }
  worker_.reset();
  if (closed) closed();
  closed = nullptr;
  Destroy();
}

PreviewWindow* OpenPreviewWindow(wxWindow* parent, WindowContext& context, PreviewInputs inputs) {
  auto* window = new PreviewWindow(parent, context, std::move(inputs));
  window->Show();
  return window;
}

}  // namespace rastello::gui
