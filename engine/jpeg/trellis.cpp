// The choice of each block's values for the fewest bits at the least error.
//
// A baseline scan codes a block's AC values as runs: for each value that is not zero, the
// zeros before it and its size in one Huffman code, then its magnitude bits; an end of block
// after the last, unless it stands at place 63. Lowering a value by one step may shorten its
// magnitude bits or its code, or, from one to zero, drop its code altogether and join the
// runs on either side. The best choice for the whole block is a shortest path: the nodes are
// the places that round to something (each kept as rounded or one lower, or dropped when one
// lower is zero), an edge runs from one kept place to the next kept one and costs the code of
// the run between them, and the path ends with the end of block (Ramchandran and Vetterli's
// rate-distortion quantisation of run-length codes, on JPEG's own codes). The error is
// measured in steps of the table, which gives every frequency the weight the table gives it. The
// bits are priced at the code lengths of the Huffman codes the coder would code the block with.
#include "engine/jpeg/trellis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/jpeg/symbols.h"

namespace rastello {

namespace {

// A symbol the coder has no code for gets a long one: using it makes a new code.
constexpr float kUnseenLength = 16;
// Edges skip at most this many places that round to something: dropping more values in a row
// between two kept ones is a path the costs leave untaken, and looking costs time.
constexpr int kLongestSkip = 6;

}  // namespace

TrellisCosts MakeTrellisCosts(const QuantTable& table, const HuffmanCodes& ac, float lambda) {
  TrellisCosts costs;
  costs.divisors = DivisorsFor(table);
  for (int k = 0; k < 64; ++k) costs.inverse[k] = 1.0f / (8.0f * float(table.step[kZigZagToNatural[k]]));
  for (int s = 0; s < 256; ++s) costs.bits[s] = ac.size[s] ? float(ac.size[s]) : kUnseenLength;
  costs.lambda = lambda;
  return costs;
}

uint64_t ChooseValues(const int16_t* raw, const TrellisCosts& costs, int16_t* out, uint64_t& lowered) {
  const uint64_t nonzero = QuantiseBlock(raw, costs.divisors, out);
  lowered = 0;
  if (!nonzero) return 0;
  uint64_t down = 0;  // the choices, made here and given at the end
  // The nodes: places that round to something, with the cost (error plus bits of magnitude,
  // against dropping the value) of keeping each as rounded and one lower.
  struct Node {
    int place;
    int size[2];    // magnitude bits kept as rounded, one lower (0: dropped)
    float gain[2];  // error and magnitude bits against dropping it
  };
  Node nodes[64];
  int n = 0;
  const float lambda = costs.lambda;
  for (uint64_t left = nonzero; left;) {
    const int k = __builtin_ctzll(left);
    left &= left - 1;
    const int level = std::abs(int(out[k]));
    const float exact = float(std::abs(int(raw[k]))) * costs.inverse[k];
    const float dropped = exact * exact;
    Node& node = nodes[n++];
    node.place = k;
    for (int c = 0; c < 2; ++c) {
      const int l = level - c;
      node.size[c] = Magnitude(l);
      node.gain[c] = (exact - float(l)) * (exact - float(l)) - dropped + lambda * float(node.size[c]);
    }
  }
  auto length = [&](int symbol) { return costs.bits[symbol]; };
  const float zrl = length(0xF0);
  // best[i]: the least cost of a path ending with node i kept, choice[i] its level (0 as
  // rounded, 1 one lower), from[i] the node kept before it (-1: none since the DC value).
  // Only ones can be dropped (lowered once): a path may not skip a node above one.
  float best[64];
  int choice[64], from[64];
  int fixed = -1;  // the last node before i that must be kept
  for (int i = 0; i < n; ++i) {
    best[i] = std::numeric_limits<float>::max();
    for (int c = 0; c < 2; ++c) {
      if (nodes[i].size[c] == 0) continue;  // one lower is zero: that is dropping it
      for (int j = i - 1; j >= std::max({fixed, -1, i - 1 - kLongestSkip}); --j) {
        const int run = nodes[i].place - (j >= 0 ? nodes[j].place : 0) - 1;
        const float bits = float(run >> 4) * zrl + length((run & 15) << 4 | nodes[i].size[c]);
        const float cost = (j >= 0 ? best[j] : 0) + nodes[i].gain[c] + lambda * bits;
        if (cost < best[i]) {
          best[i] = cost;
          choice[i] = c;
          from[i] = j;
        }
      }
    }
    if (nodes[i].size[1] > 0) fixed = i;
  }
  // The path's end: after some kept node, or with every value dropped; the end of block's
  // code unless the last kept value stands at place 63.
  const float eob = lambda * length(0x00);
  float least = fixed < 0 ? eob : std::numeric_limits<float>::max();
  int last = -1;
  for (int i = std::max(fixed, 0); i < n; ++i) {
    const float cost = best[i] + (nodes[i].place < 63 ? eob : 0);
    if (cost < least) {
      least = cost;
      last = i;
    }
  }
  // Every node left off the path is dropped: one lower for a one, which is lowering too.
  uint64_t kept = 0;
  for (int i = last; i >= 0; i = from[i]) {
    kept |= uint64_t(1) << nodes[i].place;
    if (choice[i]) down |= uint64_t(1) << nodes[i].place;
  }
  for (int i = 0; i < n; ++i)
    if (!(kept & uint64_t(1) << nodes[i].place)) down |= uint64_t(1) << nodes[i].place;
  lowered = down;
  for (uint64_t left = down; left;) {
    const int k = __builtin_ctzll(left);
    left &= left - 1;
    out[k] = int16_t(out[k] > 0 ? out[k] - 1 : out[k] + 1);
  }
  return kept;
}

}  // namespace rastello
