#pragma once
// The bitmap path's pipeline: the PNG loaded into a FreeImage bitmap, every step in its fixed
// order, the depth chosen, the output saved.
namespace rastello {

struct Session;

// What ConvertBitmap runs: true when the output was written; otherwise
// RunState::FailureReason says why.
bool RunBitmapPipeline(Session& session);

}  // namespace rastello
