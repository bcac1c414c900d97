#pragma once
// Rate-distortion quantisation of a block: which of its values to round one step nearer zero
// than plain rounding gives, so that the bits its run-length codes take, at the code lengths
// of a first count, and the error they leave, weighted as the table weights each frequency,
// cost the least together.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/jpeg/quantise.h"

namespace rastello {

// The smallest mode's choices for a picture at one quality: for each block of each component
// (as ComponentBlocks numbers them), the places whose values are one step nearer zero than
// rounding gives.
struct Lowering {
  std::vector<std::vector<uint64_t>> blocks;
  uint64_t Of(size_t component, size_t block) const { return blocks[component][block]; }
};

// What the choice for one table slot weighs: its divisors, and the code lengths of its
// Huffman tables (0: a symbol the count did not see).
struct TrellisCosts {
  Divisors divisors;
  float inverse[64];  // 1 / (8 * step), zig-zag order: a raw value in steps
  uint8_t acLength[256];
  // The price of a bit, in squared steps of error.
  float lambda = 0;
};
TrellisCosts MakeTrellisCosts(const QuantTable& table, const uint8_t acLengths[256], float lambda);

// The places of `raw` (zig-zag order, from CaptureCoefficients) whose AC values are best
// coded one step nearer zero than rounding gives, as bits. The AC symbols of a baseline scan
// of the block so chosen are counted into `acCounts` (256), their magnitude bits added to
// `extraBits`.
uint64_t ChooseLowered(const int16_t* raw, const TrellisCosts& costs, uint64_t* acCounts, uint64_t& extraBits);

// `raw` quantised by `divisors` with the places of `lowered` one step nearer zero, into `out`;
// returns the places 1..63 not zero.
uint64_t QuantiseChosen(const int16_t* raw, const Divisors& divisors, uint64_t lowered, int16_t* out);

}  // namespace rastello
