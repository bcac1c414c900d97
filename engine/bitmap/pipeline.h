#pragma once
// The bitmap path's pipeline: the PNG loaded into a FreeImage bitmap, every step in its fixed
// order, the depth chosen, the JPEG encoded in memory.
#include <vector>

#include "engine/session/file_in_hand.h"
#include "engine/session/records.h"

namespace rastello {

// What ConvertBitmap runs, on the thread it calls this on: `result` converted with the JPEG in
// hand, or failed with the reason.
void RunBitmapPipeline(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options,
                       FileResult& result);

// The outputs of a ladder from one loading: `plans` differ in their resize alone. The picture
// is loaded and turned once; each output then takes its resize and every step after it, as
// RunBitmapPipeline would for its plan alone. A result each, in the order of `plans`.
void RunBitmapLadder(const std::vector<RunPlan>& plans, const FileJob& job, FileInHand& file,
                     const ConvertOptions& options, std::vector<FileResult>& results);

}  // namespace rastello
