#pragma once
// The colour choice the settings make (Colour, Colour Intent: --colour, --colour-intent), and
// whether a JPEG will carry a colour profile, which decides whether a picture that is not sRGB
// must be converted.
#include "engine/colour/colour_choice.h"

namespace rastello {

struct Settings;
struct JpegOptions;

// The choice the settings make; a value out of range (a word the command line did not know)
// is the default, which the checks before a run refuse first.
ColourChoice ColourChoiceFor(const Settings& settings);
// Whether the colour settings hold values a run takes.
bool ValidColour(const Settings& settings);
bool ValidColourIntent(const Settings& settings);

// Whether the JPEG carries a picture's colour profile: the metadata kept holds icc, and the
// mode writes markers.
bool CarriesProfile(const Settings& settings, const JpegOptions& options);

}  // namespace rastello
