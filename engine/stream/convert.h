#pragma once
// The fast way for the commonest run: a PNG to JPEG with no edits but a resize, a frame or a
// watermark. The PNG is decoded row by row on one thread while the JPEG is encoded on another
// (and a resize resamples the rows on a third), so the codecs overlap and no full-size bitmap
// is ever made. The bytes written are the same as the bitmap path writes; anything this path
// does not handle goes the bitmap path.
#include <vector>

#include "engine/session/file_in_hand.h"
#include "engine/session/records.h"

namespace rastello {

enum class StreamOutcome {
  Converted,    // the JPEG is in hand
  Failed,       // given up; FailureReason says why
  NotStreamed,  // take the bitmap path (not eligible, or the file needs its judgement)
};

// Whether the plan allows streaming at all: JPEG output at automatic or 24-bit depth, and no
// step that edits pixels.
bool StreamablePlan(const RunPlan& plan);

// Converts the job's file when it qualifies. On Converted or Failed `result` is filled as
// ConvertFile fills it.
StreamOutcome StreamConvert(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options,
                            FileResult& result);

// The outputs of a ladder from one reading of the job's file: `plans` are the run's plan with
// each output's resize, every one changing the size. Each row band of the decoder feeds every
// resampler, each with its own state and encoder; `results` get what StreamConvert would give
// for each plan alone, byte for byte. NotStreamed when the file does not stream as a whole.
StreamOutcome StreamConvertLadder(const std::vector<RunPlan>& plans, const FileJob& job, FileInHand& file,
                                  const ConvertOptions& options, std::vector<FileResult>& results);

}  // namespace rastello
