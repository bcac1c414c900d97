#include "engine/stream/input.h"

#include <array>

#include "engine/jpeg/metadata.h"
#include "engine/png/colours.h"
#include "engine/png/metadata.h"
#include "engine/session/colour.h"
#include "engine/session/colour_choice.h"
#include "engine/session/formats.h"
#include "engine/session/metadata_choice.h"
#include "engine/session/records.h"
#include "engine/stream/decode.h"
#include "engine/stream/resize.h"

namespace rastello {

bool ReadStreamInput(std::FILE* file, const RunPlan& plan, InflateWay way, StreamInput& in) {
  const Settings& settings = plan.settings;
  in.png = PngFile::Of(file);
  if (!ReadPngLayout(in.png, in.layout) || !StreamableLayout(in.layout) ||
      !StreamableResize(settings, in.layout, in.target) || !ReadPngColours(in.png, in.colours))
    return false;
  in.metadata = ReadPngMetadata(file, in.layout);
  PngColourPlan colours =
      PlanPngColours(in.layout, in.metadata, ColourChoiceFor(settings), CarriesProfile(settings, plan.jpeg));
  in.gamma = std::move(colours.gamma);
  in.transform = std::move(colours.transform);
  in.colour = std::move(colours.report);
  // A palette is converted entry by entry before the plan takes its colours, as the bitmap
  // path converts the palette it loads.
  if (in.transform && in.layout.colourType == 3)
    in.transform->ConvertPalette(in.colours.palette.data(), 256, PixelLayout::Rgb8);
  const Colour back = BackgroundColourOf(settings.BackgroundColor);
  const Backdrop background = {back.red, back.green, back.blue};
  StreamPlan& rows = in.plan;
  rows = PlanStream(in.layout, in.colours, in.gamma, plan.TargetBpp, background);
  // A grey picture with a grey profile is saved grey, so that the profile goes with it (a
  // resize of it is the bitmap path's).
  if (plan.autoBpp() && !rows.grey && WantsGreyJpeg(in.metadata, plan.jpeg, MetadataChoiceFor(settings))) {
    rows.grey = true;
    rows.targetBpp = 8;
    if (in.target) rows.streams = false;
  }
  if (in.target) PlanResize(in.layout, in.colours, rows);
  if (rows.streams && rows.scanPalette) {
    std::array<bool, 256> used{};
    rows.streams = UsedEntries(in.png, in.layout, way, used);
    rows.grey = GreyWithEntries(rows, used);
    if (!rows.grey) rows.targetBpp = AutoBitDepth(plan.OutputFormat, 24);
  }
  // Grey with alpha saved grey: on a background of colour, whether the JPEG stays grey depends
  // on the pixels, which the bitmap path looks at.
  if (rows.alpha && rows.grey && !(back.red == back.green && back.green == back.blue)) rows.streams = false;
  StreamShape& shape = in.shape;
  shape.background = background;
  shape.alpha = rows.alpha;
  shape.grey = rows.grey;
  shape.keepAlpha = rows.alpha && in.target;
  shape.keepWide = in.layout.bitDepth == 16 && in.target;
  return rows.streams;
}

}  // namespace rastello
