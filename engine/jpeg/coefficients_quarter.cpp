// The coefficients of a picture at 4:2:0 made from its capture at 4:4:4: what libjpeg's
// sampling and the DCT would take of the same rows, without converting their colours again.
#include <algorithm>
#include <cstddef>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/jpeg/coefficients.h"

namespace rastello {

namespace {

// A row of a chroma plane at a quarter, `columns` samples wide, into `out`: libjpeg's h2v2
// sampling of the plane's rows `above` and `below` (`width` samples, the last standing for every
// one past it), which adds 1 to the first sum of a row, 2 to the next, and so on in turn.
void QuarterRow(const unsigned char* above, const unsigned char* below, uint32_t width, uint32_t columns,
                unsigned char* out) {
  // Whole pairs of the picture's columns, then the padding.
  const uint32_t whole = std::min(columns, width / 2);
  uint32_t x = 0;
#if defined(__SSE2__)
  // Eight samples at a time: the pairs' sums in 16 bits.
  const __m128i low = _mm_set1_epi16(0xFF), bias = _mm_set_epi16(2, 1, 2, 1, 2, 1, 2, 1);
  for (; x + 8 <= whole; x += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 2 * size_t(x)));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + 2 * size_t(x)));
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)),
                                      _mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)));
    const __m128i quarter = _mm_srli_epi16(_mm_add_epi16(sum, bias), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(quarter, quarter));
  }
#endif
  for (; x < whole; ++x) {
    const size_t at = 2 * size_t(x);
    const unsigned sum = unsigned(above[at]) + above[at + 1] + below[at] + below[at + 1];
    out[x] = static_cast<unsigned char>((sum + 1 + (x & 1)) >> 2);
  }
  for (; x < columns; ++x) {
    const uint32_t left = std::min(2 * x, width - 1), right = std::min(2 * x + 1, width - 1);
    const unsigned sum = unsigned(above[left]) + above[right] + below[left] + below[right];
    out[x] = static_cast<unsigned char>((sum + 1 + (x & 1)) >> 2);
  }
}

}  // namespace

bool QuarterChromaOf(const Coefficients& full, const ChromaSamples& chroma, Coefficients& out) {
  out = Coefficients{};
  const uint32_t width = chroma.width, height = chroma.height;
  if (full.components.size() != 3 || width == 0 || height == 0) return false;
  for (const std::vector<unsigned char>& plane : chroma.plane)
    if (plane.size() != size_t(width) * height) return false;
  // The layout libjpeg gives 4:2:0: MCUs of 16 x 16 pixels, four luma blocks and one of each
  // chroma component, each component as many blocks as its samples take.
  out.mcusWide = (width + 15) / 16;
  out.mcusHigh = (height + 15) / 16;
  out.components.resize(3);
  ComponentBlocks& luma = out.components[0];
  luma = {2, 2, full.components[0].table, full.components[0].wide, full.components[0].high, full.components[0].values};
  // The rows of a chroma block row, padded to whole blocks.
  const uint32_t sampledHigh = (height + 1) / 2;
  for (size_t ci = 1; ci < 3; ++ci) {
    ComponentBlocks& c = out.components[ci];
    c.hSamp = c.vSamp = 1;
    c.table = full.components[ci].table;
    c.wide = out.mcusWide;
    c.high = out.mcusHigh;
    c.values.reset(new (std::nothrow) int16_t[c.blocks() * 64]);
    if (!c.values) {
      out = Coefficients{};
      return false;
    }
    const unsigned char* plane = chroma.plane[ci - 1].data();
    const uint32_t columns = c.wide * 8;
    std::vector<unsigned char> rows(size_t(columns) * 8);
    const unsigned char* at[8];
    for (int r = 0; r < 8; ++r) at[r] = rows.data() + size_t(r) * columns;
    for (uint32_t blockRow = 0; blockRow < c.high; ++blockRow) {
      for (uint32_t r = 0; r < 8; ++r) {
        // Past the picture's last row the last sampled row repeats, which is made of the last
        // row twice where the picture's height is odd.
        const uint32_t y = std::min(blockRow * 8 + r, sampledHigh - 1);
        const uint32_t top = std::min(2 * y, height - 1), bottom = std::min(2 * y + 1, height - 1);
        QuarterRow(plane + size_t(top) * width, plane + size_t(bottom) * width, width, columns,
                   rows.data() + size_t(r) * columns);
      }
      for (uint32_t b = 0; b < c.wide; ++b) ForwardDct(at, size_t(b) * 8, c.Block(blockRow, b));
    }
  }
  return true;
}

}  // namespace rastello
