#pragma once
// The decoding side of the streamed conversion (see StreamConvert), in two stages: the image
// data inflated into raw rows (InflateRows), and those rows unfiltered and turned into what
// the bitmap path would save (RowMaker), on the thread that takes them or on the inflating one.
#include <array>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/colour/transform.h"
#include "engine/png/inflate.h"
#include "engine/png/rows.h"
#include "engine/session/bitmap_path.h"
#include "engine/stream/plan.h"
#include "engine/stream/row_pipe.h"

namespace rastello {

struct PngColours;
struct PngFile;
struct PngLayout;
struct SampleGamma;

// Which palette entries the pixels use, by a first reading of the file. False when it cannot
// be read; the bitmap path then gives its verdict.
bool UsedEntries(const PngFile& file, const PngLayout& layout, InflateWay way, std::array<bool, 256>& used);

// The filters of raw rows undone a block at a time, in order, by either of the two threads:
// the taker unfilters a block it takes if that is not done yet, and the inflating side, when it
// is ahead and would otherwise wait for an empty block, unfilters the blocks it has handed on
// that the taker has not got to. Rows are unfiltered against the row above, so each block
// waits for the one before it. With `colours`, the colour samples of a file whose rows are its
// pixels as stored (RGB, or RGBA) go to sRGB once their block is unfiltered, on the same side.
class BlockUnfilter {
 public:
  explicit BlockUnfilter(const PngLayout& layout, const ColourTransform* colours = nullptr);
  // The inflating side hands on the `index`th block (counted from 0, in order).
  void HandedOn(RowBlock& block, uint64_t index);
  // The inflating side: unfilters the next block handed on and not yet done, unless the taker
  // is at it. False when there was none to do.
  bool Help();
  // The taker: unfilters the `index`th block unless that is done. False for an unknown filter.
  bool Need(RowBlock& block, uint64_t index);

 private:
  bool Unfilter(RowBlock& block);

  std::mutex mutex_;
  PngUnfilter unfilter_;
  const ColourTransform* colours_;
  PixelLayout colourLayout_;
  std::vector<std::pair<unsigned char*, uint32_t>> rows_;  // a block's rows and their pixels
  uint64_t next_ = 0;                                      // the block to unfilter next
  uint64_t handed_ = 0;                                    // blocks handed on
  RowBlock* blocks_[8] = {};                               // those in the pipe, by index (a pipe holds fewer)
  bool failed_ = false;
};

// Unfiltered rows to the rows the bitmap path would save: palettes through their finished
// colours, transparent colours made alpha, 16-bit samples narrowed as FreeImage narrows
// them, the file's gamma (SampleGamma) at the samples' own precision, colour samples through
// `transform` when given (at their own precision too), alpha flattened onto the background,
// with the frame and watermark laid over them; alpha and 16-bit samples left in when `shape`
// says a resize takes them. An interlaced file is gathered into one picture of the finished
// rows, which go on as its last pass completes them.
class RowMaker {
 public:
  RowMaker(const PngLayout& layout, const PngColours& colours, const StreamPlan& plan, const StreamShape& shape,
           const SampleGamma& gamma, const std::vector<RowOverlay>& overlays, size_t rowBytes,
           const ColourTransform* transform = nullptr);

  // Whether the maker wants the next rows before it can make a row.
  bool NeedsRaw() const;
  // The next whole rows, unfiltered, each after its filter byte: `bytes` at `raw`, in use
  // until NeedsRaw() again. False without memory.
  bool Give(const unsigned char* raw, size_t bytes);
  // The next finished row into `out` (rowBytes).
  void Make(unsigned char* out);
  // Whether every row is made.
  bool Done() const { return made_ == height_; }

 private:
  uint32_t CompleteRows() const;  // of an interlaced file, so far
  void Convert(const unsigned char* samples, uint32_t width, unsigned char* out);
  void Expand(const unsigned char* samples, uint32_t width, unsigned char* decoded) const;

  const PngLayout& layout_;
  const PngColours& colours_;
  const StreamPlan& plan_;
  const StreamShape& shape_;
  const SampleGamma& gamma_;
  const ColourTransform* transform_;
  const std::vector<RowOverlay>& overlays_;
  const size_t rowBytes_, channels_;
  const uint32_t height_;
  PngRowCursor cursor_;
  bool direct_;                           // the samples are the rows libpng would give
  std::vector<unsigned char> decoded_;    // a row as libpng would give it, when not direct_
  std::vector<unsigned char> scratch_;    // an 8-bit row with alpha
  std::vector<unsigned char> converted_;  // a row of colour samples converted (transform_)
  const unsigned char* raw_ = nullptr;    // the rows given, and how far they are used
  size_t rawLeft_ = 0;
  std::vector<unsigned char> picture_;  // an interlaced file's finished rows
  std::vector<unsigned char> passRow_;  // and one row of a pass
  uint32_t made_ = 0;
};

// Inflates the raw rows of `file` into `pipe`, whole rows a block (a block's `rows` counts its
// bytes), and unfilters what it has handed on while it waits for an empty block; then checks
// the rest of the file as the bitmap path would. False when the file is not in perfect order (the bitmap
// path then gives its verdict) or the taker gave up.
bool InflateRows(const PngFile& file, const PngLayout& layout, InflateWay way, BlockUnfilter& unfilter, RowPipe& pipe);

// Raw rows made into finished rows on the thread that takes them: blocks of raw rows from a
// pipe (InflateRows) in, blocks of finished rows out.
class MadeRows final : public RowSource {
 public:
  MadeRows(RowPipe& raw, BlockUnfilter& unfilter, RowMaker& maker, size_t rowBytes, uint32_t rowsPerBlock);
  size_t rowBytes() const override { return rowBytes_; }
  RowBlock* TakeFull() override;
  void PutEmpty(RowBlock*) override {}
  // The rows made straight into `rows`.
  uint32_t TakeInto(unsigned char* rows, uint32_t count) override;
  void Stop() override { raw_.Stop(); }
  bool stopped() override { return raw_.stopped() || failed_; }

 private:
  RowPipe& raw_;
  BlockUnfilter& unfilter_;
  RowMaker& maker_;
  const size_t rowBytes_;
  RowBlock out_;
  RowBlock* given_ = nullptr;  // the raw block the maker is using
  uint64_t taken_ = 0;         // raw blocks taken
  bool failed_ = false;
};

// The rows InflateRows counts on its pipe's file in hand: every row of every pass.
uint32_t DecodedRows(const PngLayout& layout);

}  // namespace rastello
