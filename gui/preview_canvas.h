#pragma once
// The preview's view: the PNG and the JPEG in one place, the PNG left of a line the user drags
// and the JPEG right of it, or either of them whole (Space); zoom, fit and pan.
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/window.h>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/preview_logic.h"

namespace rastello::gui {

// A picture at its full size and halved again and again (LevelCount sizes), so that a view of
// any zoom is drawn from a few times its own pixels. Transparent parts are already laid on the
// flattening colour. A size not made yet is null; the view then draws from the nearest one.
struct PicturePyramid {
  int width = 0, height = 0;  // the full size
  std::vector<std::shared_ptr<const wxImage>> levels;
};
// Nothing when `image` is not OK; `keepGoing` is asked between levels.
std::shared_ptr<const PicturePyramid> MakePyramid(wxImage image, const std::function<bool()>& keepGoing);
// `image` halved, each pixel the mean of the two by two it covers (rounding the size up).
wxImage Halved(const wxImage& image);
// The JPEG in `data` decoded at 1/`divisor` of its size (1, 2, 4 or 8) by the decoder's own
// scaling. Reduced sizes take the fast transform and plain upsampling; the full size never
// does. Not OK when it does not decode or `keepGoing` says to stop.
wxImage DecodeJpeg(const unsigned char* data, size_t size, int divisor, const std::function<bool()>& keepGoing);

// What the view shows of a result, made on the preview's worker (PreviewWorker's finisher):
// the PNG, decoded once a file (again when the file changed), and the JPEG.
struct PreviewPictures {
  std::shared_ptr<const PicturePyramid> png, jpeg;  // png null when the toolkit cannot read it
};
class PreviewDecoder {
 public:
  // Made on the main thread: the toolkit's JPEG reader is added there once.
  PreviewDecoder();
  // A PreviewPictures for a converted result; nothing when it failed or was abandoned. The
  // JPEG's size the request's view draws from is decoded first, the larger ones by the finer step.
  PreviewFinish operator()(const PreviewRequest& request, const FileResult& result, FileInHand& file);

 private:
  std::string path_;
  int64_t time_ = 0;
  std::shared_ptr<const PicturePyramid> png_;
};

enum class CompareMode { Divided, PngOnly, JpegOnly };

class PreviewCanvas : public wxWindow {
 public:
  explicit PreviewCanvas(wxWindow* parent, wxWindowID id);

  // The pictures to show; a null JPEG shows the PNG alone (while the first one is made).
  void SetPictures(std::shared_ptr<const PicturePyramid> png, std::shared_ptr<const PicturePyramid> jpeg);
  // A text in place of the pictures (why there is none).
  void SetMessage(const std::string& text);
  const std::string& message() const { return message_; }
  bool HasJpeg() const { return jpeg_ != nullptr; }

  CompareMode mode() const { return mode_; }
  void SetMode(CompareMode mode);
  // Space: divided, then the PNG whole, then the JPEG whole.
  void NextMode();
  double divider() const { return divider_; }  // its place, as a share of the width
  void SetDivider(double share);
  // The zoom shown and the picture point at the view's centre.
  double zoom() const;
  const PreviewView& view() const { return view_; }
  void FitView();
  void ActualSize();
  void Zoom(int steps);  // about the centre
  void PanBy(int dx, int dy);

  // What it draws now, as a picture of its size.
  wxImage Drawing();

  // Told after each change of zoom: the zoom shown.
  std::function<void(double)> zoomChanged;

  bool AcceptsFocus() const override { return true; }
  bool AcceptsFocusFromKeyboard() const override { return true; }

 private:
  struct Rendered {
    const PicturePyramid* picture = nullptr;
    double scale = 0, x = 0, y = 0;
    wxSize area;
    wxBitmap bitmap;
    wxPoint at;
  };
  ViewSize PictureSize() const;
  ViewSize AreaSize() const;
  void Changed();
  // `picture` drawn at `scale` view pixels a pixel with its corner at (x, y): the part in view.
  const Rendered& Render(Rendered& cache, const PicturePyramid* picture, double scale, double x, double y);
  void OnPaint(wxPaintEvent& event);
  void Draw(wxDC& dc);
  void OnMouse(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  bool OnDivider(int x) const;
  int DividerX() const;

  std::shared_ptr<const PicturePyramid> png_, jpeg_;
  std::string message_;
  CompareMode mode_ = CompareMode::Divided;
  double divider_ = 0.5;
  PreviewView view_;
  Rendered pngShown_, jpegShown_;
  enum class Drag { None, Divider, Pan } drag_ = Drag::None;
  wxPoint dragFrom_;
};

}  // namespace rastello::gui
