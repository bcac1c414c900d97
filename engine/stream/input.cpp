#include "engine/stream/input.h"

#include <sys/stat.h>

#include <array>

#include "engine/jpeg/metadata.h"
#include "engine/png/metadata.h"
#include "engine/session/formats.h"
#include "engine/session/session.h"
#include "engine/stream/decode.h"
#include "engine/stream/resize.h"

namespace rastello {

bool ReadStreamInput(std::FILE* file, const Settings& settings, const RunState& st, InflateWay way, StreamInput& in) {
  struct stat info;
  if (::fstat(::fileno(file), &info) != 0 || !ReadPngLayout(file, uint64_t(info.st_size), in.layout) ||
      !StreamableLayout(in.layout) || !StreamableResize(settings, in.layout, in.target) ||
      std::fseek(file, 0, SEEK_SET) != 0 || !ReadPngColours(file, in.colours) || std::fseek(file, 0, SEEK_SET) != 0)
    return false;
  in.gamma = SampleGamma(in.layout);
  StreamPlan& plan = in.plan;
  plan = PlanStream(in.layout, in.colours, in.gamma, st.AutoBpp ? 0 : st.TargetBpp);
  // A grey picture with a grey profile is saved grey, so that the profile goes with it (a
  // resize of it is the bitmap path's).
  if (st.AutoBpp && !plan.grey && in.layout.profileAt != 0 &&
      WantsGreyJpeg(ReadPngMetadata(file, in.layout), st.Jpeg)) {
    plan.grey = true;
    plan.targetBpp = 8;
    if (in.target) plan.streams = false;
  }
  if (in.target) PlanResize(in.layout, in.colours, plan);
  if (plan.streams && plan.scanPalette) {
    std::array<bool, 256> used{};
    plan.streams = UsedEntries(file, in.layout, way, used) && std::fseek(file, 0, SEEK_SET) == 0;
    plan.grey = GreyWithEntries(plan, used);
    if (!plan.grey) plan.targetBpp = AutoBitDepth(st.OutputFormat, 24);
  }
  StreamShape& shape = in.shape;
  shape.alpha = plan.alpha;
  shape.grey = plan.grey;
  shape.keepAlpha = plan.alpha && in.target;
  shape.keepWide = in.layout.bitDepth == 16 && in.target;
  return plan.streams;
}

}  // namespace rastello
