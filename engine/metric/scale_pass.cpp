#include "engine/metric/scale_pass.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace rastello::metric {

namespace {

uint32_t RoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

int Count(std::array<bool, 3> measured) { return int(measured[0]) + int(measured[1]) + int(measured[2]); }

}  // namespace

ScalePass::ScalePass(uint32_t width, uint32_t height, uint32_t bandRows, std::array<bool, 3> measured, Team& team,
                     RowTotals* totals, ScalePass* next)
    : withB_(measured[2]),
      width_(width),
      height_(height),
      padded_(RoundUp(width, kLanes)),
      bandRows_(bandRows),
      slots_(bandRows + kReach),
      pieces_((width + kPiece - 1) / kPiece),
      planes_(Count(measured) * kQuantities),
      pieceFloats_(size_t(slots_) * planes_ * kPiece),
      team_(team),
      totals_(totals),
      next_(next),
      band_(size_t(bandRows) * 6 * padded_),
      pending_(next ? 6 * size_t(padded_) : 0),
      xyb_(size_t(slots_) * 6 * padded_),
      blurred_(pieces_ * pieceFloats_),
      state_(size_t(pieces_) * planes_ * kDownState * kPiece),
      zeros_(kPiece),
      zeroRow_(padded_),
      scratch_(size_t(team.size()) * AcrossScratch(padded_)),
      made_(size_t(team.size()) * (bandRows + kAhead) * planes_ * kPiece),
      partial_(size_t(bandRows + kAhead) * pieces_) {
  for (int c = 0; c < 3; ++c)
    if (measured[c]) channels_[channelCount_++] = c;
}

std::array<float*, 6> ScalePass::Row(uint32_t i) {
  assert(bandCount_ + i < bandRows_);
  std::array<float*, 6> planes;
  for (int p = 0; p < 6; ++p) planes[p] = Linear(bandCount_ + i, p);
  return planes;
}

void ScalePass::Convert(uint32_t i) {
  const uint32_t row = bandCount_ + i, y = bandFirst_ + row;
  ToXyb(Linear(row, 0), Linear(row, 1), Linear(row, 2), Xyb(y, 0), Xyb(y, 1), withB_ ? Xyb(y, 2) : nullptr, width_);
  ToXyb(Linear(row, 3), Linear(row, 4), Linear(row, 5), Xyb(y, 3), Xyb(y, 4), withB_ ? Xyb(y, 5) : nullptr, width_);
}

void ScalePass::Took(uint32_t rows) {
  bandCount_ += rows;
  if (bandCount_ == bandRows_ || bandFirst_ + bandCount_ == height_) RunBand();
}

void ScalePass::RunBand() {
  const uint32_t first = bandFirst_, end = bandFirst_ + bandCount_;
  // First, side by side: the next scale's rows from this band's pairs (row k from rows 2k and
  // 2k + 1, or 2k twice for the last of an odd number), as many as its band has room for,
  // while the band's linear light is still in the cache; and each blurred plane of each group
  // of rows blurred across, the rows side by side, and the planes two by two.
  uint32_t half = first / 2;
  const uint32_t halves = !next_ ? 0 : end == height_ ? (height_ + 1) / 2 : end / 2;
  uint32_t halveJobs = half < halves ? std::min(halves - half, next_->Room()) : 0;
  const uint32_t groups = (bandCount_ + kRowsAcross - 1) / kRowsAcross;
  const uint32_t items = groups * uint32_t(planes_);
  team_.Run(halveJobs + (items + 1) / 2, [&](uint32_t job, int member) {
    if (job < halveJobs)
      HalveRow(half + job, job);
    else
      Across(first, end, 2 * (job - halveJobs), items, scratch_.data() + size_t(member) * AcrossScratch(padded_));
  });
  // Then the blur down, which makes each row once the row kAhead below it is in (the last band
  // makes the rest, the rows past the edge being zeros).
  const int32_t last = end == height_ ? int32_t(height_) - 1 : int32_t(end) - 1 - kAhead;
  const int32_t from = down_, to = std::max(last + 1, down_);
  const uint32_t downJobs = to > from && planes_ > 0 ? pieces_ : 0;
  team_.Run(downJobs, [&](uint32_t job, int member) { Down(job, from, to, member); });
  if (downJobs) AddUp(from, to);
  down_ = to;
  // The next scale's band may fill before this band's pairs are done.
  while (halveJobs) {
    next_->Took(halveJobs);
    half += halveJobs;
    halveJobs = half < halves ? std::min(halves - half, next_->Room()) : 0;
    if (halveJobs) team_.Run(halveJobs, [&](uint32_t i, int) { HalveRow(half + i, i); });
  }
  // An even row at the band's end waits for its partner in the next band.
  if (next_ && end < height_ && end % 2 == 1) {
    for (int p = 0; p < 6; ++p)
      std::memcpy(pending_.data() + size_t(p) * padded_, Linear(end - 1 - first, p), width_ * sizeof(float));
    hasPending_ = true;
  } else {
    hasPending_ = false;
  }
  bandFirst_ = end;
  bandCount_ = 0;
}

// Each row's totals from its pieces in order, whoever made them.
void ScalePass::AddUp(int32_t first, int32_t end) {
  const int32_t firstMade = std::max(first, 0);
  for (int32_t y = firstMade; y < end; ++y) {
    const PieceTotals* row = &partial_[size_t(y - firstMade) * pieces_];
    RowTotals& totals = totals_[y];
    for (int i = 0; i < channelCount_; ++i) {
      for (int k = 0; k < MapSums::kCount; ++k) {
        double sum = 0;
        for (uint32_t piece = 0; piece < pieces_; ++piece) sum += row[piece][i * MapSums::kCount + k];
        totals[channels_[i]][k] = sum;
      }
    }
  }
}

void ScalePass::Across(uint32_t first, uint32_t end, uint32_t item, uint32_t items, float* scratch) {
  // Items `item` and the one after (if any): each a group of rows (its rows past the band read
  // as zeros) and one of its blurred planes.
  const float* one[2][kRowsAcross];
  const float* two[2][kRowsAcross];
  float* out[2][kRowsAcross] = {};
  AcrossPlane planes[2];
  const int count = int(std::min<uint32_t>(2, items - item));
  for (int h = 0; h < count; ++h) {
    const uint32_t from = first + (item + h) / planes_ * kRowsAcross;
    const int plane = int((item + h) % planes_);
    const int channel = channels_[plane / kQuantities];
    for (uint32_t j = 0; j < kRowsAcross; ++j) {
      const uint32_t y = from + j;
      one[h][j] = y < end ? Xyb(y, channel) : zeroRow_.data();
      two[h][j] = y < end ? Xyb(y, 3 + channel) : zeroRow_.data();
      if (y < end) out[h][j] = Blurred(0, y, plane);
    }
    planes[h] = {one[h], two[h], Quantity(plane % kQuantities), out[h], std::min(kRowsAcross, end - from)};
  }
  BlurAcross(planes, count, kPiece, pieceFloats_, width_, padded_, scratch);
}

void ScalePass::Down(uint32_t piece, int32_t first, int32_t end, int member) {
  float* made = made_.data() + size_t(member) * (bandRows_ + kAhead) * planes_ * kPiece;
  const uint32_t x0 = piece * kPiece;
  const uint32_t columns = std::min(kPiece, padded_ - x0);
  const uint32_t inside = std::min(kPiece, width_ - x0);
  const int32_t firstMade = std::max(first, 0);
  const uint32_t rows = uint32_t(end - first);
  assert(rows <= kMostDownRows);
  // Each blurred plane down all the rows, then each row's maps from its planes.
  const float* ahead[kMostDownRows];
  const float* behind[kMostDownRows];
  float* out[kMostDownRows];
  for (int i = 0; i < channelCount_; ++i) {
    for (int q = 0; q < kQuantities; ++q) {
      const int plane = i * kQuantities + q;
      for (uint32_t r = 0; r < rows; ++r) {
        const int32_t y = first + int32_t(r);
        ahead[r] = y + kAhead < int32_t(height_) ? Blurred(piece, uint32_t(y + kAhead), plane) : zeros_.data();
        behind[r] = y - kBehind >= 0 ? Blurred(piece, uint32_t(y - kBehind), plane) : zeros_.data();
        out[r] = y >= 0 ? made + (size_t(y - firstMade) * planes_ + plane) * kPiece : nullptr;
      }
      float* state[kDownState];
      for (int k = 0; k < kDownState; ++k)
        state[k] = state_.data() + ((size_t(piece) * planes_ + plane) * kDownState + k) * kPiece;
      BlurDown(ahead, behind, out, rows, state, columns);
    }
  }
  for (int32_t y = firstMade; y < end; ++y) {
    const float* row = made + size_t(y - firstMade) * planes_ * kPiece;
    PieceTotals& sums = partial_[size_t(y - firstMade) * pieces_ + piece];
    for (int i = 0; i < channelCount_; ++i) {
      const int c = channels_[i];
      const float* blurred[kQuantities];
      for (int q = 0; q < kQuantities; ++q) blurred[q] = row + size_t(i * kQuantities + q) * kPiece;
      MapSums maps{};
      AddMaps(blurred, Xyb(uint32_t(y), c) + x0, Xyb(uint32_t(y), 3 + c) + x0, inside, maps);
      AddUpLanes(maps, sums.data() + size_t(i) * MapSums::kCount);
    }
  }
}

const float* ScalePass::LinearRow(uint32_t y, int plane) {
  if (y < bandFirst_) {
    assert(hasPending_ && y + 1 == bandFirst_);
    return pending_.data() + size_t(plane) * padded_;
  }
  return Linear(y - bandFirst_, plane);
}

void ScalePass::HalveRow(uint32_t half, uint32_t into) {
  const uint32_t top = 2 * half, bottom = std::min(top + 1, height_ - 1);
  const std::array<float*, 6> row = next_->Row(into);
  for (int p = 0; p < 6; ++p) Halve(LinearRow(top, p), LinearRow(bottom, p), row[p], width_);
  next_->Convert(into);
}

}  // namespace rastello::metric
