#include "engine/run/memory.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/encode.h"
#include "engine/ladder.h"
#include "engine/png/header.h"
#include "engine/session/geometry.h"
#include "engine/session/metadata_choice.h"
#include "engine/stream/convert.h"

namespace rastello {

uint64_t JpegBound(uint64_t pixels, int quality) {
  // Bytes a sample of noise takes at each quality (libjpeg-turbo, 4:4:4, measured).
  static const struct {
    int quality;
    double bytes;
  } kNoise[] = {{20, 0.11}, {35, 0.22}, {50, 0.28}, {60, 0.33}, {75, 0.42}, {80, 0.47}, {85, 0.53}, {90, 0.62},
                {92, 0.68}, {95, 0.81}, {96, 0.88}, {97, 0.96}, {98, 1.06}, {99, 1.23}, {100, 1.37}};
  double bytes = kNoise[0].bytes;
  for (size_t i = 1; i < std::size(kNoise); ++i) {
    if (quality <= kNoise[i - 1].quality) break;
    const auto& [q0, b0] = kNoise[i - 1];
    const auto& [q1, b1] = kNoise[i];
    bytes = b0 + (b1 - b0) * (std::min(quality, q1) - q0) / double(q1 - q0);
  }
  return uint64_t(double(pixels) * 3 * bytes * 1.1) + (uint64_t(64) << 10);
}

MemoryNeed MemoryNeedOf(const RunPlan& plan, const std::string& path) {
  PngHeader header;
  std::string reason;
  // The text a picture keeps is held as read, in the XMP made of it, in the JPEG's segments and
  // in the JPEG as it grows: about seven times its size (measured on 20 MiB of text).
  const MetadataChoice& kept = plan.metadata;
  uint64_t text = 0;
  if (!ReadPngHeader(path, header, reason, kept.text || kept.xmp || kept.comment ? &text : nullptr))
    header = PngHeader();
  const uint64_t pixels = uint64_t(header.width) * header.height;
  MemoryNeed need;
  need.streams = StreamablePlan(plan);
  const int type = header.colourType;
  const uint64_t samples = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
  const uint64_t loaded = std::max<uint64_t>(pixels * samples * (header.bitDepth == 16 ? 2 : 1), pixels);
  // The pictures made: one, or a ladder's outputs (each of them held until written). A resize
  // or a rotation may make the picture larger than it was loaded.
  std::vector<uint64_t> outputs;
  std::string unknown;
  if (plan.ladder.on())
    for (const LadderOutput& output : LadderOutputsOf(plan, path, unknown))
      if (output.skipped.empty()) outputs.push_back(uint64_t(output.size.width) * uint64_t(output.size.height));
  if (outputs.empty()) {
    uint64_t one = pixels;
    if (const std::optional<ImageSize> target =
            ResizeTarget(plan.geometry.resize, int32_t(std::min<uint64_t>(header.width, kMaxSide)),
                         int32_t(std::min<uint64_t>(header.height, kMaxSide))))
      one = std::max<uint64_t>(one, uint64_t(std::max(target->width, 0)) * uint64_t(std::max(target->height, 0)));
    outputs.push_back(plan.geometry.rotation.on ? 2 * one : one);
  }
  // The steps work on one output at a time, beside the picture a ladder keeps for the next.
  uint64_t made = std::max(pixels, *std::max_element(outputs.begin(), outputs.end()));
  if (plan.geometry.rotation.on) made = std::max(made, 2 * pixels);
  // A JPEG fitted into a size or a look, or made in the smallest mode, keeps the coefficients
  // of the picture made, and its trials (the one kept and the one being written) are not
  // counted as they grow. A look also keeps the rows, a trial's sequential twin and the metric's own.
  uint64_t fitting = 0, jpegs = 0;
  for (const uint64_t output : outputs) {
    uint64_t fitted = 0;
    if (plan.jpeg.maxBytes > 0 || plan.jpeg.target > 0 || plan.jpeg.mode == JpegMode::Smallest) {
      JpegJob job;
      job.width = header.width;
      job.height = header.height;
      job.options = plan.jpeg;
      uint64_t held = CoefficientWorkBytes(job);
      if (plan.jpeg.target > 0) held += LookSearchBytes(job);
      const double perPixel = double(held) / double(std::max<uint64_t>(pixels, 1));
      fitted = uint64_t(perPixel * double(output)) + 2 * JpegBound(output, plan.jpeg.quality);
    }
    fitting += fitted;
    jpegs += std::max(2 * JpegBound(output, plan.jpeg.quality), fitted);
  }
  // Rows in flight and what the libraries keep; an interlaced file streams through one
  // picture of finished rows. A plain JPEG is counted as it grows.
  constexpr uint64_t kRows = uint64_t(8) << 20;
  need.streamed = kRows + (header.interlace ? pixels * 4 : 0) + fitting + 8 * text;
  // The bitmap path holds the picture as loaded (up to 8 bytes a pixel), a step's result beside
  // it, and the JPEG as the library writes it and as it is handed on (or the fitting's
  // coefficients and trials), of every output.
  need.bitmap = kRows + loaded + made * 4 * 2 + made + jpegs + 8 * text;
  return need;
}

}  // namespace rastello
