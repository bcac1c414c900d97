#pragma once
// The size of a baseline JPEG worked out from its coefficients without writing it: the
// symbols its scan codes, counted in libjpeg's order of blocks; Huffman tables made from those
// counts as libjpeg makes its optimized ones; and the bytes of its markers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/jpeg/coefficient_writer.h"
#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/quantise.h"
#include "engine/jpeg/trellis.h"

namespace rastello {

// The symbols of a baseline scan by Huffman table slot (0 luma, 1 chroma), and the magnitude
// bits that follow their codes.
struct SymbolCounts {
  uint64_t dc[2][17] = {};
  uint64_t ac[2][256] = {};
  uint64_t extraBits = 0;
  void Add(const SymbolCounts& other);
};

// Counts the symbols of the MCU rows first, first + step, ... below `end` of a scan of every
// component of `coefficients` quantised by `tables` (and lowered where the choices say), padding
// blocks included, as libjpeg would code them.
void CountSymbols(const Coefficients& coefficients, const QuantTables& tables, uint32_t first, uint32_t end,
                  uint32_t step, SymbolCounts& counts, const Lowering* lowering = nullptr);
// The step of the rows an estimate from a sample takes: every eighth MCU row, on a picture
// tall enough for that to be many rows; 1 (all of them) otherwise.
uint32_t SampleStep(const Coefficients& coefficients);

// The counts of a sample of rows (every `step`th from the middle of the first `step`) taken
// to stand for all `rows` of them.
void ScaleToAllRows(SymbolCounts& counts, uint32_t rows, uint32_t step);

// Only the DC symbols of those rows, and the end of block of each padding block: what a count
// of AC symbols made elsewhere lacks.
void CountDcSymbols(const Coefficients& coefficients, const QuantTables& tables, uint32_t first, uint32_t end,
                    uint32_t step, SymbolCounts& counts);

// The MCU rows offset, offset + step, ..., the work shared among up to `threads` threads.
SymbolCounts CountAllSymbols(const Coefficients& coefficients, const QuantTables& tables, int threads,
                             uint32_t step = 1, uint32_t offset = 0, const Lowering* lowering = nullptr);

// The table libjpeg's jpeg_gen_optimal_table makes from `counts` (`symbols` of them, 17 for DC
// or 256 for AC): Huffman's code lengths, ties broken as libjpeg breaks them, limited to 16
// bits as libjpeg limits them.
HuffmanTable OptimalTable(const uint64_t* counts, int symbols);
// The table libjpeg's defaults take for `slot` (0 luma, 1 chroma).
const HuffmanTable& StandardTable(bool ac, int slot);
// The code length of each symbol of `table` (0: not in it).
void CodeLengths(const HuffmanTable& table, uint8_t lengths[256]);

// The size of a baseline JPEG of `job`'s markers with the scan `counts` describe, before the
// zero bytes its coder stuffs after every 0xFF byte of the scan, which only writing tells;
// the tables a write with optimized tables would use, in `choices`.
struct BaselineSize {
  uint64_t scanBits = 0;
  uint64_t bytes = 0;  // the whole file, the scan padded to a whole byte
};
BaselineSize SizeOfBaseline(const JpegJob& job, int components, const SymbolCounts& counts, size_t headBytes,
                            WriteChoices* choices);

// The bytes a JPEG of `job` begins with before its frame: the start marker, the JFIF marker and
// the job's segments, as libjpeg writes them; "" when it fails.
std::string HeadOf(const JpegJob& job);
size_t HeadBytes(const JpegJob& job);

}  // namespace rastello
