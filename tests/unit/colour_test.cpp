// Colour spaces and their conversion to sRGB: the transforms against lcms2's own, every layout
// alike, the tone mapping of high dynamic range at its anchors, the compact profiles, and what
// becomes of each kind of statement.
#include "support/colour.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/colour/decision.h"
#include "engine/colour/transform.h"

namespace rastello {
namespace {

// Samples that cover the cube: its corners and edges, greys, and a spread of others.
test::Samples8 Spread8() {
  // Steps of 17 from 0 reach 255 exactly (15 × 17 = 255), so each channel takes 16 levels with
  // both ends included; the cube gives 16³ = 4096 pixels, 12288 bytes, among them every corner and
  // the greys where r = g = b.
  test::Samples8 s;
  for (int r = 0; r <= 255; r += 17)
    for (int g = 0; g <= 255; g += 17)
      for (int b = 0; b <= 255; b += 17) s.insert(s.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
  return s;
}
// Six thousand pixels of pseudo-random 16-bit samples from a fixed-seed linear congruential
// generator, so every run sees the same values; uint32_t arithmetic wraps modulo 2³², and the
// shift keeps the upper 16 bits of the state, whose low bits repeat with short periods.
test::Samples16 Spread16() {
  test::Samples16 s;
  uint32_t seed = 7;
  for (int i = 0; i < 3 * 6000; ++i) s.push_back(uint16_t((seed = seed * 1103515245u + 12345u) >> 16));
  return s;
}

// Wraps ICC bytes as a space stated by a profile; the other fields keep ColourSpace's defaults.
ColourSpace ProfileSpace(const std::string& icc) {
  ColourSpace space;
  space.statement = ColourStatement::Profile;
  space.profile = icc;
  return space;
}

// Largest absolute difference between samples at the same index, 0 when a is empty; b must hold at
// least a.size() samples, since it is indexed by a's positions.
int MostApart(const test::Samples8& a, const test::Samples8& b) {
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

// An input profile of colour tables only (no matrix), as a camera's or a printer's proof
// profile has them: P3 sampled into a table of Lab, the same for every intent, with
// perceptual tables of its own.
std::string TableProfile() {
  // Every P3 colour is sent to Lab by lcms2 itself at relative colorimetric intent, so the table
  // stands for the same colours as the matrix profile, up to the interpolation between grid
  // points.
  const std::string p3 = test::IccOf(test::kDisplayP3);
  cmsHPROFILE source = cmsOpenProfileFromMem(p3.data(), cmsUInt32Number(p3.size()));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(source, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
  // A 17-point grid on each of 3 inputs with 3 outputs, 17³ = 4913 entries; no values are given
  // here, the sampler below fills them.
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(
      table,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        // The cargo is the toLab transform: converting one 16-bit RGB grid point to 16-bit Lab
        // fills that entry, and returning non-zero lets sampling go on to the next point.
        cmsDoTransform(cargo, in, out, 1);
        return 1;
      },
      toLab, 0);
  // A table between curves is the shape lutAtoBType stores; the curves are straight.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, table);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  // Header fields that make the result a version 4 RGB input profile with Lab as its connection
  // space and the D50 white point as media white.
  cmsHPROFILE made = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(made, 4.3);
  cmsSetDeviceClass(made, cmsSigInputClass);
  cmsSetColorSpace(made, cmsSigRgbData);
  cmsSetPCS(made, cmsSigLabData);
  cmsWriteTag(made, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  // AToB0 is the perceptual table and AToB1 the relative colorimetric one; both carry the same
  // pipeline, and no matrix or colorant tags are written.
  cmsWriteTag(made, cmsSigAToB0Tag, pipeline);
  cmsWriteTag(made, cmsSigAToB1Tag, pipeline);
  cmsUInt32Number size = 0;
  // The first call, with a null buffer, only reports the size needed; the second writes that many
  // bytes into the string.
  cmsSaveProfileToMem(made, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(made, bytes.data(), &size);
  // Everything lcms2 allocated here is released once the bytes are saved; only the string leaves
  // the function.
  cmsCloseProfile(made);
  cmsPipelineFree(pipeline);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(source);
  return bytes;
}

// Each profile kind converted here as lcms2 converts it at float precision, to within a level,
// from 8-bit and from 16-bit samples.
TEST(ColourTransform, ConvertsAsLcms2Does) {
  struct Case {
    const char* what;
    std::string icc;
  };
  // The table profile is built from the same P3 bytes as the first row, so those two rows compare
  // a matrix path and a table path for the same colours.
  const Case cases[] = {{"Display P3", test::IccOf(test::kDisplayP3)},
                        {"Adobe RGB", test::IccOf(test::kAdobeRgb)},
                        {"ProPhoto", test::IccOf(test::kProPhoto)},
                        {"BT.2020", test::IccOf(test::kBt2020)},
                        {"colour tables", TableProfile()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    // Relative intent is asked for, so the choice does not hang on the profile's tables as
    // Automatic would (see IntentFollowsTheProfile); false marks a colour picture, the argument
    // SaysWhyItCannotConvert sets for greys.
    const auto t = ColourTransform::ToSrgb(ProfileSpace(c.icc), ColourIntent::Relative, false, why);
    ASSERT_TRUE(t) << why;
    const test::Samples8 eight = Spread8();
    test::Samples8 ours(eight.size());
    // The pixel count is the sample count over 3; a bound of one level lets the two converters
    // round differently.
    t->Convert(eight.data(), ours.data(), eight.size() / 3, PixelLayout::Rgb8);
    EXPECT_LE(MostApart(ours, test::LcmsToSrgb(c.icc, eight)), 1);

    const test::Samples16 sixteen = Spread16();
    test::Samples16 wide(sixteen.size());
    // Convert takes raw bytes whatever the layout, so the 16-bit buffers go through
    // reinterpret_cast and Rgb16 tells it each sample is two bytes.
    t->Convert(reinterpret_cast<const unsigned char*>(sixteen.data()), reinterpret_cast<unsigned char*>(wide.data()),
               sixteen.size() / 3, PixelLayout::Rgb16);
    test::Samples8 narrowed(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) narrowed[i] = uint8_t(wide[i] >> 8);  // as every narrowing does
    // The reference starts from the same 16-bit samples; the mean colour difference under 0.15
    // holds the whole spread closer than the one-level bound on single samples does.
    const test::Samples8 reference = test::LcmsToSrgb(c.icc, sixteen);
    EXPECT_LE(MostApart(narrowed, reference), 1);
    EXPECT_LT(test::MeanDeltaE(narrowed, reference), 0.15);
  }
}

// Every layout of the samples gives the same colours, alpha as it was.
TEST(ColourTransform, EveryLayoutGivesTheSameColours) {
  std::string why;
  // This transform's Rgb8 and Rgb16 results are the expectations every other layout must match
  // exactly, not within a level.
  const auto t =
      ColourTransform::ToSrgb(ProfileSpace(test::IccOf(test::kAdobeRgb)), ColourIntent::Automatic, false, why);
  ASSERT_TRUE(t) << why;
  const test::Samples8 rgb = Spread8();
  const size_t pixels = rgb.size() / 3;
  test::Samples8 expected(rgb.size());
  t->Convert(rgb.data(), expected.data(), pixels, PixelLayout::Rgb8);
  test::Samples16 rgb16(rgb.size()), expected16(rgb.size());
  // Multiplying by 257 spreads 0..255 over the 16-bit range (255 × 257 = 65535), and (i % 7) * 13
  // adds a position-dependent offset, so low bytes differ between samples and a layout that lost
  // or swapped them would not match.
  for (size_t i = 0; i < rgb.size(); ++i) rgb16[i] = uint16_t(size_t(rgb[i]) * 257 + (i % 7) * 13);
  t->Convert(reinterpret_cast<const unsigned char*>(rgb16.data()), reinterpret_cast<unsigned char*>(expected16.data()),
             pixels, PixelLayout::Rgb16);

  for (const PixelLayout layout : {PixelLayout::Rgba8, PixelLayout::Bgr8, PixelLayout::Bgra8, PixelLayout::Rgba16,
                                   PixelLayout::Rgb16Big, PixelLayout::Rgba16Big}) {
    SCOPED_TRACE(int(layout));
    // The layout's name gives its width, alpha, channel order and byte order; these four flags
    // decide how put and get address a sample.
    const bool wide =
        layout == PixelLayout::Rgba16 || layout == PixelLayout::Rgb16Big || layout == PixelLayout::Rgba16Big;
    const bool alpha = layout == PixelLayout::Rgba8 || layout == PixelLayout::Bgra8 || layout == PixelLayout::Rgba16 ||
                       layout == PixelLayout::Rgba16Big;
    const bool bgr = layout == PixelLayout::Bgr8 || layout == PixelLayout::Bgra8;
    const bool big = layout == PixelLayout::Rgb16Big || layout == PixelLayout::Rgba16Big;
    const size_t channels = alpha ? 4 : 3, bytes = wide ? 2 : 1;
    std::vector<unsigned char> row(pixels * channels * bytes);
    // Big-endian layouts get the high byte first; the other 16-bit layouts are written in host
    // order through memcpy, which needs no alignment of the byte buffer.
    auto put = [&](size_t pixel, size_t channel, unsigned v) {
      unsigned char* at = row.data() + (pixel * channels + channel) * bytes;
      if (!wide) {
        *at = uint8_t(v);
      } else if (big) {
        at[0] = uint8_t(v >> 8);
        at[1] = uint8_t(v);
      } else {
        const auto w = uint16_t(v);
        std::memcpy(at, &w, 2);
      }
    };
    auto get = [&](size_t pixel, size_t channel) {
      const unsigned char* at = row.data() + (pixel * channels + channel) * bytes;
      if (!wide) return unsigned(*at);
      if (big) return unsigned(at[0]) << 8 | at[1];
      uint16_t w;
      std::memcpy(&w, at, 2);
      return unsigned(w);
    };
    for (size_t p = 0; p < pixels; ++p) {
      // In BGR layouts channel c goes to slot 2 - c, so red (c = 0) lands third; alpha gets p * 37
      // modulo the sample range, a value that changes from pixel to pixel.
      for (size_t c = 0; c < 3; ++c) put(p, bgr ? 2 - c : c, wide ? rgb16[3 * p + c] : rgb[3 * p + c]);
      if (alpha) put(p, 3, unsigned(p * 37 % (wide ? 65536 : 256)));
    }
    // Source and destination are one buffer, so each layout is also converted in place.
    t->Convert(row.data(), row.data(), pixels, layout);
    for (size_t p = 0; p < pixels; ++p) {
      for (size_t c = 0; c < 3; ++c)
        ASSERT_EQ(get(p, bgr ? 2 - c : c), wide ? expected16[3 * p + c] : expected[3 * p + c]) << p << " " << c;
      if (alpha) {
        // Alpha must come out exactly as it went in.
        ASSERT_EQ(get(p, 3), unsigned(p * 37 % (wide ? 65536 : 256)));
      }
    }
  }
}

// A 16-bit result's high byte is the result rounded to 8 bits, not cut short.
TEST(ColourTransform, SixteenBitResultsRoundWhenNarrowed) {
  for (unsigned v = 0; v < 65536; ++v) {
    const unsigned placed = PlacedForNarrowing(v);
    // At v = 128, (128 + 128) / 257 = 0, and at v = 129 it is 1, the two sides of the midpoint
    // between levels 0 and 257; so the high byte is the nearest 8-bit level and a bare >> 8
    // afterwards suffices.
    ASSERT_EQ(placed >> 8, (v + 128) / 257) << v;
    // The placed value moves at most 128 from v, within half an 8-bit level of the transform's own
    // result.
    ASSERT_LE(std::abs(int(placed) - int(v)), 128) << v;
  }
}

// A palette of greys stays one, whatever the transform does to greys by a level.
TEST(ColourTransform, PaletteGreysStayGrey) {
  std::string why;
  const auto t =
      ColourTransform::ToSrgb(ProfileSpace(test::IccOf(test::kProPhoto)), ColourIntent::Automatic, false, why);
  ASSERT_TRUE(t) << why;
  std::vector<unsigned char> palette;
  // 256 grey entries then one saturated colour; ConvertPalette is told 257 entries, so the colour
  // checks that the entry after the greys is converted too.
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  palette.insert(palette.end(), {200, 30, 40});
  t->ConvertPalette(palette.data(), 257, PixelLayout::Rgb8);
  // Only equal channels are required here; the grey's level is checked only at black and white
  // below.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(palette[size_t(3 * i)], palette[size_t(3 * i + 1)]) << i;
    EXPECT_EQ(palette[size_t(3 * i)], palette[size_t(3 * i + 2)]) << i;
  }
  // The ends stay exact: 0 maps to 0 and 255 to 255.
  EXPECT_EQ(palette[0], 0);
  EXPECT_EQ(palette[size_t(3) * 255], 255);
  EXPECT_NE(palette[size_t(3) * 256], 200);  // ProPhoto's red is far beyond sRGB's
}

// PQ and HLG at the anchors of BT.2408: 203 cd/m² (PQ 58 %, HLG 75 %) is HDR's reference white,
// light below the knee keeps its level, 1000 cd/m² and brighter is white; and the curve rises
// without a step.
TEST(ToneMapping, MeetsTheAnchorsOfHdrReferenceWhite) {
  constexpr uint8_t kPq = cicp::kTransferPq, kHlg = cicp::kTransferHlg;
  EXPECT_NEAR(ToneMapped(kPq, 0.508078), 100.0 / 203, 0.002);  // 100 cd/m²
  // PQ's code for 203 cd/m² and HLG's 75 % must land within 0.01 of each other, so both transfers
  // put reference white at the same output.
  EXPECT_NEAR(ToneMapped(kPq, 0.580690), ToneMapped(kHlg, 0.75), 0.01);
  EXPECT_GT(ToneMapped(kPq, 0.580690), 0.8);  // reference white stays near white
  EXPECT_LT(ToneMapped(kPq, 0.580690), 0.95);
  EXPECT_NEAR(ToneMapped(kPq, 0.751827), 1.0, 0.001);  // 1000 cd/m²
  // The brightest PQ code gives exactly 1.0, and HLG's zero exactly 0.0, not merely near them.
  EXPECT_EQ(ToneMapped(kPq, 1.0), 1.0);
  EXPECT_EQ(ToneMapped(kHlg, 0.0), 0.0);
  EXPECT_NEAR(ToneMapped(kHlg, 1.0), 1.0, 0.001);
  // 4096 steps of 1/4096 from 0 to 1: no output may fall below the previous one, and no step may
  // rise by 0.01 or more, which catches a jump at the knee as well as a dip.
  for (const uint8_t transfer : {kPq, kHlg}) {
    double before = ToneMapped(transfer, 0);
    for (int i = 1; i <= 4096; ++i) {
      const double now = ToneMapped(transfer, i / 4096.0);
      ASSERT_GE(now, before) << i;
      ASSERT_LT(now - before, 0.01) << i;
      before = now;
    }
  }
}

// For the colour and the grey kind alike: under 600 bytes, byte for byte the same on each call,
// described as sRGB, and judged nearly sRGB only for its own kind, with nullopt rather than false
// for the other.
TEST(CompactProfile, IsSmallStableAndSrgb) {
  for (const bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    const std::string& profile = CompactSrgbProfile(grey);
    EXPECT_LT(profile.size(), 600u);
    EXPECT_EQ(profile, CompactSrgbProfile(grey));
    EXPECT_EQ(ProfileDescription(profile), grey ? "sRGB grey" : "sRGB");
    EXPECT_EQ(ProfileNearlySrgb(profile, grey), std::optional<bool>(true));
    EXPECT_EQ(ProfileNearlySrgb(profile, !grey), std::nullopt);  // the other kind of picture's
  }
}

TEST(ColourTransform, SaysWhyItCannotConvert) {
  struct Case {
    const char* what;
    ColourSpace space;
    bool grey;
    const char* why;
  };
  ColourSpace unknownCicp;
  unknownCicp.statement = ColourStatement::Cicp;
  unknownCicp.cicp = {11, 16, 0, 1};
  // Three hundred 'x' bytes are no ICC profile; the two profile-kind rows differ in the grey flag,
  // so each direction of the mismatch has its own message.
  const Case cases[] = {
      {"no profile at all", ProfileSpace(std::string(300, 'x')), false, "lcms2 cannot read its profile"},
      {"a grey profile on colours", ProfileSpace(test::GreyIccOf(1.0)), false, "its profile is for grey pictures"},
      {"a colour profile on greys", ProfileSpace(test::IccOf(test::kDisplayP3)), true,
       "its profile is for colour pictures"},
      {"DCI primaries", unknownCicp, false, "cICP primaries 11, PQ is not converted here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    // A failed ToSrgb gives an empty result and explains itself in why, which is compared word for
    // word.
    EXPECT_FALSE(ColourTransform::ToSrgb(c.space, ColourIntent::Automatic, c.grey, why));
    EXPECT_EQ(why, c.why);
  }
}

// Perceptual where the profile has perceptual tables, relative colorimetric otherwise, unless
// one is asked for.
TEST(ColourTransform, IntentFollowsTheProfile) {
  // The cases hold pointers to these two strings, so the table profile is built once; both outlive
  // the cases array.
  const std::string matrix = test::IccOf(test::kDisplayP3), tables = TableProfile();
  struct Case {
    const std::string* icc;
    ColourIntent asked;
    RenderingIntent taken;
  };
  const Case cases[] = {{&matrix, ColourIntent::Automatic, RenderingIntent::Relative},
                        {&tables, ColourIntent::Automatic, RenderingIntent::Perceptual},
                        {&tables, ColourIntent::Relative, RenderingIntent::Relative},
                        {&matrix, ColourIntent::Perceptual, RenderingIntent::Perceptual}};
  for (const Case& c : cases) {
    std::string why;
    const auto t = ColourTransform::ToSrgb(ProfileSpace(*c.icc), c.asked, false, why);
    ASSERT_TRUE(t) << why;
    // intent() reports what the transform took: with Automatic that depends on the profile's
    // tables, otherwise it is what was asked.
    EXPECT_EQ(t->intent(), c.taken);
  }
}

// What becomes of each statement, by the choice and whether the JPEG carries a profile.
TEST(DecideColour, ConvertsWhatIsNotSrgbWhenAskedOrWhenNothingWouldCarryIt) {
  ColourSpace p3 = ProfileSpace(test::IccOf(test::kDisplayP3));
  ColourSpace srgbProfile = ProfileSpace(CompactSrgbProfile(false));
  ColourSpace pq;
  pq.statement = ColourStatement::Cicp;
  pq.cicp = {cicp::kBt2020, cicp::kTransferPq, 0, 1};
  ColourSpace p3Cicp = pq;
  p3Cicp.cicp = {cicp::kDisplayP3, cicp::kTransferSrgb, 0, 1};
  ColourSpace gamma;
  gamma.statement = ColourStatement::Gamma;
  gamma.gamma = 1.0;
  ColourSpace chromaticities = gamma;
  chromaticities.statement = ColourStatement::Chromaticities;
  chromaticities.chromaticities = {{0.3127, 0.3290}, {0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};
  ColourSpace untagged;
  // A default ColourChoice keeps colours as they are, as the kept rows show; srgb asks for
  // conversion with the automatic intent.
  const ColourChoice keep, srgb{ColourMode::Srgb, ColourIntent::Automatic};
  struct Case {
    const char* what;
    const ColourSpace* space;
    ColourChoice choice;
    bool profileKept, hasProfile;
    bool converted;
    const char* report;   // its beginning
    const char* profile;  // "unchanged", "compact", "none"
    // Number of notes DecideColour adds; the PQ rows, the primaries rows, P3 by cICP left alone
    // and P3 whose profile is dropped each carry one.
    size_t notes;
  };
  // With profileKept false, P3, PQ and primaries are converted even though keeping was chosen,
  // while a gamma alone is left as it is.
  const Case cases[] = {
      {"P3 kept", &p3, keep, true, true, false, "kept (ICC profile 'Display P3')", "unchanged", 0},
      {"P3 converted", &p3, srgb, true, true, true,
       "converted to sRGB, relative colorimetric (ICC profile 'Display P3')", "compact", 0},
      {"P3 converted, no profile kept", &p3, srgb, false, true, true, "converted to sRGB", "none", 0},
      {"P3 whose profile is dropped", &p3, keep, false, true, true, "converted to sRGB", "none", 1},
      {"sRGB profile kept", &srgbProfile, keep, true, true, false, "sRGB (ICC profile 'sRGB')", "unchanged", 0},
      {"sRGB profile made compact", &srgbProfile, srgb, true, true, false, "sRGB (", "compact", 0},
      {"PQ left", &pq, keep, true, false, false, "not converted (cICP BT.2020, PQ)", "unchanged", 1},
      {"PQ tone-mapped", &pq, srgb, true, false, true, "tone-mapped to sRGB (cICP BT.2020, PQ)", "none", 1},
      {"PQ with nothing to carry it", &pq, keep, false, false, true, "tone-mapped", "none", 1},
      {"P3 by cICP left", &p3Cicp, keep, true, false, false, "not converted (cICP Display P3, sRGB)", "unchanged", 1},
      {"P3 by cICP, its fallback profile kept", &p3Cicp, keep, true, true, false, "kept (", "unchanged", 0},
      {"P3 by cICP converted, its fallback profile too", &p3Cicp, srgb, true, true, true, "converted", "compact", 0},
      {"a gamma alone", &gamma, keep, false, false, false, "gamma 2.2 (gAMA 1.00000)", "unchanged", 0},
      {"a gamma alone converted", &gamma, srgb, true, false, true, "converted to sRGB", "none", 0},
      {"primaries left", &chromaticities, keep, true, false, false, "gamma 2.2, primaries not converted", "unchanged",
       1},
      {"primaries converted", &chromaticities, keep, false, false, true, "converted to sRGB", "none", 1},
      {"untagged", &untagged, srgb, true, false, false, "sRGB (untagged)", "unchanged", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument, false, marks a colour picture; GreyPicturesStayGrey passes true.
    const ColourDecision d = DecideColour(*c.space, c.choice, c.profileKept, c.hasProfile, false);
    EXPECT_EQ(bool(d.transform), c.converted);
    // Only the report's beginning is compared, so the wording after it may change without breaking
    // these cases.
    EXPECT_TRUE(d.report.starts_with(c.report)) << d.report;
    const std::string profile = std::string(c.profile);
    // 'unchanged' means the picture keeps the profile it had; otherwise the profile is replaced,
    // by the compact colour sRGB profile for 'compact' or by an empty string for 'none'.
    EXPECT_EQ(d.replaceProfile, profile != "unchanged");
    if (d.replaceProfile) {
      EXPECT_EQ(d.profile, profile == "compact" ? CompactSrgbProfile(false) : "");
    }
    EXPECT_EQ(d.notes.size(), c.notes);
  }
}

// Grey pictures: a grey profile's curve is converted as grey, and primaries say nothing.
TEST(DecideColour, GreyPicturesStayGrey) {
  const ColourSpace linear = ProfileSpace(test::GreyIccOf(1.0));
  // The two true flags sit where the Case fields profileKept and hasProfile go in the test above,
  // and the last true marks a grey picture.
  const ColourDecision d = DecideColour(linear, {ColourMode::Srgb, ColourIntent::Automatic}, true, true, true);
  ASSERT_TRUE(d.transform);
  EXPECT_TRUE(d.transform->grey());
  EXPECT_EQ(d.profile, CompactSrgbProfile(true));
  // A linear grey curve converted to sRGB gives sRGB's encoding of the same light: 0.5 comes out
  // as SrgbFromLinear(0.5) within 1e-3, with both ends exact.
  EXPECT_NEAR(d.transform->Grey(0.5), SrgbFromLinear(0.5), 1e-3);
  EXPECT_NEAR(d.transform->Grey(0.0), 0.0, 1e-6);
  EXPECT_NEAR(d.transform->Grey(1.0), 1.0, 1e-6);

  ColourSpace chromaticities;
  chromaticities.statement = ColourStatement::Chromaticities;
  chromaticities.gamma = 1 / 2.2;
  chromaticities.chromaticities = {{0.3127, 0.3290}, {0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};
  // With gamma 1/2.2 and no profile, a grey picture gets no transform, and its report begins with
  // sRGB.
  const ColourDecision grey =
      DecideColour(chromaticities, {ColourMode::Srgb, ColourIntent::Automatic}, true, false, true);
  EXPECT_FALSE(grey.transform);
  EXPECT_TRUE(grey.report.starts_with("sRGB")) << grey.report;
}

}  // namespace
}  // namespace rastello
