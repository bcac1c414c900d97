#include "engine/stream/input.h"

#include <sys/stat.h>

#include <array>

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
