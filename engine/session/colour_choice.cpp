#include "engine/session/colour_choice.h"

#include "engine/session/jpeg_options.h"
#include "engine/session/metadata_choice.h"

namespace rastello {

bool CarriesProfile(const MetadataChoice& kept, const JpegOptions& options) { return options.markers() && kept.icc; }

}  // namespace rastello
