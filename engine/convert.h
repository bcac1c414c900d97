#pragma once
// One file from its PNG to its JPEG in memory.
#include <functional>

#include "engine/session/file_in_hand.h"
#include "engine/session/records.h"

namespace rastello {

// Converts the job's file: the result is converted with the JPEG in hand, or failed with the
// reason. Plain conversions stream (engine/stream/); everything else goes the bitmap path
// (ConvertBitmap), or `bitmap` when given (a run's helper process). Nothing is written: the
// runner names and writes the output.
using BitmapConverter = std::function<FileResult(const RunPlan&, const FileJob&, FileInHand&, const ConvertOptions&)>;
FileResult ConvertFile(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options,
                       const BitmapConverter& bitmap = nullptr);

}  // namespace rastello
