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
#include "gui/preview_pictures.h"

namespace rastello::gui {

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
  const PicturePyramid* jpegPicture() const { return jpeg_.get(); }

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

  // Shows a part of the pictures (too large to hold whole): never smaller than 100 %.
  bool partial() const { return jpeg_ && jpeg_->partial(); }

  // Told after each change of zoom: the zoom shown.
  std::function<void(double)> zoomChanged;
  // Told when the view shows more than the part it has (zoomed, moved or made larger).
  std::function<void()> partWanted;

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
  // A part is shown at kPartZoom or closer; asks for another part when the view left this one.
  void Limit();
  void Moved();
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
