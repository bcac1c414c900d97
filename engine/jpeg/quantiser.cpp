// The quantisers: rounding, and the trellis's choices.
#include "engine/jpeg/quantiser.h"

namespace rastello {

// Divisors are made once per table slot and shared: each component points at slot 0 when its table
// is 0 and at slot 1 for any other table. Only the first four components get an entry in
// byComponent_.
Quantiser::Quantiser(const Coefficients& coefficients, const QuantTables& tables)
    : coefficients_(coefficients), tables_(tables), divisors_(new Divisors[2]) {
  for (int t = 0; t < 2; ++t) divisors_[t] = DivisorsFor(tables.table[t]);
  for (size_t ci = 0; ci < coefficients.components.size() && ci < 4; ++ci)
    byComponent_[ci] = &divisors_[coefficients.components[ci].table == 0 ? 0 : 1];
}

// Plain rounding through the shared inline quantiser, so every caller of the base class gets
// libjpeg's values bit for bit.
uint64_t Quantiser::Block(size_t ci, const int16_t* raw, int16_t* out) const {
  return QuantiseBlock(raw, DivisorsOf(ci), out);
}

// One 64-bit word per block of each component; resize keeps the words already there, and new ones
// start at zero, meaning no place lowered.
void TrellisChoices::Fit(const Coefficients& coefficients) {
  lowered.resize(coefficients.components.size());
  for (size_t ci = 0; ci < coefficients.components.size(); ++ci)
    lowered[ci].resize(coefficients.components[ci].blocks());
}

TrellisQuantiser::TrellisQuantiser(const Coefficients& coefficients, const QuantTables& tables,
                                   const HuffmanCodes ac[2], const float lambda[2], TrellisChoices& choices)
    : Quantiser(coefficients, tables), costs_(new TrellisCosts[2]), choices_(choices) {
  // Costs are built per slot, like the divisors, from that slot's table, AC code lengths and
  // lambda.
  for (int t = 0; t < 2; ++t) costs_[t] = MakeTrellisCosts(tables.table[t], ac[t], lambda[t]);
}

uint64_t TrellisQuantiser::Block(size_t ci, const int16_t* raw, int16_t* out) const {
  const ComponentBlocks& c = coefficients().components[ci];
  // A reference into the kept choices: while choosing, ChooseValues writes this block's choice
  // through it; after Keep, QuantiseLowered only reads it.
  uint64_t& lowered = choices_.lowered[ci][c.Index(raw)];
  if (!choosing_) return QuantiseLowered(raw, DivisorsOf(ci), lowered, out);
  return ChooseValues(raw, costs_[c.table == 0 ? 0 : 1], out, lowered);
}

}  // namespace rastello
