#pragma once
// The hand-over between the streaming decoder and encoder threads, and the shape of the rows
// that travel.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/session/session.h"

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
  bool Abandoned() const { return file_ && file_->Abandoned(); }
  void Count(uint32_t rows) {
    if (file_) file_->Advance(rows);
  }

 private:
  FileInHand* file_ = nullptr;
  RowBlock* partial_ = nullptr;  // the block TakeInto takes from, and the rows of it taken
  uint32_t partialUsed_ = 0;
};

// Rows travel from one thread to another in a few blocks that go round.
class RowPipe final : public RowSource {
 public:
  using Block = RowBlock;

  RowPipe(size_t rowBytes, uint32_t rowsPerBlock, int blocks) : rowBytes_(rowBytes), rowsPerBlock_(rowsPerBlock) {
    blocks_.resize(size_t(blocks));
    for (Block& b : blocks_) {
      b.pixels.resize(rowBytes * rowsPerBlock);
      empty_.push_back(&b);
    }
  }

  size_t rowBytes() const override { return rowBytes_; }
  uint32_t rowsPerBlock() const { return rowsPerBlock_; }

  // The decoder's side. Null once the encoder has given up.
  Block* TakeEmpty() { return Take(empty_); }
  void PutFull(Block* block) { Put(full_, block); }
  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  // The encoder's side. Null when the decoder has finished (or either side gave up) and
  // nothing is left.
  Block* TakeFull() override { return Take(full_); }
  void PutEmpty(Block* block) override { Put(empty_, block); }

  // An empty block if one is there now, without waiting; null otherwise (or once stopped).
  Block* TryTakeEmpty() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || empty_.empty()) return nullptr;
    Block* block = empty_.front();
    empty_.erase(empty_.begin());
    return block;
  }

  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  bool stopped() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }

 private:
  Block* Take(std::vector<Block*>& from) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !from.empty() || (&from == &full_ && finished_); });
    if (stopped_ || from.empty()) return nullptr;
    Block* block = from.front();
    from.erase(from.begin());
    return block;
  }
  void Put(std::vector<Block*>& to, Block* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    to.push_back(block);
    changed_.notify_all();
  }

  size_t rowBytes_;
  uint32_t rowsPerBlock_;
  std::vector<Block> blocks_;
  std::vector<Block*> empty_, full_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false, stopped_ = false;
};

// What the rows look like on their way to the JPEG writer.
struct StreamShape {
  bool alpha = false;  // decoded with alpha, flattened onto white
  bool grey = false;   // one grey sample a pixel, written as a greyscale JPEG
  // For a resize, which comes first in the bitmap path: the decoder leaves alpha in (four
  // samples a pixel) and 16-bit samples as they are (in the machine's order).
  bool keepAlpha = false;
  bool keepWide = false;
  int channels() const { return grey ? 1 : 3; }
};

}  // namespace rastello
