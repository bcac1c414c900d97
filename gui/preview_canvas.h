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

  // Shows a part of the pictures (too large to hold whole) from 100 % on, and their overview
  // below 100 % and round the part while the next one is made.
  bool partial() const { return jpeg_ && jpeg_->partial(); }
  // Screen pixels a point of the window: 100 % is one picture pixel a screen pixel.
  double screenScale() const;

  // Told after each change of zoom: the zoom shown.
  std::function<void(double)> zoomChanged;
  // Told when the view shows more than the part it has (zoomed, moved or made larger).
  std::function<void()> partWanted;

  bool AcceptsFocus() const override { return true; }
  bool AcceptsFocusFromKeyboard() const override { return true; }

 private:
  // What the view draws of one picture: the whole view, in screen pixels.
  struct Rendered {
    const PicturePyramid* picture = nullptr;
    double scale = 0, x = 0, y = 0;
    ViewSize area;
    wxBitmap bitmap;
  };
  ViewSize PictureSize() const;
  // The view's size in screen pixels, which the view's arithmetic counts in.
  ViewSize AreaSize() const;
  void Changed();
  // Asks for another part when the view, at kPartZoom or closer, left the one it has.
  void Moved();
  // `picture` drawn at `scale` screen pixels a pixel with its corner at (x, y), in screen pixels.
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
