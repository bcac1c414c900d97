#pragma once
// The outputs of a ladder (RunPlan::ladder): every size of the list made from one picture.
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
// picture). A picture that streams is read and decoded once for all of them; one that takes
// the bitmap path is converted once an output. Nothing is written.
std::vector<FileResult> ConvertLadder(const RunPlan& plan, const FileJob& job, FileInHand& file,
                                      const ConvertOptions& options);

}  // namespace rastello
