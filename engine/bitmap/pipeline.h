#pragma once
// The bitmap path's pipeline: the PNG loaded into a FreeImage bitmap, every step in its fixed
// order, the depth chosen, the JPEG encoded in memory.
#include "engine/session/file_in_hand.h"
#include "engine/session/records.h"

namespace rastello {

// What ConvertBitmap runs, on the thread it calls this on: `result` converted with the JPEG in
// hand, or failed with the reason.
void RunBitmapPipeline(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options,
                       FileResult& result);

}  // namespace rastello
