#pragma once
// Where an encoder takes its rows from: blocks of rows from another thread, or rows made as
// they are taken. The rows are whole, top to bottom, rowBytes() apart.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "engine/session/file_in_hand.h"

namespace rastello {

// Blocks of rows as a taker sees them: a pipe between two threads, or rows made as they are
// taken.
struct RowBlock {
  std::vector<unsigned char> pixels;
  uint32_t rows = 0;
  bool unfiltered = false;  // blocks of raw PNG rows: whether their filters are undone yet
};
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual size_t rowBytes() const = 0;
  // The next block of rows; null when there are no more (or either side gave up).
  virtual RowBlock* TakeFull() = 0;
  // Hands a block back once its rows are used.
  virtual void PutEmpty(RowBlock* block) = 0;
  // The taker gives up: whatever feeds the rows stops.
  virtual void Stop() = 0;
  // Whether either side gave up.
  virtual bool stopped() = 0;

  // Up to `count` rows into `rows` (rowBytes() apart), taken on from where the last call or
  // block ended; fewer once there are no more. Blocks and calls are not to be mixed.
  virtual uint32_t TakeInto(unsigned char* rows, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
      if (!partial_ || partialUsed_ == partial_->rows) {
        if (partial_) PutEmpty(partial_);
        partial_ = TakeFull();
        partialUsed_ = 0;
        if (!partial_) break;
      }
      const uint32_t n = std::min(count - done, partial_->rows - partialUsed_);
      std::memcpy(rows + size_t(done) * rowBytes(), partial_->pixels.data() + size_t(partialUsed_) * rowBytes(),
                  size_t(n) * rowBytes());
      done += n;
      partialUsed_ += n;
    }
    return done;
  }
  // Hands back the block TakeInto was taking from.
  void EndTaking() {
    if (partial_) PutEmpty(partial_);
    partial_ = nullptr;
  }

  // The file in hand, when the run follows it: every stage asks Abandoned() as it goes and
  // gives up as on a failure when it holds, and counts the rows it finishes.
  void Watch(FileInHand* file) { file_ = file; }
  FileInHand* watched() const { return file_; }
  bool Abandoned() const { return file_ && file_->Abandoned(); }
  void Count(uint32_t rows) {
    if (file_) file_->Advance(rows);
  }

 private:
  FileInHand* file_ = nullptr;
  RowBlock* partial_ = nullptr;  // the block TakeInto takes from, and the rows of it taken
  uint32_t partialUsed_ = 0;
};

// The rows of a picture that is whole in memory, made a block at a time by `make(row, out)` as
// they are taken: the encoder's rows for the bitmap path's picture, after its steps.
class RowsMadeBy final : public RowSource {
 public:
  using Make = std::function<void(uint32_t row, unsigned char* out)>;
  RowsMadeBy(uint32_t height, size_t rowBytes, Make make, uint32_t rowsPerBlock = 16)
      : height_(height),
        rowBytes_(rowBytes),
        rowsPerBlock_(std::max<uint32_t>(rowsPerBlock, 1)),
        make_(std::move(make)) {
    block_.pixels.resize(rowBytes * rowsPerBlock_);
  }
  size_t rowBytes() const override { return rowBytes_; }
  RowBlock* TakeFull() override {
    if (stopped_ || next_ >= height_) return nullptr;
    block_.rows = std::min(rowsPerBlock_, height_ - next_);
    for (uint32_t r = 0; r < block_.rows; ++r) make_(next_ + r, block_.pixels.data() + size_t(r) * rowBytes_);
    next_ += block_.rows;
    return &block_;
  }
  void PutEmpty(RowBlock*) override {}
  void Stop() override { stopped_ = true; }
  bool stopped() override { return stopped_; }

 private:
  uint32_t height_;
  size_t rowBytes_;
  uint32_t rowsPerBlock_;
  Make make_;
  RowBlock block_;
  uint32_t next_ = 0;
  bool stopped_ = false;
};

}  // namespace rastello
