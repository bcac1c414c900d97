// Quantisation tables and libjpeg's quantisation by reciprocals.
#include "engine/jpeg/quantise.h"

#include <algorithm>
#include <cmath>

namespace rastello {

namespace {

// libjpeg's example tables, natural order.
constexpr uint16_t kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint16_t kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// libjpeg's percentage for a whole quality.
int Scaling(int quality) {
  // Out-of-range qualities are clamped first; below 50 the percentage grows as 5000/quality (25
  // gives 200), from 50 it falls linearly (75 gives 50).
  quality = std::clamp(quality, JpegQuality::kLowest, JpegQuality::kHighest);
  return quality < 50 ? 5000 / quality : 200 - quality * 2;
}

}  // namespace

const uint16_t* ExampleTable(int slot) { return slot == 0 ? kLuma : kChroma; }

// A fractional quality interpolates linearly between the percentages of the whole qualities around
// it: 74.5 gives 52 + 0.5 × (50 − 52) = 51.
double QualityScaling(double quality) {
  quality = std::clamp(quality, kLowestQuality, kHighestQuality);
  const int whole = int(std::floor(quality));
  const double part = quality - whole;
  return part > 0 ? Scaling(whole) + part * (Scaling(whole + 1) - Scaling(whole)) : Scaling(whole);
}

QuantTable ScaledTable(const double base[64], double scaling) {
  QuantTable table;
  for (int i = 0; i < 64; ++i) {
    // As libjpeg: rounded percentage, at least 1, at most 255 for baseline.
    const double step = std::floor((base[i] * scaling + 50) / 100);
    table.step[i] = uint16_t(std::clamp(step, 1.0, 255.0));
  }
  return table;
}

QuantTables TablesForQuality(double quality) {
  const double scaling = QualityScaling(quality);
  QuantTables tables;
  for (int t = 0; t < 2; ++t) {
    double base[64];
    std::copy(ExampleTable(t), ExampleTable(t) + 64, base);
    tables.table[t] = ScaledTable(base, scaling);
  }
  return tables;
}

// Samples 1023 points at steps of 1/1024 between `whole` and `whole + 1` and returns the fractions
// where the tables differ from the previous sample; empty outside 1..99.
std::vector<double> TableChanges(const std::function<QuantTables(double)>& tables, int whole) {
  constexpr int kSteps = 1024;
  std::vector<double> changes;
  if (whole < 1 || whole >= 100) return changes;
  QuantTables last = tables(whole);
  for (int i = 1; i < kSteps; ++i) {
    const double t = double(i) / kSteps;
    QuantTables now = tables(whole + t);
    if (now == last) continue;
    changes.push_back(t);
    last = now;
  }
  return changes;
}

Divisors DivisorsFor(const QuantTable& table) {
  Divisors out;
  for (int k = 0; k < 64; ++k) {
    // Output is indexed in zig-zag order, so the step is fetched through the zig-zag map; the
    // factor 8 matches libjpeg's scaling of the DCT output.
    const uint32_t divisor = uint32_t(table.step[kZigZagToNatural[k]]) * 8;
    // libjpeg's reciprocal: 2^r / divisor with r = 16 + floor(log2(divisor)), rounded so
    // that, with the correction, the product rounds as the division would.
    const int b = 31 - __builtin_clz(divisor);
    int r = 16 + b;
    uint32_t reciprocal = (uint32_t(1) << r) / divisor;
    const uint32_t remainder = (uint32_t(1) << r) % divisor;
    uint32_t correction = divisor / 2;
    // An exact power of two would give 2^16, which does not fit in 16 bits, so reciprocal and
    // shift are halved: divisor 16 gives 32768 with r = 19.
    if (remainder == 0) {
      reciprocal >>= 1;
      --r;
    } else if (remainder <= divisor / 2) {
      ++correction;
    } else {
      ++reciprocal;
    }
    out.reciprocal[k] = uint16_t(reciprocal);
    out.correction[k] = uint16_t(correction);
    // The scale depends on r: r = 19 gives 8192 and r = 20 gives 4096.
    out.scale[k] = uint16_t(1u << (32 - r));
  }
  return out;
}

}  // namespace rastello
