#pragma once
// The hand-over between the streaming decoder and encoder threads.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/jpeg/row_source.h"

namespace rastello {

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

}  // namespace rastello
