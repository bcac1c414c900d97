#pragma once
// The encoder's front for the JPEG options beyond the four plain modes: a largest file size,
// and the smallest mode. Both work from the coefficients, taken once.
#include <cstdint>
#include <string>

#include "engine/jpeg/encoder.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/row_source.h"
#include "engine/jpeg/size_search.h"

namespace rastello {

// Encodes `job` from the rows of `rows`, as EncodeRows does when the job asks for no largest
// size and a plain mode (the same bytes). Otherwise takes the coefficients of the rows and
// writes the JPEG of the highest quality, up to the job's, whose whole file is at most
// job.options.maxBytes, in the job's mode (the smallest mode quantising each block for the
// fewest bits). `threads` is what EncodeRows takes (encoders of bands beside the taker of the
// rows); `searchThreads`, the threads the work on the coefficients may use once all the rows
// are in and the stages before have ended (0: as many as `threads`). `report` says which
// quality was written and in how many trials; false
// with report.overBudget when even the lowest quality does not fit (report.smallestBytes is
// then its size), false without it when encoding failed (libjpeg, memory, rows ending early).
bool EncodeFitting(const JpegJob& job, int threads, RowSource& rows, JpegBytes& out, FitReport& report,
                   int searchThreads = 0);

// Why a file failed whose JPEG is over `budget` bytes even at the lowest quality.
std::string OverBudgetReason(uint64_t budget, const FitReport& report);

}  // namespace rastello
