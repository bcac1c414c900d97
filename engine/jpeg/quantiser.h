#pragma once
// Blocks to quantised values: the one place a block of the coefficients becomes the values its
// scans code. The plain quantiser rounds each value as libjpeg does; the trellis chooses each
// block's values for the fewest bits at the least error (trellis.h) and keeps its choices, so
// that every later walk over the same picture at the same tables takes the same values. A new
// way of choosing values is a new quantiser; the walks, counts and coders below it stay.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/huffman.h"
#include "engine/jpeg/quantise.h"
#include "engine/jpeg/trellis.h"

namespace rastello {

class Quantiser {
 public:
  Quantiser(const Coefficients& coefficients, const QuantTables& tables);
  virtual ~Quantiser() = default;
  Quantiser(const Quantiser&) = delete;
  Quantiser& operator=(const Quantiser&) = delete;

  // The values of `raw`, a block of component `ci` of the coefficients (zig-zag order), into
  // `out`; returns the places 1..63 that are not zero, as bits. Rounded, here.
  virtual uint64_t Block(size_t ci, const int16_t* raw, int16_t* out) const;
  // Its DC value alone, which no quantiser chooses: rounded.
  int Dc(size_t ci, const int16_t* raw) const { return QuantiseValue(raw[0], DivisorsOf(ci), 0); }

  const QuantTables& tables() const { return tables_; }
  const Coefficients& coefficients() const { return coefficients_; }

 protected:
  const Divisors& DivisorsOf(size_t ci) const { return *byComponent_[ci]; }

 private:
  const Coefficients& coefficients_;
  QuantTables tables_;
  // Apart from the object, which may lie on a stack beside the values being written: at the
  // same place in a 4 KiB page, loads of the divisors wait on those stores (6 % of a progressive
  // write, measured).
  std::unique_ptr<Divisors[]> divisors_;
  const Divisors* byComponent_[4] = {};  // the divisors of each component's table
};

// What the trellis chose for each block of each component (as ComponentBlocks numbers them):
// the places whose values are one step nearer zero than rounding gives.
struct TrellisChoices {
  std::vector<std::vector<uint64_t>> lowered;
  // A place for every block of `coefficients`.
  void Fit(const Coefficients& coefficients);
};

class TrellisQuantiser final : public Quantiser {
 public:
  // Chooses every block it is asked for, its bits priced at the code lengths of `ac` (the AC
  // codes the coder would use) and at `lambda` squared steps of error a bit (both by slot: 0
  // luma, 1 chroma), and keeps the choice in `choices` (TrellisChoices::Fit).
  TrellisQuantiser(const Coefficients& coefficients, const QuantTables& tables, const HuffmanCodes ac[2],
                   const float lambda[2], TrellisChoices& choices);
  // Takes the choices kept from now on, without choosing again.
  void Keep() { choosing_ = false; }
  uint64_t Block(size_t ci, const int16_t* raw, int16_t* out) const override;

 private:
  std::unique_ptr<TrellisCosts[]> costs_;  // by slot, apart as the divisors are
  TrellisChoices& choices_;
  bool choosing_ = true;
};

}  // namespace rastello
