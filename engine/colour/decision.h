#pragma once
// What becomes of a picture's colours, and what the run says of it. Kept: the pixels stay as
// stored and the JPEG carries the picture's profile, if it has one. Converted: the pixels go
// to sRGB, and the JPEG carries the compact sRGB profile in place of the picture's own, or
// nothing. A picture that is not sRGB is converted when asked (--colour=srgb) and whenever the
// JPEG will carry no profile (the metadata chosen leaves it out, or the simple mode writes
// none): its colours would otherwise be taken as sRGB's. A gamma alone keeps the rule of
// engine/png/gamma.h unless asked to convert.
#include <memory>
#include <string>
#include <vector>

#include "engine/colour/colour_choice.h"
#include "engine/colour/colour_space.h"
#include "engine/colour/transform.h"

namespace rastello {

struct ColourDecision {
  // The pixels go to sRGB through it; null when they stay as stored.
  std::shared_ptr<const ColourTransform> transform;
  // The JPEG's profile becomes `profile` (the compact sRGB profile, or none).
  bool replaceProfile = false;
  std::string profile;
  // What the picture stated and what became of it, for the run's report: "kept (ICC profile
  // 'Display P3')", "converted to sRGB, relative colorimetric (...)", "tone-mapped to sRGB
  // (...)", "not converted (...)", "gamma 2.2 (gAMA 1.00000)", "sRGB (untagged)".
  std::string report;
  // What a user is told: colours left as they are that are not sRGB's, high dynamic range
  // tone-mapped, a conversion the user did not ask for.
  std::vector<std::string> notes;
};

// `space` as the picture states it; `profileKept`: the JPEG will carry an ICC profile if there is
// one; `hasProfile`: the picture holds a usable ICC profile (whether or not it is what states the
// space); `grey`: its samples are grey.
ColourDecision DecideColour(const ColourSpace& space, const ColourChoice& choice, bool profileKept, bool hasProfile,
                            bool grey);

}  // namespace rastello
