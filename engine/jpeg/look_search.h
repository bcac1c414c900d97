#pragma once
// Finding the lowest quality whose JPEG reaches a score of its look: each trial written as it
// would be saved, decoded and scored against the rows it was made from; where the next trial
// goes is foretold by a cheap forecast of the scores, when there is one, and by the line
// through the nearest scores on either side.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/encoder.h"
#include "engine/jpeg/size_search.h"

namespace rastello {

// The score of a JPEG's look (the bytes that will be written); none when it cannot be read.
using LookScore = std::function<std::optional<double>(const JpegBytes& jpeg)>;

// A cheap foretelling of the score at a whole quality (the score of a sample of the picture),
// which may be off by a nearly even amount; none when it cannot be had.
using LookForecast = std::function<std::optional<double>(int quality)>;

// Writes into `out` a JPEG whose score is at least `target`, at a quality not above `highest`,
// whose next lower whole quality scores below `target` (so the lowest whole quality that
// reaches it, or a quality between that and the one below where that reaches it too); the one
// at `highest` with report.targetMissed when even that falls short. report.score is the score
// of what was written, report.scores the whole scores taken, report.forecasts the forecasts.
// False when a write or a score fails.
bool SearchLook(QualityCoder& coder, const LookScore& score, const LookForecast& forecast, int highest, double target,
                JpegBytes& out, FitReport& report);
bool SearchLook(QualityCoder& coder, const LookScore& score, int highest, double target, JpegBytes& out,
                FitReport& report);

// Bands of `bandRows` pixel rows (rounded down to whole MCU rows, at least one) of `from`, every
// `step`th, spread evenly down the picture, copied into `to` as a picture of its own of `rows`
// pixel rows; `firstRows` gets the first pixel row of each band in `from`. The last MCU row,
// which may be partial, is never taken.
void SampleBands(const Coefficients& from, uint32_t bandRows, uint32_t step, Coefficients& to, uint32_t& rows,
                 std::vector<uint32_t>& firstRows);

// The score wanted named by `text`: a number 1..100, or "visually-lossless" (90), "high" (80),
// "medium" (70), "low" (50), in any case; 0 for "0" or "off" (no score wanted); none for
// anything else.
std::optional<double> LookTargetOf(const std::string& text);

// A JPEG decoded by libjpeg a few rows at a time, from the top, so that a picture is never held
// decoded whole. Not ok() when it cannot be read or its size or components differ from those
// given.
class DecodedRows {
 public:
  DecodedRows(const JpegBytes& jpeg, uint32_t width, uint32_t height, int components);
  ~DecodedRows();
  DecodedRows(const DecodedRows&) = delete;
  DecodedRows& operator=(const DecodedRows&) = delete;

  bool ok() const { return ok_; }
  // Whether a read failed.
  bool failed() const { return failed_; }
  // Rows `first` .. first + count - 1 into `to`, packed; they must come in order. False when
  // they cannot be read.
  bool Read(uint32_t first, uint32_t count, unsigned char* to);

 private:
  struct State;
  std::unique_ptr<State> state_;
  uint32_t next_ = 0;
  size_t rowBytes_ = 0;
  bool ok_ = false, failed_ = false;
};

// The JPEG in `jpeg` decoded by libjpeg into `pixels` (`components` samples a pixel, rows
// packed); false when it cannot be read or its size or components differ.
bool DecodeJpeg(const JpegBytes& jpeg, uint32_t width, uint32_t height, int components,
                std::vector<unsigned char>& pixels);

}  // namespace rastello
