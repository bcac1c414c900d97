/*
 * Maps the Colour and Colour Intent settings onto a ColourChoice and checks that they hold
 * accepted values. It also decides from the JPEG mode and the kept metadata whether a profile goes
 * into the file.
 */
#include "engine/session/colour_choice.h"

#include "engine/session/jpeg_options.h"
#include "engine/session/metadata_choice.h"
#include "settings/settings.h"

namespace rastello {

ColourChoice ColourChoiceFor(const Settings& settings) {
  ColourChoice choice;
  if (settings.Colour == 1) choice.mode = ColourMode::Srgb;
  if (settings.ColourIntent == 1) choice.intent = ColourIntent::Perceptual;
  if (settings.ColourIntent == 2) choice.intent = ColourIntent::Relative;
  return choice;
}

bool ValidColour(const Settings& settings) { return settings.Colour == 0 || settings.Colour == 1; }

bool ValidColourIntent(const Settings& settings) { return settings.ColourIntent >= 0 && settings.ColourIntent <= 2; }

bool CarriesProfile(const Settings& settings, const JpegOptions& options) {
  // markers() is tested first, so the metadata choice is only worked out for modes that write
  // markers.
  return options.markers() && MetadataChoiceFor(settings).icc;
}

}  // namespace rastello
