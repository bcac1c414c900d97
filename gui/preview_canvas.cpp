#include "gui/preview_canvas.h"

#include <sys/stat.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// After <cstdio>, whose types jpeglib.h needs (a block of its own, so sorting keeps it here).
#include <jpeglib.h>

#include "gui/text.h"
#include "platform/files.h"

namespace rastello::gui {

namespace {

// Pixels either side of the line that take the pointer for dragging it.
constexpr int kDividerGrip = 6;
const wxColour kBackground(0x60, 0x60, 0x60);

}  // namespace

wxImage Halved(const wxImage& image) {
  const int width = image.GetWidth(), height = image.GetHeight();
  const ViewSize half = LevelSize({width, height}, 1);
  wxImage halved(half.width, half.height, false);
  const unsigned char* from = image.GetData();
  unsigned char* to = halved.GetData();
  const size_t stride = size_t(width) * 3;
  for (int y = 0; y < half.height; ++y) {
    const unsigned char* top = from + size_t(2 * y) * stride;
    const unsigned char* below = 2 * y + 1 < height ? top + stride : top;
    for (int x = 0; x < half.width; ++x) {
      const size_t a = size_t(2 * x) * 3, b = size_t(std::min(2 * x + 1, width - 1)) * 3;
      for (size_t c = 0; c < 3; ++c)
        *to++ = (unsigned char)((top[a + c] + top[b + c] + below[a + c] + below[b + c] + 2) >> 2);
    }
  }
  return halved;
}

std::shared_ptr<const PicturePyramid> MakePyramid(wxImage image, const std::function<bool()>& keepGoing) {
  if (!image.IsOk()) return nullptr;
  auto pyramid = std::make_shared<PicturePyramid>();
  if (image.HasAlpha()) {
    // The flattening colour, white, as the JPEG has it behind transparent parts.
    unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.GetAlpha();
    const size_t pixels = size_t(image.GetWidth()) * size_t(image.GetHeight());
    for (size_t i = 0; i < pixels; ++i) {
      const unsigned a = alpha[i];
      for (int c = 0; c < 3; ++c) rgb[3 * i + c] = (unsigned char)((rgb[3 * i + c] * a + 255 * (255 - a) + 127) / 255);
    }
    image.ClearAlpha();
  }
  pyramid->width = image.GetWidth();
  pyramid->height = image.GetHeight();
  const int levels = LevelCount({pyramid->width, pyramid->height});
  pyramid->levels.push_back(std::make_shared<const wxImage>(std::move(image)));
  while (int(pyramid->levels.size()) < levels) {
    if (keepGoing && !keepGoing()) return nullptr;
    pyramid->levels.push_back(std::make_shared<const wxImage>(Halved(*pyramid->levels.back())));
  }
  return pyramid;
}

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void LeaveDecoding(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);  // NOLINT(cert-err52-cpp)
}

void SayNothing(j_common_ptr) {}

// The JPEG's size from its header; {0, 0} when it has none.
ViewSize JpegSize(const unsigned char* data, size_t size) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = LeaveDecoding;
  error.manager.output_message = SayNothing;
  if (setjmp(error.jump)) {  // NOLINT(cert-err52-cpp)
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const ViewSize picture{int(info.image_width), int(info.image_height)};
  jpeg_destroy_decompress(&info);
  return picture;
}

}  // namespace

wxImage DecodeJpeg(const unsigned char* data, size_t size, int divisor, const std::function<bool()>& keepGoing) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = LeaveDecoding;
  error.manager.output_message = SayNothing;
  unsigned char* volatile pixels = nullptr;
  if (setjmp(error.jump)) {  // NOLINT(cert-err52-cpp)
    jpeg_destroy_decompress(&info);
    std::free(pixels);  // NOLINT(cppcoreguidelines-no-malloc): wxImage takes malloc's memory
    return wxImage();
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  info.scale_num = 1;
  info.scale_denom = unsigned(divisor);
  if (divisor > 1) {
    // A reduced copy for looking at the whole: speed over the last bit of precision.
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
  }
  jpeg_start_decompress(&info);
  const size_t stride = size_t(info.output_width) * 3;
  pixels = static_cast<unsigned char*>(std::malloc(stride * info.output_height));  // NOLINT
  if (!pixels) LeaveDecoding(reinterpret_cast<j_common_ptr>(&info));
  while (info.output_scanline < info.output_height) {
    if (keepGoing && info.output_scanline % 64 == 0 && !keepGoing())
      LeaveDecoding(reinterpret_cast<j_common_ptr>(&info));
    JSAMPROW rows[8];
    const JDIMENSION count = std::min<JDIMENSION>(8, info.output_height - info.output_scanline);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (info.output_scanline + i) * stride;
    jpeg_read_scanlines(&info, rows, count);
  }
  jpeg_finish_decompress(&info);
  const int width = int(info.output_width), height = int(info.output_height);
  jpeg_destroy_decompress(&info);
  return wxImage(width, height, pixels, false);
}

namespace {

int64_t ModifiedTime(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
}

wxImage Decode(const void* data, size_t size, wxBitmapType type) {
  wxLogNull quiet;  // a picture that does not decode says nothing on its own
  wxMemoryInputStream stream(data, size);
  wxImage image;
  if (!image.LoadFile(stream, type)) return wxImage();
  return image;
}

}  // namespace

PreviewDecoder::PreviewDecoder() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

PreviewFinish PreviewDecoder::operator()(const PreviewRequest& request, const FileResult& result, FileInHand& file) {
  if (!result.converted()) return {};
  auto keepGoing = [&file] { return !file.Abandoned(); };
  const int64_t time = ModifiedTime(request.inputPath);
  if (request.inputPath != path_ || time != time_) {
    png_.reset();
    path_.clear();
    std::string png;
    ReadWholeFile(request.inputPath, png);
    // A PNG the toolkit cannot read leaves the JPEG alone in the view.
    png_ = MakePyramid(Decode(png.data(), png.size(), wxBITMAP_TYPE_PNG), keepGoing);
    if (file.Abandoned()) return {};
    path_ = request.inputPath;
    time_ = time;
  }
  const ViewSize size = JpegSize(result.jpeg.data, result.jpeg.size);
  if (size.width <= 0 || size.height <= 0) return {};
  auto jpeg = std::make_shared<PicturePyramid>();
  jpeg->width = size.width;
  jpeg->height = size.height;
  const int levels = LevelCount(size);
  jpeg->levels.resize(size_t(levels));
  // The size the view draws from, decoded reduced by the decoder itself (it scales by up to
  // eighths), then the smaller ones halved from it; the full size first for a view at 100 %.
  const int shown = request.area.width > 0 && request.area.height > 0
                        ? LevelFor(ShownZoom(request.view, size, request.area), levels)
                        : 0;
  const int first = std::min(shown, 3);
  wxImage decoded = DecodeJpeg(result.jpeg.data, result.jpeg.size, 1 << first, keepGoing);
  if (!decoded.IsOk()) return {};
  jpeg->levels[size_t(first)] = std::make_shared<const wxImage>(std::move(decoded));
  // Halving the full size takes about as long as decoding it: that waits for the finer step.
  for (int level = first + 1; level < levels && first > 0; ++level) {
    if (file.Abandoned()) return {};
    jpeg->levels[size_t(level)] = std::make_shared<const wxImage>(Halved(*jpeg->levels[size_t(level - 1)]));
  }
  PreviewFinish finish;
  finish.pictures = PreviewPictures{png_, jpeg};
  if (levels == 1) return finish;
  // The full size (exact, for 100 %) and the sizes between, once the view has its picture.
  std::string bytes;
  if (first > 0) bytes.assign(reinterpret_cast<const char*>(result.jpeg.data), result.jpeg.size);
  finish.finer = [png = png_, made = std::shared_ptr<const PicturePyramid>(jpeg), bytes = std::move(bytes),
                  first](FileInHand& later) -> std::any {
    auto finer = std::make_shared<PicturePyramid>(*made);
    if (first > 0) {
      wxImage full = DecodeJpeg(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1,
                                [&later] { return !later.Abandoned(); });
      if (!full.IsOk()) return {};
      finer->levels[0] = std::make_shared<const wxImage>(std::move(full));
    }
    for (size_t level = 1; level < finer->levels.size(); ++level) {
      if (later.Abandoned()) return {};
      if (!finer->levels[level])
        finer->levels[level] = std::make_shared<const wxImage>(Halved(*finer->levels[level - 1]));
    }
    return PreviewPictures{png, finer};
  };
  return finish;
}

PreviewCanvas::PreviewCanvas(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(480, 320), wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &PreviewCanvas::OnPaint, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    KeepInView(view_, PictureSize(), AreaSize());
    Refresh();
    event.Skip();
  });
  Bind(wxEVT_LEFT_DOWN, &PreviewCanvas::OnMouse, this);
  Bind(wxEVT_LEFT_UP, &PreviewCanvas::OnMouse, this);
  Bind(wxEVT_MOTION, &PreviewCanvas::OnMouse, this);
  Bind(wxEVT_MOUSEWHEEL, &PreviewCanvas::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { drag_ = Drag::None; });
  Bind(wxEVT_KEY_DOWN, &PreviewCanvas::OnKey, this);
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
  Refresh();
}

void PreviewCanvas::SetMessage(const std::string& text) {
  png_.reset();
  jpeg_.reset();
  message_ = text;
  Refresh();
}

void PreviewCanvas::SetMode(CompareMode mode) {
  mode_ = mode;
  Refresh();
}

void PreviewCanvas::NextMode() {
  SetMode(mode_ == CompareMode::Divided   ? CompareMode::PngOnly
          : mode_ == CompareMode::PngOnly ? CompareMode::JpegOnly
                                          : CompareMode::Divided);
}

void PreviewCanvas::SetDivider(double share) {
  divider_ = std::clamp(share, 0.0, 1.0);
  Refresh();
}

double PreviewCanvas::zoom() const { return ShownZoom(view_, PictureSize(), AreaSize()); }

void PreviewCanvas::Changed() {
  Refresh();
  if (zoomChanged) zoomChanged(zoom());
}

void PreviewCanvas::FitView() {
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
  ZoomStep(view_, PictureSize(), area, steps, area.width / 2.0, area.height / 2.0);
  Changed();
}

void PreviewCanvas::PanBy(int dx, int dy) {
  Pan(view_, PictureSize(), AreaSize(), dx, dy);
  Refresh();
}

// The view's pictures measure the JPEG's pixels; the PNG is laid into them.
ViewSize PreviewCanvas::PictureSize() const {
  const PicturePyramid* shown = jpeg_ ? jpeg_.get() : png_.get();
  return shown ? ViewSize{shown->width, shown->height} : ViewSize{};
}

ViewSize PreviewCanvas::AreaSize() const {
  const wxSize size = GetClientSize();
  return {std::max(size.x, 1), std::max(size.y, 1)};
}

int PreviewCanvas::DividerX() const { return int(std::lround(divider_ * AreaSize().width)); }

bool PreviewCanvas::OnDivider(int x) const {
  return mode_ == CompareMode::Divided && png_ && jpeg_ && std::abs(x - DividerX()) <= kDividerGrip;
}

const PreviewCanvas::Rendered& PreviewCanvas::Render(Rendered& cache, const PicturePyramid* picture, double scale,
                                                     double x, double y) {
  const wxSize area = GetClientSize();
  if (cache.picture == picture && cache.scale == scale && cache.x == x && cache.y == y && cache.area == area)
    return cache;
  cache = Rendered{picture, scale, x, y, area, wxNullBitmap, wxPoint()};
  if (!picture || picture->levels.empty() || scale <= 0) return cache;
  // The smallest level still at least as large as the view needs; while it is on its way, the
  // nearest larger one, else the nearest smaller.
  const int count = int(picture->levels.size());
  int level = LevelFor(scale, count);
  for (int larger = level; larger >= 0; --larger)
    if (picture->levels[size_t(larger)]) {
      level = larger;
      break;
    }
  while (!picture->levels[size_t(level)] && level + 1 < count) ++level;
  if (!picture->levels[size_t(level)]) return cache;
  const wxImage& source = *picture->levels[size_t(level)];
  const double step = double(1 << level);  // full-size pixels a pixel of this level
  const double shown = scale * step;       // view pixels a pixel of this level
  // The part of the level in view, in whole pixels.
  const int left = std::max(0, int(std::floor(-x / shown)));
  const int top = std::max(0, int(std::floor(-y / shown)));
  const int right = std::min(source.GetWidth(), int(std::ceil((area.x - x) / shown)));
  const int bottom = std::min(source.GetHeight(), int(std::ceil((area.y - y) / shown)));
  if (right <= left || bottom <= top) return cache;
  const int atX = int(std::lround(x + left * shown)), atY = int(std::lround(y + top * shown));
  const int width = std::max(1, int(std::lround(x + right * shown)) - atX);
  const int height = std::max(1, int(std::lround(y + bottom * shown)) - atY);
  wxImage part = source.GetSubImage(wxRect(left, top, right - left, bottom - top));
  if (part.GetWidth() != width || part.GetHeight() != height)
    // Enlarged: square pixels, as they are; made smaller: averaged.
    part.Rescale(width, height, shown >= 1 ? wxIMAGE_QUALITY_NORMAL : wxIMAGE_QUALITY_BILINEAR);
  cache.bitmap = wxBitmap(part);
  cache.at = wxPoint(atX, atY);
  return cache;
}

void PreviewCanvas::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  Draw(dc);
}

wxImage PreviewCanvas::Drawing() {
  const wxSize size = GetClientSize();
  wxBitmap picture(std::max(size.x, 1), std::max(size.y, 1), 24);
  {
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
    const double x0 = ViewX(view_, picture, area, 0), y0 = ViewY(view_, picture, area, 0);
    auto drawJpeg = [&] {
      const Rendered& r = Render(jpegShown_, jpeg_.get(), zoom, x0, y0);
      if (r.bitmap.IsOk()) dc.DrawBitmap(r.bitmap, r.at);
    };
    auto drawPng = [&] {
      if (!png_) return;
      // The PNG as large as the JPEG (a resize), in its middle when their shapes differ.
      double fit = 1, dx = 0, dy = 0;
      if (jpeg_ && png_->width > 0 && png_->height > 0) {
        fit = std::min(double(picture.width) / png_->width, double(picture.height) / png_->height);
        dx = (picture.width - png_->width * fit) / 2;
        dy = (picture.height - png_->height * fit) / 2;
      }
      const Rendered& r = Render(pngShown_, png_.get(), zoom * fit, x0 + dx * zoom, y0 + dy * zoom);
      if (r.bitmap.IsOk()) dc.DrawBitmap(r.bitmap, r.at);
    };
    const bool divided = mode_ == CompareMode::Divided && jpeg_;
    const int split = DividerX();
    if (mode_ == CompareMode::PngOnly || !jpeg_) {
      drawPng();
    } else if (mode_ == CompareMode::JpegOnly) {
      drawJpeg();
    } else {
      dc.SetClippingRegion(0, 0, split, size.y);
      drawPng();
      dc.DestroyClippingRegion();
      dc.SetClippingRegion(split, 0, size.x - split, size.y);
      drawJpeg();
      dc.DestroyClippingRegion();
    }
    // What each side is, in a corner.
    auto tag = [&](const wxString& text, bool right) {
      const wxSize extent = dc.GetTextExtent(text);
      const int w = extent.x + 12, h = extent.y + 6;
      const int x = right ? size.x - w - 8 : 8;
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(wxColour(0, 0, 0)));
      dc.DrawRectangle(x, 8, w, h);
      dc.SetTextForeground(*wxWHITE);
      dc.DrawText(text, x + 6, 11);
    };
    const wxString pngTag = Text("Preview", "Png"), jpegTag = Text("Preview", "Jpeg");
    if (divided) {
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
      tag(mode_ == CompareMode::JpegOnly && jpeg_ ? jpegTag : pngTag, false);
    }
  }
  if (HasFocus()) {
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(1, 1, size.x - 2, size.y - 2);
  }
}

void PreviewCanvas::OnMouse(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
    const int steps = event.GetWheelRotation() > 0 ? 1 : -1;
    if (event.ControlDown()) {
      ZoomStep(view_, PictureSize(), AreaSize(), steps, at.x, at.y);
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
    SetDivider(double(at.x) / AreaSize().width);
  } else if (event.Dragging() && drag_ == Drag::Pan) {
    PanBy(at.x - dragFrom_.x, at.y - dragFrom_.y);
    dragFrom_ = at;
  }
  SetCursor(OnDivider(at.x) || drag_ == Drag::Divider ? wxCursor(wxCURSOR_SIZEWE) : wxNullCursor);
}

void PreviewCanvas::OnKey(wxKeyEvent& event) {
  const int step = std::max(16, std::min(GetClientSize().x, GetClientSize().y) / 10);
  switch (event.GetKeyCode()) {
    case WXK_SPACE:
      NextMode();
      return;
    case WXK_LEFT:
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
      event.Skip();
  }
}

}  // namespace rastello::gui
