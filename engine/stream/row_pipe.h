#pragma once
// The hand-over between the streaming decoder and encoder threads.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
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

// Rows handed from one thread to several takers: each block goes to every taker and comes back
// empty once the last has used it, so the rows are made once and never copied. A taker that
// gives up leaves: the others go on without it, and the maker stops once none is left.
class RowFanOut {
 public:
  RowFanOut(size_t rowBytes, uint32_t rowsPerBlock, int blocks, size_t takers)
      : rowBytes_(rowBytes),
        rowsPerBlock_(rowsPerBlock),
        blocks_(size_t(blocks)),
        holders_(blocks_.size()),
        queues_(takers),
        left_(takers, false),
        takersLeft_(takers) {
    for (RowBlock& b : blocks_) {
      b.pixels.resize(rowBytes * rowsPerBlock);
      empty_.push_back(&b);
    }
    for (size_t k = 0; k < takers; ++k) takers_.emplace_back(*this, k);
  }
  RowFanOut(const RowFanOut&) = delete;
  RowFanOut& operator=(const RowFanOut&) = delete;

  uint32_t rowsPerBlock() const { return rowsPerBlock_; }
  // The maker's side: an empty block once one is free; null once stopped.
  RowBlock* TakeEmpty() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return Stopped() || !empty_.empty(); });
    if (Stopped()) return nullptr;
    RowBlock* block = empty_.front();
    empty_.pop_front();
    return block;
  }
  // A block taken empty and not filled.
  void PutBack(RowBlock* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    empty_.push_back(block);
    changed_.notify_all();
  }
  // The block to every taker still there.
  void PutFull(RowBlock* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    holders_[Index(block)] = takersLeft_;
    for (size_t k = 0; k < queues_.size(); ++k)
      if (!left_[k]) queues_[k].push_back(block);
    if (takersLeft_ == 0) empty_.push_back(block);
    changed_.notify_all();
  }
  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  // Everyone gives up.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  // Whether everyone gave up, or every taker left.
  bool stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return Stopped();
  }
  // Whether the `k`th taker left.
  bool Left(size_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_[k];
  }
  // The rows as the `k`th taker takes them.
  RowSource& Taker(size_t k) { return takers_[k]; }

 private:
  class TakerRows final : public RowSource {
   public:
    TakerRows(RowFanOut& fan, size_t k) : fan_(fan), k_(k) {}
    size_t rowBytes() const override { return fan_.rowBytes_; }
    RowBlock* TakeFull() override { return fan_.TakeFor(k_); }
    void PutEmpty(RowBlock* block) override { fan_.Release(block); }
    void Stop() override { fan_.Leave(k_); }
    bool stopped() override { return fan_.Stopped(k_); }

   private:
    RowFanOut& fan_;
    size_t k_;
  };

  size_t Index(const RowBlock* block) const { return size_t(block - blocks_.data()); }
  bool Stopped() const { return stopped_ || takersLeft_ == 0; }
  bool Stopped(size_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_ || left_[k];
  }
  RowBlock* TakeFor(size_t k) {
    std::deque<RowBlock*>& queue = queues_[k];
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || left_[k] || !queue.empty() || finished_; });
    if (stopped_ || left_[k] || queue.empty()) return nullptr;
    RowBlock* block = queue.front();
    queue.pop_front();
    return block;
  }
  void Release(RowBlock* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    Drop(block);
  }
  void Drop(RowBlock* block) {
    if (--holders_[Index(block)] > 0) return;
    empty_.push_back(block);
    changed_.notify_all();
  }
  // The blocks waiting for the taker are handed back for it; one it is using comes back by
  // PutEmpty.
  void Leave(size_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (left_[k]) return;
    left_[k] = true;
    --takersLeft_;
    for (RowBlock* block : queues_[k]) Drop(block);
    queues_[k].clear();
    changed_.notify_all();
  }

  const size_t rowBytes_;
  const uint32_t rowsPerBlock_;
  std::vector<RowBlock> blocks_;
  std::vector<size_t> holders_;  // takers yet to hand each block back
  std::deque<RowBlock*> empty_;
  std::vector<std::deque<RowBlock*>> queues_;  // each taker's blocks to take
  std::vector<bool> left_;
  size_t takersLeft_;
  std::deque<TakerRows> takers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false, stopped_ = false;
};

}  // namespace rastello
