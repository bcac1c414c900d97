// Decoding a PNG's rows for the streamed conversion: libpng or our own reader, the rows
// turned into what the bitmap path would save, interlaced files gathered pass by pass.
#include "engine/stream/decode.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "engine/pixels/blend.h"
#include "engine/png/gamma.h"
#include "engine/png/layout.h"
#include "engine/png/libpng_decoder.h"
#include "engine/png/rows.h"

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
    if (pipe.Abandoned()) return false;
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
    pipe.Count(1);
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

// Turns rows as libpng gives them (with the transforms of SetTransforms) into the rows the
// bitmap path would save: palettes through their finished colours, 16-bit samples narrowed as
// FreeImage narrows them, the file's gamma (SampleGamma) at the samples' own precision, and
// alpha flattened onto white.
class RowConverter {
 public:
  RowConverter(const PngLayout& layout, const StreamPlan& plan, const SampleGamma& gamma, const StreamShape& shape)
      : layout_(layout), plan_(plan), gamma_(gamma), shape_(shape) {
    const bool deep = layout.bitDepth == 16;
    const size_t widest = size_t(layout.width) * 4;
    scratch_.resize(widest);
    if (deep) wide_.resize(widest * 2);
  }

  void SetTransforms(png_structp png) const {
    const int type = layout_.colourType;
    const bool greyInput = type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (type == PNG_COLOR_TYPE_PALETTE) {
      png_set_packing(png);  // one index a byte
      return;
    }
    if (type == PNG_COLOR_TYPE_GRAY && layout_.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (plan_.alpha && (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB)) png_set_tRNS_to_alpha(png);
    // 16-bit grey without alpha is narrowed before it is widened to RGB.
    if (greyInput && !shape_.grey && (plan_.alpha || layout_.bitDepth != 16)) png_set_gray_to_rgb(png);
  }

  // The bytes of a decoded row of `width` pixels.
  size_t DecodedBytes(uint32_t width) const {
    if (plan_.palette) return width;
    const bool deepGrey = layout_.colourType == PNG_COLOR_TYPE_GRAY && layout_.bitDepth == 16;
    const size_t samples = plan_.alpha ? (shape_.grey ? 2 : 4) : shape_.grey || deepGrey ? 1 : 3;
    return size_t(width) * samples * (layout_.bitDepth == 16 ? 2 : 1);
  }

  // Decodes one row of `width` pixels into `row`, then converts it into `out`.
  void Read(png_structp png, uint32_t width, unsigned char* out) {
    unsigned char* in = layout_.bitDepth == 16 ? wide_.data() : plan_.palette || plan_.alpha ? scratch_.data() : out;
    png_read_row(png, in, nullptr);
    Convert(in, width, out);
  }

 private:
  void Convert(unsigned char* in, uint32_t width, unsigned char* out) {
    if (plan_.palette) {
      if (shape_.grey) {
        for (uint32_t x = 0; x < width; ++x) out[x] = plan_.colours[in[x]][0];
      } else {
        for (uint32_t x = 0; x < width; ++x, out += 3) std::memcpy(out, plan_.colours[in[x]].data(), 3);
      }
      return;
    }
    if (layout_.bitDepth == 16) {
      const size_t samples = size_t(width) * (plan_.alpha ? 4 : layout_.colourType == PNG_COLOR_TYPE_GRAY ? 1 : 3);
      if (shape_.keepWide) {
        WidenRow(in, out, samples, plan_.alpha, gamma_);
      } else if (plan_.alpha) {
        NarrowRow(in, scratch_.data(), samples, true, gamma_);
        FlattenRow(shape_, scratch_.data(), out, width);
      } else if (layout_.colourType == PNG_COLOR_TYPE_GRAY && !shape_.grey) {
        NarrowRow(in, out, samples, false, gamma_);
        for (uint32_t x = width; x-- > 0;) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = out[x];
      } else {
        NarrowRow(in, out, samples, false, gamma_);
      }
      return;
    }
    if (plan_.alpha && shape_.grey) {  // grey with a transparent level, saved grey
      for (uint32_t x = 0; x < width; ++x)
        out[x] = OntoWhite(gamma_.active ? gamma_.eight[in[2 * x]] : in[2 * x], in[2 * x + 1]);
    } else if (plan_.alpha) {
      if (gamma_.active) gamma_.Apply8(in, width, 4);
      FlattenRow(shape_, in, out, width);
    } else if (gamma_.active) {
      gamma_.Apply8(out, width, shape_.grey ? 1 : 3);
    }
  }

  const PngLayout& layout_;
  const StreamPlan& plan_;
  const SampleGamma& gamma_;
  const StreamShape& shape_;
  std::vector<unsigned char> scratch_;  // an 8-bit row with alpha, or of indices
  std::vector<unsigned char> wide_;     // a 16-bit row
};

// The passes of the file as libpng hands them on: libpng is not asked to interlace, so each
// pass of an interlaced file comes as a small picture of its own; a plain file is one pass.
struct PassGeometry {
  uint32_t columns, rows, x0, dx, y0, dy;
};
std::vector<PassGeometry> PassesOf(const PngLayout& layout) {
  if (layout.interlace == 0) return {{layout.width, layout.height, 0, 1, 0, 1}};
  std::vector<PassGeometry> passes;
  for (int p = 0; p < 7; ++p) {
    const PassGeometry g{uint32_t(PNG_PASS_COLS(layout.width, p)), uint32_t(PNG_PASS_ROWS(layout.height, p)),
                         uint32_t(PNG_PASS_START_COL(p)),          1u << PNG_PASS_COL_SHIFT(p),
                         uint32_t(PNG_PASS_START_ROW(p)),          1u << PNG_PASS_ROW_SHIFT(p)};
    if (g.columns > 0 && g.rows > 0) passes.push_back(g);  // libpng skips empty passes
  }
  return passes;
}
uint32_t RowsOf(const std::vector<PassGeometry>& passes) {
  uint32_t rows = 0;
  for (const PassGeometry& g : passes) rows += g.rows;
  return rows;
}

}  // namespace

uint32_t DecodedRows(const PngLayout& layout) {
  return layout.interlace == 0 ? layout.height : RowsOf(PassesOf(layout)) + layout.height;
}

// Which palette entries the pixels use, by a first reading of the file. False when it cannot
// be read; the bitmap path then gives its verdict.
bool UsedEntries(std::FILE* file, const PngLayout& layout, std::array<bool, 256>& used) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  PngDecoder d;
  if (!d.Open()) return false;
  std::vector<unsigned char> row(layout.width);
  const std::vector<PassGeometry> passes = PassesOf(layout);
  if (setjmp(png_jmpbuf(d.png))) {
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    return false;
  }
  RowSource source{file, 0, layout.dataEnd, 0, RowsOf(passes), 0};
  png_set_read_fn(d.png, &source, ReadSource);
  png_set_read_user_transform_fn(d.png, CountRow);
  png_read_info(d.png, d.info);
  png_set_packing(d.png);
  png_read_update_info(d.png, d.info);
  if (png_get_rowbytes(d.png, d.info) != layout.width) png_error(d.png, "layout");
  for (const PassGeometry& g : passes)
    for (uint32_t y = 0; y < g.rows; ++y) {
      png_read_row(d.png, row.data(), nullptr);
      for (uint32_t x = 0; x < g.columns; ++x) used[row[x]] = true;
    }
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  return std::fseek(file, 0, SEEK_SET) == 0;
}

// The rows as the bitmap path would save them (RowConverter), into the pipe with the frame
// and watermark laid over them. An interlaced file is gathered into one picture of the
// finished rows first, as its last pass completes the first row.
bool DecodeRows(std::FILE* file, const PngLayout& layout, const StreamPlan& plan, const StreamShape& shape,
                const SampleGamma& gamma, const std::vector<RowOverlay>& overlays, RowPipe& pipe) {
  if (DirectRowsLayout(layout) && !plan.palette && !layout.transparentColour) {
    std::vector<unsigned char> scratch(shape.alpha ? size_t(layout.width) * 4 : 0);
    return DecodeRowsDirect(file, layout, shape, gamma, overlays, pipe, scratch.data());
  }
  RowConverter converter(layout, plan, gamma, shape);
  const std::vector<PassGeometry> passes = PassesOf(layout);
  // Bytes a pixel of the rows handed on: more when a resize takes them with alpha or 16 bits.
  const size_t rowBytes = pipe.rowBytes(), channels = rowBytes / layout.width;
  std::vector<unsigned char> picture, passRow;
  if (layout.interlace != 0) {
    try {
      picture.resize(rowBytes * layout.height);
      passRow.resize(rowBytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  PngDecoder d;
  if (!d.Open()) return false;
  RowPipe::Block* volatile block = nullptr;
  if (setjmp(png_jmpbuf(d.png))) {
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    if (block) pipe.PutEmpty(block);
    return false;
  }
  RowSource source{file, 0, layout.dataEnd, 0, RowsOf(passes), 0};
  png_set_read_fn(d.png, &source, ReadSource);
  png_set_read_user_transform_fn(d.png, CountRow);
  png_read_info(d.png, d.info);
  converter.SetTransforms(d.png);
  png_read_update_info(d.png, d.info);
  if (png_get_rowbytes(d.png, d.info) != converter.DecodedBytes(layout.width)) png_error(d.png, "layout");

  // Hands on the finished rows from `y` on, as far as `rows` of them, by blocks.
  uint32_t y = 0;
  auto handOn = [&](auto make) {
    while (y < layout.height) {
      block = pipe.TakeEmpty();
      if (!block) png_error(d.png, "stopped");
      const uint32_t rows = std::min(pipe.rowsPerBlock(), layout.height - y);
      for (uint32_t i = 0; i < rows; ++i) {
        if (pipe.Abandoned()) png_error(d.png, "abandoned");
        unsigned char* row = block->pixels.data() + i * rowBytes;
        make(y + i, row);
        for (const RowOverlay& overlay : overlays) MergeRow(overlay, y + i, row);
        pipe.Count(1);
      }
      block->rows = rows;
      pipe.PutFull(block);
      block = nullptr;
      y += rows;
    }
  };
  if (layout.interlace == 0) {
    handOn([&](uint32_t, unsigned char* row) { converter.Read(d.png, layout.width, row); });
  } else {
    for (const PassGeometry& g : passes)
      for (uint32_t r = 0; r < g.rows; ++r) {
        if (pipe.Abandoned()) png_error(d.png, "abandoned");
        converter.Read(d.png, g.columns, passRow.data());
        pipe.Count(1);
        unsigned char* line = picture.data() + size_t(g.y0 + r * g.dy) * rowBytes;
        for (uint32_t c = 0; c < g.columns; ++c)
          std::memcpy(line + size_t(g.x0 + c * g.dx) * channels, passRow.data() + c * channels, channels);
      }
    handOn(
        [&](uint32_t at, unsigned char* row) { std::memcpy(row, picture.data() + size_t(at) * rowBytes, rowBytes); });
  }
  // The chunks after the pixels are checked as the bitmap path checks them.
  png_read_end(d.png, d.info);
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  return true;
}

}  // namespace rastello
