#include "gui/preview_pictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

// After <cstdio>, whose types jpeglib.h needs (a block of its own, so sorting keeps it here).
#include <jpeglib.h>

#include "engine/png/colours.h"
#include "engine/png/layout.h"
#include "engine/png/libpng_decoder.h"
#include "engine/png/metadata.h"
#include "engine/session/colour_choice.h"

namespace rastello::gui {

namespace {

// A pixel with alpha `a` laid on `background`, as the JPEG has it behind transparent parts.
void Flatten(unsigned char* rgb, unsigned a, Colour background) {
  const unsigned char back[3] = {background.red, background.green, background.blue};
  for (int c = 0; c < 3; ++c) rgb[c] = (unsigned char)((rgb[c] * a + back[c] * (255 - a) + 127) / 255);
}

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

// Errors jump back to the caller's setjmp on `error`; warnings are dropped.
void RouteErrors(jpeg_decompress_struct& info, JpegError& error) {
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = LeaveDecoding;
  error.manager.output_message = SayNothing;
}

// After the caller's setjmp: the decoder made, on `data`, its header read.
void ReadHeader(jpeg_decompress_struct& info, const unsigned char* data, size_t size) {
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
}

// The JPEG's size from its header; {0, 0} when it has none.
ViewSize JpegSize(const unsigned char* data, size_t size) {
  jpeg_decompress_struct info{};
  JpegError error{};
  RouteErrors(info, error);
  if (setjmp(error.jump)) {  // NOLINT(cert-err52-cpp)
    jpeg_destroy_decompress(&info);
    return {};
  }
  ReadHeader(info, data, size);
  const ViewSize picture{int(info.image_width), int(info.image_height)};
  jpeg_destroy_decompress(&info);
  return picture;
}

}  // namespace

wxImage DecodeJpeg(const unsigned char* data, size_t size, int divisor, const std::function<bool()>& keepGoing) {
  jpeg_decompress_struct info{};
  JpegError error{};
  RouteErrors(info, error);
  unsigned char* volatile pixels = nullptr;
  if (setjmp(error.jump)) {  // NOLINT(cert-err52-cpp)
    jpeg_destroy_decompress(&info);
    std::free(pixels);  // NOLINT(cppcoreguidelines-no-malloc): wxImage takes malloc's memory
    return wxImage();
  }
  ReadHeader(info, data, size);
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

wxImage DecodeJpegReduced(const unsigned char* data, size_t size, int step, const std::function<bool()>& keepGoing) {
  jpeg_decompress_struct info{};
  JpegError error{};
  RouteErrors(info, error);
  unsigned char* volatile pixels = nullptr;
  unsigned char* volatile row = nullptr;
  uint32_t* volatile sums = nullptr;
  if (setjmp(error.jump)) {  // NOLINT(cert-err52-cpp)
    jpeg_destroy_decompress(&info);
    std::free(pixels);  // NOLINT(cppcoreguidelines-no-malloc): wxImage takes malloc's memory
    std::free(row);     // NOLINT(cppcoreguidelines-no-malloc)
    std::free(sums);    // NOLINT(cppcoreguidelines-no-malloc)
    return wxImage();
  }
  ReadHeader(info, data, size);
  info.out_color_space = JCS_RGB;
  const int divisor = std::clamp(step, 1, 8);
  const int reduce = std::max(1, step / divisor);
  info.scale_num = 1;
  info.scale_denom = unsigned(divisor);
  info.dct_method = JDCT_IFAST;  // a reduced copy: speed over the last bit of precision
  info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&info);
  const int decodedWidth = int(info.output_width), decodedHeight = int(info.output_height);
  const int width = (decodedWidth + reduce - 1) / reduce, height = (decodedHeight + reduce - 1) / reduce;
  pixels = static_cast<unsigned char*>(std::malloc(size_t(width) * size_t(height) * 3));  // NOLINT
  row = static_cast<unsigned char*>(std::malloc(size_t(decodedWidth) * 3));               // NOLINT
  sums = static_cast<uint32_t*>(std::calloc(size_t(width) * 3, sizeof(uint32_t)));        // NOLINT
  if (!pixels || !row || !sums) LeaveDecoding(reinterpret_cast<j_common_ptr>(&info));
  while (info.output_scanline < info.output_height) {
    if (keepGoing && info.output_scanline % 64 == 0 && !keepGoing())
      LeaveDecoding(reinterpret_cast<j_common_ptr>(&info));
    const int y = int(info.output_scanline);
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    for (int x = 0; x < decodedWidth; ++x)
      for (int c = 0; c < 3; ++c) sums[size_t(x / reduce) * 3 + size_t(c)] += row[size_t(x) * 3 + size_t(c)];
    if ((y + 1) % reduce != 0 && y + 1 != decodedHeight) continue;
    // A row of the reduced picture: each sum over the pixels it covers, fewer at the edges.
    const int tall = y % reduce + 1;
    unsigned char* to = pixels + size_t(y / reduce) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      const uint32_t count = uint32_t(std::min(reduce, decodedWidth - x * reduce) * tall);
      for (int c = 0; c < 3; ++c) {
        uint32_t& sum = sums[size_t(x) * 3 + size_t(c)];
        to[size_t(x) * 3 + size_t(c)] = (unsigned char)((sum + count / 2) / count);
        sum = 0;
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::free(row);   // NOLINT(cppcoreguidelines-no-malloc)
  std::free(sums);  // NOLINT(cppcoreguidelines-no-malloc)
  return wxImage(width, height, pixels, false);
}

wxImage DecodeJpegPart(const unsigned char* data, size_t size, const PixelRect& part,
                       const std::function<bool()>& keepGoing) {
  jpeg_decompress_struct info{};
  JpegError error{};
  RouteErrors(info, error);
  unsigned char* volatile pixels = nullptr;
  unsigned char* volatile row = nullptr;
  if (setjmp(error.jump)) {  // NOLINT(cert-err52-cpp)
    jpeg_destroy_decompress(&info);
    std::free(pixels);  // NOLINT(cppcoreguidelines-no-malloc): wxImage takes malloc's memory
    std::free(row);     // NOLINT(cppcoreguidelines-no-malloc)
    return wxImage();
  }
  ReadHeader(info, data, size);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const auto fullWidth = int(info.output_width), fullHeight = int(info.output_height);
  if (part.empty() || part.x < 0 || part.y < 0 || part.x + part.width > fullWidth || part.y + part.height > fullHeight)
    LeaveDecoding(reinterpret_cast<j_common_ptr>(&info));
  // A margin round the part, so that its edge pixels are upsampled from their neighbours as
  // they are in the whole picture.
  constexpr int kMargin = 16;
  auto left = JDIMENSION(std::max(0, part.x - kMargin));
  auto width = JDIMENSION(std::min(fullWidth, part.x + part.width + kMargin)) - left;
  jpeg_crop_scanline(&info, &left, &width);  // the left edge moves to a block's, the width with it
  const auto top = JDIMENSION(std::max(0, part.y - kMargin));
  if (top > 0 && jpeg_skip_scanlines(&info, top) != top) LeaveDecoding(reinterpret_cast<j_common_ptr>(&info));
  const size_t partStride = size_t(part.width) * 3;
  pixels = static_cast<unsigned char*>(std::malloc(partStride * size_t(part.height)));  // NOLINT
  row = static_cast<unsigned char*>(std::malloc(size_t(info.output_width) * 3));        // NOLINT
  if (!pixels || !row) LeaveDecoding(reinterpret_cast<j_common_ptr>(&info));
  const auto end = JDIMENSION(part.y + part.height);
  while (info.output_scanline < end) {
    if (keepGoing && info.output_scanline % 64 == 0 && !keepGoing())
      LeaveDecoding(reinterpret_cast<j_common_ptr>(&info));
    const int y = int(info.output_scanline);
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    if (y >= part.y)
      std::memcpy(pixels + size_t(y - part.y) * partStride, row + size_t(part.x - int(left)) * 3, partStride);
  }
  jpeg_abort_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::free(row);  // NOLINT(cppcoreguidelines-no-malloc)
  return wxImage(part.width, part.height, pixels, false);
}

namespace {

// The rows of a part of a PNG, each pixel laid on the background and the mean of the step by
// step it covers, as they come.
class PartRows {
 public:
  PartRows(const PngPart& part, Colour background, unsigned char* out)
      : part_(part), step_(std::max(1, part.step)), background_(background), out_(out) {
    columns_ = Size(part).width;
    sums_.assign(size_t(columns_) * 3, 0);
  }
  // The size of the picture made.
  static ViewSize Size(const PngPart& part) {
    const int step = std::max(1, part.step);
    return {(part.rect.width + step - 1) / step, (part.rect.height + step - 1) / step};
  }

  // Row `y` of the PNG (8-bit RGBA, from the part's left edge).
  void Take(unsigned char* pixels, int y) {
    const int width = part_.rect.width;
    for (int x = 0; x < width; ++x) {
      unsigned char* pixel = pixels + size_t(x) * 4;
      Flatten(pixel, pixel[3], background_);
      uint32_t* sum = &sums_[size_t(x / step_) * 3];
      for (int c = 0; c < 3; ++c) sum[c] += pixel[c];
    }
    const int inPart = y - part_.rect.y;
    if ((inPart + 1) % step_ != 0 && inPart + 1 != part_.rect.height) return;
    const int tall = inPart % step_ + 1;
    unsigned char* to = out_ + size_t(inPart / step_) * size_t(columns_) * 3;
    for (int column = 0; column < columns_; ++column) {
      const int wide = std::min(step_, width - column * step_);
      const uint32_t count = uint32_t(wide * tall);
      for (int c = 0; c < 3; ++c) {
        uint32_t& sum = sums_[size_t(column) * 3 + size_t(c)];
        to[size_t(column) * 3 + size_t(c)] = (unsigned char)((sum + count / 2) / count);
        sum = 0;
      }
    }
  }

 private:
  const PngPart& part_;
  const int step_;
  const Colour background_;
  unsigned char* out_;
  int columns_ = 0;
  std::vector<uint32_t> sums_;
};

struct PngPartState {
  PngDecoder decoder;
  std::FILE* file = nullptr;
  unsigned char* out = nullptr;
  std::vector<unsigned char> row, held;
  std::vector<size_t> columns;  // where the pixels kept of an interlaced file lie in a row
  std::optional<PartRows> made;
  // The colours converted, of the 8-bit RGBA pixels read; empty when they are shown as stored.
  PngColourPlan colours;

  void Recolour(unsigned char* rgba, size_t pixels) const {
    if (colours.gamma.active) colours.gamma.Apply8(rgba, pixels, 4);
    if (colours.transform) colours.transform->Convert(rgba, rgba, pixels, PixelLayout::Rgba8);
  }

  ~PngPartState() {
    if (decoder.png) png_destroy_read_struct(&decoder.png, &decoder.info, nullptr);
    if (file) std::fclose(file);
    std::free(out);  // NOLINT(cppcoreguidelines-no-malloc): wxImage takes malloc's memory
  }
};

// Reads the part into `state.out`; false when the file does not decode or `keepGoing` says stop.
// Everything it owns is in `state`, so that libpng's jump back here skips no destructor.
bool ReadPngPart(PngPartState& state, const PngPart& part, Colour background, const std::function<bool()>& keepGoing) {
  png_structp png = state.decoder.png;
  png_infop info = state.decoder.info;
  if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp)
  png_init_io(png, state.file);
  png_read_info(png, info);
  const PixelRect& r = part.rect;
  const auto width = int(png_get_image_width(png, info)), height = int(png_get_image_height(png, info));
  if (r.empty() || r.x < 0 || r.y < 0 || r.x + r.width > width || r.y + r.height > height) return false;
  // Every kind of PNG as 8-bit RGBA, as the toolkit reads it.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const ViewSize shown = PartRows::Size(part);
  state.out = static_cast<unsigned char*>(std::malloc(size_t(shown.width) * size_t(shown.height) * 3));  // NOLINT
  if (!state.out) return false;
  state.row.resize(size_t(width) * 4);
  unsigned char* const row = state.row.data();
  if (passes == 1) {
    PartRows& made = state.made.emplace(part, background, state.out);
    // The rows below the part are not needed.
    for (int y = 0; y < r.y + r.height; ++y) {
      if (keepGoing && y % 64 == 0 && !keepGoing()) return false;
      png_read_row(png, row, nullptr);
      if (y < r.y) continue;
      state.Recolour(row + size_t(r.x) * 4, size_t(r.width));
      made.Take(row + size_t(r.x) * 4, y);
    }
    return true;
  }
  // An interlaced file fills its rows pass by pass: the pixels shown are kept between passes,
  // one of each step by step (the one in its middle), so that a part read reduced takes no
  // more than its reduced size.
  const int step = std::max(1, part.step);
  auto middle = [step](int box, int length) { return box * step + std::min(step, length - box * step) / 2; };
  state.columns.resize(size_t(shown.width));
  for (int i = 0; i < shown.width; ++i) state.columns[size_t(i)] = size_t(r.x + middle(i, r.width)) * 4;
  const size_t keptRow = size_t(shown.width) * 4;
  state.held.resize(keptRow * size_t(shown.height));
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) {
      if (keepGoing && y % 64 == 0 && !keepGoing()) return false;
      const int box = (y - r.y) / step;
      const bool shownRow = y >= r.y && y < r.y + r.height && y - r.y == middle(box, r.height);
      unsigned char* kept = shownRow ? state.held.data() + size_t(box) * keptRow : nullptr;
      if (kept)
        for (size_t i = 0; i < state.columns.size(); ++i) std::memcpy(row + state.columns[i], kept + 4 * i, 4);
      png_read_row(png, row, nullptr);
      if (kept)
        for (size_t i = 0; i < state.columns.size(); ++i) std::memcpy(kept + 4 * i, row + state.columns[i], 4);
    }
  const size_t pixels = size_t(shown.width) * size_t(shown.height);
  state.Recolour(state.held.data(), pixels);
  for (size_t i = 0; i < pixels; ++i) {
    unsigned char* pixel = state.held.data() + 4 * i;
    Flatten(pixel, pixel[3], background);
    std::memcpy(state.out + 3 * i, pixel, 3);
  }
  return true;
}

}  // namespace

wxImage DecodePngPart(const std::string& path, const PngPart& part, Colour background,
                      const std::function<bool()>& keepGoing, ColourChoice colour) {
  PngPartState state;
  state.file = std::fopen(path.c_str(), "rbe");
  if (!state.file || !state.decoder.Open()) return wxImage();
  if (colour.mode == ColourMode::Srgb) {
    // The rows are read as 8 bits, so the plan is made for 8-bit samples.
    PngFile file = PngFile::Of(state.file);
    PngLayout layout;
    if (ReadPngLayout(file, layout)) {
      PngMetadata metadata = ReadPngMetadata(state.file, layout);
      layout.bitDepth = 8;
      state.colours = PlanPngColours(layout, metadata, colour, true);
    }
  }
  if (!ReadPngPart(state, part, background, keepGoing)) return wxImage();
  const ViewSize size = PartRows::Size(part);
  return wxImage(size.width, size.height, std::exchange(state.out, nullptr), false);
}

namespace {

int64_t ModifiedTime(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
}

}  // namespace

PreviewDecoder::PreviewDecoder(uint64_t budget) : budget_(budget) {}

bool PreviewDecoder::ReadPng(const PreviewRequest& request, const PngPart& part, bool whole, ViewSize png,
                             FileInHand& file) {
  const int64_t time = ModifiedTime(request.inputPath);
  const Colour background = BackgroundColourOf(request.settings.BackgroundColor);
  const ColourChoice colour = ColourChoiceFor(request.settings);
  if (request.inputPath == path_ && time == time_ && background == background_ && colour == colour_ &&
      part.rect == pngPart_.rect && part.step == pngPart_.step)
    return true;
  png_.reset();  // what was kept from before
  path_.clear();
  auto keepGoing = [&file] { return !file.Abandoned(); };
  wxImage pixels = DecodePngPart(request.inputPath, part, background, keepGoing, colour);
  if (file.Abandoned()) return false;
  // A PNG that cannot be read so leaves the JPEG alone in the view.
  if (whole) {
    png_ = MakePyramid(std::move(pixels), keepGoing);
    if (file.Abandoned()) return false;
  } else if (pixels.IsOk()) {
    auto shown = std::make_shared<PicturePyramid>();
    shown->width = png.width;
    shown->height = png.height;
    shown->part = part.rect;
    shown->partStep = std::max(1, part.step);
    shown->levels.push_back(std::make_shared<const wxImage>(std::move(pixels)));
    png_ = std::move(shown);
  }
  path_ = request.inputPath;
  time_ = time;
  background_ = background;
  colour_ = colour;
  pngPart_ = part;
  return true;
}

PreviewFinish PreviewDecoder::operator()(const PreviewRequest& request, const std::shared_ptr<const FileResult>& kept,
                                         FileInHand& file) {
  if (!kept || !kept->converted()) return {};
  const FileResult& result = *kept;
  auto keepGoing = [&file] { return !file.Abandoned(); };
  const ViewSize size = JpegSize(result.jpeg.data, result.jpeg.size);
  if (size.width <= 0 || size.height <= 0) return {};
  const ViewSize pngSize{result.facts.InputWidth, result.facts.InputHeight};
  if (PreviewPicturesBytes(pngSize, size) > budget_) return Part(request, kept, pngSize, size, file);
  if (!ReadPng(request, {{0, 0, pngSize.width, pngSize.height}, 1}, true, pngSize, file)) return {};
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
  finish.finer = [png = png_, made = std::shared_ptr<const PicturePyramid>(jpeg), kept,
                  first](FileInHand& later) -> std::any {
    auto finer = std::make_shared<PicturePyramid>(*made);
    if (first > 0) {
      wxImage full = DecodeJpeg(kept->jpeg.data, kept->jpeg.size, 1, [&later] { return !later.Abandoned(); });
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

PreviewFinish PreviewDecoder::Part(const PreviewRequest& request, const std::shared_ptr<const FileResult>& kept,
                                   ViewSize png, ViewSize jpeg, FileInHand& file) {
  const FileResult& result = *kept;
  auto keepGoing = [&file] { return !file.Abandoned(); };
  const PixelRect jpegPart = PartFor(request.view, request.area, jpeg);
  wxImage jpegPixels = DecodeJpegPart(result.jpeg.data, result.jpeg.size, jpegPart, keepGoing);
  if (!jpegPixels.IsOk()) return {};
  auto jpegShown = std::make_shared<PicturePyramid>();
  jpegShown->width = jpeg.width;
  jpegShown->height = jpeg.height;
  jpegShown->part = jpegPart;
  jpegShown->levels.push_back(std::make_shared<const wxImage>(std::move(jpegPixels)));
  // The PNG under the same part.
  if (!ReadPng(request, PngPartFor(jpegPart, png, jpeg), false, png, file)) return {};
  PreviewFinish finish;
  const PreviewPictures parts{png_, jpegShown, PreviewPicturesBytes(png, jpeg)};
  finish.pictures = WithOverviews(parts, kept);
  const int64_t time = ModifiedTime(request.inputPath);
  const Colour background = BackgroundColourOf(request.settings.BackgroundColor);
  const bool pngKept = overviewPath_ == request.inputPath && overviewTime_ == time && overviewBackground_ == background;
  const bool jpegKept = overviewOf_ == kept;
  if (pngKept && jpegKept) return finish;
  // The overviews, once the part is shown: the whole of each picture reduced, read a row at a
  // time, so that they take little more memory than themselves.
  finish.finer = [this, path = request.inputPath, kept, parts, png, jpeg, time, background, pngKept,
                  jpegKept](FileInHand& later) -> std::any {
    auto goOn = [&later] { return !later.Abandoned(); };
    if (!jpegKept) {
      const int step = OverviewStep(jpeg);
      wxImage reduced = DecodeJpegReduced(kept->jpeg.data, kept->jpeg.size, step, goOn);
      if (later.Abandoned()) return {};
      jpegOverview_ = reduced.IsOk() ? std::make_shared<const wxImage>(std::move(reduced)) : nullptr;
      jpegOverviewStep_ = step;
      overviewOf_ = kept;
    }
    if (!pngKept) {
      const int step = OverviewStep(png);
      wxImage reduced = DecodePngPart(path, {{0, 0, png.width, png.height}, step}, background, goOn);
      if (later.Abandoned()) return {};
      pngOverview_ = reduced.IsOk() ? std::make_shared<const wxImage>(std::move(reduced)) : nullptr;
      pngOverviewStep_ = step;
      overviewPath_ = path;
      overviewTime_ = time;
      overviewBackground_ = background;
    }
    return WithOverviews(parts, kept);
  };
  return finish;
}

PreviewPictures PreviewDecoder::WithOverviews(PreviewPictures pictures,
                                              const std::shared_ptr<const FileResult>& of) const {
  auto with = [](const std::shared_ptr<const PicturePyramid>& part, const std::shared_ptr<const wxImage>& overview,
                 int step) -> std::shared_ptr<const PicturePyramid> {
    if (!part || !overview) return part;
    auto both = std::make_shared<PicturePyramid>(*part);
    both->overview = overview;
    both->overviewStep = step;
    return both;
  };
  if (pictures.jpeg && overviewOf_ == of) pictures.jpeg = with(pictures.jpeg, jpegOverview_, jpegOverviewStep_);
  if (pictures.png && pictures.png->partial() && overviewPath_ == path_ && overviewTime_ == time_ &&
      overviewBackground_ == background_)
    pictures.png = with(pictures.png, pngOverview_, pngOverviewStep_);
  return pictures;
}

}  // namespace rastello::gui
