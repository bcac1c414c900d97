// Decoding a PNG's rows for the streamed conversion: the image data inflated into raw rows,
// and the raw rows unfiltered and turned into what the bitmap path would save. The rows are
// those libpng would give with the transforms the bitmap path's loader amounts to (one
// palette index a byte, grey widened to 8 bits, a transparent colour made alpha, grey made
// RGB), before the conversion.
#include "engine/stream/decode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/colour/transform.h"
#include "engine/pixels/blend.h"
#include "engine/png/gamma.h"
#include "engine/png/layout.h"
#include "engine/png/libpng_decoder.h"
#include "engine/png/rows.h"

namespace rastello {

namespace {

constexpr int kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4;

// Raw rows read at a time.
constexpr size_t kRawPiece = 1 << 18;

// Alpha onto the background, as the bitmap path flattens it; left in for a resize, which
// comes first.
void FlattenRow(const StreamShape& shape, const unsigned char* rgba, unsigned char* rgb, uint32_t width) {
  if (shape.keepAlpha)
    std::memcpy(rgb, rgba, size_t(width) * 4);
  else
    FlattenOnto(rgba, rgb, width, shape.background);
}

// A 16-bit sample (most significant byte first) to 8 bits the way FreeImage brings a 16-bit
// bitmap down: the high byte, no rounding; through the file's gamma first when it has one.
inline uint8_t Narrow(const unsigned char* wide, const SampleGamma& gamma) {
  if (!gamma.active) return wide[0];
  return static_cast<uint8_t>(gamma.sixteen[unsigned(wide[0]) << 8 | wide[1]] >> 8);
}

// 16-bit samples narrowed (Narrow). With `alpha`, every fourth sample is alpha and is only
// narrowed.
void NarrowRow(const unsigned char* wide, unsigned char* narrow, size_t samples, bool alpha, const SampleGamma& gamma) {
  if (!gamma.active) {
    for (size_t i = 0; i < samples; ++i) narrow[i] = wide[2 * i];
    return;
  }
  for (size_t i = 0; i < samples; ++i) narrow[i] = alpha && i % 4 == 3 ? wide[2 * i] : Narrow(wide + 2 * i, gamma);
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

// Sample `x` of a row of `depth`-bit samples packed from the most significant bit, below 8.
inline unsigned Packed(const unsigned char* row, uint32_t x, int depth) {
  const size_t bit = size_t(x) * unsigned(depth);
  return (row[bit / 8] >> (8 - unsigned(depth) - bit % 8)) & ((1u << depth) - 1);
}

}  // namespace

RowMaker::RowMaker(const PngLayout& layout, const PngColours& colours, const StreamPlan& plan, const StreamShape& shape,
                   const SampleGamma& gamma, const std::vector<RowOverlay>& overlays, size_t rowBytes,
                   const ColourTransform* transform)
    : layout_(layout),
      colours_(colours),
      plan_(plan),
      shape_(shape),
      gamma_(gamma),
      transform_(plan.palette ? nullptr : transform),  // a palette's entries are converted already
      overlays_(overlays),
      rowBytes_(rowBytes),
      channels_(rowBytes / layout.width),
      height_(layout.height),
      cursor_(layout) {
  const int type = layout.colourType, depth = layout.bitDepth;
  // Kinds libpng gives as stored; the others are expanded first.
  direct_ = (type == kPalette && depth == 8) ||
            (type == kGrey && !plan.alpha && (depth == 16 || (depth == 8 && shape.grey))) ||
            (type == kRgb && !plan.alpha) || (type == kGreyAlpha && shape.grey) || type == 6;
  const size_t widest = size_t(layout.width) * 4;
  if (!direct_) decoded_.resize(widest * (depth == 16 ? 2 : 1));
  scratch_.resize(widest);
  if (transform_) converted_.resize(widest * (depth == 16 ? 2 : 1));
}

uint32_t RowMaker::CompleteRows() const {
  if (cursor_.Done()) return height_;
  // Adam7's last pass holds every odd row whole, and comes when every even row is complete:
  // the rows up to the one it has got to are finished.
  const PngPass& g = cursor_.passes()[cursor_.pass()];
  return g.y0 == 1 && g.dy == 2 && g.dx == 1 ? std::min(height_, 2 * cursor_.row() + 1) : 0;
}

bool RowMaker::NeedsRaw() const {
  if (layout_.interlace != 0) return made_ >= CompleteRows() && !Done();
  return rawLeft_ == 0 && !Done();
}

bool RowMaker::Give(const unsigned char* raw, size_t bytes) {
  if (layout_.interlace == 0) {
    raw_ = raw;
    rawLeft_ = bytes;
    return true;
  }
  if (picture_.empty()) {
    try {
      picture_.resize(rowBytes_ * height_);
      passRow_.resize(rowBytes_);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // A pass row is a picture of its own; its pixels go to their places.
  for (size_t at = 0; at < bytes;) {
    const PngPass& g = cursor_.passes()[cursor_.pass()];
    Convert(raw + at + 1, g.columns, passRow_.data());
    unsigned char* line = picture_.data() + size_t(g.y0 + cursor_.row() * g.dy) * rowBytes_;
    for (uint32_t c = 0; c < g.columns; ++c)
      std::memcpy(line + size_t(g.x0 + c * g.dx) * channels_, passRow_.data() + c * channels_, channels_);
    at += 1 + g.rowBytes;
    cursor_.Next();
  }
  return true;
}

void RowMaker::Make(unsigned char* out) {
  if (layout_.interlace != 0) {
    std::memcpy(out, picture_.data() + size_t(made_) * rowBytes_, rowBytes_);
  } else {
    const size_t size = 1 + cursor_.passes()[0].rowBytes;
    Convert(raw_ + 1, layout_.width, out);
    raw_ += size;
    rawLeft_ -= size;
  }
  for (const RowOverlay& overlay : overlays_) MergeRow(overlay, made_, out);
  ++made_;
}

void RowMaker::Expand(const unsigned char* samples, uint32_t width, unsigned char* decoded) const {
  const int type = layout_.colourType, depth = layout_.bitDepth;
  unsigned char* d = decoded;
  if (type == kPalette) {  // one index a byte
    for (uint32_t x = 0; x < width; ++x) d[x] = uint8_t(Packed(samples, x, depth));
    return;
  }
  if (type == kGreyAlpha) {  // grey made RGB
    const size_t bytes = depth == 16 ? 2 : 1;
    for (uint32_t x = 0; x < width; ++x, samples += 2 * bytes, d += 4 * bytes) {
      for (int k = 0; k < 3; ++k) std::memcpy(d + k * bytes, samples, bytes);
      std::memcpy(d + 3 * bytes, samples + bytes, bytes);
    }
    return;
  }
  if (type == kRgb) {  // 8 or 16 bits with a transparent colour: alpha where it matches
    if (depth == 8) {
      const unsigned r = colours_.transparentRgb[0] & 0xFF, g = colours_.transparentRgb[1] & 0xFF,
                     b = colours_.transparentRgb[2] & 0xFF;
      for (uint32_t x = 0; x < width; ++x, samples += 3, d += 4) {
        std::memcpy(d, samples, 3);
        d[3] = samples[0] == r && samples[1] == g && samples[2] == b ? 0 : 255;
      }
    } else {
      for (uint32_t x = 0; x < width; ++x, samples += 6, d += 8) {
        std::memcpy(d, samples, 6);
        bool clear = true;
        for (size_t k = 0; k < 3; ++k)
          clear = clear && (unsigned(samples[2 * k]) << 8 | samples[2 * k + 1]) == colours_.transparentRgb[k];
        d[6] = d[7] = clear ? 0 : 255;
      }
    }
    return;
  }
  // Grey: widened to 8 bits below them, the transparent level as alpha, made RGB unless
  // the JPEG is grey.
  const bool alpha = plan_.alpha, rgb = !shape_.grey;
  if (depth == 16) {  // with a transparent level
    for (uint32_t x = 0; x < width; ++x, samples += 2) {
      const bool clear = (unsigned(samples[0]) << 8 | samples[1]) == colours_.transparentGrey;
      for (int k = 0; k < (rgb ? 3 : 1); ++k, d += 2) std::memcpy(d, samples, 2);
      d[0] = d[1] = clear ? 0 : 255;
      d += 2;
    }
    return;
  }
  const unsigned scale = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
  const unsigned mask = (1u << depth) - 1, clearLevel = colours_.transparentGrey & mask;
  for (uint32_t x = 0; x < width; ++x) {
    const unsigned v = depth == 8 ? samples[x] : Packed(samples, x, depth);
    const uint8_t g = uint8_t(v * scale);
    *d++ = g;
    if (rgb) {
      *d++ = g;
      *d++ = g;
    }
    if (alpha) *d++ = v == clearLevel ? 0 : 255;
  }
}

void RowMaker::Convert(const unsigned char* samples, uint32_t width, unsigned char* out) {
  const unsigned char* in = samples;
  if (!direct_) {
    Expand(samples, width, decoded_.data());
    in = decoded_.data();
  }
  if (transform_) {  // colour samples, as stored or with a transparent colour made alpha
    const bool alpha = layout_.colourType == 6 || plan_.alpha;
    const PixelLayout layout = layout_.bitDepth == 16 ? (alpha ? PixelLayout::Rgba16Big : PixelLayout::Rgb16Big)
                                                      : (alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
    transform_->Convert(in, converted_.data(), width, layout);
    in = converted_.data();
  }
  if (plan_.palette) {
    if (shape_.grey) {
      for (uint32_t x = 0; x < width; ++x) out[x] = plan_.colours[in[x]][0];
    } else {
      for (uint32_t x = 0; x < width; ++x, out += 3) std::memcpy(out, plan_.colours[in[x]].data(), 3);
    }
    return;
  }
  const bool grey = layout_.colourType == kGrey;
  // Grey with alpha is saved grey only on a grey background (ReadStreamInput).
  const unsigned back = shape_.background[0];
  if (layout_.bitDepth == 16) {
    const size_t samplesPerPixel = plan_.alpha ? (shape_.grey ? 2 : 4) : grey ? 1 : shape_.grey ? 1 : 3;
    const size_t count = size_t(width) * samplesPerPixel;
    if (shape_.keepWide) {
      WidenRow(in, out, count, plan_.alpha, gamma_);
    } else if (plan_.alpha && shape_.grey) {  // grey and alpha, saved grey
      for (uint32_t x = 0; x < width; ++x, in += 4) out[x] = OntoBackdrop(Narrow(in, gamma_), in[2], back);
    } else if (plan_.alpha) {
      NarrowRow(in, scratch_.data(), count, true, gamma_);
      FlattenRow(shape_, scratch_.data(), out, width);
    } else if (grey && !shape_.grey) {
      NarrowRow(in, out, count, false, gamma_);
      for (size_t x = width; x-- > 0;) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = out[x];
    } else {
      NarrowRow(in, out, count, false, gamma_);
    }
    return;
  }
  if (plan_.alpha && shape_.grey) {  // grey with alpha, saved grey
    for (size_t x = 0; x < width; ++x)
      out[x] = OntoBackdrop(gamma_.active ? gamma_.eight[in[2 * x]] : in[2 * x], in[2 * x + 1], back);
  } else if (plan_.alpha && gamma_.active) {
    std::memcpy(scratch_.data(), in, size_t(width) * 4);
    gamma_.Apply8(scratch_.data(), width, 4);
    FlattenRow(shape_, scratch_.data(), out, width);
  } else if (plan_.alpha) {
    FlattenRow(shape_, in, out, width);
  } else {
    const unsigned channels = shape_.grey ? 1 : 3;
    std::memcpy(out, in, size_t(width) * channels);
    if (gamma_.active) gamma_.Apply8(out, width, channels);
  }
}

bool UsedEntries(const PngFile& file, const PngLayout& layout, InflateWay way, std::array<bool, 256>& used) {
  PngDataReader reader(file, layout, way);
  PngUnfilter unfilter(layout);
  PngRowCursor cursor(layout);
  size_t widest = 0;
  for (const PngPass& p : cursor.passes()) widest = std::max(widest, 1 + p.rowBytes);
  std::vector<unsigned char> raw(std::max(widest, kRawPiece) + kUnfilterSlack);
  const int depth = layout.bitDepth;
  while (!cursor.Done()) {
    const size_t bytes = cursor.Take(raw.size() - kUnfilterSlack);
    const bool read = reader.Read(raw.data(), bytes) &&
                      unfilter.Rows(raw.data(), bytes, [&](size_t pass, uint32_t, const unsigned char* samples) {
                        const uint32_t columns = cursor.passes()[pass].columns;
                        for (uint32_t x = 0; x < columns; ++x)
                          used[depth == 8 ? samples[x] : Packed(samples, x, depth)] = true;
                        return true;
                      });
    if (!read) return false;
  }
  return true;
}

BlockUnfilter::BlockUnfilter(const PngLayout& layout, const ColourTransform* colours)
    : unfilter_(layout),
      colours_(colours),
      colourLayout_(layout.bitDepth == 16 ? (layout.colourType == 6 ? PixelLayout::Rgba16Big : PixelLayout::Rgb16Big)
                                          : (layout.colourType == 6 ? PixelLayout::Rgba8 : PixelLayout::Rgb8)) {}

bool BlockUnfilter::Unfilter(RowBlock& block) {
  rows_.clear();
  // A row is the one the next is unfiltered against, so colours wait for the whole block (whose
  // last row the unfilter keeps a copy of).
  const bool unfiltered =
      unfilter_.Rows(block.pixels.data(), block.rows, [this](size_t pass, uint32_t, const unsigned char* samples) {
        // The samples lie in the block, which is this side's to change.
        if (colours_)
          rows_.emplace_back(const_cast<unsigned char*>(samples), unfilter_.cursor().passes()[pass].columns);
        return true;
      });
  if (!unfiltered) failed_ = true;
  for (const auto& [samples, pixels] : rows_) colours_->Convert(samples, samples, pixels, colourLayout_);
  block.unfiltered = true;
  ++next_;
  return !failed_;
}

void BlockUnfilter::HandedOn(RowBlock& block, uint64_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  block.unfiltered = false;
  blocks_[index % 8] = &block;
  handed_ = index + 1;
}

bool BlockUnfilter::Help() {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  // The block next in line has not been taken and unfiltered (else next_ would be past it),
  // so its buffer is still that block's.
  if (!lock.owns_lock() || failed_ || next_ >= handed_) return false;
  Unfilter(*blocks_[next_ % 8]);
  return true;
}

bool BlockUnfilter::Need(RowBlock& block, uint64_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block.unfiltered) return !failed_;
  return next_ == index && Unfilter(block);
}

bool InflateRows(const PngFile& file, const PngLayout& layout, InflateWay way, BlockUnfilter& unfilter, RowPipe& pipe) {
  PngDataReader reader(file, layout, way);
  PngRowCursor cursor(layout);
  for (uint64_t index = 0; !cursor.Done(); ++index) {
    // Ahead of the taker, this side undoes filters while it would wait.
    if (pipe.Abandoned()) return false;
    RowBlock* block = pipe.TryTakeEmpty();
    while (!block && unfilter.Help()) block = pipe.TryTakeEmpty();
    if (!block) block = pipe.TakeEmpty();
    if (!block) return false;
    const uint64_t before = cursor.taken();
    const size_t bytes = cursor.Take(block->pixels.size() - kUnfilterSlack);
    if (bytes == 0 || !reader.Read(block->pixels.data(), bytes)) {
      pipe.PutEmpty(block);
      return false;
    }
    block->rows = uint32_t(bytes);
    unfilter.HandedOn(*block, index);
    pipe.PutFull(block);
    pipe.Count(uint32_t(cursor.taken() - before));
  }
  // The chunks after the pixels are checked as the bitmap path checks them; then this side
  // helps with the filters still to undo.
  const bool finished = reader.Finish();
  while (finished && unfilter.Help()) {
  }
  return finished;
}

MadeRows::MadeRows(RowPipe& raw, BlockUnfilter& unfilter, RowMaker& maker, size_t rowBytes, uint32_t rowsPerBlock)
    : raw_(raw), unfilter_(unfilter), maker_(maker), rowBytes_(rowBytes) {
  out_.pixels.resize(rowBytes * rowsPerBlock);
}

RowBlock* MadeRows::TakeFull() {
  out_.rows = TakeInto(out_.pixels.data(), uint32_t(out_.pixels.size() / rowBytes_));
  return out_.rows > 0 ? &out_ : nullptr;
}

uint32_t MadeRows::TakeInto(unsigned char* rows, uint32_t count) {
  if (failed_) return 0;
  uint32_t made = 0;
  while (made < count && !maker_.Done()) {
    if (Abandoned()) {
      failed_ = true;
      raw_.Stop();
      return 0;
    }
    if (!maker_.NeedsRaw()) {
      maker_.Make(rows + size_t(made++) * rowBytes_);
      continue;
    }
    if (given_) raw_.PutEmpty(given_);
    given_ = raw_.TakeFull();
    if (!given_) break;  // the inflating side gave up
    if (!unfilter_.Need(*given_, taken_++) || !maker_.Give(given_->pixels.data(), given_->rows)) {
      failed_ = true;
      raw_.Stop();
      return 0;
    }
  }
  if (maker_.Done() && given_) {
    raw_.PutEmpty(given_);
    given_ = nullptr;
  }
  return made;
}

uint32_t DecodedRows(const PngLayout& layout) {
  uint64_t rows = 0;
  for (const PngPass& pass : PngPasses(layout)) rows += pass.rows;
  return uint32_t(rows);
}

}  // namespace rastello
