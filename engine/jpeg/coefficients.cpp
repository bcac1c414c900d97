// Taking the DCT of every block once: a libjpeg compressor converts the colours and samples the
// rows as for any JPEG, and its coefficient stage is replaced by one that keeps each block's
// DCT instead of quantising and coding it.
#include "engine/jpeg/coefficients.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/jpeg/encoder_setup.h"
#include "engine/jpeg/quantise.h"

static_assert(std::is_same_v<decltype(jpeg_c_coef_controller::compress_data), boolean (*)(j_compress_ptr, JSAMPIMAGE)>);
static_assert(sizeof(JSAMPLE) == 1, "8-bit samples");

namespace rastello {

namespace {

// libjpeg's accurate integer DCT: the Loeffler-Ligtenberg-Moschytz factorisation with 13-bit
// constants, rows first (kept to 2 more bits), then columns; the result is 8 times the DCT.
// Each output is a sum of products of its inputs rounded once, so the products may be grouped
// in any way: the vector code multiplies pairs of inputs by pairs of combined constants.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr int32_t kFix0298631336 = 2446;
constexpr int32_t kFix0390180644 = 3196;
constexpr int32_t kFix0541196100 = 4433;
constexpr int32_t kFix0765366865 = 6270;
constexpr int32_t kFix0899976223 = 7373;
constexpr int32_t kFix1175875602 = 9633;
constexpr int32_t kFix1501321110 = 12299;
constexpr int32_t kFix1847759065 = 15137;
constexpr int32_t kFix1961570560 = 16069;
constexpr int32_t kFix2053119869 = 16819;
constexpr int32_t kFix2562915447 = 20995;
constexpr int32_t kFix3072711026 = 25172;

// One 1-D pass over eight values `d` (a row or a column), as libjpeg writes it.
template <bool kFirst>
void PassPortable(int32_t* d, int stride) {
  auto at = [&](int k) -> int32_t& { return d[ptrdiff_t(k) * stride]; };
  auto descale = [](int32_t x, int n) { return (x + (1 << (n - 1))) >> n; };
  const int32_t tmp0 = at(0) + at(7), tmp7 = at(0) - at(7);
  const int32_t tmp1 = at(1) + at(6), tmp6 = at(1) - at(6);
  const int32_t tmp2 = at(2) + at(5), tmp5 = at(2) - at(5);
  const int32_t tmp3 = at(3) + at(4), tmp4 = at(3) - at(4);
  const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  const int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  const int shift = kFirst ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  at(0) = kFirst ? (tmp10 + tmp11) * (1 << kPass1Bits) : descale(tmp10 + tmp11, kPass1Bits);
  at(4) = kFirst ? (tmp10 - tmp11) * (1 << kPass1Bits) : descale(tmp10 - tmp11, kPass1Bits);
  const int32_t z1 = (tmp12 + tmp13) * kFix0541196100;
  at(2) = descale(z1 + tmp13 * kFix0765366865, shift);
  at(6) = descale(z1 - tmp12 * kFix1847759065, shift);
  const int32_t z5 = (tmp4 + tmp5 + tmp6 + tmp7) * kFix1175875602;
  const int32_t b1 = (tmp4 + tmp7) * -kFix0899976223, b2 = (tmp5 + tmp6) * -kFix2562915447;
  const int32_t b3 = (tmp4 + tmp6) * -kFix1961570560 + z5, b4 = (tmp5 + tmp7) * -kFix0390180644 + z5;
  at(7) = descale(tmp4 * kFix0298631336 + b1 + b3, shift);
  at(5) = descale(tmp5 * kFix2053119869 + b2 + b4, shift);
  at(3) = descale(tmp6 * kFix3072711026 + b2 + b3, shift);
  at(1) = descale(tmp7 * kFix1501321110 + b1 + b4, shift);
}

#if defined(__SSE2__)

// The odd outputs as sums over tmp4..tmp7, and the even ones over tmp13 and tmp12: the
// products of the passes above gathered by input.
constexpr int16_t kOdd[4][4] = {
    {2260, 6437, 9633, 11363},     // output 1
    {-6436, -11362, -2259, 9633},  // output 3
    {9633, 2261, -11362, 6437},    // output 5
    {-11363, 9633, -6436, 2260},   // output 7
};
static_assert(kOdd[3][0] == kFix0298631336 - kFix0899976223 - kFix1961570560 + kFix1175875602);
static_assert(kOdd[0][3] == kFix1501321110 - kFix0899976223 - kFix0390180644 + kFix1175875602);
static_assert(kOdd[2][1] == kFix2053119869 - kFix2562915447 - kFix0390180644 + kFix1175875602);
static_assert(kOdd[1][2] == kFix3072711026 - kFix2562915447 - kFix1961570560 + kFix1175875602);

inline __m128i Pair(int16_t a, int16_t b) { return _mm_set_epi16(b, a, b, a, b, a, b, a); }

// Rounds the lowest `shift` bits off two halves of 32-bit sums and packs them into one.
inline __m128i Descaled(__m128i low, __m128i high, int shift) {
  const __m128i half = _mm_set1_epi32(1 << (shift - 1));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, half), shift),
                         _mm_srai_epi32(_mm_add_epi32(high, half), shift));
}

// a * ka + b * kb + c * kc + e * ke for eight lanes, rounded; (a, b) and (c, e) come as
// interleaved pairs, low and high halves.
template <int kRow>
inline __m128i Sum4(__m128i ab0, __m128i ab1, __m128i ce0, __m128i ce1, int shift) {
  const __m128i p = Pair(kOdd[kRow][0], kOdd[kRow][1]), q = Pair(kOdd[kRow][2], kOdd[kRow][3]);
  return Descaled(_mm_add_epi32(_mm_madd_epi16(ab0, p), _mm_madd_epi16(ce0, q)),
                  _mm_add_epi32(_mm_madd_epi16(ab1, p), _mm_madd_epi16(ce1, q)), shift);
}

template <bool kFirst>
inline void PassSse2(__m128i* d) {
  const __m128i tmp0 = _mm_add_epi16(d[0], d[7]), tmp7 = _mm_sub_epi16(d[0], d[7]);
  const __m128i tmp1 = _mm_add_epi16(d[1], d[6]), tmp6 = _mm_sub_epi16(d[1], d[6]);
  const __m128i tmp2 = _mm_add_epi16(d[2], d[5]), tmp5 = _mm_sub_epi16(d[2], d[5]);
  const __m128i tmp3 = _mm_add_epi16(d[3], d[4]), tmp4 = _mm_sub_epi16(d[3], d[4]);
  const __m128i tmp10 = _mm_add_epi16(tmp0, tmp3), tmp13 = _mm_sub_epi16(tmp0, tmp3);
  const __m128i tmp11 = _mm_add_epi16(tmp1, tmp2), tmp12 = _mm_sub_epi16(tmp1, tmp2);
  const int shift = kFirst ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  if constexpr (kFirst) {
    d[0] = _mm_slli_epi16(_mm_add_epi16(tmp10, tmp11), kPass1Bits);
    d[4] = _mm_slli_epi16(_mm_sub_epi16(tmp10, tmp11), kPass1Bits);
  } else {
    const __m128i half = _mm_set1_epi16(1 << (kPass1Bits - 1));
    d[0] = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(tmp10, tmp11), half), kPass1Bits);
    d[4] = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(tmp10, tmp11), half), kPass1Bits);
  }
  const __m128i e0 = _mm_unpacklo_epi16(tmp13, tmp12), e1 = _mm_unpackhi_epi16(tmp13, tmp12);
  const __m128i k2 = Pair(int16_t(kFix0541196100 + kFix0765366865), int16_t(kFix0541196100));
  const __m128i k6 = Pair(int16_t(kFix0541196100), int16_t(kFix0541196100 - kFix1847759065));
  d[2] = Descaled(_mm_madd_epi16(e0, k2), _mm_madd_epi16(e1, k2), shift);
  d[6] = Descaled(_mm_madd_epi16(e0, k6), _mm_madd_epi16(e1, k6), shift);
  const __m128i p0 = _mm_unpacklo_epi16(tmp4, tmp5), p1 = _mm_unpackhi_epi16(tmp4, tmp5);
  const __m128i q0 = _mm_unpacklo_epi16(tmp6, tmp7), q1 = _mm_unpackhi_epi16(tmp6, tmp7);
  d[1] = Sum4<0>(p0, p1, q0, q1, shift);
  d[3] = Sum4<1>(p0, p1, q0, q1, shift);
  d[5] = Sum4<2>(p0, p1, q0, q1, shift);
  d[7] = Sum4<3>(p0, p1, q0, q1, shift);
}

inline void Transpose(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

#endif

// The compressor whose coefficient stage keeps the blocks.
struct Capture : JpegEncoder {
  Coefficients* out = nullptr;
  ChromaSamples* chroma = nullptr;  // kept as they pass, when wanted
  uint32_t iMcuRow = 0;
};

// libjpeg hands over one row of MCUs at a time: each component's samples, converted and
// sampled, padded to whole blocks.
boolean KeepBlocks(j_compress_ptr cinfo, JSAMPIMAGE input) {
  auto& capture = *static_cast<Capture*>(static_cast<JpegEncoder*>(cinfo->client_data));
  for (size_t ci = 0; ci < capture.out->components.size(); ++ci) {
    ComponentBlocks& c = capture.out->components[ci];
    const uint32_t first = capture.iMcuRow * uint32_t(c.vSamp);
    const uint32_t rows = std::min<uint32_t>(uint32_t(c.vSamp), c.high - std::min(c.high, first));
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t b = 0; b < c.wide; ++b)
        ForwardDct(input[ci] + size_t(r) * DCTSIZE, size_t(b) * DCTSIZE, c.Block(first + r, b));
  }
  if (ChromaSamples* chroma = capture.chroma) {
    // At 4:4:4 an MCU row is 8 rows of every component, the last padded past the picture.
    const uint32_t top = capture.iMcuRow * DCTSIZE;
    const uint32_t rows = std::min<uint32_t>(DCTSIZE, chroma->height - std::min(chroma->height, top));
    for (int p = 0; p < 2; ++p)
      for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(chroma->plane[p].data() + size_t(top + r) * chroma->width, input[p + 1][r], chroma->width);
  }
  ++capture.iMcuRow;
  return TRUE;
}

// Whatever libjpeg writes (its headers) goes nowhere.
struct Nowhere {
  jpeg_destination_mgr pub;
  JOCTET buffer[4096];
};
void NowhereStart(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Nowhere*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
}
boolean NowhereMore(j_compress_ptr cinfo) {
  NowhereStart(cinfo);
  return TRUE;
}
void NowhereEnd(j_compress_ptr) {}

}  // namespace

void ForwardDctPortable(const unsigned char* const* rows, size_t column, int16_t* out) {
  int32_t d[64];
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) d[r * 8 + k] = int32_t(rows[r][column + size_t(k)]) - 128;
  for (int r = 0; r < 8; ++r) PassPortable<true>(d + ptrdiff_t(r) * 8, 1);
  for (int c = 0; c < 8; ++c) PassPortable<false>(d + c, 8);
  for (int k = 0; k < 64; ++k) out[k] = int16_t(d[kZigZagToNatural[k]]);
}

void ForwardDct(const unsigned char* const* rows, size_t column, int16_t* out) {
#if defined(__SSE2__)
  const __m128i centre = _mm_set1_epi16(128), none = _mm_setzero_si128();
  __m128i d[8];
  for (int r = 0; r < 8; ++r)
    d[r] = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[r] + column)), none),
                         centre);
  Transpose(d);  // d[k]: sample k of each row
  PassSse2<true>(d);
  Transpose(d);  // d[r]: row r of the first pass
  PassSse2<false>(d);
  alignas(16) int16_t natural[64];
  for (int k = 0; k < 8; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(natural + ptrdiff_t(k) * 8), d[k]);
#pragma GCC unroll 64
  // Unrolled, the places are constants: a load and a store each, where the loop took six.
  for (int k = 0; k < 64; ++k) out[k] = natural[kZigZagToNatural[k]];
#else
  ForwardDctPortable(rows, column, out);
#endif
}

void KeepLumaOnly(Coefficients& coefficients) {
  if (coefficients.components.empty()) return;
  coefficients.components.resize(1);
  ComponentBlocks& luma = coefficients.components[0];
  // One component is one block an MCU: the blocks that cover the picture, no more.
  luma.hSamp = luma.vSamp = 1;
  coefficients.mcusWide = luma.wide;
  coefficients.mcusHigh = luma.high;
}

void SampleRows(const Coefficients& from, uint32_t step, uint32_t offset, Coefficients& to, uint32_t& rows) {
  const uint32_t whole = from.mcusHigh > 0 ? from.mcusHigh - 1 : 0;
  std::vector<uint32_t> starts;
  for (uint32_t r = offset; r < whole; r += step) starts.push_back(r);
  CopyMcuRows(from, starts, 1, to);
  int mostV = 1;
  for (const ComponentBlocks& c : from.components) mostV = std::max(mostV, from.components.size() > 1 ? c.vSamp : 1);
  rows = to.mcusHigh * uint32_t(mostV) * DCTSIZE;
}

void CopyMcuRows(const Coefficients& from, const std::vector<uint32_t>& starts, uint32_t band, Coefficients& to) {
  to = Coefficients{};
  to.mcusWide = from.mcusWide;
  to.mcusHigh = uint32_t(starts.size()) * band;
  const bool interleaved = from.components.size() > 1;
  for (const ComponentBlocks& c : from.components) {
    const uint32_t v = interleaved ? uint32_t(c.vSamp) : 1;
    ComponentBlocks& s = to.components.emplace_back();
    s.hSamp = c.hSamp;
    s.vSamp = c.vSamp;
    s.table = c.table;
    s.wide = c.wide;
    s.high = to.mcusHigh * v;
    s.values.reset(new int16_t[s.blocks() * 64]);
    uint32_t at = 0;
    for (uint32_t r : starts)
      for (uint32_t y = 0; y < band * v; ++y, ++at)
        std::memcpy(s.Block(at, 0), c.Block(r * v + y, 0), size_t(c.wide) * 64 * sizeof(int16_t));
  }
}

uint64_t CoefficientBytes(const JpegJob& job) {
  const SamplingFactors luma = job.components == 1 ? SamplingFactors{1, 1} : LumaFactors(job.options.sampling);
  auto blocks = [](uint64_t pixels, int factor, int most) {
    return (pixels * uint64_t(factor) + uint64_t(8) * uint64_t(most) - 1) / (uint64_t(8) * uint64_t(most));
  };
  uint64_t total = blocks(job.width, luma.h, luma.h) * blocks(job.height, luma.v, luma.v);
  if (job.components > 1) total += 2 * blocks(job.width, 1, luma.h) * blocks(job.height, 1, luma.v);
  return total * 64 * sizeof(int16_t);
}

uint64_t CoefficientWorkBytes(const JpegJob& job) {
  const uint64_t blocks = CoefficientBytes(job);
  if (job.options.mode != JpegMode::Smallest || job.components == 1 || job.options.sampling != JpegSampling::k444)
    return blocks;
  JpegJob quarter = job;
  quarter.options.sampling = JpegSampling::k420;
  // The quarter's luma is the same blocks.
  const uint64_t luma = ((uint64_t(job.width) + 7) / 8) * ((uint64_t(job.height) + 7) / 8) * 64 * sizeof(int16_t);
  return blocks + CoefficientBytes(quarter) - luma + uint64_t(job.width) * job.height * 2;
}

bool CaptureCoefficients(const JpegJob& job, RowSource& rows, Coefficients& out, ChromaSamples* chroma) {
  out = Coefficients{};
  Capture e;
  RouteErrors(e);
  e.out = &out;
  if (chroma) {
    *chroma = ChromaSamples{};
    if (job.components == 3 && job.options.sampling == JpegSampling::k444) {
      try {
        for (std::vector<unsigned char>& plane : chroma->plane) plane.resize(size_t(job.width) * job.height);
      } catch (const std::bad_alloc&) {
        *chroma = ChromaSamples{};
        return false;
      }
      chroma->width = job.width;
      chroma->height = job.height;
      e.chroma = chroma;
    }
  }
  RowBlock* volatile block = nullptr;
  // One pass of libjpeg's own colour conversion and sampling; the mode only changes the coding,
  // and none of the segments is written. Made before the jump point, which skips no
  // destructor then.
  JpegJob plain = job;
  plain.options.mode = JpegMode::Standard;
  plain.segments = {};
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&e.cinfo);
    if (block) rows.PutEmpty(block);
    out = Coefficients{};
    if (chroma) *chroma = ChromaSamples{};
    return false;
  }
  jpeg_create_compress(&e.cinfo);
  Nowhere nowhere{{nullptr, 0, NowhereStart, NowhereMore, NowhereEnd}, {}};
  e.cinfo.dest = &nowhere.pub;
  SetJpegParameters(&e.cinfo, plain, job.height);
  e.cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&e.cinfo, FALSE);

  out.mcusWide = e.cinfo.MCUs_per_row;
  out.mcusHigh = e.cinfo.total_iMCU_rows;
  out.components.resize(size_t(e.cinfo.num_components));
  for (size_t ci = 0; ci < out.components.size(); ++ci) {
    const jpeg_component_info& info = e.cinfo.comp_info[ci];
    ComponentBlocks& c = out.components[ci];
    c.hSamp = info.h_samp_factor;
    c.vSamp = info.v_samp_factor;
    c.table = info.quant_tbl_no;
    c.wide = info.width_in_blocks;
    c.high = info.height_in_blocks;
    // Left unset: every block is written before it is read.
    c.values.reset(new (std::nothrow) int16_t[c.blocks() * 64]);
    if (!c.values) {
      jpeg_destroy_compress(&e.cinfo);
      out = Coefficients{};
      return false;
    }
  }
  e.cinfo.coef->compress_data = KeepBlocks;

  // Rows go to libjpeg straight from the source's blocks, as EncodeRows takes them.
  FeedRows(&e.cinfo, rows, block);
  const bool whole = e.cinfo.next_scanline == e.cinfo.image_height;
  if (whole) jpeg_finish_compress(&e.cinfo);
  jpeg_destroy_compress(&e.cinfo);
  if (!whole) {
    out = Coefficients{};
    if (chroma) *chroma = ChromaSamples{};
  }
  return whole;
}

}  // namespace rastello
