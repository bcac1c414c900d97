// Resampling filters, weights and sums: FreeImage's formulas with its constants and its order
// of operations, so that every weight and every value comes out the same to the last bit.
#include "engine/pixels/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The across pass has a copy for AVX, chosen when the processor has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RASTELLO_AVX_ACROSS 1
#else
#define RASTELLO_AVX_ACROSS 0
#endif

// A multiply and add fused into one rounding would not match FreeImage: the build compiles this
// file with -ffp-contract=off, and this says so again to clang.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace rastello {
namespace {

constexpr double kPi = 3.1415926535897932384626433832795;

double Box(double x) { return std::fabs(x) <= 0.5 ? 1.0 : 0.0; }

double Bilinear(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// Mitchell and Netravali's cubic with b = c = 1/3.
struct Cubic {
  double p0, p2, p3, q0, q1, q2, q3;
};
constexpr Cubic MakeCubic(double b, double c) {
  return {(6 - 2 * b) / 6,        (-18 + 12 * b + 6 * c) / 6, (12 - 9 * b - 6 * c) / 6, (8 * b + 24 * c) / 6,
          (-12 * b - 48 * c) / 6, (6 * b + 30 * c) / 6,       (-b - 6 * c) / 6};
}
constexpr Cubic kMitchell = MakeCubic(1 / double(3), 1 / double(3));

double Bicubic(double x) {
  const Cubic& k = kMitchell;
  x = std::fabs(x);
  if (x < 1) return k.p0 + x * x * (k.p2 + x * k.p3);
  if (x < 2) return k.q0 + x * (k.q1 + x * (k.q2 + x * k.q3));
  return 0;
}

double CatmullRom(double x) {
  if (x < -2) return 0;
  if (x < -1) return 0.5 * (4 + x * (8 + x * (5 + x)));
  if (x < 0) return 0.5 * (2 + x * x * (-5 - 3 * x));
  if (x < 1) return 0.5 * (2 + x * x * (-5 + 3 * x));
  if (x < 2) return 0.5 * (4 + x * (-8 + x * (5 - x)));
  return 0;
}

double Sinc(double x) {
  if (x != 0) {
    x *= kPi;
    return std::sin(x) / x;
  }
  return 1;
}

double Lanczos3(double x) {
  x = std::fabs(x);
  if (x < 3) return Sinc(x) * Sinc(x / 3);
  return 0;
}

double BSpline(double x) {
  x = std::fabs(x);
  if (x < 1) return (4 + x * x * (-6 + 3 * x)) / 6;
  if (x < 2) {
    const double t = 2 - x;
    return t * t * t / 6;
  }
  return 0;
}

}  // namespace

const Kernel* KernelOf(ResampleFilter filter) {
  static constexpr Kernel kBox{0.5, Box}, kBilinear{1, Bilinear}, kBicubic{2, Bicubic}, kCatmullRom{2, CatmullRom},
      kLanczos3{3, Lanczos3}, kBSpline{2, BSpline};
  switch (filter) {
    case ResampleFilter::Box:
      return &kBox;
    case ResampleFilter::Bilinear:
      return &kBilinear;
    case ResampleFilter::Bicubic:
      return &kBicubic;
    case ResampleFilter::CatmullRom:
      return &kCatmullRom;
    case ResampleFilter::Lanczos3:
      return &kLanczos3;
    case ResampleFilter::BSpline:
      return &kBSpline;
  }
  return nullptr;
}

Taps MakeTaps(const Kernel& kernel, unsigned dstSize, unsigned srcSize) {
  const double scale = double(dstSize) / double(srcSize);
  // Shrinking widens the filter so that it covers every source pixel.
  const double width = scale < 1.0 ? kernel.width / scale : kernel.width;
  const double filterScale = scale < 1.0 ? scale : 1.0;
  const double offset = 0.5 / scale;

  Taps taps;
  taps.first.resize(dstSize);
  taps.count.resize(dstSize);
  taps.start.resize(dstSize);
  taps.weights.reserve(size_t(dstSize) * size_t(2 * std::ceil(width) + 1));
  for (unsigned u = 0; u < dstSize; ++u) {
    const double center = double(u) / scale + offset;
    const int left = std::max(0, int(center - width + 0.5));
    const int right = std::min(int(center + width + 0.5), int(srcSize));
    const size_t start = taps.weights.size();
    double total = 0;
    for (int s = left; s < right; ++s) {
      const double weight = filterScale * kernel.at(filterScale * (double(s) + 0.5 - center));
      taps.weights.push_back(weight);
      total += weight;
    }
    if (total > 0 && total != 1)
      for (size_t i = start; i < taps.weights.size(); ++i) taps.weights[i] /= total;
    size_t count = taps.weights.size() - start;
    while (count > 0 && taps.weights[start + count - 1] == 0) --count;
    taps.first[u] = unsigned(left);
    taps.count[u] = unsigned(count);
    taps.start[u] = start;
    taps.total += count;
  }
  return taps;
}

namespace {

using V2 = double __attribute__((vector_size(16)));
using V4 = double __attribute__((vector_size(32)));

inline uint8_t ToByte(double v) {
  const int i = int(v + 0.5);
  return uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

// out[j] = ToByte(v[j]) for j < count.
[[gnu::always_inline]] inline void ToBytes(const double* v, uint8_t* out, size_t count) {
  size_t j = 0;
#if defined(__SSE2__)
  // Truncation, then saturation to 16 and to 8 bits, clamp exactly as ToByte does.
  const __m128d half = _mm_set1_pd(0.5);
  auto four = [&](size_t at) {
    const __m128i low = _mm_cvttpd_epi32(_mm_add_pd(_mm_loadu_pd(v + at), half));
    const __m128i high = _mm_cvttpd_epi32(_mm_add_pd(_mm_loadu_pd(v + at + 2), half));
    return _mm_unpacklo_epi64(low, high);
  };
  for (; j + 8 <= count; j += 8) {
    const __m128i words = _mm_packs_epi32(four(j), four(j + 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
  }
  if (j + 4 <= count) {
    const __m128i words = _mm_packs_epi32(four(j), four(j));
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + j, &bytes, 4);
    j += 4;
  }
#endif
  for (; j < count; ++j) out[j] = ToByte(v[j]);
}

// out[j] = double(in[j]) for j < count.
[[gnu::always_inline]] inline void Widen(const uint8_t* in, double* out, size_t count) {
  size_t j = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; j + 8 <= count; j += 8) {
    const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + j)), zero);
    const __m128i low = _mm_unpacklo_epi16(words, zero), high = _mm_unpackhi_epi16(words, zero);
    _mm_storeu_pd(out + j, _mm_cvtepi32_pd(low));
    _mm_storeu_pd(out + j + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(low, 0xEE)));
    _mm_storeu_pd(out + j + 4, _mm_cvtepi32_pd(high));
    _mm_storeu_pd(out + j + 6, _mm_cvtepi32_pd(_mm_shuffle_epi32(high, 0xEE)));
  }
#endif
  for (; j < count; ++j) out[j] = in[j];
}

// sum[j] += w[g] * in[g][j] for j < count, adding g = 0 .. G-1 in turn: the order of taps
// FreeImage sums in, a few rows per sweep over the sums.
template <unsigned G>
void AddRows(double* sum, const uint8_t* const* in, const double* w, size_t count) {
  size_t j = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128d weight[G];
  for (unsigned g = 0; g < G; ++g) weight[g] = _mm_set1_pd(w[g]);
  for (; j + 8 <= count; j += 8) {
    __m128d s0 = _mm_loadu_pd(sum + j), s1 = _mm_loadu_pd(sum + j + 2);
    __m128d s2 = _mm_loadu_pd(sum + j + 4), s3 = _mm_loadu_pd(sum + j + 6);
    for (unsigned g = 0; g < G; ++g) {
      const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[g] + j)), zero);
      const __m128i low = _mm_unpacklo_epi16(words, zero), high = _mm_unpackhi_epi16(words, zero);
      s0 = _mm_add_pd(s0, _mm_mul_pd(weight[g], _mm_cvtepi32_pd(low)));
      s1 = _mm_add_pd(s1, _mm_mul_pd(weight[g], _mm_cvtepi32_pd(_mm_shuffle_epi32(low, 0xEE))));
      s2 = _mm_add_pd(s2, _mm_mul_pd(weight[g], _mm_cvtepi32_pd(high)));
      s3 = _mm_add_pd(s3, _mm_mul_pd(weight[g], _mm_cvtepi32_pd(_mm_shuffle_epi32(high, 0xEE))));
    }
    _mm_storeu_pd(sum + j, s0);
    _mm_storeu_pd(sum + j + 2, s1);
    _mm_storeu_pd(sum + j + 4, s2);
    _mm_storeu_pd(sum + j + 6, s3);
  }
#endif
  for (; j < count; ++j) {
    double s = sum[j];
    for (unsigned g = 0; g < G; ++g) s += w[g] * double(in[g][j]);
    sum[j] = s;
  }
}

// Rows the across pass resamples together: their samples, column by column, fill the vector
// registers, so that each weight serves them all.
template <int C>
constexpr unsigned kBlockRows = C == 1 ? 16 : 4;

// Bytes of widened samples the across pass works through at a time: they stay in the
// first-level cache while the taps go over them.
constexpr size_t kStripBytes = size_t(16) << 10;

// Source columns in a strip of the across pass: enough for the widest window.
template <int C>
unsigned StripColumns(const Taps& taps) {
  const unsigned widest = *std::max_element(taps.count.begin(), taps.count.end());
  return std::max(unsigned(kStripBytes / (sizeof(double) * kBlockRows<C> * C)), widest);
}

#if RASTELLO_AVX_ACROSS
// to[0..3] = the four bytes from `pixel` on.
__attribute__((target("avx"), always_inline)) inline void PutFour(const uint8_t* pixel, double* to) {
  int32_t word;
  std::memcpy(&word, pixel, 4);
  _mm256_storeu_pd(to, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word))));
}

// The samples of pixels [left, left + width) of the R rows `in`, widened to doubles, pixel by
// pixel into `columns`: sample c of pixel left + s of row r at s * R * C + r * C + c. Each pixel
// but the last goes in as four samples: for three-sample pixels the fourth is the next one's
// first (read within the row) and lands where the next row's pixel, or the next column's, is
// written after it. A function of its own, as AVX instructions cannot be inlined into Across
// itself, only into a function compiled for AVX.
template <int C, unsigned R>
__attribute__((target("avx"))) void ColumnsAvx(const uint8_t* const* in, unsigned left, unsigned width,
                                               double* columns) {
  static_assert(C == 3 || C == 4);
  constexpr unsigned N = R * C;
  if (width == 0) return;
  double* column = columns;
  for (unsigned s = 0; s + 1 < width; ++s, column += N)
    for (unsigned r = 0; r < R; ++r) PutFour(in[r] + size_t(left + s) * C, column + size_t(r) * C);
  for (unsigned r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) column[size_t(r) * C + c] = in[r][size_t(left + width - 1) * C + c];
}
#endif

// Resamples rows [y0, y1) of `src` across, to the width of `taps`, summing in vectors of type V.
// Each lane of a sum takes its taps one by one from the first, a multiply and then an add, so
// the width of V changes nothing in the values. Always inlined, so that the copy for AVX is
// compiled with AVX throughout.
template <int C, typename V>
[[gnu::always_inline]] inline void Across(RowPlane src, RowPlane dst, const Taps& taps, unsigned y0, unsigned y1,
                                          AcrossScratch& scratch) {
  constexpr unsigned R = kBlockRows<C>;
  constexpr unsigned N = R * C;                       // samples per source column of a block
  constexpr unsigned L = sizeof(V) / sizeof(double);  // samples per vector
  constexpr unsigned K = N / L;                       // vectors per source column
  static_assert(N % L == 0);
  const unsigned dstWidth = unsigned(taps.first.size());
  const unsigned stripColumns = unsigned(scratch.columns.size() / N);
  double* const columns = scratch.columns.data();
  double* const row = scratch.row.data();
  for (unsigned y = y0; y < y1; y += R) {
    const unsigned rows = std::min(R, y1 - y);
    const uint8_t* in[R];
    uint8_t* out[R];
    for (unsigned r = 0; r < R; ++r) {
      in[r] = src.Row(y + std::min(r, rows - 1));
      out[r] = r < rows ? dst.Row(y + r) : scratch.spare.data();
    }
    for (unsigned x0 = 0, x1 = 0; x0 < dstWidth; x0 = x1) {
      // The outputs whose windows fit in a strip from the first one's window on.
      const unsigned left = taps.first[x0];
      unsigned right = left;
      for (; x1 < dstWidth && taps.first[x1] + taps.count[x1] - left <= stripColumns; ++x1)
        right = std::max(right, taps.first[x1] + taps.count[x1]);
      const unsigned width = right - left;
#if RASTELLO_AVX_ACROSS
      if constexpr (sizeof(V) == 32 && C > 1) {
        ColumnsAvx<C, R>(in, left, width, columns);
      } else
#endif
        for (unsigned r = 0; r < R; ++r) {
          Widen(in[r] + size_t(left) * C, row, size_t(width) * C);
          double* column = columns + size_t(r) * C;
          for (unsigned s = 0; s < width; ++s, column += N)
            std::memcpy(column, row + size_t(s) * C, sizeof(double) * C);
        }

      for (unsigned x = x0; x < x1; ++x) {
        const double* w = taps.weights.data() + taps.start[x];
        const double* sample = columns + size_t(taps.first[x] - left) * N;
        V sum[K] = {};
        for (unsigned i = 0, n = taps.count[x]; i < n; ++i, sample += N) {
          V weight = {};
          for (unsigned l = 0; l < L; ++l) weight[l] = w[i];
#pragma GCC unroll 16
          for (unsigned k = 0; k < K; ++k) {
            V v;
            std::memcpy(&v, sample + size_t(L) * k, sizeof v);
            sum[k] += weight * v;
          }
        }
        double value[N];
        std::memcpy(value, sum, sizeof value);
        uint8_t bytes[N];
        ToBytes(value, bytes, N);
        for (unsigned r = 0; r < R; ++r) std::memcpy(out[r] + size_t(x) * C, bytes + r * C, C);
      }
    }
  }
}

template <int C>
void AcrossPlain(RowPlane src, RowPlane dst, const Taps& taps, unsigned y0, unsigned y1, AcrossScratch& scratch) {
  Across<C, V2>(src, dst, taps, y0, y1, scratch);
}

#if RASTELLO_AVX_ACROSS
template <int C>
__attribute__((target("avx"))) void AcrossAvx(RowPlane src, RowPlane dst, const Taps& taps, unsigned y0, unsigned y1,
                                              AcrossScratch& scratch) {
  Across<C, V4>(src, dst, taps, y0, y1, scratch);
  // Plain SSE code after this would wait on the upper halves of the registers.
  _mm256_zeroupper();
}

bool ProcessorHasAvx() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return has;
}
#endif

std::atomic<bool> avxAcrossAllowed{true};

template <int C>
AcrossScratch MakeScratch(const Taps& taps) {
  AcrossScratch s;
  s.columns.resize(size_t(StripColumns<C>(taps)) * kBlockRows<C> * C);
  s.row.resize(size_t(StripColumns<C>(taps)) * C);
  s.spare.resize(taps.first.size() * C);
  return s;
}

inline uint16_t ToWord(double v) {
  const int i = int(v + 0.5);
  return uint16_t(i < 0 ? 0 : i > 0xFFFF ? 0xFFFF : i);
}

template <int C>
void AcrossWide(const uint16_t* in, uint16_t* out, const Taps& taps) {
  const size_t dstWidth = taps.first.size();
  for (size_t x = 0; x < dstWidth; ++x, out += C) {
    const double* w = taps.weights.data() + taps.start[x];
    const uint16_t* pixel = in + size_t(taps.first[x]) * C;
    double sum[C] = {};
    for (unsigned i = 0, n = taps.count[x]; i < n; ++i, pixel += C)
      for (int c = 0; c < C; ++c) sum[c] += w[i] * double(pixel[c]);
    for (int c = 0; c < C; ++c) out[c] = ToWord(sum[c]);
  }
}

}  // namespace

void ResampleAcrossWide(int channels, const uint16_t* in, uint16_t* out, const Taps& taps) {
  switch (channels) {
    case 1:
      AcrossWide<1>(in, out, taps);
      break;
    case 3:
      AcrossWide<3>(in, out, taps);
      break;
    case 4:
      AcrossWide<4>(in, out, taps);
      break;
  }
}

void ResampleDownWide(const uint16_t* const* rows, const double* weights, unsigned count, size_t length,
                      uint16_t* out) {
  constexpr size_t kChunk = 1024;
  double sum[kChunk];
  for (size_t c0 = 0; c0 < length; c0 += kChunk) {
    const size_t m = std::min(kChunk, length - c0);
    std::fill(sum, sum + m, 0.0);
    for (unsigned i = 0; i < count; ++i) {
      const double w = weights[i];
      const uint16_t* in = rows[i] + c0;
      for (size_t j = 0; j < m; ++j) sum[j] += w * double(in[j]);
    }
    for (size_t j = 0; j < m; ++j) out[c0 + j] = ToWord(sum[j]);
  }
}

AcrossScratch MakeAcrossScratch(const Taps& taps, int channels) {
  AcrossScratch s;
  switch (channels) {
    case 1:
      s = MakeScratch<1>(taps);
      break;
    case 3:
      s = MakeScratch<3>(taps);
      break;
    case 4:
      s = MakeScratch<4>(taps);
      break;
  }
  return s;
}

void AllowAvxAcross(bool allow) { avxAcrossAllowed.store(allow, std::memory_order_relaxed); }

bool AvxAcross() {
#if RASTELLO_AVX_ACROSS
  return avxAcrossAllowed.load(std::memory_order_relaxed) && ProcessorHasAvx();
#else
  return false;
#endif
}

void ResampleAcross(int channels, RowPlane src, RowPlane dst, const Taps& taps, unsigned y0, unsigned y1,
                    AcrossScratch& scratch) {
#if RASTELLO_AVX_ACROSS
  if (AvxAcross()) {
    switch (channels) {
      case 1:
        AcrossAvx<1>(src, dst, taps, y0, y1, scratch);
        break;
      case 3:
        AcrossAvx<3>(src, dst, taps, y0, y1, scratch);
        break;
      case 4:
        AcrossAvx<4>(src, dst, taps, y0, y1, scratch);
        break;
    }
    return;
  }
#endif
  switch (channels) {
    case 1:
      AcrossPlain<1>(src, dst, taps, y0, y1, scratch);
      break;
    case 3:
      AcrossPlain<3>(src, dst, taps, y0, y1, scratch);
      break;
    case 4:
      AcrossPlain<4>(src, dst, taps, y0, y1, scratch);
      break;
  }
}

void ResampleDown(const uint8_t* const* rows, const double* weights, unsigned count, size_t length, uint8_t* out) {
  // Samples summed at a time: few enough for their sums to stay in the first-level cache.
  constexpr size_t kChunk = 1024;
  double sum[kChunk];
  for (size_t c0 = 0; c0 < length; c0 += kChunk) {
    const size_t m = std::min(kChunk, length - c0);
    std::fill(sum, sum + m, 0.0);
    const uint8_t* in[4];
    unsigned i = 0;
    auto take = [&](unsigned g) {
      for (unsigned k = 0; k < g; ++k) in[k] = rows[i + k] + c0;
    };
    for (; i + 4 <= count; i += 4) {
      take(4);
      AddRows<4>(sum, in, weights + i, m);
    }
    take(count - i);
    switch (count - i) {
      case 3:
        AddRows<3>(sum, in, weights + i, m);
        break;
      case 2:
        AddRows<2>(sum, in, weights + i, m);
        break;
      case 1:
        AddRows<1>(sum, in, weights + i, m);
        break;
    }
    ToBytes(sum, out + c0, m);
  }
}

}  // namespace rastello
