#pragma once
// A resize between the streaming decoder and encoder: rows are resampled as they arrive and
// each finished row goes on at once, so neither the whole picture nor the whole intermediate
// of the two passes is ever held. The pixels are those of the bitmap path's resize, to the
// bit (both are built on engine/pixels/resample).
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/pixels/resample.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/geometry.h"
#include "engine/stream/plan.h"
#include "engine/stream/row_pipe.h"

namespace rastello {

struct PngLayout;

// Whether the file may stream as far as resizing goes: true without a resize that changes the
// size (`target` then stays empty), or with one the rows can do exactly as the bitmap path
// does (`target` is then the new size).
bool StreamableResize(const Resize& resize, const PngLayout& layout, std::optional<ImageSize>& target);

class StreamResize {
 public:
  // The rows come from the decoder as `shape` says: with alpha (keepAlpha) and 16-bit samples
  // (keepWide) left in for the resize. They leave at the new size as the encoder takes them,
  // alpha flattened onto white, with `overlays` laid on.
  StreamResize(ResampleFilter filter, const PngLayout& layout, const StreamShape& shape, ImageSize target,
               const std::vector<RowOverlay>& overlays);

  // Bytes of a row from the decoder.
  size_t InRowBytes() const { return size_t(srcWidth_) * pixelBytes_; }
  // The finished rows, for the encoder.
  RowPipe& Out() { return out_; }
  // Takes rows from `in` until it runs dry, passing finished rows to Out(). When the encoder
  // gives up, stops `in`; when the decoder does, stops Out(). False when either gave up.
  bool Run(RowSource& in);

 private:
  void Prepare();  // the taps and the rows they need
  void AcrossRows(RowPlane in, RowPlane out, unsigned count);
  bool Across(RowPlane rows, unsigned count);  // resampled across, then on
  bool Down(const uint8_t* row);               // into the window of the down pass
  bool FlushBatch();                           // the rows the down pass made, across
  bool Emit(const uint8_t* row);               // a row at its final size

  const Kernel& kernel_;
  const uint32_t srcWidth_, srcHeight_, dstWidth_, dstHeight_;
  const int channels_;     // samples a pixel while resampling: 1, 3 or 4
  const bool wide_;        // of 16 bits each, narrowed after
  const int outChannels_;  // samples a pixel to the encoder: 1 or 3
  const size_t pixelBytes_;
  const std::vector<RowOverlay>& overlays_;
  const Backdrop background_;  // what alpha is flattened onto
  const bool across_, down_, acrossFirst_;
  Taps tapsX_, tapsY_;
  AcrossScratch scratch_;

  size_t midBytes_ = 0;    // a row of the down pass
  uint32_t ringRows_ = 0;  // rows of its window, going round
  std::vector<uint8_t> ring_;
  uint32_t received_ = 0;  // rows that have entered the window
  uint32_t downY_ = 0;     // the next row the down pass makes, from the top
  std::vector<const uint8_t*> taps_;

  // Rows the down pass made, waiting to go across together (width growing), and rows across.
  std::vector<uint8_t> batchIn_, batchOut_;
  unsigned batchRows_ = 0, batched_ = 0;
  std::vector<uint8_t> narrow_;  // a finished row of 16-bit samples, narrowed

  RowPipe out_;
  RowPipe::Block* block_ = nullptr;
  uint32_t inBlock_ = 0, outY_ = 0;
};

}  // namespace rastello
