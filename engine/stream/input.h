#pragma once
// What one PNG brings to the streamed conversion, read from its chunks before any pixel: its
// layout and colours, the size a resize makes of it, and how its rows reproduce what the
// bitmap path would save.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/colour/transform.h"
#include "engine/png/gamma.h"
#include "engine/png/inflate.h"
#include "engine/png/layout.h"
#include "engine/png/metadata.h"
#include "engine/session/geometry.h"
#include "engine/stream/plan.h"
#include "engine/stream/row_pipe.h"

namespace rastello {

struct RunPlan;

struct StreamInput {
  PngFile png;  // the file, its head read once
  PngLayout layout;
  PngColours colours;
  PngMetadata metadata;             // with the profile the JPEG is to carry
  std::optional<ImageSize> target;  // the new size of a resize
  // What the samples go through (PlanPngColours): the gamma or a grey picture's conversion,
  // and colour samples to sRGB (a palette's entries already are).
  SampleGamma gamma;
  std::shared_ptr<const ColourTransform> transform;
  std::string colour;  // what became of the colour space (FileResult::colour)
  StreamPlan plan;
  StreamShape shape;
};

// Reads the chunks and the metadata of `file` and plans its rows and colours for the settings and run. False when the
// file does not stream (the bitmap path then takes it). A palette partly flattening to greys
// is saved grey when the pixels use only those, which a first reading (with `way`) finds
// out. The file is read with pread, its position left alone.
bool ReadStreamInput(std::FILE* file, const RunPlan& plan, InflateWay way, StreamInput& in);

}  // namespace rastello
