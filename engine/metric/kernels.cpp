#include "engine/metric/kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>

// Loops built for AVX2 as well, where GCC can pick at load time; the blur's are built apart
// (below), as their fused multiply-adds need the processor's FMA or a stand-in.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define RASTELLO_METRIC_X86 1
#define RASTELLO_METRIC_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
// GCC declares the FMA builtins once something is built for FMA; this makes them known from
// here on.
#pragma GCC push_options
#pragma GCC target("fma")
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

// The SSIM constant of the contrast term (the metric has no luminance constant).
constexpr float kC2 = 0.0009f;

// Cube root of v >= kBias: a first guess from the bits of the float, then two steps of
// Halley's method, each of which triples the correct digits (the guess is within 4 %).
inline float CubeRoot(float v) {
  const uint32_t guess = std::bit_cast<uint32_t>(v) / 3 + 0x2A5137A0u;
  const float y = std::bit_cast<float>(guess);
  const float y3 = y * y * y;
  const float z = y * (y3 + 2.0f * v) / (2.0f * y3 + v);
  const float z3 = z * z * z;
  return z * (z3 + 2.0f * v) / (2.0f * z3 + v);
}

// The larger of the two, as a value (which the vectoriser takes as a select).
template <class T>
inline T AtLeast(T v, T least) {
  return v > least ? v : least;
}

std::array<float, 256> MakeLinearLevels() {
  std::array<float, 256> levels{};
  for (int i = 0; i < 256; ++i) {
    const double v = i / 255.0;
    levels[i] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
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

// Eight floats, one of each of eight rows; kept whole in registers. Only ever passed to and
// from functions that are inlined, so the ABI of passing them (which AVX changes) never
// matters.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using Vec = float __attribute__((vector_size(32)));
constexpr size_t kRows = kRowsAcross;
static_assert(sizeof(Vec) == kRows * sizeof(float));

__attribute__((always_inline)) inline Vec Load(const float* p) {
  Vec v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline void Store(float* p, const Vec& v) { __builtin_memcpy(p, &v, sizeof v); }
__attribute__((always_inline)) inline Vec Splat(float v) { return Vec{} + v; }

// a * b + c rounded once: the processor's fused multiply-add, or the same in double precision
// (exact product, one rounding to double and one to float).
template <bool kFused>
__attribute__((always_inline)) inline float MulAdd(float a, float b, float c) {
  if constexpr (kFused) {
    return __builtin_fmaf(a, b, c);
  } else {
    return static_cast<float>(static_cast<double>(a) * b + c);
  }
}
template <bool kFused>
__attribute__((always_inline)) inline Vec MulAdd(const Vec& a, const Vec& b, const Vec& c) {
#if RASTELLO_METRIC_X86
  // Only ever inlined into the functions built for AVX2 and FMA.
  if constexpr (kFused) return __builtin_ia32_vfmaddps256(a, b, c);
#endif
  Vec r;
  for (size_t i = 0; i < kRows; ++i) r[i] = MulAdd<kFused>(a[i], b[i], c[i]);
  return r;
}

// Eight vectors of eight turned about their diagonal: r[i][j] becomes r[j][i]. Pairs
// interleaved, then pairs of pairs, then the halves swapped.
__attribute__((always_inline)) inline void Turn(Vec* r) {
  Vec t[kRows], s[kRows];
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

template <bool kFused>
__attribute__((always_inline)) inline void BlurAcrossWith(const float* const* one, const float* const* two,
                                                          Quantity quantity, float* const* out, uint32_t piece,
                                                          size_t step, uint32_t width, uint32_t padded,
                                                          float* scratch) {
  const Recursion& g = TheRecursion();
  float* __restrict in = scratch;
  float* __restrict made = scratch + padded * kRows;
  // The rows' samples turned so that in + 8 x holds sample x of every row.
  for (size_t x0 = 0; x0 < padded; x0 += kRows) {
    Vec r[kRows];
    for (size_t j = 0; j < kRows; ++j) {
      const Vec a = one[j] ? Load(one[j] + x0) : Vec{};
      const Vec b = two[j] ? Load(two[j] + x0) : Vec{};
      r[j] = quantity == kOriginal           ? a
             : quantity == kDistorted        ? b
             : quantity == kOriginalSquared  ? a * a
             : quantity == kDistortedSquared ? b * b
                                             : a * b;
    }
    Turn(r);
    for (size_t i = 0; i < kRows; ++i) Store(in + (x0 + i) * kRows, r[i]);
  }
  const int64_t size = width;
  const int64_t rows = kRows;
  // The recursion's weights, each in every lane.
  Vec in1[3][4], prev1[3][4], prev2nd[3][4];
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 4; ++l) {
      in1[k][l] = Splat(g.in[k][l]);
      prev1[k][l] = Splat(g.prev[k][l]);
      prev2nd[k][l] = Splat(g.prev2[k][l]);
    }
  Vec prev[3] = {}, prev2[3] = {};
  // One step: the first and last few, where an input may lie past an edge.
  const auto single = [&](int64_t n) {
    const Vec left = n - kRadius - 1 >= 0 ? Load(in + (n - kRadius - 1) * rows) : Vec{};
    const Vec right = n + kRadius - 1 < size ? Load(in + (n + kRadius - 1) * rows) : Vec{};
    const Vec sum = left + right;
    Vec term[3];
    for (int k = 0; k < 3; ++k) {
      Vec v = sum * in1[k][0];
      v = MulAdd<kFused>(prev2nd[k][0], prev2[k], v);
      prev2[k] = prev[k];
      v = MulAdd<kFused>(prev1[k][0], prev[k], v);
      prev[k] = v;
      term[k] = v;
    }
    if (n >= 0) Store(made + n * rows, term[0] + (term[1] + term[2]));
  };
  int64_t n = -kRadius + 1;
  for (; n < std::min<int64_t>(8, size); ++n) single(n);
  // Four steps at once, each output from the four inputs and the two outputs before them.
  for (; n < size - kRadius - 2; n += 4) {
    const float* left = in + (n - kRadius - 1) * rows;
    const float* right = in + (n + kRadius - 1) * rows;
    const Vec s0 = Load(left) + Load(right);
    const Vec s1 = Load(left + kRows) + Load(right + kRows);
    const Vec s2 = Load(left + 2 * kRows) + Load(right + 2 * kRows);
    const Vec s3 = Load(left + 3 * kRows) + Load(right + 3 * kRows);
    // The terms are made last first, so that they add up as (first + (second + third)).
    Vec out0 = Vec{}, out1 = Vec{}, out2 = Vec{}, out3 = Vec{};
#pragma GCC unroll 3
    for (int k = 2; k >= 0; --k) {
      const Vec* w = in1[k];
      const Vec& p = prev[k];
      const Vec& q = prev2[k];
      Vec t0 = s0 * w[0];
      t0 = MulAdd<kFused>(prev2nd[k][0], q, t0);
      t0 = MulAdd<kFused>(prev1[k][0], p, t0);
      Vec t1 = s0 * w[1];
      t1 = MulAdd<kFused>(w[0], s1, t1);
      t1 = MulAdd<kFused>(prev2nd[k][1], q, t1);
      t1 = MulAdd<kFused>(prev1[k][1], p, t1);
      Vec t2 = s0 * w[2];
      t2 = MulAdd<kFused>(w[1], s1, t2);
      t2 = MulAdd<kFused>(w[0], s2, t2);
      t2 = MulAdd<kFused>(prev2nd[k][2], q, t2);
      t2 = MulAdd<kFused>(prev1[k][2], p, t2);
      Vec t3 = s0 * w[3];
      t3 = MulAdd<kFused>(w[2], s1, t3);
      t3 = MulAdd<kFused>(w[1], s2, t3);
      t3 = MulAdd<kFused>(w[0], s3, t3);
      t3 = MulAdd<kFused>(prev2nd[k][3], q, t3);
      t3 = MulAdd<kFused>(prev1[k][3], p, t3);
      prev2[k] = t2;
      prev[k] = t3;
      if (k == 2) {
        out0 = t0, out1 = t1, out2 = t2, out3 = t3;
      } else {
        out0 = t0 + out0, out1 = t1 + out1, out2 = t2 + out2, out3 = t3 + out3;
      }
    }
    Store(made + n * rows, out0);
    Store(made + (n + 1) * rows, out1);
    Store(made + (n + 2) * rows, out2);
    Store(made + (n + 3) * rows, out3);
  }
  for (; n < size; ++n) single(n);
  for (size_t x = width; x < padded; ++x) Store(made + x * kRows, Vec{});
  // Turned back into rows, in pieces.
  for (size_t x0 = 0; x0 < padded; x0 += kRows) {
    Vec r[kRows];
    for (size_t i = 0; i < kRows; ++i) r[i] = Load(made + (x0 + i) * kRows);
    Turn(r);
    const size_t at = x0 / piece * step + x0 % piece;
    for (size_t j = 0; j < kRows; ++j)
      if (out[j]) Store(out[j] + at, r[j]);
  }
}

template <bool kFused>
__attribute__((always_inline)) inline void BlurDownWith(const float* const* ahead, const float* const* behind,
                                                        float* const* out, uint32_t rows, float* const* state,
                                                        uint32_t columns) {
  const Recursion& g = TheRecursion();
  const Vec n2[3] = {Splat(g.n2[0]), Splat(g.n2[1]), Splat(g.n2[2])};
  const Vec minusD1[3] = {Splat(-g.d1[0]), Splat(-g.d1[1]), Splat(-g.d1[2])};
  // Sixteen columns at a time, their recursion held in registers down all the rows (two sets
  // of eight, so that one set's steps fill the other's wait for its last).
  constexpr size_t kSets = 2;
  for (size_t x = 0; x < columns; x += kSets * kRows) {
    Vec last[kSets][3], before[kSets][3];
    for (size_t h = 0; h < kSets; ++h)
      for (size_t k = 0; k < 3; ++k) {
        last[h][k] = Load(state[2 * k] + x + h * kRows);
        before[h][k] = Load(state[2 * k + 1] + x + h * kRows);
      }
    for (uint32_t r = 0; r < rows; ++r) {
      for (size_t h = 0; h < kSets; ++h) {
        const size_t at = x + h * kRows;
        const Vec sum = Load(behind[r] + at) + Load(ahead[r] + at);
        Vec term[3];
        for (int k = 0; k < 3; ++k) {
          term[k] = MulAdd<kFused>(n2[k], sum, MulAdd<kFused>(minusD1[k], last[h][k], -before[h][k]));
          before[h][k] = last[h][k];
          last[h][k] = term[k];
        }
        // The three terms added as (first + (second + third)).
        if (out[r]) Store(out[r] + at, term[0] + (term[1] + term[2]));
      }
    }
    for (size_t h = 0; h < kSets; ++h)
      for (size_t k = 0; k < 3; ++k) {
        Store(state[2 * k] + x + h * kRows, last[h][k]);
        Store(state[2 * k + 1] + x + h * kRows, before[h][k]);
      }
  }
}

}  // namespace

const std::array<float, 256>& LinearLevels() {
  static const std::array<float, 256> levels = MakeLinearLevels();
  return levels;
}

void ToLinear(const uint8_t* rgb, float* __restrict r, float* __restrict g, float* __restrict b, uint32_t n) {
  const std::array<float, 256>& level = LinearLevels();
  for (uint32_t x = 0; x < n; ++x, rgb += 3) {
    r[x] = level[rgb[0]];
    g[x] = level[rgb[1]];
    b[x] = level[rgb[2]];
  }
}

// The mix of linear light is never below the bias (light is never negative), so the cube root
// is taken as it comes.
RASTELLO_METRIC_CLONES
void ToXyb(const float* __restrict r, const float* __restrict g, const float* __restrict b, float* __restrict x,
           float* __restrict y, float* __restrict z, uint32_t n) {
  const float cbrtBias = std::cbrt(kBias);
  for (uint32_t i = 0; i < n; ++i) {
    const float l = CubeRoot(kM00 * r[i] + kM01 * g[i] + kM02 * b[i] + kBias) - cbrtBias;
    const float m = CubeRoot(kM10 * r[i] + kM11 * g[i] + kM12 * b[i] + kBias) - cbrtBias;
    const float s = CubeRoot(kM20 * r[i] + kM21 * g[i] + kM22 * b[i] + kBias) - cbrtBias;
    const float luma = 0.5f * (l + m);
    x[i] = 0.5f * (l - m) * 14.0f + 0.42f;
    y[i] = luma + 0.01f;
    z[i] = (s - luma) + 0.55f;
  }
}

#if RASTELLO_METRIC_X86
namespace {
__attribute__((target("arch=x86-64-v3"))) void BlurAcrossFused(const float* const* one, const float* const* two,
                                                               Quantity quantity, float* const* out, uint32_t piece,
                                                               size_t step, uint32_t width, uint32_t padded,
                                                               float* scratch) {
  BlurAcrossWith<true>(one, two, quantity, out, piece, step, width, padded, scratch);
}
void BlurAcrossWide(const float* const* one, const float* const* two, Quantity quantity, float* const* out,
                    uint32_t piece, size_t step, uint32_t width, uint32_t padded, float* scratch) {
  BlurAcrossWith<false>(one, two, quantity, out, piece, step, width, padded, scratch);
}
__attribute__((target("arch=x86-64-v3"))) void BlurDownFused(const float* const* ahead, const float* const* behind,
                                                             float* const* out, uint32_t rows, float* const* state,
                                                             uint32_t columns) {
  BlurDownWith<true>(ahead, behind, out, rows, state, columns);
}
void BlurDownWide(const float* const* ahead, const float* const* behind, float* const* out, uint32_t rows,
                  float* const* state, uint32_t columns) {
  BlurDownWith<false>(ahead, behind, out, rows, state, columns);
}
bool HasFma() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return has;
}
}  // namespace

void BlurAcross(const float* const* original, const float* const* distorted, Quantity quantity, float* const* out,
                uint32_t piece, size_t step, uint32_t width, uint32_t padded, float* scratch) {
  if (HasFma())
    BlurAcrossFused(original, distorted, quantity, out, piece, step, width, padded, scratch);
  else
    BlurAcrossWide(original, distorted, quantity, out, piece, step, width, padded, scratch);
}

void BlurDown(const float* const* ahead, const float* const* behind, float* const* out, uint32_t rows,
              float* const* state, uint32_t columns) {
  if (HasFma())
    BlurDownFused(ahead, behind, out, rows, state, columns);
  else
    BlurDownWide(ahead, behind, out, rows, state, columns);
}
#else
void BlurAcross(const float* const* original, const float* const* distorted, Quantity quantity, float* const* out,
                uint32_t piece, size_t step, uint32_t width, uint32_t padded, float* scratch) {
  BlurAcrossWith<true>(original, distorted, quantity, out, piece, step, width, padded, scratch);
}

void BlurDown(const float* const* ahead, const float* const* behind, float* const* out, uint32_t rows,
              float* const* state, uint32_t columns) {
  BlurDownWith<true>(ahead, behind, out, rows, state, columns);
}
#endif

RASTELLO_METRIC_CLONES
void AddMaps(const float* const* blurred, const float* __restrict original, const float* __restrict distorted,
             uint32_t n, MapSums& sums) {
  const float* __restrict mu1 = blurred[kOriginal];
  const float* __restrict mu2 = blurred[kDistorted];
  const float* __restrict s11 = blurred[kOriginalSquared];
  const float* __restrict s22 = blurred[kDistortedSquared];
  const float* __restrict s12 = blurred[kProduct];
  const uint32_t whole = (n + kLanes - 1) / kLanes * kLanes;
  for (uint32_t x0 = 0; x0 < whole; x0 += kLanes) {
    for (uint32_t j = 0; j < kLanes; ++j) {
      const uint32_t x = x0 + j;
      const float m1 = mu1[x], m2 = mu2[x];
      // SSIM without its luminance denominator: the squared difference of the means is
      // taken as it is, the samples being perceptually spaced already. 1 - q is exact for
      // every q that leaves an error above 0.5, as the published program's double is.
      const float numM = 1.0f - (m1 - m2) * (m1 - m2);
      const float numS = 2 * (s12[x] - m1 * m2) + kC2;
      const float denS = (s11[x] - m1 * m1) + (s22[x] - m2 * m2) + kC2;
      const float ssim = 1.0f - numM * numS / denS;
      // Above 0: the distorted picture has an edge where the original is smooth; below: the
      // other way round.
      const float edge = (1.0f + std::fabs(distorted[x] - m2)) / (1.0f + std::fabs(original[x] - m1)) - 1.0f;
      const bool inside = x < n;
      const float terms[3] = {inside ? AtLeast(ssim, 0.0f) : 0.0f, inside ? AtLeast(edge, 0.0f) : 0.0f,
                              inside ? AtLeast(-edge, 0.0f) : 0.0f};
      for (size_t m = 0; m < 3; ++m) {
        const float v2 = terms[m] * terms[m];
        sums.lanes[2 * m][j] += terms[m];
        sums.lanes[2 * m + 1][j] += v2 * v2;
      }
    }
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
