#include "engine/stream.h"

#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "engine/blend.h"
#include "engine/exif_tags.h"
#include "engine/formats.h"
#include "engine/jpeg_metadata.h"
#include "engine/jpeg_rows.h"
#include "engine/naming.h"
#include "engine/pipeline.h"
#include "engine/png_decoder.h"
#include "engine/png_gamma.h"
#include "engine/png_metadata.h"
#include "engine/png_rows.h"
#include "engine/row_pipe.h"
#include "engine/session.h"
#include "engine/stream_resize.h"
#include "engine/steps/steps.h"
#include "platform/files.h"

namespace rastello {

namespace {

// Alpha onto white, as the bitmap path flattens it; left in for a resize, which comes first.
void FlattenRow(const StreamShape& shape, const unsigned char* rgba, unsigned char* rgb, uint32_t width) {
  if (shape.keepAlpha)
    std::memcpy(rgb, rgba, size_t(width) * 4);
  else
    FlattenOntoWhite(rgba, rgb, width);
}

// 16-bit samples (as libpng gives them, most significant byte first) to 8 bits the way
// FreeImage brings a 16-bit bitmap down: the high byte, no rounding; colour samples go
// through the file's gamma first. With `alpha`, every fourth sample is alpha and stays.
void NarrowRow(const unsigned char* wide, unsigned char* narrow, size_t samples, bool alpha, const SampleGamma& gamma) {
  if (!gamma.active) {
    for (size_t i = 0; i < samples; ++i) narrow[i] = wide[2 * i];
    return;
  }
  for (size_t i = 0; i < samples; ++i) {
    const unsigned value = unsigned(wide[2 * i]) << 8 | wide[2 * i + 1];
    narrow[i] = alpha && i % 4 == 3 ? wide[2 * i] : static_cast<unsigned char>(gamma.sixteen[value] >> 8);
  }
}

// 16-bit samples kept for a resize: in the machine's order, colour samples through the file's
// gamma as NarrowRow takes them.
void WidenRow(const unsigned char* wide, unsigned char* row, size_t samples, bool alpha, const SampleGamma& gamma) {
  uint16_t* out = reinterpret_cast<uint16_t*>(row);
  for (size_t i = 0; i < samples; ++i) {
    const unsigned value = unsigned(wide[2 * i]) << 8 | wide[2 * i + 1];
    out[i] = gamma.active && !(alpha && i % 4 == 3) ? gamma.sixteen[value] : uint16_t(value);
  }
}

// An overlay on row `y` of the image, with the bitmap path's compositing arithmetic.
void MergeRow(const RowOverlay& overlay, uint32_t y, unsigned char* rgb) {
  if (y < overlay.y || y - overlay.y >= overlay.height) return;
  BlendOver(overlay.rgba.data() + size_t(y - overlay.y) * overlay.width * 4, rgb + size_t(overlay.x) * 3,
            overlay.width);
}

// The rows of a plain RGB or RGBA file, read without libpng (see ReadRowsDirect). Gives up
// on a file that is not in perfect order; the bitmap path then reads it.
bool DecodeRowsDirect(std::FILE* file, const PngLayout& layout, const StreamShape& shape, const SampleGamma& gamma,
                      const std::vector<RowOverlay>& overlays, RowPipe& pipe, unsigned char* scratch) {
  RowPipe::Block* block = nullptr;
  uint32_t y = 0, inBlock = 0;
  const bool ok = ReadRowsDirect(file, layout, [&](const unsigned char* pixels) {
    if (!block) {
      block = pipe.TakeEmpty();
      if (!block) return false;
      inBlock = 0;
    }
    unsigned char* row = block->pixels.data() + inBlock * pipe.rowBytes();
    if (shape.alpha && gamma.active) {
      std::memcpy(scratch, pixels, size_t(layout.width) * 4);
      gamma.Apply8(scratch, layout.width, 4);
      FlattenRow(shape, scratch, row, layout.width);
    } else if (shape.alpha) {
      FlattenRow(shape, pixels, row, layout.width);
    } else {
      std::memcpy(row, pixels, size_t(layout.width) * 3);
      if (gamma.active) gamma.Apply8(row, layout.width, 3);
    }
    for (const RowOverlay& overlay : overlays) MergeRow(overlay, y, row);
    ++y;
    if (++inBlock == pipe.rowsPerBlock() || y == layout.height) {
      block->rows = inBlock;
      pipe.PutFull(block);
      block = nullptr;
    }
    return true;
  });
  if (block) pipe.PutEmpty(block);
  return ok;
}

// The file as libpng reads it for DecodeRows, and how far it has got. Once every row is read,
// libpng goes on inflating whatever data follows; reading stops when that is more than a
// little, and the bitmap path, which trims such data, takes the file.
struct RowSource {
  std::FILE* file;
  uint64_t at = 0;       // offset in the file
  uint64_t dataEnd = 0;  // the end of the image data
  uint32_t rows = 0, height = 0;
  uint64_t tail = 0;  // bytes of image data read after the last row
};
constexpr uint64_t kTailRead = 16 << 10;

void ReadSource(png_structp png, png_bytep data, size_t length) {
  RowSource& source = *static_cast<RowSource*>(png_get_io_ptr(png));
  if (source.rows == source.height && source.at < source.dataEnd) {
    source.tail += std::min<uint64_t>(length, source.dataEnd - source.at);
    if (source.tail > kTailRead) png_error(png, "the image data runs on past its rows");
  }
  if (std::fread(data, 1, length, source.file) != length) png_error(png, "Read Error");
  source.at += length;
}

// Called on each row once libpng has made it, before it inflates anything further.
void CountRow(png_structp png, png_row_infop, png_bytep) { ++static_cast<RowSource*>(png_get_io_ptr(png))->rows; }

// The rows as the bitmap path's loader reads them: palettes and 1-bit grey are expanded to 8
// bits a sample, grey goes to RGB unless the JPEG is to be grey, the samples go through the
// file's gamma (SampleGamma) at their own precision, and alpha is flattened onto white row by
// row. 16-bit files are read as that loader reads them (grey with alpha widened to RGBA) and
// brought down to 8 bits here, as the bitmap path does after loading. `scratch` holds an RGBA
// row of 8-bit samples for flattening; `wide` a 16-bit row. The frame and watermark go over
// the finished rows.
bool DecodeRows(std::FILE* file, const PngLayout& layout, const StreamShape& shape,
                const std::vector<RowOverlay>& overlays, RowPipe& pipe, unsigned char* scratch, unsigned char* wide) {
  const SampleGamma gamma(layout);
  if (DirectRowsLayout(layout)) return DecodeRowsDirect(file, layout, shape, gamma, overlays, pipe, scratch);
  PngDecoder d;
  if (!d.Open()) return false;
  RowPipe::Block* volatile block = nullptr;
  volatile uint32_t y = 0;
  if (setjmp(png_jmpbuf(d.png))) {
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    if (block) pipe.PutEmpty(block);
    return false;
  }
  RowSource source{file, 0, layout.dataEnd, 0, layout.height, 0};
  png_set_read_fn(d.png, &source, ReadSource);
  png_set_read_user_transform_fn(d.png, CountRow);
  png_read_info(d.png, d.info);
  const bool deep = layout.bitDepth == 16;
  if (layout.colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
  if (layout.colourType == PNG_COLOR_TYPE_GRAY && layout.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  if (layout.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
      (layout.colourType == PNG_COLOR_TYPE_GRAY && !shape.grey && !deep))
    png_set_gray_to_rgb(d.png);
  png_read_update_info(d.png, d.info);
  const bool alpha = shape.alpha;
  // 16-bit grey stays one sample a pixel until it is narrowed.
  const size_t samples = size_t(layout.width) * (alpha ? 4 : layout.colourType == PNG_COLOR_TYPE_GRAY ? 1 : 3);
  if (png_get_rowbytes(d.png, d.info) != (deep ? 2 * samples : size_t(layout.width) * (alpha ? 4 : shape.channels())))
    png_error(d.png, "layout");

  while (y < layout.height) {
    block = pipe.TakeEmpty();
    if (!block) png_error(d.png, "stopped");
    const uint32_t rows = std::min(pipe.rowsPerBlock(), layout.height - y);
    for (uint32_t i = 0; i < rows; ++i) {
      unsigned char* row = block->pixels.data() + i * pipe.rowBytes();
      if (deep) {
        png_read_row(d.png, wide, nullptr);
        if (shape.keepWide) {
          WidenRow(wide, row, samples, alpha, gamma);
        } else if (alpha) {
          NarrowRow(wide, scratch, samples, true, gamma);
          FlattenRow(shape, scratch, row, layout.width);
        } else if (layout.colourType == PNG_COLOR_TYPE_GRAY && !shape.grey) {
          NarrowRow(wide, row, samples, false, gamma);
          for (uint32_t x = layout.width; x-- > 0;) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = row[x];
        } else {
          NarrowRow(wide, row, samples, false, gamma);
        }
      } else if (alpha) {
        png_read_row(d.png, scratch, nullptr);
        if (gamma.active) gamma.Apply8(scratch, layout.width, 4);
        FlattenRow(shape, scratch, row, layout.width);
      } else {
        png_read_row(d.png, row, nullptr);
        if (gamma.active) gamma.Apply8(row, layout.width, unsigned(shape.channels()));
      }
      for (const RowOverlay& overlay : overlays) MergeRow(overlay, y + i, row);
    }
    block->rows = rows;
    pipe.PutFull(block);
    block = nullptr;
    y = y + rows;
  }
  // The chunks after the pixels are checked as the bitmap path checks them.
  png_read_end(d.png, d.info);
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  return true;
}

// --- encoding: libjpeg's errors also arrive by longjmp.

}  // namespace

bool StreamableSettings(const Session& session) {
  const Settings& s = session.settings;
  const RunState& st = session.state;
  const bool rotates = s.DoImageRotation && s.ImageRotation >= 1 && s.ImageRotation <= 359;
  return session.allowStreaming && st.FormatId == FIF_JPEG && st.OutputFormat == "jpg" &&
         (st.AutoBpp || st.TargetBpp == 24) && !rotates && !s.DoImageFlipHorizontal && !s.DoImageFlipVertical &&
         !s.DoImageColorCorrection && !s.DoImageGreyscale && !s.DoImageThreshold && !s.DoImageDither;
}

StreamOutcome StreamConvert(Session& session) {
  if (!StreamableSettings(session)) return StreamOutcome::NotStreamed;
  RunState& st = session.state;
  std::FILE* file = std::fopen(st.InputPath.c_str(), "rb");
  if (!file) return StreamOutcome::NotStreamed;
  struct stat info;
  PngLayout layout;
  uint32_t dpmX = 0, dpmY = 0;
  std::optional<ImageSize> target;  // the new size of a resize
  const bool qualifies = ::fstat(::fileno(file), &info) == 0 &&
                         ReadPngLayout(file, uint64_t(info.st_size), layout) && StreamableLayout(layout) &&
                         StreamableResize(session.settings, layout, target) &&
                         std::fseek(file, 0, SEEK_SET) == 0 && ReadDensity(file, dpmX, dpmY) &&
                         std::fseek(file, 0, SEEK_SET) == 0;
  if (!qualifies) {
    std::fclose(file);
    return StreamOutcome::NotStreamed;
  }

  // The depth FreeImage gives the loaded bitmap, and with it the depth of the JPEG.
  StreamShape shape;
  shape.alpha = layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA || layout.colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
  const bool deep = layout.bitDepth == 16;
  const bool rgb = layout.colourType == PNG_COLOR_TYPE_RGB;
  const int32_t sourceBpp = deep ? (shape.alpha ? 64 : rgb ? 48 : 16) : (shape.alpha ? 32 : rgb ? 24 : layout.bitDepth);
  const int32_t targetBpp = st.AutoBpp ? AutoBitDepth(st.OutputFormat, sourceBpp) : st.TargetBpp;
  shape.grey = layout.colourType == PNG_COLOR_TYPE_GRAY && targetBpp == 8;
  const bool alpha = shape.alpha;
  shape.keepAlpha = alpha && target;
  shape.keepWide = deep && target;

  // What the bitmap path knows of the image before its frame and watermark, whose text may
  // name the size and depth.
  st.SourceBpp = sourceBpp;
  st.ImageWidth = target ? target->width : int32_t(layout.width);
  st.ImageHeight = target ? target->height : int32_t(layout.height);
  st.FrameNumber = 1;

  // A frame or watermark on a colour image: the bitmap path works on 24 bits there, as the
  // rows do.
  std::vector<RowOverlay> overlays;
  if (session.settings.DoFrame != 0 || session.settings.DoWatermark != 0) {
    if (shape.channels() != 3 || sourceBpp < 24 ||
        !PrepareOverlays(session, st.ImageWidth, st.ImageHeight, overlays)) {
      std::fclose(file);
      return StreamOutcome::NotStreamed;
    }
  }

  // The colour profile and EXIF data, as the bitmap path keeps them.
  PngMetadata metadata = ReadPngMetadata(file, layout);
  if (target && !metadata.exif.empty())
    AdjustExif(metadata.exif, ExifChange{false, true, uint32_t(target->width), uint32_t(target->height)});
  std::vector<std::string> dropped = metadata.dropped;
  const JpegMetadata kept = MetadataForJpeg(metadata, shape.channels(), st.SaveFlags, dropped);

  // A resize takes the decoded rows on a thread of its own and lays the overlays on its rows.
  std::optional<StreamResize> resize;
  if (target)
    resize.emplace(ResizeFilter(session.settings.ImageResizeAlgorithm), layout, shape, *target, overlays);
  const size_t rowBytes = resize ? resize->InRowBytes() : size_t(layout.width) * shape.channels();
  const uint32_t rowsPerBlock = uint32_t(std::max<size_t>(8, (256 * 1024) / rowBytes));
  RowPipe pipe(rowBytes, rowsPerBlock, 4);
  std::vector<unsigned char> scratch(alpha ? size_t(layout.width) * 4 : 0);
  std::vector<unsigned char> wide(deep ? size_t(layout.width) * 8 : 0);

  PngLayout encodedLayout = layout;
  if (target) {
    encodedLayout.width = uint32_t(target->width);
    encodedLayout.height = uint32_t(target->height);
  }
  const std::vector<RowOverlay> none;

  bool decoded = false;
  std::thread decoder([&] {
    decoded = DecodeRows(file, layout, shape, resize ? none : overlays, pipe, scratch.data(), wide.data());
    if (decoded)
      pipe.Finish();
    else
      pipe.Stop();
  });
  std::thread resizer;
  if (resize) resizer = std::thread([&] { resize->Run(pipe); });
  JpegBytes jpeg;
  const bool encoded =
      EncodeRows(encodedLayout, shape, st.SaveFlags, dpmX, dpmY, kept, resize ? resize->Out() : pipe, jpeg);
  if (!encoded) {
    pipe.Stop();
    if (resize) resize->Out().Stop();
  }
  decoder.join();
  if (resizer.joinable()) resizer.join();
  std::fclose(file);
  if (!decoded || !encoded) return StreamOutcome::NotStreamed;  // the bitmap path gives its own verdict

  st.TargetBpp = targetBpp;
  st.MetadataDropped = std::move(dropped);
  const bool written =
      PrepareOutputPath(session) && WriteFileAtomically(st.OutputPath, jpeg.data, jpeg.size, st.FailureReason);
  return written ? StreamOutcome::Converted : StreamOutcome::Failed;
}

}  // namespace rastello
