/*
 * Builds and applies conversions from a picture's stated colour space to sRGB, using lcms2 only to
 * read profiles and sample them. ToSrgb turns a statement into Parts: a linearising curve per
 * channel, plus either a 3×3 matrix from the picture's light to sRGB's light or a grid of sRGB
 * light sampled through lcms2, 33 points a side. Grey pictures keep one curve or an lcms2 float
 * transform. Convert then works pixel by pixel for each layout, turning samples into light from 0
 * to 65535 and encoding that light to 8 or 16 bits through two shared lookup tables. The file also
 * makes the compact sRGB profiles, tests whether a profile is close to sRGB, and reads profile
 * descriptions.
 */
#include "engine/colour/transform.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rastello {

namespace {

// Deleters for lcms2 handles, so every early return in ToSrgb and in the profile helpers frees
// whatever was opened.
struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct CurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFreer>;
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using LcmsTransform = std::unique_ptr<void, TransformDeleter>;

// One channel's light (0..1) from a stored sample (0..1).
using Linearise = std::function<double(double)>;

// The D65 white point with luminance 1, used as the white of sRGB and of the CICP primaries.
constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
// Matrix entries are fixed point with 12 fraction bits, so 1.0 is stored as 4096.
constexpr int kMatrixBits = 12;  // the integer matrix's fraction
// 33 points a side make 35,937 grid points of three floats each.
constexpr int kGrid = 33;        // points a side of the colour tables sampled from lcms2

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// PQ (SMPTE ST 2084): the signal's light in cd/m².
double PqLight(double signal) {
  // Constants of the PQ curve. At signal 1, p − c1 equals c2 − c3 (both 0.1640625), so the result
  // is exactly 10000; at signal 0 the max keeps the base at 0.
  constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
  constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
  const double p = std::pow(Clamp01(signal), 1 / m2);
  return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// HLG (ARIB STD-B67): the scene light (0..1) of the signal, shown on a display of 1000 cd/m²
// with its system gamma of 1.2, applied to each channel.
double HlgLight(double signal) {
  // The two pieces meet at 0.5 with a scene light of 1/12; a signal of 1 gives a scene light of 1
  // and so 1000 cd/m².
  constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.55991073;
  const double v = Clamp01(signal);
  const double scene = v <= 0.5 ? v * v / 3 : (std::exp((v - c) / a) + b) / 12;
  return 1000 * std::pow(scene, 1.2);
}

// BT.709's curve inverted: linear below 0.081 and a power of 1/0.45 above, so 1 maps to 1.
double Bt709Linear(double v) { return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45); }

// ToSrgb checks KnownCicp before calling this, so the default case serves only BT.709 and the
// transfers that print as it.
Linearise TransferOf(uint8_t transfer) {
  switch (transfer) {
    case cicp::kTransferSrgb:
      return LinearFromSrgb;
    case cicp::kTransferLinear:
      return Clamp01;
    case cicp::kTransferPq:
    case cicp::kTransferHlg:
      // PQ and HLG are tone-mapped into sRGB's range on the way to light; the captured code picks
      // the light function.
      return [transfer](double v) { return ToneMapped(transfer, v); };
    default:  // BT.709 and its equals
      return Bt709Linear;
  }
}

// Red, green and blue chromaticities, each with luminance 1; an unknown code leaves p unchanged
// and returns false.
bool PrimariesOf(uint8_t code, cmsCIExyYTRIPLE& p) {
  switch (code) {
    case cicp::kBt709:
      p = {{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}};
      return true;
    case cicp::kDisplayP3:
      p = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
      return true;
    case cicp::kBt2020:
      p = {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};
      return true;
    default:
      return false;
  }
}

// A profile of these primaries and white; only its colorants are read (the curves are
// applied here), so its curves are straight.
Profile RgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries) {
  // A gamma of 1.0 is the identity curve, used for all three channels.
  Curve straight(cmsBuildGamma(nullptr, 1.0));
  if (!straight) return Profile();
  cmsToneCurve* curves[3] = {straight.get(), straight.get(), straight.get()};
  return Profile(cmsCreateRGBProfile(&white, &primaries, curves));
}

Profile SrgbProfile() { return Profile(cmsCreate_sRGBProfile()); }

// The colorants of a matrix-and-curves profile as the columns of a matrix (RGB to XYZ, D50).
bool ColorantsOf(cmsHPROFILE profile, std::array<double, 9>& m) {
  // Colorant c fills column c: m[c] is its X, m[3+c] its Y and m[6+c] its Z, so m times linear RGB
  // gives XYZ.
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
    if (!xyz) return false;
    m[size_t(c)] = xyz->X;
    m[size_t(3 + c)] = xyz->Y;
    m[size_t(6 + c)] = xyz->Z;
  }
  return true;
}

// Inverse by cofactors over the determinant; a determinant within 1e-12 of zero, or one that is
// not a number, fails the negated test.
bool Invert(const std::array<double, 9>& a, std::array<double, 9>& inverse) {
  const double det =
      a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
  if (!(std::abs(det) > 1e-12)) return false;
  inverse = {(a[4] * a[8] - a[5] * a[7]) / det, (a[2] * a[7] - a[1] * a[8]) / det, (a[1] * a[5] - a[2] * a[4]) / det,
             (a[5] * a[6] - a[3] * a[8]) / det, (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
             (a[3] * a[7] - a[4] * a[6]) / det, (a[1] * a[6] - a[0] * a[7]) / det, (a[0] * a[4] - a[1] * a[3]) / det};
  return true;
}

// sRGB's samples of linear light in steps of 1/65535, rounded to 8 bits: each level from the
// first step whose sample rounds to it. Made on first use.
const uint8_t* Encoding8() {
  // Built once through thread-safe static initialisation. Code k covers every step below the
  // boundary where (k + 0.5) / 255 begins in linear light, so for k = 0 the boundary is ceil(9.95)
  // = 10: steps 0 to 9 map to 0, and step 10 maps to 1.
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(65536);
    unsigned v = 0;
    for (unsigned k = 0; k < 256; ++k) {
      // Code 255 runs to the end of the table and covers every step the other codes leave.
      const double next = k == 255 ? 65536 : std::ceil(65535 * LinearFromSrgb((k + 0.5) / 255));
      for (; v < next && v < 65536; ++v) t[v] = uint8_t(k);
    }
    return t;
  }();
  return table.data();
}

// The same rounded to 16 bits and placed (PlacedForNarrowing), for 16-bit pictures.
const uint16_t* Encoding16() {
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(65536);
    for (unsigned v = 0; v < 65536; ++v)
      t[v] = PlacedForNarrowing(unsigned(std::lround(65535 * SrgbFromLinear(v / 65535.0))));
    return t;
  }();
  return table.data();
}

// A layout's channel count, whether its samples are 16-bit, whether they are big-endian, and
// whether blue comes first.
struct LayoutTraits {
  int channels;
  bool wide, big, bgr;
};
constexpr LayoutTraits TraitsOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Rgb8:
      return {3, false, false, false};
    case PixelLayout::Rgba8:
      return {4, false, false, false};
    case PixelLayout::Bgr8:
      return {3, false, false, true};
    case PixelLayout::Bgra8:
      return {4, false, false, true};
    case PixelLayout::Rgb16:
      return {3, true, false, false};
    case PixelLayout::Rgba16:
      return {4, true, false, false};
    case PixelLayout::Rgb16Big:
      return {3, true, true, false};
    case PixelLayout::Rgba16Big:
      return {4, true, true, false};
  }
  // Reached only for a layout value outside the enum.
  return {3, false, false, false};
}

// Reads sample i of a pixel: one byte, two bytes big-endian, or a native-order 16-bit value copied
// with memcpy so the read needs no alignment.
template <bool kWide, bool kBig>
inline unsigned Sample(const unsigned char* p, size_t i) {
  if constexpr (!kWide) {
    return p[i];
  } else if constexpr (kBig) {
    return unsigned(p[2 * i]) << 8 | p[2 * i + 1];
  } else {
    uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
  }
}

// Writes sample i in the same three forms; 8-bit stores keep only the low byte.
template <bool kWide, bool kBig>
inline void Store(unsigned char* p, size_t i, unsigned v) {
  if constexpr (!kWide) {
    p[i] = uint8_t(v);
  } else if constexpr (kBig) {
    p[2 * i] = uint8_t(v >> 8);
    p[2 * i + 1] = uint8_t(v);
  } else {
    const auto w = uint16_t(v);
    std::memcpy(p + 2 * i, &w, 2);
  }
}

inline int32_t Clamp16(int32_t v) { return v < 0 ? 0 : v > 65535 ? 65535 : v; }

}  // namespace

struct ColourTransform::Parts {
  // For grey, only the first curve or greyFloat is used, by Grey; toneMapped only feeds the
  // report.
  bool grey = false, toneMapped = false;
  RenderingIntent intent = RenderingIntent::Relative;
  std::array<Linearise, 3> linearise;  // each channel's light (grey: the first)
  bool oneCurve = false;               // the three are the same
  // A matrix and curves: the matrix from the picture's light to sRGB's, in integers of
  // kMatrixBits and in floats; for 8-bit samples, each integer entry times the light of each
  // stored value (light 0..65535), with the rounding of the sum in the first column; for 16-bit
  // ones, made on first use, the light of each stored value of each channel (of the one channel
  // when the three curves are one), in floats.
  bool matrix = false;
  std::array<int32_t, 9> m{};
  std::array<float, 9> mf{};
  std::vector<int32_t> products8;  // 9 x 256, row by row of the matrix
  // Mutable so the const Convert can build it on first 16-bit use; the once flag means converters
  // running at the same time build it only once.
  mutable std::vector<float> linear16;
  mutable std::once_flag linear16Made;
  // Otherwise the light of sRGB's primaries at each point of a grid over the picture's samples
  // (kGrid a side, red slowest), as lcms2 converts them at float precision without clipping, so
  // that nothing but the light is interpolated; or, for grey, lcms2's transform of fractions.
  Profile profile;
  std::vector<float> grid;
  LcmsTransform greyFloat;

  // The light of channel `c`'s 16-bit values.
  const float* Linear16(size_t c) const {
    // Each curve's table holds 65,536 floats of light from 0 to 65535; a shared curve is built and
    // stored once and serves all three channels.
    std::call_once(linear16Made, [this] {
      const size_t curves = oneCurve ? 1 : 3;
      linear16.resize(curves * 65536);
      for (size_t k = 0; k < curves; ++k)
        for (unsigned v = 0; v < 65536; ++v)
          linear16[k * 65536 + v] = float(65535 * Clamp01(linearise[k](v / 65535.0)));
    });
    return linear16.data() + (oneCurve ? 0 : c * 65536);
  }

  // The light of 16-bit samples through the matrix in floats, clamped and rounded to the
  // nearest step: with SSE2 the three rows at once, a quarter faster than nine integer products.
  struct Rows16 {
#if defined(__SSE2__)
    // Column j of the matrix sits in lanes 0 to 2 with a zero fourth lane, so three multiply-adds
    // give x, y and z together.
    __m128 red, green, blue;  // the matrix's columns
    explicit Rows16(const std::array<float, 9>& f)
        : red(_mm_setr_ps(f[0], f[3], f[6], 0)),
          green(_mm_setr_ps(f[1], f[4], f[7], 0)),
          blue(_mm_setr_ps(f[2], f[5], f[8], 0)) {}
    void operator()(float r, float g, float b, int32_t& x, int32_t& y, int32_t& z) const {
      const __m128 light = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(r), red), _mm_mul_ps(_mm_set1_ps(g), green)),
                                      _mm_mul_ps(_mm_set1_ps(b), blue));
      // Clamped to 0..65535, then converted with the current rounding mode, round to nearest by
      // default, as nearbyint does in the other branch.
      const __m128i steps = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(light, _mm_setzero_ps()), _mm_set1_ps(65535.0f)));
      x = _mm_cvtsi128_si32(steps);
      y = _mm_cvtsi128_si32(_mm_shuffle_epi32(steps, 1));
      z = _mm_cvtsi128_si32(_mm_shuffle_epi32(steps, 2));
    }
#else
    const std::array<float, 9>& f;
    explicit Rows16(const std::array<float, 9>& matrix) : f(matrix) {}
    static int32_t Step(float light) { return int32_t(std::nearbyint(std::clamp(light, 0.0f, 65535.0f))); }
    void operator()(float r, float g, float b, int32_t& x, int32_t& y, int32_t& z) const {
      x = Step(r * f[0] + g * f[1] + b * f[2]);
      y = Step(r * f[3] + g * f[4] + b * f[5]);
      z = Step(r * f[6] + g * f[7] + b * f[8]);
    }
#endif
  };

  template <PixelLayout kLayout>
  void ByMatrix(const unsigned char* in, unsigned char* out, size_t pixels) const {
    constexpr LayoutTraits t = TraitsOf(kLayout);
    // BGR layouts swap where red and blue sit while green stays at index 1; step is a pixel's size
    // in bytes.
    constexpr int r = t.bgr ? 2 : 0, b = t.bgr ? 0 : 2, bytes = t.wide ? 2 : 1, step = t.channels * bytes;
    // Only 16-bit layouts use the light tables, and asking for them builds them on first use.
    const float* lr = t.wide ? Linear16(0) : nullptr;
    const float* lg = t.wide ? Linear16(1) : nullptr;
    const float* lb = t.wide ? Linear16(2) : nullptr;
    const Rows16 rows16(mf);
    const uint8_t* eight = t.wide ? nullptr : Encoding8();
    const uint16_t* sixteen = t.wide ? Encoding16() : nullptr;
    for (size_t i = 0; i < pixels; ++i, in += step, out += step) {
      int32_t x, y, z;
      if constexpr (t.wide) {
        rows16(lr[Sample<true, t.big>(in, r)], lg[Sample<true, t.big>(in, 1)], lb[Sample<true, t.big>(in, b)], x, y, z);
      } else {
        // Products looked up rather than made: a third faster.
        const int32_t* p = products8.data();
        // Each channel's products lie 256 apart and each matrix row 768 apart. The half step added
        // in the red column makes the shift round: an identity row (4096) with light 1000 gives
        // (4096000 + 2048) >> 12 = 1000.
        const unsigned R = in[r], G = in[1], B = in[b];
        // Sums below 0 clamp to 0 and sums above 65535 clamp to 65535, so the encoding lookup
        // always stays inside its table.
        x = Clamp16((p[R] + p[256 + G] + p[512 + B]) >> kMatrixBits);
        y = Clamp16((p[768 + R] + p[1024 + G] + p[1280 + B]) >> kMatrixBits);
        z = Clamp16((p[1536 + R] + p[1792 + G] + p[2048 + B]) >> kMatrixBits);
      }
      if constexpr (t.wide) {
        Store<true, t.big>(out, r, sixteen[x]);
        Store<true, t.big>(out, 1, sixteen[y]);
        Store<true, t.big>(out, b, sixteen[z]);
      } else {
        // The light step indexes the encoding table and gives the 8-bit code directly.
        out[r] = eight[x];
        out[1] = eight[y];
        out[b] = eight[z];
      }
      if constexpr (t.channels == 4) {
        // Alpha is copied unchanged; when converting in place it is already where it belongs.
        if (in != out) std::memcpy(out + size_t(3 * bytes), in + size_t(3 * bytes), bytes);
      }
    }
  }

  // Colour tables: each sample's light in sRGB's primaries interpolated in the grid between
  // the four points of the tetrahedron around it.
  template <PixelLayout kLayout>
  void ByTable(const unsigned char* in, unsigned char* out, size_t pixels) const {
    constexpr LayoutTraits t = TraitsOf(kLayout);
    constexpr int r = t.bgr ? 2 : 0, b = t.bgr ? 0 : 2, bytes = t.wide ? 2 : 1, step = t.channels * bytes;
    // Maps a sample onto grid coordinates 0 to 32: 8-bit 255 gives 32, and 128 gives about 16.06.
    constexpr float scale = float(kGrid - 1) / (t.wide ? 65535.0f : 255.0f);
    const uint8_t* eight = t.wide ? nullptr : Encoding8();
    const uint16_t* sixteen = t.wide ? Encoding16() : nullptr;
    for (size_t i = 0; i < pixels; ++i, in += step, out += step) {
      const float at[3] = {float(Sample<t.wide, t.big>(in, r)) * scale, float(Sample<t.wide, t.big>(in, 1)) * scale,
                           float(Sample<t.wide, t.big>(in, b)) * scale};
      float light[3];
      Interpolate(at, light);
      for (int c = 0; c < 3; ++c) {
        // Grid light is clamped to 0..1 and scaled to the 65,536 steps of the encoding tables.
        const auto level = size_t(std::lround(std::clamp(light[c], 0.0f, 1.0f) * 65535.0f));
        const int to = c == 0 ? r : c == 2 ? b : 1;
        if constexpr (t.wide)
          Store<true, t.big>(out, to, sixteen[level]);
        else
          out[to] = eight[level];
      }
      if constexpr (t.channels == 4) {
        if (in != out) std::memcpy(out + size_t(3 * bytes), in + size_t(3 * bytes), bytes);
      }
    }
  }

  void Interpolate(const float at[3], float light[3]) const {
    int base[3];
    float f[3];
    for (int c = 0; c < 3; ++c) {
      // Clamping the base to 31 keeps the upper corner inside the grid: a coordinate of exactly 32
      // becomes base 31 with fraction 1.
      base[c] = std::min(int(at[c]), kGrid - 2);
      f[c] = at[c] - float(base[c]);
    }
    // Strides in floats: a red step moves 33 × 33 points, a green step 33 points and a blue step
    // one point, at three floats each.
    constexpr size_t kR = size_t(kGrid) * kGrid * 3, kG = size_t(kGrid) * 3, kB = 3;
    const float* p0 = grid.data() + size_t(base[0]) * kR + size_t(base[1]) * kG + size_t(base[2]) * kB;
    // The tetrahedron is chosen by the order of the fractions; its corners step along the
    // largest fraction's axis first.
    size_t first, second;
    float f1, f2, f3;
    // Ties go to the first branch that matches; the tetrahedra involved share that face and give
    // the same value there.
    if (f[0] >= f[1] && f[1] >= f[2]) {
      first = kR, second = kR + kG, f1 = f[0], f2 = f[1], f3 = f[2];
    } else if (f[0] >= f[2] && f[2] >= f[1]) {
      first = kR, second = kR + kB, f1 = f[0], f2 = f[2], f3 = f[1];
    } else if (f[2] >= f[0] && f[0] >= f[1]) {
      first = kB, second = kB + kR, f1 = f[2], f2 = f[0], f3 = f[1];
    } else if (f[1] >= f[0] && f[0] >= f[2]) {
      first = kG, second = kG + kR, f1 = f[1], f2 = f[0], f3 = f[2];
    } else if (f[1] >= f[2] && f[2] >= f[0]) {
      first = kG, second = kG + kB, f1 = f[1], f2 = f[2], f3 = f[0];
    } else {
      first = kB, second = kB + kG, f1 = f[2], f2 = f[1], f3 = f[0];
    }
    const float* p1 = p0 + first;
    const float* p2 = p0 + second;
    // p3 is the cube's opposite corner, so p0, p1, p2 and p3 walk along one axis at a time.
    const float* p3 = p0 + kR + kG + kB;
    // Weights act as differences along that path: all fractions at 0 give p0, and all at 1 give
    // p3.
    for (int c = 0; c < 3; ++c) light[c] = p0[c] + f1 * (p1[c] - p0[c]) + f2 * (p2[c] - p1[c]) + f3 * (p3[c] - p2[c]);
  }
};

ColourTransform::ColourTransform(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
ColourTransform::~ColourTransform() = default;

bool ColourTransform::grey() const { return parts_->grey; }
RenderingIntent ColourTransform::intent() const { return parts_->intent; }
bool ColourTransform::toneMapped() const { return parts_->toneMapped; }

// Returns null with why set when the statement cannot be converted. A colour statement built from
// numbers (none, sRGB mark, CICP, gamma, chromaticities) either takes the matrix path or fails. A
// colour profile takes the matrix path only when it is a matrix shaper whose intent uses no tables
// and whose matrix fits; otherwise it takes the grid.
std::shared_ptr<const ColourTransform> ColourTransform::ToSrgb(const ColourSpace& space, ColourIntent intent, bool grey,
                                                               std::string& why) {
  auto parts = std::make_unique<Parts>();
  Parts& p = *parts;
  p.grey = grey;
  // sRGB's white and primaries by default; only CICP and chromaticity statements change them.
  cmsCIExyY white = kD65;
  cmsCIExyYTRIPLE primaries{};
  PrimariesOf(cicp::kBt709, primaries);
  bool built = true;  // the statement's profile is made here from its numbers
  switch (space.statement) {
    case ColourStatement::None:
    case ColourStatement::Srgb:
      // No statement and the sRGB mark use sRGB's curve and primaries, so their matrix comes out
      // close to identity.
      p.linearise.fill(LinearFromSrgb);
      p.oneCurve = true;
      break;
    case ColourStatement::Cicp:
      if (!KnownCicp(space.cicp)) {
        why = "cICP " + CicpText(space.cicp) + " is not converted here";
        return nullptr;
      }
      p.linearise.fill(TransferOf(space.cicp.transfer));
      p.oneCurve = true;
      p.toneMapped = HighDynamicRange(space);
      PrimariesOf(space.cicp.primaries, primaries);
      break;
    case ColourStatement::Chromaticities:
    case ColourStatement::Gamma: {
      // The negated test also rejects a gamma that is not a number; gAMA 0.45455 gives an exponent
      // of 2.2.
      if (!(space.gamma > 0.01 && space.gamma < 100)) {
        why = "its gamma makes no sense";
        return nullptr;
      }
      const double exponent = 1 / space.gamma;
      p.linearise.fill([exponent](double v) { return std::pow(Clamp01(v), exponent); });
      p.oneCurve = true;
      if (space.statement == ColourStatement::Chromaticities) {
        const Chromaticities& c = space.chromaticities;
        white = {c.white[0], c.white[1], 1.0};
        primaries = {{c.red[0], c.red[1], 1}, {c.green[0], c.green[1], 1}, {c.blue[0], c.blue[1], 1}};
      }
      break;
    }
    case ColourStatement::Profile:
      built = false;
      break;
  }

  // A profile must describe grey data for a grey picture and RGB data for a colour one.
  const cmsColorSpaceSignature wanted = grey ? cmsSigGrayData : cmsSigRgbData;
  if (!built) {
    p.profile.reset(cmsOpenProfileFromMem(space.profile.data(), cmsUInt32Number(space.profile.size())));
    if (!p.profile) {
      why = "lcms2 cannot read its profile";
      return nullptr;
    }
    const cmsColorSpaceSignature has = cmsGetColorSpace(p.profile.get());
    if (has != wanted) {
      why = has == cmsSigGrayData  ? "its profile is for grey pictures"
            : has == cmsSigRgbData ? "its profile is for colour pictures"
                                   : "its profile is for neither grey nor RGB colours";
      return nullptr;
    }
    // Automatic picks perceptual only when the profile has an AToB0 table, the ICC
    // perceptual-intent table.
    const bool perceptual = intent == ColourIntent::Perceptual ||
                            (intent == ColourIntent::Automatic && cmsIsTag(p.profile.get(), cmsSigAToB0Tag));
    p.intent = perceptual ? RenderingIntent::Perceptual : RenderingIntent::Relative;
  } else if (grey) {
    // A built grey statement needs only the curve in linearise[0], which Grey uses; lcms2 is not
    // involved.
    return std::shared_ptr<const ColourTransform>(new ColourTransform(std::move(parts)));
  }
  const cmsUInt32Number lcmsIntent =
      p.intent == RenderingIntent::Perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;

  if (grey) {  // an ICC profile for grey
    // A grey profile's own curve is used directly unless the intent goes through tables; otherwise
    // lcms2 converts to a grey profile with sRGB's curve, and Grey returns that output as it is.
    const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(p.profile.get(), cmsSigGrayTRCTag));
    if (trc && !cmsIsCLUT(p.profile.get(), lcmsIntent, LCMS_USED_AS_INPUT)) {
      p.linearise[0] = [trc](double v) { return double(cmsEvalToneCurveFloat(trc, cmsFloat32Number(v))); };
    } else {
      // Parametric type 4 with gamma 2.4, slope 1/12.92 below the threshold of 0.04045: sRGB's
      // curve.
      Curve srgb(cmsBuildParametricToneCurve(
          nullptr, 4, std::array<double, 5>{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}.data()));
      Profile out(srgb ? cmsCreateGrayProfile(cmsD50_xyY(), srgb.get()) : nullptr);
      if (out)
        p.greyFloat.reset(
            cmsCreateTransform(p.profile.get(), TYPE_GRAY_FLT, out.get(), TYPE_GRAY_FLT, lcmsIntent, cmsFLAGS_NOCACHE));
      if (!p.greyFloat) {
        why = "lcms2 cannot convert from its profile";
        return nullptr;
      }
    }
    return std::shared_ptr<const ColourTransform>(new ColourTransform(std::move(parts)));
  }

  // Built statements get a profile with straight curves, and only its colorants are read.
  if (built) p.profile = RgbProfile(white, primaries);
  Profile srgb = SrgbProfile();
  if (!p.profile || !srgb) {
    why = built ? "its primaries make no colour space" : "lcms2 cannot read its profile";
    return nullptr;
  }
  // A matrix and curves, applied here; the matrix from the picture's light to sRGB's is the
  // inverse of sRGB's colorants after the picture's.
  std::array<double, 9> source{}, target{}, inverse{};
  // The matrix path needs a matrix-shaper profile whose chosen intent does not go through tables.
  const bool shaper = cmsIsMatrixShaper(p.profile.get()) && !cmsIsCLUT(p.profile.get(), lcmsIntent, LCMS_USED_AS_INPUT);
  if (shaper && ColorantsOf(p.profile.get(), source) && ColorantsOf(srgb.get(), target) && Invert(target, inverse)) {
    bool fits = true;
    for (int row = 0; row < 3; ++row) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) {
        double v = 0;
        // A row of the inverse times a column of the source: picture light to XYZ, then XYZ to
        // sRGB light.
        for (int j = 0; j < 3; ++j) v += inverse[size_t(3 * row + j)] * source[size_t(3 * j + k)];
        p.m[size_t(3 * row + k)] = int32_t(std::lround(v * (1 << kMatrixBits)));
        p.mf[size_t(3 * row + k)] = float(v);
        // The sum of absolute entries bounds a row in the worst case: 65535 × 7.9 × 4096 ≈ 2.12e9,
        // just under 2^31 − 1 ≈ 2.147e9.
        sum += std::abs(v);
      }
      // 65535 times the row's sum must stay within 32 bits at kMatrixBits.
      fits = fits && sum < 7.9;
    }
    // A read profile replaces the straight curves with its own TRC tags; a missing tag sends it to
    // the grid instead.
    if (fits && !built) {
      const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
      const cmsToneCurve* first = nullptr;
      p.oneCurve = true;
      for (size_t c = 0; c < 3; ++c) {
        const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(p.profile.get(), trcs[c]));
        if (!trc) fits = false;
        if (c == 0) first = trc;
        p.oneCurve = p.oneCurve && trc == first;  // a tag linked to another is the same curve
        p.linearise[c] = [trc](double v) { return double(cmsEvalToneCurveFloat(trc, cmsFloat32Number(v))); };
      }
    }
    if (fits) {
      p.matrix = true;
      p.products8.resize(size_t(9) * 256);
      for (size_t c = 0; c < 3; ++c)
        for (unsigned v = 0; v < 256; ++v) {
          // For each 8-bit value of each channel: its light (0..65535) times every row's entry for
          // that channel. The rounding half is added only in the red column, so each sum gets it
          // once.
          const auto light = int32_t(std::lround(65535 * Clamp01(p.linearise[c](v / 255.0))));
          for (size_t row = 0; row < 3; ++row)
            p.products8[(3 * row + c) * 256 + v] = p.m[3 * row + c] * light + (c == 0 ? 1 << (kMatrixBits - 1) : 0);
        }
      return std::shared_ptr<const ColourTransform>(new ColourTransform(std::move(parts)));
    }
    // A built statement whose matrix would overflow the integers fails here instead of falling
    // through to the grid.
    if (built) {
      why = "its primaries are too far from sRGB's";
      return nullptr;
    }
  } else if (built) {
    why = "its primaries make no colour space";
    return nullptr;
  }
  // Colour tables: sampled to sRGB's primaries in linear light.
  Curve straight(cmsBuildGamma(nullptr, 1.0));
  // The grid holds light in sRGB's primaries, so interpolation works on light and encoding comes
  // afterwards, through the tables.
  cmsCIExyYTRIPLE bt709{};
  PrimariesOf(cicp::kBt709, bt709);
  cmsToneCurve* curves[3] = {straight.get(), straight.get(), straight.get()};
  Profile linear(straight ? cmsCreateRGBProfile(&kD65, &bt709, curves) : nullptr);
  // Float input and output, with lcms2's cache turned off.
  LcmsTransform sampler(linear ? cmsCreateTransform(p.profile.get(), TYPE_RGB_FLT, linear.get(), TYPE_RGB_FLT,
                                                    lcmsIntent, cmsFLAGS_NOCACHE)
                               : nullptr);
  if (!sampler) {
    why = "lcms2 cannot convert from its profile";
    return nullptr;
  }
  std::vector<float> points;
  points.reserve(size_t(kGrid) * kGrid * kGrid * 3);
  // Red varies slowest, matching the strides Interpolate uses.
  for (int r = 0; r < kGrid; ++r)
    for (int g = 0; g < kGrid; ++g)
      for (int b = 0; b < kGrid; ++b)
        points.insert(points.end(), {float(r) / (kGrid - 1), float(g) / (kGrid - 1), float(b) / (kGrid - 1)});
  p.grid.resize(points.size());
  // One call converts all 35,937 points of three floats each.
  cmsDoTransform(sampler.get(), points.data(), p.grid.data(), cmsUInt32Number(points.size() / 3));
  return std::shared_ptr<const ColourTransform>(new ColourTransform(std::move(parts)));
}

void ColourTransform::Convert(const unsigned char* in, unsigned char* out, size_t pixels, PixelLayout layout) const {
  const Parts& p = *parts_;
  // The template lambda turns the runtime layout into a compile-time one, giving each layout its
  // own loop; in and out may be the same buffer.
  auto by = [&]<PixelLayout kLayout>() {
    if (p.matrix)
      p.ByMatrix<kLayout>(in, out, pixels);
    else
      p.ByTable<kLayout>(in, out, pixels);
  };
  switch (layout) {
    case PixelLayout::Rgb8:
      return by.operator()<PixelLayout::Rgb8>();
    case PixelLayout::Rgba8:
      return by.operator()<PixelLayout::Rgba8>();
    case PixelLayout::Bgr8:
      return by.operator()<PixelLayout::Bgr8>();
    case PixelLayout::Bgra8:
      return by.operator()<PixelLayout::Bgra8>();
    case PixelLayout::Rgb16:
      return by.operator()<PixelLayout::Rgb16>();
    case PixelLayout::Rgba16:
      return by.operator()<PixelLayout::Rgba16>();
    case PixelLayout::Rgb16Big:
      return by.operator()<PixelLayout::Rgb16Big>();
    case PixelLayout::Rgba16Big:
      return by.operator()<PixelLayout::Rgba16Big>();
  }
}

// Converts palette entries in place, then puts back the exact neutrality of entries that were
// grey.
void ColourTransform::ConvertPalette(unsigned char* entries, size_t count, PixelLayout layout) const {
  const LayoutTraits t = TraitsOf(layout);
  const size_t step = size_t(t.channels) * (t.wide ? 2 : 1);
  std::vector<bool> greys(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* e = entries + i * step;
    // An entry is grey when its three channel samples compare equal, byte for byte.
    greys[i] = std::memcmp(e, e + step / size_t(t.channels), step / size_t(t.channels)) == 0 &&
               std::memcmp(e, e + 2 * step / size_t(t.channels), step / size_t(t.channels)) == 0;
  }
  Convert(entries, entries, count, layout);
  if (t.wide) return;  // palettes are of 8 bits
  for (size_t i = 0; i < count; ++i) {
    if (!greys[i]) continue;
    unsigned char* e = entries + i * step;
    // Median of the three converted channels: 120, 121 and 119 give 120, so a grey entry stays
    // neutral.
    const unsigned char middle = std::max(std::min(e[0], e[1]), std::min(std::max(e[0], e[1]), e[2]));
    e[0] = e[1] = e[2] = middle;
  }
}

double ColourTransform::Grey(double sample) const {
  const Parts& p = *parts_;
  if (p.greyFloat) {
    cmsFloat32Number in = cmsFloat32Number(Clamp01(sample)), out = 0;
    cmsDoTransform(p.greyFloat.get(), &in, &out, 1);
    return Clamp01(out);
  }
  return SrgbFromLinear(Clamp01(p.linearise[0](sample)));
}

double ToneMapped(uint8_t transfer, double signal) {
  // Light is counted in reference whites of 203 cd/m², and up to the knee at 0.75 it passes
  // through unchanged.
  constexpr double kReferenceWhite = 203, kPeak = 1000 / kReferenceWhite, kKnee = 0.75;
  const double light = (transfer == cicp::kTransferHlg ? HlgLight(signal) : PqLight(signal)) / kReferenceWhite;
  if (light <= kKnee) return light;
  // q places the 1000 cd/m² peak so that it maps to exactly 1. Reference white (light 1, so u = 1,
  // with q ≈ 16.7) maps to about 0.875, and brighter PQ light is capped at 1.
  const double q = (kPeak - kKnee) / (1 - kKnee), u = (light - kKnee) / (1 - kKnee);
  return std::min(1.0, kKnee + (1 - kKnee) * u * (1 + u / (q * q)) / (1 + u));
}

// Linear light from 0 to 1 into an sRGB sample: linear 0.5 gives about 0.7354.
double SrgbFromLinear(double linear) {
  const double l = Clamp01(linear);
  return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// An sRGB sample into linear light: 0.5 gives about 0.2140.
double LinearFromSrgb(double sample) {
  const double v = Clamp01(sample);
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

namespace {

// A profile saved with a fixed date, so that the same profile is the same bytes.
std::string Saved(cmsHPROFILE profile) {
  // Asks lcms2 for the size first, then writes into a buffer of that size; either call failing
  // gives an empty string.
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile, nullptr, &size)) return {};
  std::string bytes(size, '\0');
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
  // Overwrites header bytes 24 to 35, where an ICC header keeps its creation date and time, as six
  // big-endian 16-bit fields.
  const uint16_t date[6] = {2026, 1, 1, 0, 0, 0};
  for (size_t i = 0; i < 6; ++i) {
    bytes[24 + 2 * i] = char(date[i] >> 8);
    bytes[25 + 2 * i] = char(date[i] & 0xFF);
  }
  return bytes;
}

// Colour uses lcms2's built-in sRGB profile; grey uses a grey profile with sRGB's parametric curve
// on D50.
std::string MakeCompact(bool grey) {
  Profile profile;
  if (grey) {
    Curve curve(cmsBuildParametricToneCurve(
        nullptr, 4, std::array<double, 5>{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}.data()));
    if (curve) profile.reset(cmsCreateGrayProfile(cmsD50_xyY(), curve.get()));
  } else {
    profile = SrgbProfile();
  }
  if (!profile) return {};
  cmsWriteTag(profile.get(), cmsSigChromaticityTag, nullptr);  // optional: its colorants say it
  // The description is replaced so the profile names itself "sRGB" or "sRGB grey"; if allocation
  // fails, the profile keeps its own description.
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  if (description) {
    cmsMLUsetASCII(description, "en", "US", grey ? "sRGB grey" : "sRGB");
    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
  }
  return Saved(profile.get());
}

}  // namespace

const std::string& CompactSrgbProfile(bool grey) {
  // Both profiles are made on the first call and kept for the program's life; each is an empty
  // string when lcms2 could not make it.
  static const std::string colour = MakeCompact(false), greys = MakeCompact(true);
  return grey ? greys : colour;
}

// Nullopt when the profile cannot be opened, is for the other kind of data, or cannot be
// converted. Otherwise true only if every sampled value lands within one 8-bit step of itself
// after a relative colorimetric conversion to sRGB.
std::optional<bool> ProfileNearlySrgb(const std::string& profile, bool grey) {
  Profile p(cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size())));
  if (!p || cmsGetColorSpace(p.get()) != (grey ? cmsSigGrayData : cmsSigRgbData)) return std::nullopt;
  Profile srgb;
  if (grey) {
    Curve curve(cmsBuildParametricToneCurve(
        nullptr, 4, std::array<double, 5>{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}.data()));
    if (curve) srgb.reset(cmsCreateGrayProfile(cmsD50_xyY(), curve.get()));
  } else {
    srgb = SrgbProfile();
  }
  const cmsUInt32Number format = grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT;
  LcmsTransform t(
      srgb ? cmsCreateTransform(p.get(), format, srgb.get(), format, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
           : nullptr);
  if (!t) return std::nullopt;
  std::vector<float> grid;
  if (grey) {
    for (int v = 0; v <= 255; ++v) grid.push_back(float(v) / 255);
  } else {
    // Six levels a channel (0, 51, …, 255) make 216 colours, while grey samples all 256 levels.
    for (int r = 0; r <= 255; r += 51)
      for (int g = 0; g <= 255; g += 51)
        for (int b = 0; b <= 255; b += 51) grid.insert(grid.end(), {float(r) / 255, float(g) / 255, float(b) / 255});
  }
  std::vector<float> converted(grid.size());
  cmsDoTransform(t.get(), grid.data(), converted.data(), cmsUInt32Number(grey ? grid.size() : grid.size() / 3));
  for (size_t i = 0; i < grid.size(); ++i)
    if (std::abs(converted[i] - grid[i]) * 255 > 1) return false;
  return true;
}

std::string ProfileDescription(const std::string& profile) {
  // Empty when the profile cannot be opened or gives no ASCII description.
  Profile p(cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size())));
  if (!p) return {};
  char text[256] = {};
  if (cmsGetProfileInfoASCII(p.get(), cmsInfoDescription, "en", "US", text, sizeof text) == 0) return {};
  std::string printable;
  // At most 64 characters, with every character outside printable ASCII shown as '?'.
  for (const char* c = text; *c && printable.size() < 64; ++c) printable += *c >= ' ' && *c <= '~' ? *c : '?';
  return printable;
}

}  // namespace rastello
