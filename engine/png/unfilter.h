#pragma once
// Undoing PNG row filters, for the row reader and the bench that weighs its inflate.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rastello {

// Bytes of slack the rows given to UnfilterPngRow carry past their ends: the vector loads of
// the Paeth filter read a whole pixel's lane past the last byte.
inline constexpr size_t kUnfilterSlack = 8;

inline unsigned char PngPaethByte(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

#if defined(__SSE2__)
// The Paeth predictor in 16-bit lanes, chosen with masks as PngPaethByte chooses: a where
// pa <= pb and pa <= pc; else b where pb <= pc; else c.
inline __m128i PngPaethLanes(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  const __m128i pa = abs16(_mm_sub_epi16(b, c)), pb = abs16(_mm_sub_epi16(a, c));
  const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
  const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i useC = _mm_and_si128(_mm_cmpgt_epi16(pb, pc), notA);
  const __m128i pred = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, b));
  return _mm_or_si128(_mm_andnot_si128(useC, pred), _mm_and_si128(useC, c));
}
#endif

// UnfilterPngRow for pixels of `Bpp` bytes (1 for depths below 8 bits).
template <size_t Bpp>
inline bool UnfilterPngRowOf(int filter, unsigned char* row, const unsigned char* prior, size_t bytes) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (size_t i = Bpp; i < bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - Bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + prior[i]);
      return true;
    case 3:
      for (size_t i = 0; i < Bpp && i < bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + (prior[i] >> 1));
      for (size_t i = Bpp; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + ((row[i - Bpp] + prior[i]) >> 1));
      return true;
    case 4: {
      for (size_t i = 0; i < Bpp && i < bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + prior[i]);
#if defined(__SSE2__)
      if constexpr (Bpp >= 3) {
        // A pixel at a time in 16-bit lanes, choosing with masks as the scalar rule does; a
        // pixel of up to 4 bytes takes half a register, one of 6 or 8 all of it.
        const __m128i zero = _mm_setzero_si128();
        auto load = [&](const unsigned char* p) {
          if constexpr (Bpp <= 4) {
            int v;
            std::memcpy(&v, p, 4);
            return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
          } else {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
          }
        };
        __m128i a = load(row), c = load(prior);
        for (size_t i = Bpp; i < bytes; i += Bpp) {
          const __m128i b = load(prior + i);
          const __m128i pred = PngPaethLanes(a, b, c);
          const __m128i x = _mm_add_epi8(_mm_packus_epi16(load(row + i), zero), _mm_packus_epi16(pred, zero));
          unsigned char out[8];
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out), x);
          std::memcpy(row + i, out, Bpp);  // the slack keeps the wide load in bounds
          a = _mm_unpacklo_epi8(x, zero);
          c = b;
        }
        return true;
      }
#endif
      for (size_t i = Bpp; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + PngPaethByte(row[i - Bpp], prior[i], prior[i - Bpp]));
      return true;
    }
    default:
      return false;
  }
}

// Undoes the Paeth filter of two rows in place at once, `second` the row below `first`, for
// pixels of 3 or 4 bytes: the second row a pixel behind the first, each in half of the same
// registers, so that the two chains of pixels that depend on their left neighbours overlap.
// `prior` is the row above the first; the rows carry kUnfilterSlack bytes past their ends.
// The same bytes as UnfilterPngRow on each. Rows of fewer than three pixels go one at a time.
template <size_t Bpp>
inline void UnpaethTwoRows(unsigned char* first, unsigned char* second, const unsigned char* prior, size_t bytes) {
  static_assert(Bpp == 3 || Bpp == 4);
  auto scalar = [&](unsigned char* row, const unsigned char* above, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      row[i] = static_cast<unsigned char>(row[i] +
                                          (i < Bpp ? above[i] : PngPaethByte(row[i - Bpp], above[i], above[i - Bpp])));
  };
#if defined(__SSE2__)
  if (bytes >= 3 * Bpp) {
    const __m128i zero = _mm_setzero_si128();
    auto bytes4 = [](const unsigned char* p) {
      int v;
      std::memcpy(&v, p, 4);
      return _mm_cvtsi32_si128(v);
    };
    // The first pixel of the first row, then the second's first and the first's next pixel.
    scalar(first, prior, 0, 2 * Bpp);
    scalar(second, first, 0, Bpp);
    // Lanes 0-3 hold a pixel of the first row, lanes 4-7 the pixel a step back of the second.
    __m128i x = _mm_unpacklo_epi64(_mm_unpacklo_epi8(bytes4(first + Bpp), zero),
                                   _mm_unpacklo_epi8(bytes4(second), zero));  // the results to the left
    __m128i b = _mm_unpacklo_epi64(_mm_unpacklo_epi8(bytes4(prior + Bpp), zero),
                                   _mm_unpacklo_epi8(bytes4(first), zero));  // above, a step back
    for (size_t i = 2 * Bpp; i < bytes; i += Bpp) {
      const __m128i a = x, c = b;
      b = _mm_unpacklo_epi64(_mm_unpacklo_epi8(bytes4(prior + i), zero), x);
      const __m128i pred = PngPaethLanes(a, b, c);
      const __m128i raw = _mm_unpacklo_epi32(bytes4(first + i), bytes4(second + i - Bpp));
      const __m128i sum = _mm_add_epi8(raw, _mm_packus_epi16(pred, zero));
      const int low = _mm_cvtsi128_si32(sum), high = _mm_cvtsi128_si32(_mm_srli_si128(sum, 4));
      std::memcpy(first + i, &low, Bpp);  // the slack keeps the wide loads in bounds
      std::memcpy(second + i - Bpp, &high, Bpp);
      x = _mm_unpacklo_epi8(sum, zero);
    }
    scalar(second, first, bytes - Bpp, bytes);  // the second row's last pixel
    return;
  }
#endif
  scalar(first, prior, 0, bytes);
  scalar(second, first, 0, bytes);
}

// Undoes one row's filter in place. `prior` is the row above (zeros above the first);
// `bpp` bytes a pixel: 1 (for depths below 8 bits too), 2, 3, 4, 6 or 8. Both rows carry
// kUnfilterSlack bytes past their ends. False for an unknown filter.
inline bool UnfilterPngRow(int filter, unsigned char* row, const unsigned char* prior, size_t bytes, size_t bpp) {
  switch (bpp) {
    case 1:
      return UnfilterPngRowOf<1>(filter, row, prior, bytes);
    case 2:
      return UnfilterPngRowOf<2>(filter, row, prior, bytes);
    case 3:
      return UnfilterPngRowOf<3>(filter, row, prior, bytes);
    case 4:
      return UnfilterPngRowOf<4>(filter, row, prior, bytes);
    case 6:
      return UnfilterPngRowOf<6>(filter, row, prior, bytes);
    case 8:
      return UnfilterPngRowOf<8>(filter, row, prior, bytes);
    default:
      return false;
  }
}

}  // namespace rastello
