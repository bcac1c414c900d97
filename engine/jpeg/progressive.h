#pragma once
// Progressive JPEGs of first scans only (spectral selection: each scan a band of frequencies
// at full precision, no successive approximation), sized from counted symbols and coded here,
// scans side by side on several threads, bit for bit as libjpeg writes the same script with
// optimized tables.
#include <cstdint>
#include <vector>

#include "engine/jpeg/coefficient_writer.h"
#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/encoder.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/quantise.h"
#include "engine/jpeg/trellis.h"

namespace rastello {

// Whether `scans` is a script this coder takes: every scan a first one at full precision, DC
// scans (band 0 only) before the AC scans of their components, AC scans of one component.
bool FirstScansOnly(const std::vector<Scan>& scans);

// The symbols of one scan by table slot: the DC ones of a DC scan, the AC ones (with runs of
// empty bands, EOBRUN) of an AC scan; and the magnitude bits after their codes.
struct ScanSymbols {
  uint64_t counts[2][256] = {};
  uint64_t extraBits = 0;
};

// The symbols of every scan of `scans`, counted on up to `threads` threads.
std::vector<ScanSymbols> CountScans(const Coefficients& coefficients, const QuantTables& tables,
                                    const Lowering* lowering, const std::vector<Scan>& scans, int threads);

// The size of the progressive JPEG of `job` with `scans` and those symbols, with the tables
// libjpeg would make for each scan, before the zero bytes stuffed after 0xFF bytes; the
// tables in `tables` (two slots a scan) when given.
uint64_t ProgressiveBytes(const JpegJob& job, int components, const std::vector<Scan>& scans,
                          const std::vector<ScanSymbols>& symbols, size_t headBytes, std::vector<HuffmanTable>* tables);

// Writes the progressive JPEG: libjpeg's start, JFIF and segment markers, then the frame and
// the scans written here; `symbols`, those of CountScans when they are counted already.
bool WriteProgressiveJpeg(const Coefficients& coefficients, const JpegJob& job, const QuantTables& tables,
                          const Lowering* lowering, const std::vector<Scan>& scans, int threads, JpegBytes& out,
                          const std::vector<ScanSymbols>* symbols = nullptr);

}  // namespace rastello
