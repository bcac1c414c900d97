#pragma once
// Undoing PNG row filters, for the row reader and the bench that weighs its inflate.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rastello {

inline unsigned char PngPaethByte(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes one row's filter in place. `prior` is the row above (zeros above the first);
// `bpp` bytes a pixel. Both rows carry 4 bytes of slack at their ends. False for an unknown
// filter. Always inlined: out of line, copying a pixel of `bpp` bytes becomes a call to memcpy
// for every pixel.
[[gnu::always_inline]] inline bool UnfilterPngRow(int filter, unsigned char* row, const unsigned char* prior,
                                                  size_t bytes, size_t bpp) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + prior[i]);
      return true;
    case 3:
      for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<unsigned char>(row[i] + (prior[i] >> 1));
      for (size_t i = bpp; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
      return true;
    case 4: {
      for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<unsigned char>(row[i] + prior[i]);
#if defined(__SSE2__)
      // A pixel at a time in 16-bit lanes, choosing with masks as the scalar rule does.
      const __m128i zero = _mm_setzero_si128();
      auto load = [&](const unsigned char* p) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
      };
      auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
      __m128i a = load(row), c = load(prior);
      for (size_t i = bpp; i < bytes; i += bpp) {
        const __m128i b = load(prior + i);
        const __m128i pa = abs16(_mm_sub_epi16(b, c)), pb = abs16(_mm_sub_epi16(a, c));
        const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
        const __m128i useC =
            _mm_and_si128(_mm_cmpgt_epi16(pb, pc), _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        __m128i pred = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, b));
        pred = _mm_or_si128(_mm_andnot_si128(useC, pred), _mm_and_si128(useC, c));
        const __m128i x = _mm_add_epi8(_mm_packus_epi16(load(row + i), zero), _mm_packus_epi16(pred, zero));
        const int out = _mm_cvtsi128_si32(x);
        std::memcpy(row + i, &out, bpp);  // the slack keeps a 4-byte load in bounds
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
      }
#else
      for (size_t i = bpp; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + PngPaethByte(row[i - bpp], prior[i], prior[i - bpp]));
#endif
      return true;
    }
    default:
      return false;
  }
}

}  // namespace rastello
