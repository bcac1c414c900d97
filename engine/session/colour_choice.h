#pragma once
// Whether a JPEG will carry a picture's colour profile, which decides whether a picture that is
// not sRGB must be converted even when its colours are to be kept.
#include "engine/colour/colour_choice.h"

namespace rastello {

struct JpegOptions;
struct MetadataChoice;

// The metadata kept holds icc, and the mode writes markers.
bool CarriesProfile(const MetadataChoice& kept, const JpegOptions& options);

}  // namespace rastello
