#pragma once
// Finding the highest quality whose JPEG fits a number of bytes: estimates from the counted
// symbols of part or all of the blocks, interpolated on the logarithm of the size, then the
// JPEG itself written and measured, so that the result is never over.
#include <cstdint>

#include "engine/jpeg/encoder.h"
#include "engine/jpeg/quantise.h"

namespace rastello {

// What the search learns of a quality without writing its JPEG.
struct SizeEstimate {
  uint64_t bytes = 0;  // the best guess of the whole file
  uint64_t least = 0;  // a size the file is sure to reach (0: none known)
};

// An encoding the search can try at any quality, whole or between two whole numbers.
class QualityCoder {
 public:
  virtual ~QualityCoder() = default;
  // An estimate from about every `step`th row of MCUs (1: all of them, which is closer).
  virtual SizeEstimate Estimate(double quality, uint32_t step) = 0;
  // The JPEG at `quality`, written.
  virtual bool Write(double quality, JpegBytes& out) = 0;
  // The row step at which an estimate costs a small part of a whole one, or 1 when the
  // picture is small enough to take whole.
  virtual uint32_t SampleStep() const = 0;
  // The bytes every JPEG of the picture has, whatever its quality: its markers.
  virtual uint64_t FixedBytes() const = 0;
  // The quantisation tables of a quality.
  virtual QuantTables Tables(double quality) const = 0;
  // Whether writing costs many estimates of the whole picture: the qualities between two whole
  // ones are then picked by those, closer than the sample's.
  virtual bool CostlyWrites() const { return false; }
  // Called right after Write(quality) wrote a progressive JPEG: the same values again as one
  // sequential scan, which a decoder reads a few rows at a time (a progressive file's blocks are
  // all held until its last scan), decoding to the same pixels. False where the coder has none.
  virtual bool WriteSequential(double /*quality*/, JpegBytes& /*out*/) { return false; }
};

// What came of fitting a JPEG into a number of bytes.
struct FitReport {
  double quality = 0;           // the quality written, which may lie between two whole numbers
  int trials = 0;               // estimates and writes it took to find it
  bool overBudget = false;      // no quality fits the budget...
  uint64_t smallestBytes = 0;   // ...the least size written...
  int smallestQuality = 0;      // ...at this whole quality...
  int smallestModeQuality = 0;  // ...and the highest that fits in the smallest mode (0: none, or not tried)
  // With a score of the look wanted: the score of what was written, the scores taken to find
  // it, and whether it falls short of the score wanted (at the highest quality allowed, or as
  // the largest size allowed is met first).
  double score = 0;
  int scores = 0;
  int forecasts = 0;  // cheap forecasts of the score the search took beside
  bool targetMissed = false;
};

// Writes into `out` the JPEG of the highest quality not above `highest` (whole, 1..100) whose
// whole file is at most `budget` bytes; between two whole qualities when that fits and the
// next whole one does not. A quality above is left unwritten only when the coder knows a size its
// file is sure to reach over the budget. False with `report.overBudget` when no quality fits
// (`out` then empty, the report naming the least size written), false without it when writing
// fails.
bool SearchQuality(QualityCoder& coder, int highest, uint64_t budget, JpegBytes& out, FitReport& report);

}  // namespace rastello
