#pragma once
// A resize between the streaming decoder and encoder: rows are resampled as they arrive and
// each finished row goes on at once, so neither the whole picture nor the whole intermediate
// of the two passes is ever held. The pixels are those of the bitmap path's Rescale, to the
// bit (both are built on engine/resample).
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/pipeline.h"
#include "engine/resample.h"
#include "engine/row_pipe.h"
#include "engine/steps/steps.h"

namespace rastello {

struct PngLayout;
struct Settings;

// Whether the file may stream as far as resizing goes: true without a resize that changes the
// size (`target` then stays empty), or with one the rows can do exactly as the bitmap path
// does (`target` is then the new size). Files resampled at 16 bits a sample, or by FreeImage's
// own code, take the bitmap path.
bool StreamableResize(const Settings& settings, const PngLayout& layout, std::optional<ImageSize>& target);

class StreamResize {
 public:
  // Rows of `channels` bytes a pixel come in (1 grey, 3 RGB, 4 RGBA); they leave at the new
  // size with alpha flattened onto white, and with `overlays` laid on them.
  StreamResize(FREE_IMAGE_FILTER filter, uint32_t srcWidth, uint32_t srcHeight, ImageSize target, int channels,
               const std::vector<RowOverlay>& overlays);

  size_t InRowBytes() const { return size_t(srcWidth_) * channels_; }
  // The finished rows, for the encoder.
  RowPipe& Out() { return out_; }
  // Takes rows from `in` until it runs dry, passing finished rows to Out(). When the encoder
  // gives up, stops `in`; when the decoder does, stops Out(). False when either gave up.
  bool Run(RowPipe& in);

 private:
  void Prepare();                              // the taps and the rows they need
  bool Across(RowPlane rows, unsigned count);  // resampled across, then on
  bool Down(const uint8_t* row);               // into the window of the down pass
  bool FlushBatch();                           // the rows the down pass made, across
  bool Emit(const uint8_t* row);               // a row at its final size

  const Kernel& kernel_;
  const uint32_t srcWidth_, srcHeight_, dstWidth_, dstHeight_;
  const int channels_;
  const std::vector<RowOverlay>& overlays_;
  const bool across_, down_, acrossFirst_;
  Taps tapsX_, tapsY_;
  AcrossScratch scratch_;

  size_t midBytes_ = 0;              // a row of the down pass
  uint32_t ringRows_ = 0;            // rows of its window, going round
  std::vector<uint8_t> ring_;
  uint32_t received_ = 0;            // rows that have entered the window
  uint32_t downY_ = 0;               // the next row the down pass makes, from the top
  std::vector<const uint8_t*> taps_;
  std::vector<uint8_t> downRow_;

  // Rows across the width: made by the down pass and waiting (width growing), and the output.
  std::vector<uint8_t> batchIn_, batchOut_;
  unsigned batchRows_ = 0, batched_ = 0;

  RowPipe out_;
  RowPipe::Block* block_ = nullptr;
  uint32_t inBlock_ = 0, outY_ = 0;
};

}  // namespace rastello
