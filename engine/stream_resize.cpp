#include "engine/stream_resize.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/blend.h"
#include "engine/stream.h"
#include "settings/settings.h"

namespace rastello {

namespace {

// Rows the down pass makes before they go across together (width growing): the across pass
// works on a few rows at once.
constexpr unsigned kBatchRows = 16;

uint32_t RowsPerBlock(size_t rowBytes) { return uint32_t(std::max<size_t>(8, (256 * 1024) / rowBytes)); }

}  // namespace

bool StreamableResize(const Settings& settings, const PngLayout& layout, std::optional<ImageSize>& target) {
  target = ResizeTarget(settings, int32_t(layout.width), int32_t(layout.height));
  if (!target) return true;
  // Sizes out of bounds are refused by the bitmap path, with its own message.
  if (!kExactResampling || !KernelOf(ResizeFilter(settings.ImageResizeAlgorithm)) ||
      !WithinImageLimits(target->width, target->height))
    return false;
  // The bitmap path resamples 16-bit samples before narrowing them, while the rows come
  // narrowed; and FreeImage resamples 1-bit grey by its own arithmetic. Palettes are resampled
  // by their colours, as the rows carry them.
  switch (layout.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      return true;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return layout.bitDepth == 8;
    default:
      return false;
  }
}

StreamResize::StreamResize(FREE_IMAGE_FILTER filter, uint32_t srcWidth, uint32_t srcHeight, ImageSize target,
                           int channels, const std::vector<RowOverlay>& overlays)
    : kernel_(*KernelOf(filter)),
      srcWidth_(srcWidth),
      srcHeight_(srcHeight),
      dstWidth_(uint32_t(target.width)),
      dstHeight_(uint32_t(target.height)),
      channels_(channels),
      overlays_(overlays),
      across_(dstWidth_ != srcWidth_),
      down_(dstHeight_ != srcHeight_),
      // Rescale's order: across first unless the width grows, and only the passes whose size
      // changes.
      acrossFirst_(across_ && (!down_ || dstWidth_ < srcWidth_)),
      out_(size_t(dstWidth_) * (channels == 1 ? 1 : 3), RowsPerBlock(size_t(dstWidth_) * (channels == 1 ? 1 : 3)),
           4) {}

void StreamResize::Prepare() {
  if (across_) {
    tapsX_ = MakeTaps(kernel_, dstWidth_, srcWidth_);
    scratch_ = MakeAcrossScratch(tapsX_, channels_);
  }
  if (down_) {
    tapsY_ = MakeTaps(kernel_, dstHeight_, srcHeight_);
    midBytes_ = size_t(acrossFirst_ ? dstWidth_ : srcWidth_) * channels_;
    // Each output row further down needs source rows that reach no higher than the last
    // one's, so the window never spans more rows than the widest filter.
    ringRows_ = std::max(1u, *std::max_element(tapsY_.count.begin(), tapsY_.count.end()));
    ring_.resize(ringRows_ * midBytes_);
    taps_.resize(ringRows_);
    downRow_.resize(midBytes_);
    if (across_ && !acrossFirst_) {
      batchRows_ = kBatchRows;
      batchIn_.resize(batchRows_ * midBytes_);
      batchOut_.resize(batchRows_ * size_t(dstWidth_) * channels_);
    }
  }
}

bool StreamResize::Run(RowPipe& in) {
  bool ok = true;
  try {
    Prepare();
    while (RowPipe::Block* block = in.TakeFull()) {
      const RowPlane rows{block->pixels.data(), in.rowBytes()};
      if (acrossFirst_) {
        ok = Across(rows, block->rows);
      } else {
        for (uint32_t i = 0; ok && i < block->rows; ++i) ok = Down(rows.Row(i));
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

bool StreamResize::Across(RowPlane rows, unsigned count) {
  const size_t outBytes = size_t(dstWidth_) * channels_;
  if (batchOut_.size() < count * outBytes) batchOut_.resize(count * outBytes);
  const RowPlane out{batchOut_.data(), outBytes};
  ResampleAcross(channels_, rows, out, tapsX_, 0, count, scratch_);
  for (unsigned i = 0; i < count; ++i)
    if (!(down_ ? Down(out.Row(i)) : Emit(out.Row(i)))) return false;
  return true;
}

// The down pass from the top: FreeImage numbers rows from the bottom, so output row y takes
// the taps of row dstHeight - 1 - y, whose first tap is the lowest of its source rows.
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
    if (batchRows_ > 0) {
      // The width grows: the rows go across afterwards, a few at a time.
      uint8_t* to = batchIn_.data() + batched_ * midBytes_;
      ResampleDown(taps_.data(), tapsY_.weights.data() + tapsY_.start[b], count, midBytes_, to);
      if (++batched_ == batchRows_ && !FlushBatch()) return false;
    } else {
      ResampleDown(taps_.data(), tapsY_.weights.data() + tapsY_.start[b], count, midBytes_, downRow_.data());
      if (!Emit(downRow_.data())) return false;
    }
  }
  return true;
}

bool StreamResize::FlushBatch() {
  if (batched_ == 0) return true;
  const size_t outBytes = size_t(dstWidth_) * channels_;
  const RowPlane in{batchIn_.data(), midBytes_}, out{batchOut_.data(), outBytes};
  ResampleAcross(channels_, in, out, tapsX_, 0, batched_, scratch_);
  const unsigned rows = batched_;
  batched_ = 0;
  for (unsigned i = 0; i < rows; ++i)
    if (!Emit(out.Row(i))) return false;
  return true;
}

bool StreamResize::Emit(const uint8_t* row) {
  if (outY_ >= dstHeight_) return false;
  if (!block_) {
    block_ = out_.TakeEmpty();
    if (!block_) return false;
    inBlock_ = 0;
  }
  uint8_t* to = block_->pixels.data() + inBlock_ * out_.rowBytes();
  // As in the bitmap path: resized with alpha, then flattened, then the frame and watermark.
  if (channels_ == 4)
    FlattenOntoWhite(row, to, dstWidth_);
  else
    std::memcpy(to, row, out_.rowBytes());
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
