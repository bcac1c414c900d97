#pragma once
// Quantisation tables for a quality, whole or between two whole numbers, and quantising a
// block's DCT by them exactly as libjpeg does.
#include <cstdint>
#include <functional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "engine/session/jpeg_options.h"

namespace rastello {

// Where each zig-zag place of a block (the order scans code its values in) lies in its natural
// order, row by row.
inline constexpr uint8_t kZigZagToNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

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
inline constexpr double kLowestQuality = JpegQuality::kLowest, kHighestQuality = JpegQuality::kHighest;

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
// `out` (zig-zag order). Returns the places 1..63 that are not zero, as bits. Inline: it is the
// inner loop of every quantiser.
#if defined(__SSE2__)

inline uint64_t QuantiseBlock(const int16_t* raw, const Divisors& d, int16_t* out) {
  const __m128i none = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 8; i += 2) {
    __m128i z[2];
    for (int j = 0; j < 2; ++j) {
      const int at = (i + j) * 8;
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + at));
      const __m128i sign = _mm_srai_epi16(x, 15);
      __m128i m = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
      m = _mm_add_epi16(m, _mm_load_si128(reinterpret_cast<const __m128i*>(d.correction + at)));
      m = _mm_mulhi_epu16(m, _mm_load_si128(reinterpret_cast<const __m128i*>(d.reciprocal + at)));
      m = _mm_mulhi_epu16(m, _mm_load_si128(reinterpret_cast<const __m128i*>(d.scale + at)));
      const __m128i q = _mm_sub_epi16(_mm_xor_si128(m, sign), sign);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), q);
      z[j] = _mm_cmpeq_epi16(q, none);
    }
    zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(z[0], z[1])))) << (i * 8);
  }
  return ~zeros & ~uint64_t(1);
}

#else

inline uint64_t QuantiseBlock(const int16_t* raw, const Divisors& d, int16_t* out) {
  uint64_t places = 0;
  for (int k = 0; k < 64; ++k) {
    out[k] = QuantiseValue(raw[k], d, k);
    places |= uint64_t(k > 0 && out[k] != 0) << k;
  }
  return places;
}

#endif

}  // namespace rastello
