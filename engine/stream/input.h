#pragma once
// What one PNG brings to the streamed conversion, read from its chunks before any pixel: its
// layout and colours, the size a resize makes of it, and how its rows reproduce what the
// bitmap path would save.
#include <cstdio>
#include <optional>

#include "engine/png/gamma.h"
#include "engine/png/inflate.h"
#include "engine/png/layout.h"
#include "engine/session/geometry.h"
#include "engine/stream/plan.h"
#include "engine/stream/row_pipe.h"

namespace rastello {

struct RunPlan;

struct StreamInput {
  PngFile png;  // the file, its head read once
  PngLayout layout;
  PngColours colours;
  std::optional<ImageSize> target;  // the new size of a resize
  SampleGamma gamma;
  StreamPlan plan;
  StreamShape shape;
};

// Reads the chunks of `file` and plans its rows for the run. False when the
// file does not stream (the bitmap path then takes it). A palette partly flattening to greys
// is saved grey when the pixels use only those, which a first reading (with `way`) finds
// out. The file is read with pread, its position left alone.
bool ReadStreamInput(std::FILE* file, const RunPlan& plan, InflateWay way, StreamInput& in);

}  // namespace rastello
