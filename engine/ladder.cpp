/*
 * Converts one picture to every size of a run plan's ladder while reading and decoding it once.
 * LadderOutputsOf reads the PNG header, turns its size by the rotation and lists the outputs.
 * ConvertLadder then makes a single-output plan for each output that is not skipped. Resizing
 * outputs stream together, and an output at the picture's own size streams alone. Whatever cannot
 * stream goes through one shared bitmap-path conversion, and the results come back in list order
 * with skipped outputs in their places.
 */
#include "engine/ladder.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/png/header.h"
#include "engine/session/bitmap_path.h"
#include "engine/stream/convert.h"

namespace rastello {

namespace {

// The picture's size where the resize meets it: its header's, turned by the rotation. False
// with `reason` when that cannot be known before its pixels (a canvas grown by a rotation).
bool SizeBeforeResize(const RunPlan& plan, const std::string& path, ImageSize& size, std::string& reason) {
  PngHeader header;
  if (!ReadPngHeader(path, header, reason)) return false;
  if (!WithinImageLimits(header.width, header.height)) {
    reason = "the image is too large (" + SizeText(header.width, header.height) + ")";
    return false;
  }
  size = ImageSize{int32_t(header.width), int32_t(header.height)};
  const Rotation& rotation = plan.geometry.rotation;
  // No turn, an advanced rotation and a half turn all keep the header's width and height.
  if (!rotation.turns() || rotation.kind == RotationKind::Advanced || rotation.degrees == 180) return true;
  // A quarter turn either way swaps width and height: 640 x 480 becomes 480 x 640.
  if (rotation.degrees == 90 || rotation.degrees == 270) {
    std::swap(size.width, size.height);
    return true;
  }
  // Any other angle grows the canvas, so the resize's input size is unknown until the pixels are
  // turned.
  reason = "several sizes cannot follow a rotation by " + std::to_string(rotation.degrees) + " degrees";
  return false;
}

}  // namespace

std::vector<LadderOutput> LadderOutputsOf(const RunPlan& plan, const std::string& path, std::string& reason) {
  ImageSize size;
  if (!SizeBeforeResize(plan, path, size, reason)) return {};
  // The ladder's outputs are worked out against the size the resize meets, not the file's own
  // size.
  return LadderOutputs(plan.ladder, plan.geometry.resize, size.width, size.height);
}

std::string LadderSizesText(const std::vector<LadderOutput>& outputs) {
  std::string sizes, left;
  for (const LadderOutput& output : outputs) {
    // Skipped outputs go into the bracketed part as their reasons; the rest go in as sizes, and
    // "none" is written when every output is skipped.
    std::string& to = output.skipped.empty() ? sizes : left;
    if (!to.empty()) to += ", ";
    to += output.skipped.empty() ? SizeText(output.size.width, output.size.height) : output.skipped;
  }
  return "Sizes: " + (sizes.empty() ? std::string("none") : sizes) + (left.empty() ? "" : " (" + left + ")");
}

RunPlan OutputPlan(const RunPlan& plan, const LadderOutput& output) {
  RunPlan one = plan;
  // Clearing the ladder makes the copy convert a single output with that output's resize.
  one.ladder = Ladder{};
  one.geometry.resize = output.resize;
  return one;
}

std::vector<FileResult> ConvertLadder(const RunPlan& plan, const FileJob& job, FileInHand& file,
                                      const ConvertOptions& options, const std::function<bool()>& bitmapRoom) {
  std::string reason;
  const std::vector<LadderOutput> outputs = LadderOutputsOf(plan, job.InputPath, reason);
  // When the size is unknown, the result is one failure with the reason, not one per output.
  if (outputs.empty()) {
    std::vector<FileResult> failed(1);
    failed.front().Fail(reason);
    return failed;
  }
  std::vector<RunPlan> plans;
  // plans, and later made, hold only the outputs that are not skipped, in list order; the final
  // loop relies on this to place each result.
  for (const LadderOutput& output : outputs)
    if (output.skipped.empty()) plans.push_back(OutputPlan(plan, output));

  // The outputs that resize stream together; one at the picture's own size streams on its own.
  std::vector<FileResult> made(plans.size());
  std::vector<size_t> resizing, bitmapOnes;
  for (size_t k = 0; k < plans.size(); ++k)
    if (plans[k].geometry.resize.on) resizing.push_back(k);
  if (!resizing.empty()) {
    std::vector<RunPlan> some;
    some.reserve(resizing.size());
    for (size_t k : resizing) some.push_back(plans[k]);
    std::vector<FileResult> streamed;
    // If the ladder cannot stream, every resizing output falls back to the bitmap path; otherwise
    // the streamed results come back in the order of resizing.
    if (StreamConvertLadder(some, job, file, options, streamed) == StreamOutcome::NotStreamed)
      bitmapOnes = resizing;
    else
      for (size_t n = 0; n < resizing.size(); ++n) made[resizing[n]] = std::move(streamed[n]);
  }
  for (size_t k = 0; k < plans.size(); ++k)
    if (!plans[k].geometry.resize.on &&
        (file.Abandoned() || StreamConvert(plans[k], job, file, options, made[k]) == StreamOutcome::NotStreamed))
      bitmapOnes.push_back(k);
  // Sorting restores list order, since the resizing indices were appended before any lower index
  // of an unresized output.
  std::sort(bitmapOnes.begin(), bitmapOnes.end());

  // The rest take the bitmap path together: one loading, the steps before the resize once.
  if (!bitmapOnes.empty()) {
    std::vector<RunPlan> some;
    some.reserve(bitmapOnes.size());
    for (size_t k : bitmapOnes) some.push_back(plans[k]);
    std::vector<FileResult> bitmaps;
    // An abandoned file, or one refused room, fails every remaining output with the abandoned
    // reason and loads nothing.
    if (file.Abandoned() || (bitmapRoom && !bitmapRoom())) {
      bitmaps.resize(bitmapOnes.size());
      for (FileResult& result : bitmaps) result.Fail(kAbandonedReason);
    } else {
      bitmaps = ConvertBitmapLadder(some, job, file, options);
    }
    // ConvertBitmapLadder's results match the order of some, and so of bitmapOnes.
    for (size_t n = 0; n < bitmapOnes.size(); ++n) made[bitmapOnes[n]] = std::move(bitmaps[n]);
  }

  std::vector<FileResult> results;
  size_t next = 0;
  // next advances only on outputs that are not skipped, keeping it in step with made.
  for (const LadderOutput& output : outputs) {
    if (!output.skipped.empty()) {
      FileResult left;
      left.Skip(output.skipped);
      results.push_back(std::move(left));
    } else {
      results.push_back(std::move(made[next++]));
    }
  }
  return results;
}

}  // namespace rastello
