#pragma once
// One file from its PNG to the saved output.
#include <functional>

namespace rastello {

struct Session;

// Converts the file named by InputPath and saves it under the name the mask gives.
// True when the output was written; otherwise RunState::FailureReason says why. Plain
// conversions stream (engine/stream/); everything else goes the bitmap path (ConvertBitmap).
bool ConvertFile(Session& session);
// The same with the bitmap path taken by `bitmap` (a run's helper process).
bool ConvertFile(Session& session, const std::function<bool(Session&)>& bitmap);

}  // namespace rastello
