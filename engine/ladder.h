#pragma once
// The outputs of a ladder (RunPlan::ladder): every size of the list made from one picture.
#include <functional>
#include <string>
#include <vector>

#include "engine/session/file_in_hand.h"
#include "engine/session/records.h"

namespace rastello {

// The plan of one output: the run's plan with the output's resize and no ladder.
RunPlan OutputPlan(const RunPlan& plan, const LadderOutput& output);

// The outputs of the picture at `path` in the order of the list; none, with `reason`, when its
// size cannot be known from its header.
std::vector<LadderOutput> LadderOutputsOf(const RunPlan& plan, const std::string& path, std::string& reason);
// "Sizes: 320 x 213, 768 x 512 (1920w left out: ...)": what a ladder makes of a picture.
std::string LadderSizesText(const std::vector<LadderOutput>& outputs);

// Converts the job's file to every output of the ladder, in the order of the list: a result
// each, converted with its JPEG in hand, failed, or skipped with why (a size larger than the
// picture). The picture is read and decoded once for all of them: streamed, or loaded once on
// the bitmap path, whose steps before the resize run once (an output at the picture's own size
// streams on its own). `bitmapRoom`, when given, is asked before the bitmap path starts: false
// when the file was given up while it waited for the memory. Nothing is written.
std::vector<FileResult> ConvertLadder(const RunPlan& plan, const FileJob& job, FileInHand& file,
                                      const ConvertOptions& options, const std::function<bool()>& bitmapRoom = nullptr);

}  // namespace rastello
