/*
 * Decides, from what a picture states about its colours and the user's choice, whether its pixels
 * go to sRGB, which profile the JPEG then carries, and what the report and notes say. DecideColour
 * first reduces the statement, then tests whether it already means sRGB, then whether the colours
 * may stay as stored. Only after that does it build a ColourTransform, whose tone mapping and
 * rendering intent choose the report.
 */
#include "engine/colour/decision.h"

#include <cmath>

namespace rastello {

namespace {

// A gAMA of 0.45455 is within the 0.001 tolerance of 1/2.2 (0.454545); 0.5 is not.
constexpr double kSrgbGamma = 1 / 2.2;
constexpr double kGammaTolerance = 0.001;
constexpr double kChromaticityTolerance = 0.001;

bool NearSrgbGamma(double gamma) { return std::abs(gamma - kSrgbGamma) <= kGammaTolerance; }

bool NearSrgbPrimaries(const Chromaticities& c) {
  const double expected[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  const double stated[8] = {c.white[0], c.white[1], c.red[0], c.red[1], c.green[0], c.green[1], c.blue[0], c.blue[1]};
  for (int i = 0; i < 8; ++i)
    if (std::abs(stated[i] - expected[i]) > kChromaticityTolerance) return false;
  return true;
}

// Whether the colours the statement gives are sRGB's, so that there is nothing to convert. A
// profile is judged by what it does to colours; one lcms2 cannot read by its description.
bool StatesSrgb(const ColourSpace& space, bool grey) {
  switch (space.statement) {
    case ColourStatement::None:
    case ColourStatement::Srgb:
      return true;
    case ColourStatement::Cicp:
      return space.cicp.transfer == cicp::kTransferSrgb && (grey || space.cicp.primaries == cicp::kBt709) &&
             KnownCicp(space.cicp);
    case ColourStatement::Chromaticities:
      return NearSrgbGamma(space.gamma) && (grey || NearSrgbPrimaries(space.chromaticities));
    case ColourStatement::Gamma:
      return NearSrgbGamma(space.gamma);
    case ColourStatement::Profile:
      // A profile that lcms2 cannot open, or that is for the other kind of data, gives no answer,
      // and then the flag set from its description decides.
      return ProfileNearlySrgb(space.profile, grey).value_or(space.profileNamedSrgb);
  }
  return false;
}

}  // namespace

ColourDecision DecideColour(const ColourSpace& stated, const ColourChoice& choice, bool profileKept, bool hasProfile,
                            bool grey) {
  ColourDecision d;
  ColourSpace space = stated;
  // Primaries of sRGB's say no more than a gamma alone; for grey, primaries say nothing.
  if (space.statement == ColourStatement::Chromaticities && (grey || NearSrgbPrimaries(space.chromaticities)))
    space.statement = ColourStatement::Gamma;
  // The name comes from the statement as given, so a reduced cHRM statement is still reported
  // "with cHRM".
  const std::string name = ColourSpaceName(stated);
  const bool convertAll = choice.mode == ColourMode::Srgb;
  if (StatesSrgb(space, grey)) {
    d.report = "sRGB (" + name + ")";
    // Colours already in sRGB need no transform. Only when conversion was asked for and a profile
    // is kept is it swapped for the compact sRGB one.
    if (convertAll && hasProfile && profileKept) {
      d.replaceProfile = true;
      d.profile = CompactSrgbProfile(grey);
    }
    return d;
  }
  // A gamma alone is brought to the display's gamma unless asked otherwise (engine/png/gamma.h).
  if (!convertAll && (profileKept || space.statement == ColourStatement::Gamma)) {
    if (hasProfile && profileKept) {
      d.report = "kept (" + name + ")";
    } else if (space.statement == ColourStatement::Gamma) {
      d.report = "gamma 2.2 (" + name + ")";
    } else if (space.statement == ColourStatement::Chromaticities) {
      d.report = "gamma 2.2, primaries not converted (" + name + ")";
      d.notes.push_back("primaries of " + name +
                        " not converted: the JPG will be shown as sRGB (--colour=srgb converts them)");
    } else {
      d.report = "not converted (" + name + ")";
      d.notes.push_back("colour space " + name +
                        " not converted: the JPG will be shown as sRGB (--colour=srgb converts it)");
    }
    return d;
  }
  std::string why;
  d.transform = ColourTransform::ToSrgb(space, choice.intent, grey, why);
  if (!d.transform) {
    d.report = "not converted (" + name + ")";
    d.notes.push_back("colour space " + name + " not converted: " + why);
    return d;
  }
  d.replaceProfile = true;
  // When the JPEG carries no profile, profile stays empty, so the replacement writes none.
  if (hasProfile && profileKept) d.profile = CompactSrgbProfile(grey);
  if (d.transform->toneMapped()) {
    d.report = "tone-mapped to sRGB (" + name + ")";
    d.notes.push_back("colour space " + name + " tone-mapped from high dynamic range to sRGB");
    return d;
  }
  const bool perceptual = d.transform->intent() == RenderingIntent::Perceptual;
  d.report =
      std::string("converted to sRGB, ") + (perceptual ? "perceptual" : "relative colorimetric") + " (" + name + ")";
  // Without --colour=srgb this point is reached only when the profile is not kept, so the user is
  // told why the pixels changed.
  if (!convertAll)
    d.notes.push_back("colour space " + name + " converted to sRGB, as the JPG carries no colour profile");
  return d;
}

}  // namespace rastello
