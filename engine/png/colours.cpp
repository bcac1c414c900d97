/*
 * Turns a PNG's colour chunks into one ColourSpace, then into the plan a conversion follows.
 * PlanPngColours hands that space to DecideColour, merges the decision's notes and any replacement
 * profile into the metadata, and places the transform: none leaves the plain gamma rule, a grey
 * picture's transform is folded into the sample tables, and a colour transform is kept for samples
 * and palettes.
 */
#include "engine/png/colours.h"

#include "engine/colour/decision.h"
#include "engine/png/layout.h"
#include "engine/png/metadata.h"

namespace rastello {

ColourSpace ReadColourSpace(const PngLayout& layout, const PngMetadata& metadata, std::vector<std::string>& notes) {
  ColourSpace space;
  if (layout.hasCicp) {
    const CicpCodes codes{layout.cicp[0], layout.cicp[1], layout.cicp[2], layout.cicp[3]};
    // Unknown codes do not end the search; the weaker chunks below are still consulted.
    if (KnownCicp(codes)) {
      space.statement = ColourStatement::Cicp;
      space.cicp = codes;
      return space;
    }
    notes.push_back("cICP " + CicpText(codes) + " passed over: not a colour space converted here");
  }
  if (!metadata.profile.empty()) {
    space.statement = ColourStatement::Profile;
    space.profile = metadata.profile;
    space.profileNamedSrgb = SrgbLikeProfile(metadata.profile);
  } else if (layout.standardRgb) {
    space.statement = ColourStatement::Srgb;
  } else if (layout.gamma != 0 && layout.profileAt == 0) {
    space.statement = layout.hasChromaticities ? ColourStatement::Chromaticities : ColourStatement::Gamma;
    // gAMA is stored in units of 1/100000: 45455 becomes 0.45455.
    space.gamma = layout.gamma / 100000.0;
    const auto& c = layout.chromaticities;
    auto at = [&c](size_t i) { return c[i] / 100000.0; };
    space.chromaticities = {{at(0), at(1)}, {at(2), at(3)}, {at(4), at(5)}, {at(6), at(7)}};
  }
  return space;
}

PngColourPlan PlanPngColours(const PngLayout& layout, PngMetadata& metadata, const ColourChoice& choice,
                             bool profileKept) {
  PngColourPlan plan;
  // Colour types 0 and 4 are grey and grey with alpha.
  const bool grey = layout.colourType == 0 || layout.colourType == 4;
  const ColourSpace space = ReadColourSpace(layout, metadata, metadata.dropped);
  ColourDecision decision = DecideColour(space, choice, profileKept, !metadata.profile.empty(), grey);
  metadata.dropped.insert(metadata.dropped.end(), decision.notes.begin(), decision.notes.end());
  if (decision.replaceProfile) metadata.profile = decision.profile;
  plan.report = std::move(decision.report);
  if (!decision.transform) {
    plan.gamma = SampleGamma(layout);
  } else if (grey) {
    const std::shared_ptr<const ColourTransform> transform = decision.transform;
    // Each stored level is run through the transform's grey curve once, into the tables, so
    // plan.transform stays null.
    plan.gamma = SampleGamma(layout, [&transform](double v) { return transform->Grey(v); });
  } else {
    plan.transform = std::move(decision.transform);
  }
  return plan;
}

}  // namespace rastello
