#pragma once
// What a PNG's chunks say of its colours, taken in order of strength (cICP, iCCP, sRGB, gAMA
// with cHRM, gAMA alone), and what becomes of them on the way to a JPEG (DecideColour): the
// tables every sample goes through (the gamma rule, or a grey picture's conversion), the
// transform of colour samples and palettes, and the profile the JPEG carries. Both paths of a
// conversion take the same plan, so that they write the same bytes.
#include <memory>
#include <string>
#include <vector>

#include "engine/colour/colour_choice.h"
#include "engine/colour/colour_space.h"
#include "engine/colour/transform.h"
#include "engine/png/gamma.h"

namespace rastello {

struct PngLayout;
struct PngMetadata;

// The statement that speaks for the picture: cICP when its codes are ones converted here (else
// passed over with a line in `notes`), the profile `metadata` holds, the sRGB chunk, gAMA with
// or without cHRM. A profile chunk that could not be used leaves the picture untagged.
ColourSpace ReadColourSpace(const PngLayout& layout, const PngMetadata& metadata, std::vector<std::string>& notes);

struct PngColourPlan {
  SampleGamma gamma;  // what every sample goes through
  // Colour samples and palettes to sRGB (after the gamma, which is then inactive); null when
  // they stay as stored.
  std::shared_ptr<const ColourTransform> transform;
  std::string report;  // ColourDecision::report
};

// The plan for a PNG of this layout whose metadata (ReadPngMetadata) is `metadata`, with the
// JPEG carrying a profile if it keeps one (`profileKept`). The decision's notes are added to
// `metadata.dropped`, and `metadata.profile` becomes the profile the JPEG is to carry.
PngColourPlan PlanPngColours(const PngLayout& layout, PngMetadata& metadata, const ColourChoice& choice,
                             bool profileKept);

}  // namespace rastello
