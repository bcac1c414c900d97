// Rows handed from one maker to several takers: each taker sees every row in order, a block
// is made again only once every taker has handed it back, and a taker that gives up leaves the
// others to go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/stream/row_pipe.h"

namespace rastello {
namespace {

constexpr size_t kRowBytes = 4;

// Makes `rows` rows numbered from 0 (each row's bytes hold its number, the next ones the numbers
// after it) into the fan, a block at a time; false when the fan stopped first.
bool MakeRows(RowFanOut& fan, uint32_t rows) {
  for (uint32_t at = 0; at < rows;) {
    RowBlock* block = fan.TakeEmpty();
    if (!block) return false;
    block->rows = std::min(fan.rowsPerBlock(), rows - at);
    for (uint32_t r = 0; r < block->rows; ++r, ++at)
      for (size_t b = 0; b < kRowBytes; ++b) block->pixels[r * kRowBytes + b] = uint8_t(at + b);
    fan.PutFull(block);
  }
  fan.Finish();
  return true;
}

// The rows a taker takes, by their numbers; a taker that takes a row while another still uses
// its block would see it overwritten (its bytes no longer agree).
std::vector<int> TakeAll(RowSource& rows, int slowness) {
  std::vector<int> seen;
  while (RowBlock* block = rows.TakeFull()) {
    for (uint32_t r = 0; r < block->rows; ++r) {
      const uint8_t* row = block->pixels.data() + r * kRowBytes;
      for (int i = 0; i < slowness; ++i) std::this_thread::yield();
      for (size_t b = 0; b < kRowBytes; ++b)
        if (row[b] != uint8_t(row[0] + b)) return {-1};
      seen.push_back(row[0]);
    }
    rows.PutEmpty(block);
  }
  return seen;
}

TEST(RowFanOut, EveryTakerTakesEveryRowInOrderWhateverItsPace) {
  constexpr uint32_t kRows = 200;
  const std::vector<int> paces = {0, 200, 0};  // a slow taker between two quick ones
  RowFanOut fan(kRowBytes, 3, 2, paces.size());
  std::vector<std::vector<int>> seen(paces.size());
  std::vector<std::thread> takers;
  for (size_t k = 0; k < paces.size(); ++k) takers.emplace_back([&, k] { seen[k] = TakeAll(fan.Taker(k), paces[k]); });
  EXPECT_TRUE(MakeRows(fan, kRows));
  for (std::thread& t : takers) t.join();
  std::vector<int> expected;
  for (uint32_t r = 0; r < kRows; ++r) expected.push_back(uint8_t(r));
  for (size_t k = 0; k < paces.size(); ++k) EXPECT_EQ(seen[k], expected) << "taker " << k;
  EXPECT_FALSE(fan.stopped());
}

// A taker that gives up leaves the others every row; once every taker has left, the maker
// stops instead of waiting for blocks that nobody hands back.
TEST(RowFanOut, ATakerThatGivesUpLeavesTheOthersTheirRows) {
  constexpr uint32_t kRows = 5000;
  RowFanOut fan(kRowBytes, 2, 2, 2);
  std::thread quitter([&fan] {
    RowSource& rows = fan.Taker(0);
    RowBlock* block = rows.TakeFull();
    rows.Stop();
    if (block) rows.PutEmpty(block);
    EXPECT_EQ(rows.TakeFull(), nullptr);
  });
  std::vector<int> other;
  std::thread taker([&] { other = TakeAll(fan.Taker(1), 0); });
  EXPECT_TRUE(MakeRows(fan, kRows));
  quitter.join();
  taker.join();
  EXPECT_TRUE(fan.Left(0));
  EXPECT_FALSE(fan.Left(1));
  EXPECT_EQ(other.size(), kRows);

  RowFanOut alone(kRowBytes, 2, 2, 1);
  std::thread last([&alone] {
    RowSource& rows = alone.Taker(0);
    if (RowBlock* block = rows.TakeFull()) rows.PutEmpty(block);
    rows.Stop();
  });
  EXPECT_FALSE(MakeRows(alone, 100000)) << "nobody takes the rows";
  last.join();
  EXPECT_TRUE(alone.stopped());
}

}  // namespace
}  // namespace rastello
