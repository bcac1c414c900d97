/*
 * Draws a PNG and a JPEG picture pyramid in one window, either split by a draggable line or one of
 * them whole, and turns size, mouse and key events into zoom and pan. Each event handler changes
 * view_ through the preview_logic functions (KeepInView, ZoomStep, Pan, ZoomActual), then calls
 * Moved and Refresh. Moved calls partWanted when a partial JPEG's part no longer covers the view.
 * OnPaint and Drawing both paint through Draw, which gets one cached bitmap per picture from
 * Render and redraws it only when the picture, scale, origin or area change. The view arithmetic
 * counts screen pixels (AreaSize), while the mouse, the keys and the drawing count window points;
 * screenScale converts between them.
 */
#include "gui/preview_canvas.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

#include "gui/accessibility.h"
#include "gui/text.h"
#include "i18n/strings.h"

namespace rastello::gui {

namespace {

// Pixels either side of the line that take the pointer for dragging it.
constexpr int kDividerGrip = 6;
// Used both to clear the window and to fill the rendered bitmap around the picture, so the edges
// of the picture show no seam against the window.
const wxColour kBackground(0x60, 0x60, 0x60);

}  // namespace

PreviewCanvas::PreviewCanvas(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(480, 320), wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE) {
  // Paint style: OnPaint covers every pixel, so the system does not erase the background first and
  // wxAutoBufferedPaintDC can draw without flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &PreviewCanvas::OnPaint, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    // The centre is clamped again for the new area before Moved checks whether the part held still
    // covers the view.
    KeepInView(view_, PictureSize(), AreaSize());
    Moved();
    Refresh();
    if (zoomChanged) zoomChanged(zoom());  // a fitted view's zoom follows the size
    event.Skip();
  });
  Bind(wxEVT_LEFT_DOWN, &PreviewCanvas::OnMouse, this);
  Bind(wxEVT_LEFT_UP, &PreviewCanvas::OnMouse, this);
  Bind(wxEVT_MOTION, &PreviewCanvas::OnMouse, this);
  Bind(wxEVT_MOUSEWHEEL, &PreviewCanvas::OnMouse, this);
  // The drag ends here as well, so that later motion events do not keep panning or moving the
  // divider without a held button.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { drag_ = Drag::None; });
  Bind(wxEVT_KEY_DOWN, &PreviewCanvas::OnKey, this);
  // Draw outlines the canvas only while it has focus, so a change of focus needs a repaint.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    e.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    e.Skip();
  });
}

void PreviewCanvas::SetPictures(std::shared_ptr<const PicturePyramid> png, std::shared_ptr<const PicturePyramid> jpeg) {
  const ViewSize before = PictureSize();
  png_ = std::move(png);
  jpeg_ = std::move(jpeg);
  // Draw shows the message only when both pictures are null; clearing it keeps stale text from
  // coming back after a later call with no pictures.
  message_.clear();
  const ViewSize after = PictureSize();
  // Another size (a resize changed): the same part of the picture stays in view.
  if (before.width > 0 && (before.width != after.width || before.height != after.height)) {
    view_.centreX *= double(after.width) / before.width;
    view_.centreY *= double(after.height) / before.height;
  } else if (before.width == 0) {
    view_.centreX = after.width / 2.0;
    view_.centreY = after.height / 2.0;
  }
  KeepInView(view_, after, AreaSize());
  Moved();
  Refresh();
}

void PreviewCanvas::SetMessage(const std::string& text) {
  // Both pictures are dropped because Draw shows the message only when neither is held.
  png_.reset();
  jpeg_.reset();
  message_ = text;
  Refresh();
}

void PreviewCanvas::SetMode(CompareMode mode) {
  mode_ = mode;
  // What it shows is drawn: its name says it to a screen reader.
  SetAccessibleName(this, LookupString("Preview", mode == CompareMode::PngOnly    ? "View Png"
                                                  : mode == CompareMode::JpegOnly ? "View Jpeg"
                                                                                  : "View"));
  Refresh();
}

void PreviewCanvas::NextMode() {
  SetMode(mode_ == CompareMode::Divided   ? CompareMode::PngOnly
          : mode_ == CompareMode::PngOnly ? CompareMode::JpegOnly
                                          : CompareMode::Divided);
}

void PreviewCanvas::SetDivider(double share) {
  // Keys move the divider by 0.05, and a drag can go past the window's edges; e.g. 0.98 + 0.05 is
  // held at 1.0.
  divider_ = std::clamp(share, 0.0, 1.0);
  Refresh();
}

// Computed on each call, because a fitted view's zoom depends on the current area size.
double PreviewCanvas::zoom() const { return ShownZoom(view_, PictureSize(), AreaSize()); }

void PreviewCanvas::Changed() {
  // Moved runs before the repaint, so a new part is asked for in the same step that shows the view
  // needing it.
  Moved();
  Refresh();
  if (zoomChanged) zoomChanged(zoom());
}

void PreviewCanvas::Moved() {
  // partial() holds only when there is a JPEG, so jpeg_ is set when it is read here. Below
  // kPartZoom the overview is drawn, so no part is needed.
  if (partial() && zoom() >= kPartZoom && !jpeg_->part.Contains(ShownPart(view_, PictureSize(), AreaSize())) &&
      partWanted)
    partWanted();
}

// Never below 1, so the view never counts fewer screen pixels than points.
double PreviewCanvas::screenScale() const { return std::max(1.0, GetContentScaleFactor()); }

void PreviewCanvas::FitView() {
  // A fitted zoom is at most the area divided by the picture, so the whole picture fits and
  // KeepInView centres it.
  view_.fit = true;
  KeepInView(view_, PictureSize(), AreaSize());
  Changed();
}

void PreviewCanvas::ActualSize() {
  ZoomActual(view_, PictureSize(), AreaSize());
  Changed();
}

void PreviewCanvas::Zoom(int steps) {
  const ViewSize area = AreaSize();
  // The zoom turns about the middle of the area, given in screen pixels.
  ZoomStep(view_, PictureSize(), area, steps, area.width / 2.0, area.height / 2.0);
  Changed();
}

void PreviewCanvas::PanBy(int dx, int dy) {
  // Moved in points, as the mouse and the keys move it.
  Pan(view_, PictureSize(), AreaSize(), dx * screenScale(), dy * screenScale());
  Moved();
  Refresh();
}

// The view's pictures measure the JPEG's pixels; the PNG is laid into them.
ViewSize PreviewCanvas::PictureSize() const {
  // The JPEG when there is one, else the PNG; with neither, a zero size.
  const PicturePyramid* shown = jpeg_ ? jpeg_.get() : png_.get();
  return shown ? ViewSize{shown->width, shown->height} : ViewSize{};
}

ViewSize PreviewCanvas::AreaSize() const {
  const wxSize size = GetClientSize();
  const double scale = screenScale();
  // Rounded to whole screen pixels and never below 1 a side; e.g. 500 points at scale 1.5 give
  // 750.
  return {std::max(int(std::lround(size.x * scale)), 1), std::max(int(std::lround(size.y * scale)), 1)};
}

// In the window's points, as the mouse and the drawing count.
int PreviewCanvas::DividerX() const { return int(std::lround(divider_ * std::max(GetClientSize().x, 1))); }

bool PreviewCanvas::OnDivider(int x) const {
  // Only in the divided mode with both pictures, which is when Draw draws the line. The grip
  // reaches kDividerGrip points either side of it.
  return mode_ == CompareMode::Divided && png_ && jpeg_ && std::abs(x - DividerX()) <= kDividerGrip;
}

const PreviewCanvas::Rendered& PreviewCanvas::Render(Rendered& cache, const PicturePyramid* picture, double scale,
                                                     double x, double y) {
  const ViewSize area = AreaSize();
  // Same picture, scale, origin and area as last time: the bitmap already made is reused.
  if (cache.picture == picture && cache.scale == scale && cache.x == x && cache.y == y &&
      cache.area.width == area.width && cache.area.height == area.height)
    return cache;
  // The key is recorded and the bitmap emptied before drawing, so a render that lays nothing
  // leaves a null bitmap and never an old one.
  cache = Rendered{picture, scale, x, y, area, wxNullBitmap};
  if (!picture || scale <= 0) return cache;
  wxImage drawn(area.width, area.height, false);
  drawn.SetRGB(wxRect(0, 0, area.width, area.height), kBackground.Red(), kBackground.Green(), kBackground.Blue());
  bool laid = false;
  // `source`, each of its pixels `step` pixels of the picture a side, laid with the picture's
  // corner at (x, y): the part of it in view, scaled to the screen.
  auto lay = [&](const wxImage* source, double step, double atX0, double atY0) {
    if (!source || !source->IsOk()) return;
    const double shown = scale * step;  // screen pixels a pixel of the source
    // Index range of the source pixels that fall inside the area. E.g. atX0 = -250 and shown = 2
    // give left = 125; with an area 800 wide, right = ceil(1050 / 2) = 525, capped at the source's
    // width.
    const int left = std::max(0, int(std::floor(-atX0 / shown)));
    const int top = std::max(0, int(std::floor(-atY0 / shown)));
    const int right = std::min(source->GetWidth(), int(std::ceil((area.width - atX0) / shown)));
    const int bottom = std::min(source->GetHeight(), int(std::ceil((area.height - atY0) / shown)));
    if (right <= left || bottom <= top) return;
    // Width and height come from the rounded end minus the rounded start, so two parts laid side
    // by side meet without a gap.
    const int atX = int(std::lround(atX0 + left * shown)), atY = int(std::lround(atY0 + top * shown));
    const int width = std::max(1, int(std::lround(atX0 + right * shown)) - atX);
    const int height = std::max(1, int(std::lround(atY0 + bottom * shown)) - atY);
    wxImage part = source->GetSubImage(wxRect(left, top, right - left, bottom - top));
    if (part.GetWidth() != width || part.GetHeight() != height)
      // Enlarged: square pixels, as they are; made smaller: averaged.
      part.Rescale(width, height, shown >= 1 ? wxIMAGE_QUALITY_NORMAL : wxIMAGE_QUALITY_BILINEAR);
    drawn.Paste(part, atX, atY);
    laid = true;
  };
  if (picture->partial()) {
    // The overview below, so that the view never shows nothing where the part does not reach;
    // the part, exact, over it.
    if (picture->overview) lay(picture->overview.get(), picture->overviewStep, x, y);
    if (!picture->levels.empty())
      lay(picture->levels[0].get(), picture->partStep, x + picture->part.x * scale, y + picture->part.y * scale);
  } else if (!picture->levels.empty()) {
    // The smallest level still at least as large as the view needs; while it is on its way, the
    // nearest larger one, else the nearest smaller.
    const int count = int(picture->levels.size());
    // Example: if LevelFor gives 2 and levels 0 to 2 are not made yet but 3 is, the loop below
    // finds nothing and the while loop moves on to 3. When no level is made, lay gets a null
    // source and draws nothing.
    int level = LevelFor(scale, count);
    for (int larger = level; larger >= 0; --larger)
      if (picture->levels[size_t(larger)]) {
        level = larger;
        break;
      }
    while (!picture->levels[size_t(level)] && level + 1 < count) ++level;
    // Level n holds one pixel for each 2^n by 2^n picture pixels, e.g. 4 at level 2.
    lay(picture->levels[size_t(level)].get(), double(1 << level), x, y);
  }
  // In screen pixels: on a screen of two pixels a point, drawn at half its size in points.
  if (laid) cache.bitmap = wxBitmap(drawn, -1, screenScale());
  return cache;
}

void PreviewCanvas::OnPaint(wxPaintEvent&) {
  // Buffered, so the clear and redraw below never show half-drawn on screen.
  wxAutoBufferedPaintDC dc(this);
  Draw(dc);
}

wxImage PreviewCanvas::Drawing() {
  const wxSize size = GetClientSize();
  wxBitmap picture(std::max(size.x, 1), std::max(size.y, 1), 24);
  {
    // The inner scope ends the memory DC, which lets go of the bitmap before it is converted.
    wxMemoryDC dc(picture);
    Draw(dc);
  }
  return picture.ConvertToImage();
}

void PreviewCanvas::Draw(wxDC& dc) {
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(kBackground));
  dc.Clear();
  dc.SetFont(GetFont());
  if (!png_ && !jpeg_) {
    dc.SetTextForeground(*wxWHITE);
    const wxString text = Wx(message_);
    // The reason wrapped to the view's width, in the middle.
    wxString wrapped, line;
    for (const wxString& word : wxSplit(text, ' ')) {
      const wxString longer = line.empty() ? word : line + " " + word;
      // Greedy wrap: a word stays on the line unless the line would then pass the width less 40
      // points. A single word wider than that still gets a line of its own.
      if (!line.empty() && dc.GetTextExtent(longer).x > size.x - 40) {
        wrapped += line + "\n";
        line = word;
      } else {
        line = longer;
      }
    }
    wrapped += line;
    const wxSize extent = dc.GetMultiLineTextExtent(wrapped);
    dc.DrawLabel(wrapped, wxRect((size.x - extent.x) / 2, (size.y - extent.y) / 2, extent.x, extent.y),
                 wxALIGN_CENTER_HORIZONTAL);
  } else {
    const ViewSize picture = PictureSize(), area = AreaSize();
    const double zoom = ShownZoom(view_, picture, area);
    // Screen position of the picture's corner; both Render calls take it as their origin.
    const double x0 = ViewX(view_, picture, area, 0), y0 = ViewY(view_, picture, area, 0);
    auto drawJpeg = [&] {
      const Rendered& r = Render(jpegShown_, jpeg_.get(), zoom, x0, y0);
      if (r.bitmap.IsOk()) dc.DrawBitmap(r.bitmap, 0, 0);
    };
    auto drawPng = [&] {
      if (!png_) return;
      // The PNG as large as the JPEG (a resize), in its middle when their shapes differ.
      double fit = 1, dx = 0, dy = 0;
      // Example: JPEG 1000 by 500 and PNG 2000 by 800 give fit = min(0.5, 0.625) = 0.5, dx = 0 and
      // dy = (500 - 400) / 2 = 50. The PNG is then drawn at half the zoom, 50 zoomed pixels lower.
      if (jpeg_ && png_->width > 0 && png_->height > 0) {
        fit = std::min(double(picture.width) / png_->width, double(picture.height) / png_->height);
        dx = (picture.width - png_->width * fit) / 2;
        dy = (picture.height - png_->height * fit) / 2;
      }
      // Each picture keeps its own cache, so switching sides or modes does not redraw the other
      // picture.
      const Rendered& r = Render(pngShown_, png_.get(), zoom * fit, x0 + dx * zoom, y0 + dy * zoom);
      if (r.bitmap.IsOk()) dc.DrawBitmap(r.bitmap, 0, 0);
    };
    // Divided mode without a JPEG draws the PNG whole, by the first branch below.
    const bool divided = mode_ == CompareMode::Divided && jpeg_;
    const int split = DividerX();
    if (mode_ == CompareMode::PngOnly || !jpeg_) {
      drawPng();
    } else if (mode_ == CompareMode::JpegOnly) {
      drawJpeg();
    } else {
      // Each render covers the whole view; the clipping keeps the PNG left of the line and the
      // JPEG right of it.
      dc.SetClippingRegion(0, 0, split, size.y);
      drawPng();
      dc.DestroyClippingRegion();
      dc.SetClippingRegion(split, 0, size.x - split, size.y);
      drawJpeg();
      dc.DestroyClippingRegion();
    }
    // What each side is, in a corner.
    auto tag = [&](const wxString& text, bool right, bool bottom = false) {
      const wxSize extent = dc.GetTextExtent(text);
      const int w = extent.x + 12, h = extent.y + 6;
      const int x = right ? size.x - w - 8 : 8, y = bottom ? size.y - h - 8 : 8;
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(wxColour(0, 0, 0)));
      dc.DrawRectangle(x, y, w, h);
      dc.SetTextForeground(*wxWHITE);
      dc.DrawText(text, x + 6, y + 3);
    };
    const wxString pngTag = Text("Preview", "Png"), jpegTag = Text("Preview", "Jpeg");
    if (divided) {
      // A 3-pixel black line with a 1-pixel white one over it, so the divider shows on light and
      // dark pictures alike, with a knob at mid-height.
      dc.SetPen(wxPen(wxColour(0, 0, 0), 3));
      dc.DrawLine(split, 0, split, size.y);
      dc.SetPen(wxPen(*wxWHITE, 1));
      dc.DrawLine(split, 0, split, size.y);
      dc.SetPen(wxPen(wxColour(0, 0, 0), 1));
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.DrawCircle(split, size.y / 2, 7);
      tag(pngTag, false);
      tag(jpegTag, true);
    } else {
      // The tag names the JPEG only when the JPEG is what is drawn; otherwise the PNG was drawn.
      tag(mode_ == CompareMode::JpegOnly && jpeg_ ? jpegTag : pngTag, false);
    }
    // Reduced, or a part: say what is shown.
    if (partial()) tag(Text("Preview", zoom >= kPartZoom ? "Part Tag" : "Overview Tag"), false, true);
  }
  // Focus shown as a 2-pixel frame just inside the edge, in the system's highlight colour.
  if (HasFocus()) {
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(1, 1, size.x - 2, size.y - 2);
  }
}

void PreviewCanvas::OnMouse(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  const double scale = screenScale();
  if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
    // Only the wheel's direction counts: each event is one zoom step or one 60-point pan.
    const int steps = event.GetWheelRotation() > 0 ? 1 : -1;
    if (event.ControlDown()) {
      // Zoom about the pointer, with its point position turned into screen pixels as ZoomStep
      // counts.
      ZoomStep(view_, PictureSize(), AreaSize(), steps, at.x * scale, at.y * scale);
      Changed();
    } else if (event.ShiftDown() || event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL) {
      PanBy(steps * 60, 0);
    } else {
      PanBy(0, steps * 60);
    }
    return;
  }
  if (event.LeftDown()) {
    SetFocus();
    // The press decides once what the drag does. The capture keeps motion and release coming while
    // the pointer is outside the window.
    drag_ = OnDivider(at.x) ? Drag::Divider : Drag::Pan;
    dragFrom_ = at;
    if (!HasCapture()) CaptureMouse();
    return;
  }
  if (event.LeftUp()) {
    drag_ = Drag::None;
    if (HasCapture()) ReleaseMouse();
    return;
  }
  if (event.Dragging() && drag_ == Drag::Divider) {
    // The divider follows the pointer as a share of the width; SetDivider clamps positions outside
    // the window.
    SetDivider(double(at.x) / std::max(GetClientSize().x, 1));
  } else if (event.Dragging() && drag_ == Drag::Pan) {
    // Pans by the movement since the last event, then takes this point as the next start, so the
    // steps add up to the whole drag.
    PanBy(at.x - dragFrom_.x, at.y - dragFrom_.y);
    dragFrom_ = at;
  }
  // The resize cursor shows over the grip or during a divider drag; wxNullCursor restores the
  // default one.
  SetCursor(OnDivider(at.x) || drag_ == Drag::Divider ? wxCursor(wxCURSOR_SIZEWE) : wxNullCursor);
}

void PreviewCanvas::OnKey(wxKeyEvent& event) {
  // A tenth of the shorter side, at least 16 points; e.g. 600 by 400 gives 40.
  const int step = std::max(16, std::min(GetClientSize().x, GetClientSize().y) / 10);
  switch (event.GetKeyCode()) {
    case WXK_SPACE:
      NextMode();
      return;
    case WXK_LEFT:
      // Shift moves the divider by 5 % of the width; without it, the arrow pans the picture by one
      // step.
      if (event.ShiftDown())
        SetDivider(divider_ - 0.05);
      else
        PanBy(step, 0);
      return;
    case WXK_RIGHT:
      if (event.ShiftDown())
        SetDivider(divider_ + 0.05);
      else
        PanBy(-step, 0);
      return;
    case WXK_UP:
      PanBy(0, step);
      return;
    case WXK_DOWN:
      PanBy(0, -step);
      return;
    default:
      // Other keys go on to other handlers.
      event.Skip();
  }
}

}  // namespace rastello::gui
