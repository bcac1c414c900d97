#pragma once
// Writing a JPEG from the coefficients: libjpeg's coder and markers through
// jpeg_write_coefficients, with everything but the quantisation as the job says.
#include <cstdint>
#include <vector>

#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/encoder.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/quantise.h"
#include "engine/jpeg/trellis.h"

namespace rastello {

// A Huffman table as a DHT segment lists it: counts of codes of each length 1..16
// (`bits[1..16]`) and the symbols in code order.
struct HuffmanTable {
  uint8_t bits[17] = {};
  uint8_t values[256] = {};
  bool operator==(const HuffmanTable&) const = default;
};

// One scan of a progressive script, as JPEG's SOS marker states it.
struct Scan {
  int count = 1;  // components in the scan
  int component[4] = {};
  int ss = 0, se = 63, ah = 0, al = 0;
};

// What the job's mode does not decide.
struct WriteChoices {
  // For a single baseline scan with optimized tables: the tables libjpeg would make from the
  // counts, when known, which saves its counting pass (the bytes are the same).
  bool haveTables = false;
  HuffmanTable dc[2], ac[2];
  // For the smallest mode: a baseline scan with optimized tables when empty, else these scans.
  std::vector<Scan> scans;
  // A baseline scan coded already with the tables above (CodeBaselineScan): libjpeg then writes
  // only the markers around it.
  const JpegBytes* scan = nullptr;
  // The smallest mode's choices of values, for the tables written.
  const Lowering* lowering = nullptr;
};

// Writes the JPEG of `job` from `coefficients` quantised by `tables` (and lowered where the
// choices say), into `out`: libjpeg's markers, the job's density, segments and mode. At a whole
// quality's tables, the bytes are those EncodeRows writes. False when libjpeg fails.
bool WriteCoefficients(const Coefficients& coefficients, const JpegJob& job, const QuantTables& tables,
                       const WriteChoices& choices, JpegBytes& out);

}  // namespace rastello
