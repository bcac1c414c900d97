#pragma once
// One scale of the metric, streamed from the top of the picture to the bottom a band of rows
// at a time. A band's pairs of rows of linear light are halved into the next scale's bands
// while they are fresh, and its rows turned into XYB and blurred across (shared out among the
// threads two by two, each an eight of rows and one plane); the blur then goes down every
// column as far as the rows in hand allow (shared out in pieces of columns, each column's
// recursion carried from band to band), and each row it makes has its error maps added up.
// Only the channels measured at the scale are blurred, and only the rows the blur down still
// needs are kept.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/metric/kernels.h"
#include "engine/metric/team.h"

namespace rastello::metric {

// What the error maps of a row add up to, per channel (X, Y, B): MapSums' six sums.
using RowTotals = std::array<std::array<double, MapSums::kCount>, 3>;
// The same for a piece of a row, the channels one after another.
using PieceTotals = std::array<double, size_t(3) * MapSums::kCount>;

class ScalePass {
 public:
  // The most rows a band may hold.
  static constexpr uint32_t kMostBandRows = 256;

  // A scale of `width` x `height` pixels taking bands of up to `bandRows` rows, whose rows'
  // totals go to `totals[y]` for the channels `measured` (the others' stay as they are), and
  // whose pairs of rows make the rows of `next` (null for the last scale).
  ScalePass(uint32_t width, uint32_t height, uint32_t bandRows, std::array<bool, 3> measured, Team& team,
            RowTotals* totals, ScalePass* next);

  // Row `i` past those the band in hand holds, to be filled with linear light: the planes R, G,
  // B of the original and of the distorted picture, `width` samples each; then Convert(i)
  // turns it into XYB (rows may be filled and turned on several threads at once). Room() rows
  // are free; Took counts those filled, and the band goes on when it is full or the picture's
  // last row came.
  std::array<float*, 6> Row(uint32_t i);
  void Convert(uint32_t i);
  uint32_t Room() const { return bandRows_ - bandCount_; }
  void Took(uint32_t rows);

 private:
  // Columns a thread takes at once as the blur goes down.
  static constexpr uint32_t kPiece = 128;
  // The most rows the blur down makes at once: a band's and the kAhead the last band makes past
  // its own.
  static constexpr uint32_t kMostDownRows = kMostBandRows + kAhead;
  // Rows the ring keeps besides a band: those the blur down reaches behind and ahead.
  static constexpr uint32_t kReach = kAhead + kBehind;
  // The most blurred planes a row has: per channel, the quantities.
  static constexpr int kMostPlanes = 3 * kQuantities;

  void RunBand();
  void Across(uint32_t first, uint32_t end, uint32_t item, uint32_t items, float* scratch);
  void Down(uint32_t piece, int32_t first, int32_t end, int member);
  void AddUp(int32_t first, int32_t end);
  void HalveRow(uint32_t half, uint32_t into);
  const float* LinearRow(uint32_t y, int plane);

  // A kept row's XYB planes: the original's X, Y and B, then the distorted picture's.
  float* Xyb(uint32_t y, int plane) { return xyb_.data() + (size_t(y % slots_) * 6 + plane) * padded_; }
  // A kept row's blurred planes (those of the measured channels, in order) are kept by pieces of
  // columns, the piece's part of every row and plane together, so that the blur down finds them
  // close: the part in `piece` of a row's plane, or with piece 0 the start from which the next
  // pieces lie pieceFloats_ apart.
  float* Blurred(uint32_t piece, uint32_t y, int plane) {
    return blurred_.data() + piece * pieceFloats_ + (size_t(y % slots_) * planes_ + plane) * kPiece;
  }
  float* Linear(uint32_t row, int plane) { return band_.data() + (size_t(row) * 6 + plane) * padded_; }

  std::array<int, 3> channels_{};  // the measured channels, in order
  int channelCount_ = 0;
  bool withB_ = false;  // whether B is measured, so its cube root is taken
  const uint32_t width_, height_, padded_, bandRows_, slots_, pieces_;
  const int planes_;          // blurred planes a row: the measured channels' quantities
  const size_t pieceFloats_;  // floats of the blurred planes a piece keeps
  Team& team_;
  RowTotals* totals_;
  ScalePass* next_;

  std::vector<float> band_;           // the band's rows of linear light, 6 planes a row
  std::vector<float> pending_;        // an even row whose odd partner comes with the next band
  std::vector<float> xyb_;            // the kept rows' XYB
  std::vector<float> blurred_;        // the kept rows' blurred planes, by pieces
  std::vector<float> state_;          // the recursion down each column of each blurred plane, by pieces
  std::vector<float> zeros_;          // a piece of a row past the edges
  std::vector<float> zeroRow_;        // a row past the edges
  std::vector<float> scratch_;        // per thread: rows turned for the blur across
  std::vector<float> made_;           // per thread: a piece of the rows out of the blur down
  std::vector<PieceTotals> partial_;  // per row of a band and piece

  uint32_t bandFirst_ = 0, bandCount_ = 0;  // the band in hand
  int32_t down_ = -kAhead;                  // the next row the blur down makes
  bool hasPending_ = false;
};

}  // namespace rastello::metric
