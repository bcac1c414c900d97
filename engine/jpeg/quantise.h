#pragma once
// Quantisation tables for a quality, whole or between two whole numbers, and quantising a
// block's DCT by them exactly as libjpeg does.
#include <cstdint>
#include <functional>
#include <vector>

namespace rastello {

// Where each zig-zag place of a block (the order scans code its values in) lies in its natural
// order, row by row.
extern const uint8_t kZigZagToNatural[64];

// A table's steps in natural order, 1..255 (baseline).
struct QuantTable {
  uint16_t step[64];
  bool operator==(const QuantTable&) const = default;
};

// Luma (slot 0) and chroma (slot 1).
struct QuantTables {
  QuantTable table[2];
  bool operator==(const QuantTables&) const = default;
};

// The qualities a JPEG may be written at.
inline constexpr double kLowestQuality = 1, kHighestQuality = 100;

// libjpeg's example tables scaled for `quality` (1..100) as libjpeg's
// jpeg_set_quality scales them, limited to baseline steps. Between two whole qualities the
// scaling goes in a straight line from the one to the other, so that every step lies between
// its two neighbours' steps.
QuantTables TablesForQuality(double quality);

// The example table of slot 0 (luma) or 1 (chroma), natural order.
const uint16_t* ExampleTable(int slot);
// libjpeg's scaling percentage for a quality, in a straight line between whole ones.
double QualityScaling(double quality);
// `base` scaled by `scaling` percent as libjpeg scales its tables: rounded, 1..255.
QuantTable ScaledTable(const double base[64], double scaling);

// Where, between `whole` and `whole` + 1, the tables `tables` gives change (to within a
// thousandth), in order: between two of them, and after the last, the tables stay the same.
std::vector<double> TableChanges(const std::function<QuantTables(double)>& tables, int whole);

// A table as libjpeg divides by it, in zig-zag order: the DCT is 8 times too large, so each
// divisor is 8 steps, applied as two multiplications that keep the high half, by a reciprocal
// and then a power of two. It rounds to the nearest, halves away from zero.
struct Divisors {
  alignas(16) uint16_t reciprocal[64];
  alignas(16) uint16_t correction[64];  // added to the magnitude first
  alignas(16) uint16_t scale[64];
};
Divisors DivisorsFor(const QuantTable& table);

// One value of a block divided by the divisor at zig-zag place `k`.
inline int16_t QuantiseValue(int32_t raw, const Divisors& d, int k) {
  const uint32_t magnitude = uint32_t(raw < 0 ? -raw : raw) + d.correction[k];
  const uint32_t q = (((magnitude * d.reciprocal[k]) >> 16) * d.scale[k]) >> 16;
  return int16_t(raw < 0 ? -int32_t(q) : int32_t(q));
}

// `raw` (a block's DCT from CaptureCoefficients, zig-zag order) divided by the divisors into
// `out` (zig-zag order). Returns the places 1..63 that are not zero, as bits.
uint64_t QuantiseBlock(const int16_t* raw, const Divisors& divisors, int16_t* out);

}  // namespace rastello
