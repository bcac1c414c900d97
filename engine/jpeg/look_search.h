#pragma once
// Finding the lowest quality whose JPEG reaches a score of its look: each trial written as it
// would be saved, decoded and scored against the rows it was made from, the next trial put
// where the line through the nearest scores on either side meets the score wanted.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/jpeg/encoder.h"
#include "engine/jpeg/size_search.h"

namespace rastello {

// The score of a JPEG's look (the bytes that will be written); none when it cannot be read.
using LookScore = std::function<std::optional<double>(const JpegBytes& jpeg)>;

// Writes into `out` the JPEG of the lowest whole quality, not above `highest`, whose score is at
// least `target`; the one at `highest` with report.targetMissed when even that falls short.
// report.score is the score of what was written, report.scores the scores taken. False when a
// write or a score fails.
bool SearchLook(QualityCoder& coder, const LookScore& score, int highest, double target, JpegBytes& out,
                FitReport& report);

// The score wanted named by `text`: a number 1..100, or "visually-lossless" (90), "high" (80),
// "medium" (70), "low" (50), in any case; 0 for "0" or "off" (no score wanted); none for
// anything else.
std::optional<double> LookTargetOf(const std::string& text);

// The JPEG in `jpeg` decoded by libjpeg into `pixels` (`components` samples a pixel, rows
// packed); false when it cannot be read or its size or components differ.
bool DecodeJpeg(const JpegBytes& jpeg, uint32_t width, uint32_t height, int components,
                std::vector<unsigned char>& pixels);

}  // namespace rastello
