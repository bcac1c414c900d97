/*
 * Gives the luma sampling factors that each JpegSampling value stands for; k444 and any value
 * outside the enum end at 1x1.
 */
#include "engine/session/jpeg_options.h"

namespace rastello {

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
