#include "engine/session/jpeg_options.h"

#include <algorithm>

#include "settings/settings.h"

namespace rastello {

JpegOptions JpegOptionsFor(const Settings& settings) {
  JpegOptions options;
  options.quality = std::clamp(settings.JPGQuality, 1, 100);
  // A number no word names (a hand-edited file) leaves libjpeg's default sampling, 4:2:0.
  options.sampling =
      settings.JPGChroma >= 0 && settings.JPGChroma <= 3 ? JpegSampling(settings.JPGChroma) : JpegSampling::k420;
  if (settings.JPGSaveAs >= 0 && settings.JPGSaveAs <= 4) options.mode = JpegMode(settings.JPGSaveAs);
  options.maxBytes = std::max<int64_t>(settings.JPGMaxSize, 0);
  return options;
}

SamplingFactors LumaFactors(JpegSampling sampling) {
  switch (sampling) {
    case JpegSampling::k422:
      return {2, 1};
    case JpegSampling::k420:
      return {2, 2};
    case JpegSampling::k411:
      return {4, 1};
    case JpegSampling::k444:
      break;
  }
  return {1, 1};
}

}  // namespace rastello
