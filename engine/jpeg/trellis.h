#pragma once
// Rate-distortion quantisation of a block: which of its values to round one step nearer zero
// than plain rounding gives, so that the bits its run-length codes take, at the code lengths
// of the coder's Huffman codes, and the error they leave, weighted as the table weights each
// frequency, cost the least together.
#include <cstdint>

#include "engine/jpeg/huffman.h"
#include "engine/jpeg/quantise.h"

namespace rastello {

// What the choice for one table slot weighs: its divisors, the bits of each AC symbol (the code
// lengths of the coder's own codes, a long code for a symbol they have none for) and the price
// of a bit.
struct TrellisCosts {
  Divisors divisors;
  float inverse[64];  // 1 / (8 * step), zig-zag order: a raw value in steps
  float bits[256];    // by AC symbol
  float lambda = 0;   // the price of a bit, in squared steps of error
};
TrellisCosts MakeTrellisCosts(const QuantTable& table, const HuffmanCodes& ac, float lambda);

// The values of `raw` (zig-zag order, from CaptureCoefficients) with the AC values best coded one
// step nearer zero than rounding gives so, into `out`. Returns the places 1..63 not zero;
// `lowered` gets the places chosen one step nearer zero.
uint64_t ChooseValues(const int16_t* raw, const TrellisCosts& costs, int16_t* out, uint64_t& lowered);

// `raw` quantised by `divisors` with the places of `lowered` one step nearer zero (a choice made
// before), into `out`; returns the places 1..63 not zero.
inline uint64_t QuantiseLowered(const int16_t* raw, const Divisors& divisors, uint64_t lowered, int16_t* out) {
  uint64_t nonzero = QuantiseBlock(raw, divisors, out);
  lowered &= nonzero;
  while (lowered) {
    const int k = __builtin_ctzll(lowered);
    lowered &= lowered - 1;
    out[k] = int16_t(out[k] > 0 ? out[k] - 1 : out[k] + 1);
    if (out[k] == 0) nonzero &= ~(uint64_t(1) << k);
  }
  return nonzero;
}

}  // namespace rastello
