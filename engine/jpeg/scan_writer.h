#pragma once
// JPEGs whose scans are coded here from the coefficients, bit for bit as libjpeg writes the
// same script with the same tables: one sequential scan (baseline), or a progressive script of
// first scans (spectral selection, no successive approximation). Their sizes are worked out
// from counted symbols without writing them; their markers are libjpeg's start, JFIF and the
// job's segments (HeadOf), then the tables, the frame and each scan, as libjpeg writes them.
// A sequential scan is coded in bands of rows, the scans of a progressive script side by side,
// on several threads, and the parts joined in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/jpeg/encoder.h"
#include "engine/jpeg/huffman.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/quantiser.h"
#include "engine/jpeg/symbols.h"

namespace rastello {

// Whether `script` is one this writer takes: one sequential scan of every component, or first
// scans at full precision, DC scans (place 0 only) before the AC scans of their components, AC
// scans of one component.
bool CodedHere(const std::vector<Scan>& script);

// The Huffman tables of one scan by slot (0 luma, 1 chroma): those of its DC symbols, of its AC
// symbols, or of both in a sequential scan.
struct ScanTables {
  HuffmanTable dc[2], ac[2];
};

// Whether a sequential scan in the mode of `options` is coded with tables made from its counts;
// else (the standard and simple modes) with libjpeg's standard ones, StandardScanTables().
bool CountedTables(const JpegOptions& options);
ScanTables StandardScanTables();

// The size of the JPEG of `job` (of `components` components) with the scans `script` whose
// symbols are `counts` (one each), and `headBytes` before its frame (HeadBytes). Each scan's
// tables are those libjpeg makes from its counts, or, for the one sequential scan of the
// standard and simple modes, libjpeg's standard ones; they go to `tables` when it is given.
struct ScriptSize {
  uint64_t scanBits = 0;  // the bits of every scan, before the zero bytes stuffed after 0xFF bytes
  uint64_t bytes = 0;     // the whole file, each scan padded to a whole byte, before that stuffing
};
ScriptSize SizeOfScript(const JpegJob& job, int components, const std::vector<Scan>& script,
                        const std::vector<SymbolCounts>& counts, size_t headBytes,
                        std::vector<ScanTables>* tables = nullptr);

// Writes the JPEG of `job` with the scans `script` (CodedHere) of the values `quantiser` gives,
// coded with `tables` (one each, from SizeOfScript), on up to `threads` threads. False for
// tables no decoder could read, or without memory.
bool WriteScript(const JpegJob& job, const Quantiser& quantiser, const std::vector<Scan>& script,
                 const std::vector<ScanTables>& tables, int threads, JpegBytes& out);

// The bytes a JPEG of `job` begins with before its frame: the start marker, the JFIF marker and
// the job's segments, as libjpeg writes them; "" when it fails.
std::string HeadOf(const JpegJob& job);
size_t HeadBytes(const JpegJob& job);

}  // namespace rastello
