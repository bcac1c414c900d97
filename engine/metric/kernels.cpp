#include "engine/metric/kernels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Loops built for AVX-512 and AVX2 as well, where GCC can pick at load time; the blur's are
// built apart (below), as their fused multiply-adds need the processor's FMA or a stand-in.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define RASTELLO_METRIC_X86 1
#define RASTELLO_METRIC_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
// GCC declares the FMA and AVX-512 builtins once something is built for them; this makes them
// known from here on.
#pragma GCC push_options
#pragma GCC target("fma,avx512f")
#pragma GCC pop_options
#else
#define RASTELLO_METRIC_X86 0
#define RASTELLO_METRIC_CLONES
#endif

namespace rastello::metric {

namespace {

// The opsin absorbance of the JPEG XL colour space: each cone's mix of linear R, G and B, and
// the bias added before the cube root.
constexpr float kM00 = 0.30f, kM01 = 0.622f, kM02 = 0.078f;
constexpr float kM10 = 0.23f, kM11 = 0.692f, kM12 = 0.078f;
constexpr float kM20 = 0.24342268924547819f, kM21 = 0.20476744424496821f, kM22 = 0.5518098665095536f;
constexpr float kBias = 0.0037930732552754493f;
constexpr float kCbrtBias = 0.155954197f;  // cbrt(kBias) rounded to float, as every libm has it

// The SSIM constant of the contrast term (the metric has no luminance constant).
constexpr float kC2 = 0.0009f;

// cbrt(v) + add for v >= 0, as the published metric takes it (within 8e-7 of cbrt): the
// reciprocal cube root from a guess out of the float's bits (its exponent divided by -3), three
// steps of Newton's method and a last one, then v times its square; the steps fused as there.
inline float CubeRootAndAdd(float v, float add) {
  const float third = (1.0f / 3) * v;
  const int32_t bits = std::bit_cast<int32_t>(v);
  float r = std::bit_cast<float>(bits == 0 ? 0 : 0x54800000 - (bits >> 23) * 0x002AAAAA);
  for (int step = 0; step < 3; ++step) {
    const float r2 = r * r;
    r = __builtin_fmaf(-third, r2 * r2, (4.0f / 3) * r);
  }
  float r2 = r * r;
  r = __builtin_fmaf(1.0f / 3, __builtin_fmaf(-v, r2 * r2, r), r);
  r2 = r * r;
  return __builtin_fmaf(r2, v, add);
}

// The larger of the two, as a value (which the vectoriser takes as a select).
template <class T>
inline T AtLeast(T v, T least) {
  return v > least ? v : least;
}

// Linear light of each 8-bit sRGB level as the published metric's colour management makes it:
// the level times 1/255, then the sRGB curve as a rational polynomial of degree 4 over 4 (above
// the curve's linear part), evaluated by Horner's scheme with fused steps.
std::array<float, 256> MakeLinearLevels() {
  constexpr float kP[5] = {2.200248328e-04f, 1.043637593e-02f, 1.624820318e-01f, 7.961564959e-01f, 8.210152774e-01f};
  constexpr float kQ[5] = {2.631846970e-01f, 1.076976492e+00f, 4.987528350e-01f, -5.512498495e-02f, 6.521209011e-03f};
  std::array<float, 256> levels{};
  for (int i = 0; i < 256; ++i) {
    const float v = float(i) * (1.0f / 255);
    float p = kP[4], q = kQ[4];
    for (int k = 3; k >= 0; --k) {
      p = std::fma(p, v, kP[k]);
      q = std::fma(q, v, kQ[k]);
    }
    levels[i] = v > 0.04045f ? p / q : v * (1.0f / 12.92f);
  }
  return levels;
}

// The recursive Gaussian's constants for sigma 1.5 (Charalampidis 2016, "Recursive
// Implementation of the Gaussian Filter Using Truncated Cosine Functions"): three terms of
// frequencies pi/2N, 3pi/2N and 5pi/2N with N = 5, each a second-order recursion
// y[n] = n2 (x[n - N - 1] + x[n + N - 1]) - d1 y[n - 1] - y[n - 2], and the same recursion
// unrolled over four steps (the weights of the four inputs and of the two values before).
struct Recursion {
  float n2[3], d1[3];
  float in[3][4], prev[3][4], prev2[3][4];
};
constexpr int kRadius = 5;
static_assert(kAhead == kRadius - 1 && kBehind == kRadius + 1);

double Determinant(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Recursion MakeRecursion() {
  const double sigma = 1.5;
  const double pi = 3.141592653589793238;
  const double radius = std::round(3.2795 * sigma + 0.2546);
  const double omega[3] = {pi / (2 * radius), 3 * pi / (2 * radius), 5 * pi / (2 * radius)};
  const double p[3] = {1 / std::tan(0.5 * omega[0]), -1 / std::tan(0.5 * omega[1]), 1 / std::tan(0.5 * omega[2])};
  const double r[3] = {p[0] * p[0] / std::sin(omega[0]), -p[1] * p[1] / std::sin(omega[1]),
                       p[2] * p[2] / std::sin(omega[2])};
  double rho[3];
  for (int i = 0; i < 3; ++i) rho[i] = std::exp(-0.5 * sigma * sigma * omega[i] * omega[i]) / radius;
  const double d13 = p[0] * r[1] - r[0] * p[1];
  const double d35 = p[1] * r[2] - r[1] * p[2];
  const double d51 = p[2] * r[0] - r[2] * p[0];
  const double zeta15 = d35 / d13, zeta35 = d51 / d13;
  // The weights beta of the three terms: A beta = gamma, solved by Cramer's rule.
  const double a[3][3] = {{p[0], p[1], p[2]}, {r[0], r[1], r[2]}, {zeta15, zeta35, 1}};
  const double gamma[3] = {1, radius * radius - sigma * sigma, zeta15 * rho[0] + zeta35 * rho[1] + rho[2]};
  const double det = Determinant(a);
  Recursion rec{};
  for (int i = 0; i < 3; ++i) {
    double m[3][3];
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) m[row][col] = col == i ? gamma[row] : a[row][col];
    const double beta = Determinant(m) / det;
    const double n2 = -beta * std::cos(omega[i] * (radius + 1));
    const double d1 = -2 * std::cos(omega[i]);
    const double d2 = d1 * d1;
    rec.n2[i] = float(n2);
    rec.d1[i] = float(d1);
    const double in[4] = {n2, -d1 * n2, d2 * n2 - n2, -d2 * d1 * n2 + 2 * d1 * n2};
    const double prev[4] = {-d1, d2 - 1, -d2 * d1 + 2 * d1, d2 * d2 - 3 * d2 + 1};
    const double prev2[4] = {-1, d1, -d2 + 1, d2 * d1 - 2 * d1};
    for (int l = 0; l < 4; ++l) {
      rec.in[i][l] = float(in[l]);
      rec.prev[i][l] = float(prev[l]);
      rec.prev2[i][l] = float(prev2[l]);
    }
  }
  return rec;
}

const Recursion& TheRecursion() {
  static const Recursion recursion = MakeRecursion();
  return recursion;
}

// Vectors of floats, kept whole in registers: eight (one of each of eight rows, or eight
// columns) and sixteen (two planes' eight rows, or sixteen columns). Only ever passed to and
// from functions that are inlined, so the ABI of passing them (which AVX changes) never
// matters.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using Vec8 = float __attribute__((vector_size(32)));
using Vec16 = float __attribute__((vector_size(64)));
constexpr size_t kRows = kRowsAcross;
static_assert(sizeof(Vec8) == kRows * sizeof(float));
template <class V>
constexpr size_t kWidth = sizeof(V) / sizeof(float);

template <class V>
__attribute__((always_inline)) inline V Load(const float* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
__attribute__((always_inline)) inline void Store(float* p, const V& v) {
  __builtin_memcpy(p, &v, sizeof v);
}
template <class V>
__attribute__((always_inline)) inline V Splat(float v) {
  return V{} + v;
}

// a * b + c rounded once: the processor's fused multiply-add, or the same in double precision.
// There the product is exact and the sum is rounded to odd (a sum that was rounded keeps its
// last bit set, pointing past the tie), so that its rounding to float is the fused one's.
template <bool kFused>
__attribute__((always_inline)) inline float MulAdd(float a, float b, float c) {
  if constexpr (kFused) {
    return __builtin_fmaf(a, b, c);
  } else {
    const double product = static_cast<double>(a) * b;
    const double sum = product + c;
    const double back = sum - product;
    const double error = (product - (sum - back)) + (c - back);
    uint64_t bits = std::bit_cast<uint64_t>(sum);
    if (error != 0 && (bits & 1) == 0) bits += (error > 0) == (sum > 0) ? 1 : uint64_t(-1);
    return static_cast<float>(std::bit_cast<double>(bits));
  }
}
template <bool kFused, class V>
__attribute__((always_inline)) inline V MulAdd(const V& a, const V& b, const V& c) {
#if RASTELLO_METRIC_X86
  // Only ever inlined into the functions built for AVX2 and FMA, or for AVX-512.
  if constexpr (kFused && sizeof(V) == 32) return __builtin_ia32_vfmaddps256(a, b, c);
  if constexpr (kFused && sizeof(V) == 64) return __builtin_ia32_vfmaddps512_mask(a, b, c, 0xFFFF, 4);
#endif
  V r;
  for (size_t i = 0; i < kWidth<V>; ++i) r[i] = MulAdd<kFused>(a[i], b[i], c[i]);
  return r;
}

// Eight vectors of eight turned about their diagonal: r[i][j] becomes r[j][i]. Pairs
// interleaved, then pairs of pairs, then the halves swapped.
__attribute__((always_inline)) inline void Turn(Vec8* r) {
  Vec8 t[kRows], s[kRows];
  for (size_t i = 0; i < kRows; i += 2) {
    t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (size_t i = 0; i < kRows; i += 4) {
    s[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    s[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    s[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    s[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (size_t i = 0; i < 4; ++i) {
    r[i] = __builtin_shufflevector(s[i], s[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[i + 4] = __builtin_shufflevector(s[i], s[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// Columns [from, to) of the rows of a plane's `quantity`, turned so that column x of every row
// lies at in + stride * x: eight columns of each row at a time.
template <Quantity kQuantity>
__attribute__((always_inline)) inline void TurnIn(const AcrossPlane& plane, size_t from, size_t to, float* in,
                                                  size_t stride) {
  for (size_t x0 = from; x0 < to; x0 += kRows) {
    Vec8 r[kRows];
    for (size_t j = 0; j < kRows; ++j) {
      const Vec8 a = Load<Vec8>(plane.original[j] + x0);
      const Vec8 b = Load<Vec8>(plane.distorted[j] + x0);
      r[j] = kQuantity == kOriginal           ? a
             : kQuantity == kDistorted        ? b
             : kQuantity == kOriginalSquared  ? a * a
             : kQuantity == kDistortedSquared ? b * b
                                              : a * b;
    }
    Turn(r);
#pragma GCC unroll 8
    for (size_t i = 0; i < kRows; ++i) Store(in + (x0 + i) * stride, r[i]);
  }
}

__attribute__((always_inline)) inline void TurnIn(const AcrossPlane& plane, size_t from, size_t to, float* in,
                                                  size_t stride) {
  switch (plane.quantity) {
    case kOriginal:
      return TurnIn<kOriginal>(plane, from, to, in, stride);
    case kDistorted:
      return TurnIn<kDistorted>(plane, from, to, in, stride);
    case kOriginalSquared:
      return TurnIn<kOriginalSquared>(plane, from, to, in, stride);
    case kDistortedSquared:
      return TurnIn<kDistortedSquared>(plane, from, to, in, stride);
    default:
      return TurnIn<kProduct>(plane, from, to, in, stride);
  }
}

// The four steps from `n` on of term `k` of the recursion, for `blocks` fours one after
// another: each output from the four inputs and the two outputs before them, added to what the
// terms after it made (the last term, k = 2, made first), so that the terms add up as
// (first + (second + third)). One term at a time keeps its weights and values in registers.
template <bool kFused, class V, int k>
__attribute__((always_inline)) inline void FourSteps(const Recursion& g, const float* __restrict in,
                                                     float* __restrict made, int64_t n, int64_t blocks, V& prev,
                                                     V& prev2) {
  constexpr size_t kL = kWidth<V>;
  const V w0 = Splat<V>(g.in[k][0]), w1 = Splat<V>(g.in[k][1]), w2 = Splat<V>(g.in[k][2]), w3 = Splat<V>(g.in[k][3]);
  const V a0 = Splat<V>(g.prev[k][0]), a1 = Splat<V>(g.prev[k][1]), a2 = Splat<V>(g.prev[k][2]),
          a3 = Splat<V>(g.prev[k][3]);
  const V b0 = Splat<V>(g.prev2[k][0]), b1 = Splat<V>(g.prev2[k][1]), b2 = Splat<V>(g.prev2[k][2]),
          b3 = Splat<V>(g.prev2[k][3]);
  V p = prev, q = prev2;
  for (int64_t j = 0; j < blocks; ++j) {
    const int64_t at = n + 4 * j;
    // Inputs at - kRadius - 1 .. at - kRadius + 2 and at + kRadius - 1 .. at + kRadius + 2.
    const float* x = in + size_t(at - kRadius - 1) * kL;
    const V s0 = Load<V>(x) + Load<V>(x + 10 * kL);
    const V s1 = Load<V>(x + kL) + Load<V>(x + 11 * kL);
    const V s2 = Load<V>(x + 2 * kL) + Load<V>(x + 12 * kL);
    const V s3 = Load<V>(x + 3 * kL) + Load<V>(x + 13 * kL);
    V t0 = s0 * w0;
    t0 = MulAdd<kFused>(b0, q, t0);
    t0 = MulAdd<kFused>(a0, p, t0);
    V t1 = s0 * w1;
    t1 = MulAdd<kFused>(w0, s1, t1);
    t1 = MulAdd<kFused>(b1, q, t1);
    t1 = MulAdd<kFused>(a1, p, t1);
    V t2 = s0 * w2;
    t2 = MulAdd<kFused>(w1, s1, t2);
    t2 = MulAdd<kFused>(w0, s2, t2);
    t2 = MulAdd<kFused>(b2, q, t2);
    t2 = MulAdd<kFused>(a2, p, t2);
    V t3 = s0 * w3;
    t3 = MulAdd<kFused>(w2, s1, t3);
    t3 = MulAdd<kFused>(w1, s2, t3);
    t3 = MulAdd<kFused>(w0, s3, t3);
    t3 = MulAdd<kFused>(b3, q, t3);
    t3 = MulAdd<kFused>(a3, p, t3);
    q = t2;
    p = t3;
    float* out = made + size_t(at) * kL;
    if constexpr (k == 2) {
      Store(out, t0);
      Store(out + kL, t1);
      Store(out + 2 * kL, t2);
      Store(out + 3 * kL, t3);
    } else {
      Store(out, t0 + Load<V>(out));
      Store(out + kL, t1 + Load<V>(out + kL));
      Store(out + 2 * kL, t2 + Load<V>(out + 2 * kL));
      Store(out + 3 * kL, t3 + Load<V>(out + 3 * kL));
    }
  }
  prev = p;
  prev2 = q;
}

// The blur across for as many planes as V holds eight rows of (V's lanes 8h .. 8h + 7 are the
// rows of plane h), `count` of them given. It goes along the rows a chunk at a time: the chunk
// turned in, the steps of the recursion its columns allow, the eights of columns made turned
// back out while they are still in the cache closest to the processor.
template <bool kFused, class V>
__attribute__((always_inline)) inline void BlurAcrossWith(const AcrossPlane* planes, int count, size_t piece,
                                                          size_t step, uint32_t width, size_t padded, float* scratch) {
  constexpr size_t kLanesOf = kWidth<V>;
  constexpr int kPlanes = int(kLanesOf / kRows);
  constexpr size_t kChunk = kAcrossChunk;
  const Recursion& g = TheRecursion();
  // Column x of the rows turned in, and of those made, at x * kLanesOf.
  float* __restrict in = scratch;
  float* __restrict made = scratch + padded * kLanesOf;
  const auto inAt = [&](int64_t x) { return Load<V>(in + size_t(x) * kLanesOf); };
  const auto madeAt = [&](int64_t x) { return made + size_t(x) * kLanesOf; };
  const int64_t size = width;
  V prev[3] = {}, prev2[3] = {};
  // One step: the first and last few, where an input may lie past an edge.
  const auto single = [&](int64_t n) {
    V in1[3], prev1[3], prev2nd[3];
    for (int k = 0; k < 3; ++k) {
      in1[k] = Splat<V>(g.in[k][0]);
      prev1[k] = Splat<V>(g.prev[k][0]);
      prev2nd[k] = Splat<V>(g.prev2[k][0]);
    }
    const V left = n - kRadius - 1 >= 0 ? inAt(n - kRadius - 1) : V{};
    const V right = n + kRadius - 1 < size ? inAt(n + kRadius - 1) : V{};
    const V sum = left + right;
    V term[3];
    for (int k = 0; k < 3; ++k) {
      V v = sum * in1[k];
      v = MulAdd<kFused>(prev2nd[k], prev2[k], v);
      prev2[k] = prev[k];
      v = MulAdd<kFused>(prev1[k], prev[k], v);
      prev[k] = v;
      term[k] = v;
    }
    if (n >= 0) Store(madeAt(n), term[0] + (term[1] + term[2]));
  };
  // Eight columns made, turned back into rows, in pieces; past the picture's edge, zeros.
  const auto turnOut = [&](size_t x0) {
    for (size_t x = std::max<size_t>(x0, width); x < x0 + kRows; ++x) Store(madeAt(int64_t(x)), V{});
    for (int h = 0; h < std::min(count, kPlanes); ++h) {
      Vec8 r[kRows];
#pragma GCC unroll 8
      for (size_t i = 0; i < kRows; ++i) r[i] = Load<Vec8>(madeAt(int64_t(x0 + i)) + h * kRows);
      Turn(r);
      const size_t at = x0 / piece * step + x0 % piece;
      float* const* out = planes[h].out;
      const uint32_t rows = planes[h].rows;
      // Unrolled, so that the rows stay in registers.
#pragma GCC unroll 8
      for (size_t j = 0; j < kRows; ++j)
        if (j < rows) Store(out[j] + at, r[j]);
    }
  };
  // The steps in the published order: one at a time for the first eight outputs, four at a time
  // while all their inputs lie inside the row, one at a time for the rest.
  int64_t n = -kRadius + 1;
  size_t turnedOut = 0;
  for (size_t from = 0; from < padded; from += kChunk) {
    const size_t to = std::min(padded, from + kChunk);
    for (int h = 0; h < kPlanes; ++h) {
      if (h < count) {
        TurnIn(planes[h], from, to, in + h * kRows, kLanesOf);
      } else {
        for (size_t x = from; x < to; ++x) Store(in + x * kLanesOf + h * kRows, Vec8{});
      }
    }
    // Inputs are in up to `to` (all of them, once the row is in).
    const int64_t inTo = to == padded ? std::numeric_limits<int64_t>::max() : int64_t(to);
    for (;;) {
      if (n < std::min<int64_t>(8, size) || (n >= size - kRadius - 2 && n < size)) {
        if (n + kRadius - 1 >= inTo) break;
        single(n++);
      } else if (n < size) {
        // Fours that start before the last few outputs and whose inputs are all in.
        const auto fours = [](int64_t room) { return room > 0 ? (room + 3) / 4 : 0; };
        const int64_t blocks = std::min(fours(size - kRadius - 2 - n), fours(inTo - kRadius - 2 - n));
        if (blocks == 0) break;
        FourSteps<kFused, V, 2>(g, in, made, n, blocks, prev[2], prev2[2]);
        FourSteps<kFused, V, 1>(g, in, made, n, blocks, prev[1], prev2[1]);
        FourSteps<kFused, V, 0>(g, in, made, n, blocks, prev[0], prev2[0]);
        n += 4 * blocks;
      } else {
        break;
      }
    }
    for (; turnedOut + kRows <= size_t(std::max<int64_t>(n, 0)) || (n >= size && turnedOut < to); turnedOut += kRows)
      turnOut(turnedOut);
  }
}

// The blur down columns [from, to) in sets of kSets vectors of columns, their recursion held in
// registers down all the rows (several sets, so that one set's steps fill the others' wait for
// their last).
template <bool kFused, class V, size_t kSets>
__attribute__((always_inline)) inline void BlurDownWith(const float* const* ahead, const float* const* behind,
                                                        float* const* out, uint32_t rows, float* const* state,
                                                        size_t from, size_t to) {
  constexpr size_t kLanesOf = kWidth<V>;
  const Recursion& g = TheRecursion();
  const V n2[3] = {Splat<V>(g.n2[0]), Splat<V>(g.n2[1]), Splat<V>(g.n2[2])};
  const V minusD1[3] = {Splat<V>(-g.d1[0]), Splat<V>(-g.d1[1]), Splat<V>(-g.d1[2])};
  for (size_t x = from; x + kSets * kLanesOf <= to; x += kSets * kLanesOf) {
    V last[kSets][3], before[kSets][3];
    for (size_t h = 0; h < kSets; ++h)
      for (size_t k = 0; k < 3; ++k) {
        last[h][k] = Load<V>(state[2 * k] + x + h * kLanesOf);
        before[h][k] = Load<V>(state[2 * k + 1] + x + h * kLanesOf);
      }
    // Row r's terms made into `made` from `last`, which it needs as the row before; the row
    // after takes them as its `last`, and `last` as its `before`. Rows go two at a time, each
    // making its terms where the row before last was, so no value is moved between registers.
    const auto row = [&](uint32_t r, V(&made)[kSets][3], const V(&previous)[kSets][3]) {
      for (size_t h = 0; h < kSets; ++h) {
        const size_t at = x + h * kLanesOf;
        const V sum = Load<V>(behind[r] + at) + Load<V>(ahead[r] + at);
        for (size_t k = 0; k < 3; ++k)
          made[h][k] = MulAdd<kFused>(n2[k], sum, MulAdd<kFused>(minusD1[k], previous[h][k], -made[h][k]));
        // The three terms added as (first + (second + third)).
        if (out[r]) Store(out[r] + at, made[h][0] + (made[h][1] + made[h][2]));
      }
    };
    uint32_t r = 0;
    for (; r + 2 <= rows; r += 2) {
      row(r, before, last);
      row(r + 1, last, before);
    }
    if (r < rows) {
      row(r, before, last);
      for (size_t h = 0; h < kSets; ++h)
        for (size_t k = 0; k < 3; ++k) std::swap(last[h][k], before[h][k]);
    }
    for (size_t h = 0; h < kSets; ++h)
      for (size_t k = 0; k < 3; ++k) {
        Store(state[2 * k] + x + h * kLanesOf, last[h][k]);
        Store(state[2 * k + 1] + x + h * kLanesOf, before[h][k]);
      }
  }
}

}  // namespace

const std::array<float, 256>& LinearLevels() {
  static const std::array<float, 256> levels = MakeLinearLevels();
  return levels;
}

namespace {
void ToLinearOneByOne(const uint8_t* rgb, float* __restrict r, float* __restrict g, float* __restrict b, uint32_t n) {
  const std::array<float, 256>& level = LinearLevels();
  for (uint32_t x = 0; x < n; ++x, rgb += 3) {
    r[x] = level[rgb[0]];
    g[x] = level[rgb[1]];
    b[x] = level[rgb[2]];
  }
}

#if RASTELLO_METRIC_X86
// Eight pixels at a time: each pixel's three bytes gathered as one word (with the next pixel's
// first byte, so the last pixel of the row, whose word would reach past it, goes one by one),
// then its levels gathered from the table.
__attribute__((target("avx2"))) void ToLinearGathered(const uint8_t* rgb, float* __restrict r, float* __restrict g,
                                                      float* __restrict b, uint32_t n) {
  const float* level = LinearLevels().data();
  const __m256i offsets = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
  const __m256i low = _mm256_set1_epi32(0xFF);
  uint32_t x = 0;
  for (; x + 8 < n; x += 8) {
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(rgb + size_t(3) * x), offsets, 1);
    const __m256i ri = _mm256_and_si256(words, low);
    const __m256i gi = _mm256_and_si256(_mm256_srli_epi32(words, 8), low);
    const __m256i bi = _mm256_and_si256(_mm256_srli_epi32(words, 16), low);
    _mm256_storeu_ps(r + x, _mm256_i32gather_ps(level, ri, 4));
    _mm256_storeu_ps(g + x, _mm256_i32gather_ps(level, gi, 4));
    _mm256_storeu_ps(b + x, _mm256_i32gather_ps(level, bi, 4));
  }
  _mm256_zeroupper();
  ToLinearOneByOne(rgb + size_t(3) * x, r + x, g + x, b + x, n - x);
}

// GCC 12 takes the intrinsics' undefined vectors for uninitialised ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The levels of the bytes of `bytes` that `by` picks (sixteen), from the table in registers.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) inline __m512 LookUp(const __m512* table, __m512i bytes,
                                                                                     __m512i by) {
  const __m512i index = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_permutexvar_epi8(by, bytes)));
  __m512 pairs[8];
  for (int k = 0; k < 8; ++k) pairs[k] = _mm512_permutex2var_ps(table[2 * k], index, table[2 * k + 1]);
  const __mmask16 bit5 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(32));
  const __mmask16 bit6 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(64));
  const __mmask16 bit7 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(128));
  __m512 fours[4];
  for (int k = 0; k < 4; ++k) fours[k] = _mm512_mask_blend_ps(bit5, pairs[2 * k], pairs[2 * k + 1]);
  const __m512 low = _mm512_mask_blend_ps(bit6, fours[0], fours[1]);
  const __m512 high = _mm512_mask_blend_ps(bit6, fours[2], fours[3]);
  return _mm512_mask_blend_ps(bit7, low, high);
}

// Sixteen pixels at a time without gathers, which cost several times their loads: their 48 bytes
// sorted into the R, G and B bytes by one byte shuffle each, and each level looked up in the
// table held in registers: eight permutes of thirty-two entries each, the one of a level's top
// three bits picked by blends.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void ToLinearPermuted(const uint8_t* rgb,
                                                                                      float* __restrict r,
                                                                                      float* __restrict g,
                                                                                      float* __restrict b, uint32_t n) {
  const float* level = LinearLevels().data();
  __m512 table[16];
  for (int i = 0; i < 16; ++i) table[i] = _mm512_loadu_ps(level + 16 * i);
  alignas(64) uint8_t order[3][64] = {};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 16; ++i) order[c][i] = uint8_t(3 * i + c);
  const __m512i byR = _mm512_load_si512(order[0]), byG = _mm512_load_si512(order[1]), byB = _mm512_load_si512(order[2]);
  uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    // The 48 bytes alone: nothing past the row is read.
    const __m512i bytes = _mm512_maskz_loadu_epi8((uint64_t(1) << 48) - 1, rgb + size_t(3) * x);
    _mm512_storeu_ps(r + x, LookUp(table, bytes, byR));
    _mm512_storeu_ps(g + x, LookUp(table, bytes, byG));
    _mm512_storeu_ps(b + x, LookUp(table, bytes, byB));
  }
  _mm256_zeroupper();
  ToLinearOneByOne(rgb + size_t(3) * x, r + x, g + x, b + x, n - x);
}
#pragma GCC diagnostic pop
#endif
}  // namespace

namespace {
// The mix of linear light is never below the bias (light is never negative), so the cube root
// is taken as it comes.
template <bool kWithB>
__attribute__((always_inline)) inline void ToXybWith(const float* __restrict r, const float* __restrict g,
                                                     const float* __restrict b, float* __restrict x,
                                                     float* __restrict y, float* __restrict z, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const float l = CubeRootAndAdd(
        __builtin_fmaf(kM00, r[i], __builtin_fmaf(kM01, g[i], __builtin_fmaf(kM02, b[i], kBias))), -kCbrtBias);
    const float m = CubeRootAndAdd(
        __builtin_fmaf(kM10, r[i], __builtin_fmaf(kM11, g[i], __builtin_fmaf(kM12, b[i], kBias))), -kCbrtBias);
    const float luma = 0.5f * (l + m);
    x[i] = 0.5f * (l - m) * 14.0f + 0.42f;
    y[i] = luma + 0.01f;
    if constexpr (kWithB) {
      const float s = CubeRootAndAdd(
          __builtin_fmaf(kM20, r[i], __builtin_fmaf(kM21, g[i], __builtin_fmaf(kM22, b[i], kBias))), -kCbrtBias);
      z[i] = (s - luma) + 0.55f;
    }
  }
}
}  // namespace

RASTELLO_METRIC_CLONES
void ToXyb(const float* r, const float* g, const float* b, float* x, float* y, float* z, uint32_t n) {
  if (z)
    ToXybWith<true>(r, g, b, x, y, z, n);
  else
    ToXybWith<false>(r, g, b, x, y, z, n);
}

#if RASTELLO_METRIC_X86
namespace {
// Built for AVX-512 (two planes of eight rows a vector, sixteen columns), for AVX2 and FMA
// (one plane, eight columns), and for the baseline (the same, fused steps in double).
__attribute__((target("arch=x86-64-v4"))) void BlurAcross512(const AcrossPlane* planes, int count, size_t piece,
                                                             size_t step, uint32_t width, size_t padded,
                                                             float* scratch) {
  BlurAcrossWith<true, Vec16>(planes, count, piece, step, width, padded, scratch);
}
__attribute__((target("arch=x86-64-v3"))) void BlurAcrossFused(const AcrossPlane* plane, size_t piece, size_t step,
                                                               uint32_t width, size_t padded, float* scratch) {
  BlurAcrossWith<true, Vec8>(plane, 1, piece, step, width, padded, scratch);
}
void BlurAcrossWide(const AcrossPlane* plane, size_t piece, size_t step, uint32_t width, size_t padded,
                    float* scratch) {
  BlurAcrossWith<false, Vec8>(plane, 1, piece, step, width, padded, scratch);
}
__attribute__((target("arch=x86-64-v4"))) void BlurDown512(const float* const* ahead, const float* const* behind,
                                                           float* const* out, uint32_t rows, float* const* state,
                                                           uint32_t columns) {
  const size_t pairs = columns / 32 * 32;
  BlurDownWith<true, Vec16, 2>(ahead, behind, out, rows, state, 0, pairs);
  BlurDownWith<true, Vec16, 1>(ahead, behind, out, rows, state, pairs, columns);
}
__attribute__((target("arch=x86-64-v3"))) void BlurDownFused(const float* const* ahead, const float* const* behind,
                                                             float* const* out, uint32_t rows, float* const* state,
                                                             uint32_t columns) {
  BlurDownWith<true, Vec8, 2>(ahead, behind, out, rows, state, 0, columns);
}
void BlurDownWide(const float* const* ahead, const float* const* behind, float* const* out, uint32_t rows,
                  float* const* state, uint32_t columns) {
  BlurDownWith<false, Vec8, 2>(ahead, behind, out, rows, state, 0, columns);
}

std::atomic<int> narrowest{int(BlurBuild::kAvx512)};

BlurBuild Widest() {
  static const BlurBuild widest = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return BlurBuild::kBaseline;
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vl");
    return avx512 ? BlurBuild::kAvx512 : BlurBuild::kAvx2;
  }();
  return widest;
}

BlurBuild Processor() { return BlurBuild(std::min(int(Widest()), narrowest.load(std::memory_order_relaxed))); }
}  // namespace

BlurBuild WidestBlurBuild() { return Widest(); }

void ToLinear(const uint8_t* rgb, float* r, float* g, float* b, uint32_t n) {
  static const bool permutes = __builtin_cpu_supports("avx512vbmi");
  switch (Processor()) {
    case BlurBuild::kAvx512:
      if (permutes) return ToLinearPermuted(rgb, r, g, b, n);
      [[fallthrough]];
    case BlurBuild::kAvx2:
      return ToLinearGathered(rgb, r, g, b, n);
    case BlurBuild::kBaseline:
      return ToLinearOneByOne(rgb, r, g, b, n);
  }
}

void UseBlurBuild(BlurBuild build) { narrowest = int(build); }

void BlurAcross(const AcrossPlane* planes, int count, uint32_t piece, size_t step, uint32_t width, uint32_t padded,
                float* scratch) {
  switch (Processor()) {
    case BlurBuild::kAvx512:
      BlurAcross512(planes, count, piece, step, width, padded, scratch);
      return;
    case BlurBuild::kAvx2:
      for (int i = 0; i < count; ++i) BlurAcrossFused(planes + i, piece, step, width, padded, scratch);
      return;
    case BlurBuild::kBaseline:
      for (int i = 0; i < count; ++i) BlurAcrossWide(planes + i, piece, step, width, padded, scratch);
      return;
  }
}

void BlurDown(const float* const* ahead, const float* const* behind, float* const* out, uint32_t rows,
              float* const* state, uint32_t columns) {
  switch (Processor()) {
    case BlurBuild::kAvx512:
      BlurDown512(ahead, behind, out, rows, state, columns);
      return;
    case BlurBuild::kAvx2:
      BlurDownFused(ahead, behind, out, rows, state, columns);
      return;
    case BlurBuild::kBaseline:
      BlurDownWide(ahead, behind, out, rows, state, columns);
      return;
  }
}
#else
BlurBuild WidestBlurBuild() { return BlurBuild::kBaseline; }

void ToLinear(const uint8_t* rgb, float* r, float* g, float* b, uint32_t n) { ToLinearOneByOne(rgb, r, g, b, n); }

void UseBlurBuild(BlurBuild) {}

void BlurAcross(const AcrossPlane* planes, int count, uint32_t piece, size_t step, uint32_t width, uint32_t padded,
                float* scratch) {
  for (int i = 0; i < count; ++i) BlurAcrossWith<true, Vec8>(planes + i, 1, piece, step, width, padded, scratch);
}

void BlurDown(const float* const* ahead, const float* const* behind, float* const* out, uint32_t rows,
              float* const* state, uint32_t columns) {
  BlurDownWith<true, Vec8, 2>(ahead, behind, out, rows, state, 0, columns);
}
#endif

namespace {
// The maps of eight pixels from `x`, added to the sums (lane j of each taking pixel x + j), the
// pixels from `n` on left out.
template <bool kLast>
__attribute__((always_inline)) inline void AddMapsAt(const float* const* blurred, const float* original,
                                                     const float* distorted, uint32_t x, uint32_t n, Vec8* sums) {
  const Vec8 m1 = Load<Vec8>(blurred[kOriginal] + x), m2 = Load<Vec8>(blurred[kDistorted] + x);
  // SSIM without its luminance denominator: the squared difference of the means is taken as it
  // is, the samples being perceptually spaced already. 1 - q is exact for every q that leaves
  // an error above 0.5, as the published program's double is.
  const Vec8 numM = 1.0f - (m1 - m2) * (m1 - m2);
  const Vec8 numS = 2.0f * (Load<Vec8>(blurred[kProduct] + x) - m1 * m2) + kC2;
  const Vec8 denS = (Load<Vec8>(blurred[kOriginalSquared] + x) - m1 * m1) +
                    (Load<Vec8>(blurred[kDistortedSquared] + x) - m2 * m2) + kC2;
  const Vec8 ssim = 1.0f - numM * numS / denS;
  // (1 + d2) / (1 + d1) - 1 for the distances d of each picture from its mean, written so that
  // single precision keeps the small differences. Above 0: the distorted picture has an edge
  // where the original is smooth; below: the other way round.
  const Vec8 e1 = Load<Vec8>(original + x) - m1, e2 = Load<Vec8>(distorted + x) - m2;
  const Vec8 d1 = e1 < 0 ? -e1 : e1, d2 = e2 < 0 ? -e2 : e2;
  const Vec8 edge = (d2 - d1) / (1.0f + d1);
  Vec8 terms[3] = {ssim > 0 ? ssim : 0, edge > 0 ? edge : 0, -edge > 0 ? -edge : 0};
  if constexpr (kLast) {
    const Vec8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto inside = lane < float(int32_t(n) - int32_t(x));
    for (Vec8& term : terms) term = inside ? term : 0;
  }
  for (size_t m = 0; m < 3; ++m) {
    const Vec8 v2 = terms[m] * terms[m];
    sums[2 * m] += terms[m];
    sums[2 * m + 1] += v2 * v2;
  }
}
}  // namespace

RASTELLO_METRIC_CLONES
void AddMaps(const float* const* blurred, const float* original, const float* distorted, uint32_t n, MapSums& sums) {
  static_assert(kLanes == 2 * kRows);
  // Each sum's lanes as two vectors of eight, the pixels' first eight of each sixteen and their
  // last eight.
  Vec8 first[MapSums::kCount], second[MapSums::kCount];
  for (int k = 0; k < MapSums::kCount; ++k) {
    first[k] = Load<Vec8>(sums.lanes[k]);
    second[k] = Load<Vec8>(sums.lanes[k] + kRows);
  }
  uint32_t x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    AddMapsAt<false>(blurred, original, distorted, x, n, first);
    AddMapsAt<false>(blurred, original, distorted, x + kRows, n, second);
  }
  if (x < n) {
    AddMapsAt<true>(blurred, original, distorted, x, n, first);
    if (x + kRows < n) AddMapsAt<true>(blurred, original, distorted, x + kRows, n, second);
  }
  for (int k = 0; k < MapSums::kCount; ++k) {
    Store(sums.lanes[k], first[k]);
    Store(sums.lanes[k] + kRows, second[k]);
  }
}

RASTELLO_METRIC_CLONES
void AddUpLanes(const MapSums& sums, double* totals) {
  static_assert(kLanes == 16);
  using Vec8d = double __attribute__((vector_size(64)));
  using Vec4d = double __attribute__((vector_size(32)));
  using Vec2d = double __attribute__((vector_size(16)));
  for (int k = 0; k < MapSums::kCount; ++k) {
    const Vec8 low = Load<Vec8>(sums.lanes[k]), high = Load<Vec8>(sums.lanes[k] + 8);
    const Vec8d eight = __builtin_convertvector(low, Vec8d) + __builtin_convertvector(high, Vec8d);
    const Vec4d four =
        __builtin_shufflevector(eight, eight, 0, 1, 2, 3) + __builtin_shufflevector(eight, eight, 4, 5, 6, 7);
    const Vec2d two = __builtin_shufflevector(four, four, 0, 1) + __builtin_shufflevector(four, four, 2, 3);
    totals[k] = two[0] + two[1];
  }
}

RASTELLO_METRIC_CLONES
void Halve(const float* __restrict top, const float* __restrict bottom, float* __restrict out, uint32_t width) {
  const size_t pairs = width / 2;
  for (size_t i = 0; i < pairs; ++i) {
    out[i] = (((top[2 * i] + top[2 * i + 1]) + bottom[2 * i]) + bottom[2 * i + 1]) * 0.25f;
  }
  if (width % 2) {
    const uint32_t last = width - 1;
    out[pairs] = (((top[last] + top[last]) + bottom[last]) + bottom[last]) * 0.25f;
  }
}

}  // namespace rastello::metric
