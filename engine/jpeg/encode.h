#pragma once
// The encoder's front: the one table that says which writer a job takes, by its Save As mode,
// whether a largest size is wanted and whether bands pay, and the JPEG written by that writer
// from the rows.
#include <cstdint>
#include <string>

#include "engine/jpeg/encoder.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/row_source.h"
#include "engine/jpeg/size_search.h"

namespace rastello {

enum class JpegWriter : uint8_t {
  Rows,               // libjpeg from the rows (the bytes FreeImage's writer writes too)
  RowsInBands,        // libjpeg from the rows in bands on several threads, joined into its one scan
  FittedSequential,   // the coefficients, the quality searched; the sequential scan coded here
  FittedProgressive,  // the coefficients, the quality searched; libjpeg's progressive coder
  Smallest,           // the coefficients, the trellis's values, the smallest layout of scans coded here
};

// The writer of a JPEG written with `options`, when bands pay (BandsPay) or not.
JpegWriter WriterFor(const JpegOptions& options, bool bandsPay);
// Whether `writer` takes the rows as they come, as FreeImage's writer does: the others take
// the coefficients of the whole picture first.
bool FromRows(JpegWriter writer);

// Encodes `job` from the rows of `rows` with its writer (WriterFor). Those of the coefficients
// write the highest quality, up to the job's, whose whole file is at most job.options.maxBytes
// when a size is wanted. `threads` is what the rows' writers take (encoders of bands beside the
// taker of the rows); `searchThreads`, the threads the work on the coefficients may use once all
// the rows are in and the stages before have ended (0: as many as `threads`). `report` says which
// quality was written and in how many trials; false with report.overBudget when even the lowest
// quality does not fit (report.smallestBytes is then its size), false without it when encoding
// failed (libjpeg, memory, rows ending early).
bool EncodeJpeg(const JpegJob& job, int threads, RowSource& rows, JpegBytes& out, FitReport& report,
                int searchThreads = 0);

// What the search for a look holds beside the coefficients and its trials' JPEGs: the rows
// the JPEG is made of (a sample a pixel and component) and as much again for a trial (decoded a
// band at a time as it is scored, a progressive one from its sequential twin, a JPEG well under
// that), the bands of the forecast with their coefficients and decoded trial, and the metric's
// buffers of a few rows.
uint64_t LookSearchBytes(const JpegJob& job);

// The note of a JPEG whose look falls short of the target: at the highest quality allowed, or
// within the largest size.
std::string TargetMissedNote(const FitReport& report);

// Why a file failed whose JPEG is over `budget` bytes even at the lowest quality.
std::string OverBudgetReason(uint64_t budget, const FitReport& report);

}  // namespace rastello
