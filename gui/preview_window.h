#pragma once
// The preview window: the PNG and the JPEG that Convert would write with the current settings,
// side by side, with the JPEG's exact size, its quality and chroma choices, made again on a
// worker thread after every change. Nothing is written. A window of its own, beside the main
// window and never kept above it.
#include <wx/frame.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/accessibility.h"
#include "gui/preview_logic.h"

class wxButton;
class wxPanel;
class wxChoice;
class wxSlider;
class wxSpinCtrl;
class wxStaticText;

namespace rastello::gui {

struct WindowContext;
class PreviewCanvas;
struct PicturePyramid;

// What the preview shows: the files a run would take (the first shown first) and where and in
// which format a run would write them; `leftOut` says why there is none when the list is empty.
struct PreviewInputs {
  std::vector<std::string> files;
  std::string leftOut;
  std::string outputFolder;  // ends in "/"
  std::string outputFormat;
};

class PreviewWindow : public wxFrame {
 public:
  // `parent` is the main window it belongs to (it closes with it), not one it is kept above.
  PreviewWindow(wxWindow* parent, WindowContext& context, PreviewInputs inputs);
  ~PreviewWindow() override;

  // The files (and place) as the main window has them now (F6 while the preview is open).
  void SetInputs(PreviewInputs inputs);
  // The settings changed elsewhere (the preferences, a settings file): the controls show them
  // and the JPEG is made again.
  void SettingsChanged();

  // Called once as the window closes.
  std::function<void()> closed;

  PreviewCanvas* canvas() const { return canvas_; }
  wxChoice* fileChoice() const { return fileChoice_; }
  wxSlider* qualitySlider() const { return quality_; }
  wxSpinCtrl* qualitySpin() const { return qualitySpin_; }
  wxChoice* chromaChoice() const { return chroma_; }
  wxChoice* saveAsChoice() const { return saveAs_; }
  wxStaticText* sizeLabel() const { return size_; }
  wxStaticText* detailsLabel() const { return details_; }
  wxStaticText* scoreLabel() const { return score_; }
  wxStaticText* zoomLabel() const { return zoomLabel_; }
  // The JPEG's bytes the size line shows; 0 while there is none.
  uint64_t shownBytes() const { return shownBytes_; }
  // The request the view shows has been made and nothing newer waits.
  bool Settled() const;
  // What a screen reader was last told of the JPEG, wherever its focus was.
  const std::string& announced() const { return announcer_.said(); }
  // How often the window has looked for an outcome: once for each the worker told of.
  int looks() const { return looks_; }

 private:
  // Converts again; or, with `viewOnly`, decodes the JPEG shown for where the view is now.
  void Request(bool viewOnly = false);
  // The worker told of an outcome, from its thread.
  void Tell();
  void Take();
  void ShowOutcome(PreviewOutcome& outcome);
  void ShowSettings();
  void ShowZoom(double zoom);
  void OnClose(wxCloseEvent& event);

  // Says the new size line to a screen reader, and shows it.
  void ShowSizeText(const std::string& text);
  // Shows the JPEG's score beside its size: the score, that it is being measured, or nothing.
  void ShowScore(const std::optional<double>& score, bool measuring = false);
  void ShowPictureName();

  WindowContext& context_;
  PreviewInputs inputs_;
  size_t file_ = 0;
  wxPanel* page_ = nullptr;
  PreviewCanvas* canvas_ = nullptr;
  wxChoice* fileChoice_ = nullptr;
  wxStaticText* fileLabel_ = nullptr;
  wxSlider* quality_ = nullptr;
  wxSpinCtrl* qualitySpin_ = nullptr;
  wxChoice* chroma_ = nullptr;
  wxChoice* saveAs_ = nullptr;
  wxStaticText* size_ = nullptr;
  wxStaticText* details_ = nullptr;
  wxStaticText* score_ = nullptr;
  wxStaticText* zoomLabel_ = nullptr;
  Announcer announcer_;
  std::atomic<bool> told_{false};  // an outcome told of and not taken yet
  int looks_ = 0;
  uint64_t asked_ = 0, shown_ = 0;
  bool askedViewOnly_ = false;
  uint64_t shownBytes_ = 0;
  std::string sizeText_;
  std::string scoreText_;
  std::unique_ptr<PreviewWorker> worker_;  // last: its thread ends before the rest goes
};

// Opens the preview beside `parent` (not modal).
PreviewWindow* OpenPreviewWindow(wxWindow* parent, WindowContext& context, PreviewInputs inputs);

}  // namespace rastello::gui
