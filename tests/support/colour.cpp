/*
 * Makes ICC profiles of RGB and grey spaces with lcms2 and converts pictures to 8-bit sRGB by
 * lcms2's own transform, with MeanDeltaE to measure the distance between two such pictures.
 * Profiles pass from RgbProfile or cmsCreateGrayProfile into Saved or Convert, which close them,
 * so no caller closes them again.
 */
#include "support/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace rastello::test {

const RgbSpace kDisplayP3 = {"Display P3", {0.3127, 0.3290}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, 0};
const RgbSpace kAdobeRgb = {"Adobe RGB (1998)", {0.3127, 0.3290}, {0.64, 0.33},
                            {0.21, 0.71},       {0.15, 0.06},     563.0 / 256};
const RgbSpace kProPhoto = {"ProPhoto RGB",   {0.3457, 0.3585}, {0.7347, 0.2653},
                            {0.1596, 0.8404}, {0.0366, 0.0001}, 1.8};
const RgbSpace kBt2020 = {"BT.2020", {0.3127, 0.3290}, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, 2.4};

namespace {

cmsToneCurve* CurveOf(double gamma) {
  // Any gamma above zero gives a pure power curve; zero or below falls through to the sRGB curve.
  if (gamma > 0) return cmsBuildGamma(nullptr, gamma);
  // lcms2's parametric type 4 takes these as g, a, b, c, d: Y = (aX + b)^g from X = d up and Y =
  // cX below it, which is sRGB's curve.
  const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, srgb);
}

std::string Saved(cmsHPROFILE profile, const char* description) {
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  cmsUInt32Number size = 0;
  // The first call, without a buffer, only reports the size; the second fills a string of exactly
  // that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

cmsHPROFILE RgbProfile(const double white[2], const double p[6], cmsToneCurve* curve) {
  const cmsCIExyY w = {white[0], white[1], 1};
  const cmsCIExyYTRIPLE primaries = {{p[0], p[1], 1}, {p[2], p[3], 1}, {p[4], p[5], 1}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&w, &primaries, curves);
  // The curve is freed here whether or not lcms2 made a profile, so RgbProfile owns the curve it
  // is handed.
  cmsFreeToneCurve(curve);
  if (!profile) throw std::runtime_error("lcms2 made no profile");
  return profile;
}

template <typename Sample>
Samples8 Convert(cmsHPROFILE from, const std::vector<Sample>& rgb, int intent) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsUInt32Number in = sizeof(Sample) == 1 ? TYPE_RGB_8 : TYPE_RGB_16;
  // Output is in doubles, which lcms2 scales to 0..1 for RGB; turning optimisation off keeps lcms2
  // from precomputing the transform at lower precision.
  cmsHTRANSFORM t = cmsCreateTransform(from, in, srgb, TYPE_RGB_DBL, cmsUInt32Number(intent), cmsFLAGS_NOOPTIMIZE);
  cmsCloseProfile(srgb);
  cmsCloseProfile(from);
  if (!t) throw std::runtime_error("lcms2 made no transform");
  std::vector<double> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
  cmsDeleteTransform(t);
  Samples8 rounded(out.size());
  // Values outside 0..1 are clamped before scaling: 0.5 gives lround(127.5) = 128, and 1.2 gives
  // 255.
  for (size_t i = 0; i < out.size(); ++i) rounded[i] = uint8_t(std::lround(255 * std::clamp(out[i], 0.0, 1.0)));
  return rounded;
}

cmsHPROFILE Opened(const std::string& icc) {
  cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  if (!p) throw std::runtime_error("lcms2 cannot read the profile");
  return p;
}

std::array<double, 3> Lab(const uint8_t* rgb) {
  double lin[3];
  for (int c = 0; c < 3; ++c) {
    const double v = rgb[c] / 255.0;
    lin[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  const double x = 0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2];
  const double y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
  const double z = 0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2];
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  // X and Z are divided by the D65 white; for 255, 255, 255 all three ratios come out near 1,
  // giving L = 100 and a and b near 0.
  const double fx = f(x / 0.95047), fy = f(y), fz = f(z / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

}  // namespace

std::string IccOf(const RgbSpace& s) {
  const double primaries[6] = {s.red[0], s.red[1], s.green[0], s.green[1], s.blue[0], s.blue[1]};
  return Saved(RgbProfile(s.white, primaries, CurveOf(s.gamma)), s.name);
}

std::string GreyIccOf(double gamma) {
  cmsToneCurve* curve = CurveOf(gamma);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return Saved(profile, "Grey");
}

Samples8 LcmsToSrgb(const std::string& icc, const Samples8& rgb, int intent) {
  return Convert(Opened(icc), rgb, intent);
}

Samples8 LcmsToSrgb(const std::string& icc, const Samples16& rgb, int intent) {
  return Convert(Opened(icc), rgb, intent);
}

Samples8 LcmsToSrgb(const double white[2], const double primaries[6], double (*linear)(double), const Samples16& rgb) {
  std::vector<float> table(4096);
  // Entry i samples `linear` at i / 4095, so the first and last entries are its values at 0 and 1.
  for (size_t i = 0; i < table.size(); ++i) table[i] = float(linear(double(i) / double(table.size() - 1)));
  return Convert(RgbProfile(white, primaries,
                            cmsBuildTabulatedToneCurveFloat(nullptr, cmsUInt32Number(table.size()), table.data())),
                 rgb, INTENT_RELATIVE_COLORIMETRIC);
}

double MeanDeltaE(const Samples8& a, const Samples8& b) {
  // Mismatched or empty inputs throw rather than divide by zero pixels.
  if (a.size() != b.size() || a.empty()) throw std::runtime_error("pictures of different sizes");
  double sum = 0;
  for (size_t i = 0; i < a.size(); i += 3) {
    const auto p = Lab(&a[i]), q = Lab(&b[i]);
    sum += std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
  }
  // Divides by the pixel count: two pixels at distances 2 and 4 give a mean of 3.
  return sum / (double(a.size()) / 3);
}

}  // namespace rastello::test
