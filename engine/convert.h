#pragma once
// One file from its PNG to the saved output.
namespace rastello {

struct Session;

// Converts the file named by InputPath and saves it under the name the mask gives.
// True when the output was written; otherwise RunState::FailureReason says why. Plain
// conversions stream (engine/stream/); everything else goes the bitmap path (ConvertBitmap).
bool ConvertFile(Session& session);

}  // namespace rastello
