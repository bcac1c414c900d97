#include "engine/stream/resize.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/pixels/blend.h"
#include "engine/png/layout.h"

namespace rastello {

namespace {

// Rows the down pass makes before they go across together (width growing): the across pass
// works on a few rows at once.
constexpr unsigned kBatchRows = 16;

uint32_t RowsPerBlock(size_t rowBytes) { return uint32_t(std::max<size_t>(8, size_t(256) * 1024 / rowBytes)); }

// Samples a pixel of the rows the decoder hands a resize.
int ResizedChannels(const PngLayout& layout, const StreamShape& shape) {
  if (shape.alpha) return shape.keepAlpha ? 4 : 3;
  // 16-bit grey stays one sample a pixel until it is narrowed.
  if (shape.keepWide && layout.colourType == PNG_COLOR_TYPE_GRAY) return 1;
  return shape.channels();
}

}  // namespace

bool StreamableResize(const Resize& resize, const PngLayout& layout, std::optional<ImageSize>& target) {
  target = ResizeTarget(resize, int32_t(layout.width), int32_t(layout.height));
  if (!target) return true;
  // Sizes out of bounds are refused by the bitmap path, with its own message.
  if (!kExactResampling || !KernelOf(resize.filter) || !WithinImageLimits(target->width, target->height)) return false;
  // FreeImage resamples 1-bit grey by arithmetic of its own. Palettes are resampled by their
  // colours, as the rows carry them; 16-bit samples before they are narrowed, as the rows can
  // keep them.
  switch (layout.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      return true;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return layout.bitDepth == 8 || layout.bitDepth == 16;
    default:
      return false;
  }
}

StreamResize::StreamResize(ResampleFilter filter, const PngLayout& layout, const StreamShape& shape, ImageSize target,
                           const std::vector<RowOverlay>& overlays)
    : kernel_(*KernelOf(filter)),
      srcWidth_(layout.width),
      srcHeight_(layout.height),
      dstWidth_(uint32_t(target.width)),
      dstHeight_(uint32_t(target.height)),
      channels_(ResizedChannels(layout, shape)),
      wide_(shape.keepWide),
      outChannels_(shape.channels()),
      pixelBytes_(size_t(channels_) * (wide_ ? 2 : 1)),
      overlays_(overlays),
      background_(shape.background),
      across_(dstWidth_ != srcWidth_),
      down_(dstHeight_ != srcHeight_),
      // The bitmap path's order: across first unless the width grows, and only the passes
      // whose size changes.
      acrossFirst_(across_ && (!down_ || dstWidth_ < srcWidth_)),
      out_(size_t(dstWidth_) * outChannels_, RowsPerBlock(size_t(dstWidth_) * outChannels_), 4) {}

void StreamResize::Prepare() {
  const size_t outBytes = size_t(dstWidth_) * pixelBytes_;
  if (across_) {
    tapsX_ = MakeTaps(kernel_, dstWidth_, srcWidth_);
    if (!wide_) scratch_ = MakeAcrossScratch(tapsX_, channels_);
  }
  if (down_) {
    tapsY_ = MakeTaps(kernel_, dstHeight_, srcHeight_);
    midBytes_ = acrossFirst_ ? outBytes : size_t(srcWidth_) * pixelBytes_;
    // Each output row further down needs source rows that reach no higher than the last
    // one's, so the window never spans more rows than the widest filter.
    ringRows_ = std::max(1u, *std::max_element(tapsY_.count.begin(), tapsY_.count.end()));
    ring_.resize(ringRows_ * midBytes_);
    taps_.resize(ringRows_);
    batchRows_ = across_ && !acrossFirst_ ? kBatchRows : 1;
    batchIn_.resize(batchRows_ * midBytes_);
  }
  if (wide_) narrow_.resize(size_t(dstWidth_) * channels_);
}

bool StreamResize::Run(RowSource& in) {
  bool ok = true;
  try {
    Prepare();
    while (RowBlock* block = in.TakeFull()) {
      const RowPlane rows{block->pixels.data(), in.rowBytes()};
      if (acrossFirst_) {
        ok = !in.Abandoned() && Across(rows, block->rows);
      } else {
        for (uint32_t i = 0; ok && i < block->rows; ++i) ok = !in.Abandoned() && Down(rows.Row(i));
      }
      in.PutEmpty(block);
      if (!ok) break;
    }
    ok = ok && !in.stopped() && FlushBatch() && outY_ == dstHeight_;
  } catch (const std::bad_alloc&) {
    // A window too large for memory: the bitmap path gives its verdict.
    ok = false;
  }
  // Either side may have stopped: the decoder (its rows are then short) or the encoder.
  if (!ok) {
    if (block_) out_.PutEmpty(block_);
    block_ = nullptr;
    in.Stop();
    out_.Stop();
    return false;
  }
  out_.Finish();
  return true;
}

void StreamResize::AcrossRows(RowPlane in, RowPlane out, unsigned count) {
  if (!wide_) {
    ResampleAcross(channels_, in, out, tapsX_, 0, count, scratch_);
    return;
  }
  for (unsigned i = 0; i < count; ++i)
    ResampleAcrossWide(channels_, reinterpret_cast<const uint16_t*>(in.Row(i)), reinterpret_cast<uint16_t*>(out.Row(i)),
                       tapsX_);
}

bool StreamResize::Across(RowPlane rows, unsigned count) {
  const size_t outBytes = size_t(dstWidth_) * pixelBytes_;
  if (batchOut_.size() < count * outBytes) batchOut_.resize(count * outBytes);
  const RowPlane out{batchOut_.data(), outBytes};
  AcrossRows(rows, out, count);
  for (unsigned i = 0; i < count; ++i)
    if (!(down_ ? Down(out.Row(i)) : Emit(out.Row(i)))) return false;
  return true;
}

// The down pass from the top: the bitmap path numbers rows from the bottom, so output row y
// takes the taps of row dstHeight - 1 - y, whose first tap is the lowest of its source rows.
bool StreamResize::Down(const uint8_t* row) {
  if (!down_) return Emit(row);
  std::memcpy(ring_.data() + (received_ % ringRows_) * midBytes_, row, midBytes_);
  ++received_;
  while (downY_ < dstHeight_) {
    const unsigned b = dstHeight_ - 1 - downY_;
    const unsigned first = tapsY_.first[b], count = tapsY_.count[b];
    const uint32_t lowest = srcHeight_ - 1 - first;  // from the top, the last row it needs
    if (lowest >= received_) break;
    for (unsigned i = 0; i < count; ++i) taps_[i] = ring_.data() + ((lowest - i) % ringRows_) * midBytes_;
    ++downY_;
    const double* weights = tapsY_.weights.data() + tapsY_.start[b];
    uint8_t* to = batchIn_.data() + batched_ * midBytes_;
    if (wide_)
      ResampleDownWide(reinterpret_cast<const uint16_t* const*>(taps_.data()), weights, count, midBytes_ / 2,
                       reinterpret_cast<uint16_t*>(to));
    else
      ResampleDown(taps_.data(), weights, count, midBytes_, to);
    if (++batched_ == batchRows_ && !FlushBatch()) return false;
  }
  return true;
}

// The rows the down pass made: across when the width grows, else finished.
bool StreamResize::FlushBatch() {
  if (batched_ == 0) return true;
  const unsigned rows = batched_;
  batched_ = 0;
  const RowPlane in{batchIn_.data(), midBytes_};
  if (!across_ || acrossFirst_) {
    for (unsigned i = 0; i < rows; ++i)
      if (!Emit(in.Row(i))) return false;
    return true;
  }
  const size_t outBytes = size_t(dstWidth_) * pixelBytes_;
  if (batchOut_.size() < rows * outBytes) batchOut_.resize(rows * outBytes);
  const RowPlane out{batchOut_.data(), outBytes};
  AcrossRows(in, out, rows);
  for (unsigned i = 0; i < rows; ++i)
    if (!Emit(out.Row(i))) return false;
  return true;
}

// As in the bitmap path: resized, brought down to 8 bits by the high byte, alpha flattened,
// grey widened to colour for a colour JPEG, then the frame and watermark.
bool StreamResize::Emit(const uint8_t* row) {
  if (outY_ >= dstHeight_) return false;
  if (!block_) {
    block_ = out_.TakeEmpty();
    if (!block_) return false;
    inBlock_ = 0;
  }
  uint8_t* to = block_->pixels.data() + inBlock_ * out_.rowBytes();
  if (wide_) {
    const uint16_t* samples = reinterpret_cast<const uint16_t*>(row);
    for (size_t i = 0; i < narrow_.size(); ++i) narrow_[i] = uint8_t(samples[i] >> 8);
    row = narrow_.data();
  }
  if (channels_ == 4)
    FlattenOnto(row, to, dstWidth_, background_);
  else if (channels_ == outChannels_)
    std::memcpy(to, row, out_.rowBytes());
  else
    for (size_t x = 0; x < dstWidth_; ++x) to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = row[x];
  for (const RowOverlay& overlay : overlays_)
    if (outY_ >= overlay.y && outY_ - overlay.y < overlay.height)
      BlendOver(overlay.rgba.data() + size_t(outY_ - overlay.y) * overlay.width * 4, to + size_t(overlay.x) * 3,
                overlay.width);
  ++outY_;
  if (++inBlock_ == out_.rowsPerBlock() || outY_ == dstHeight_) {
    block_->rows = inBlock_;
    out_.PutFull(block_);
    block_ = nullptr;
  }
  return true;
}

}  // namespace rastello
