#pragma once
// Values to symbols: the one walk that turns a scan's blocks, quantised, into the symbols JPEG
// codes, in libjpeg's order of blocks: MCU by MCU, each component's blocks of the MCU row by
// row, with padding blocks where an MCU runs past a component's last row or column (they repeat
// the DC value before them and hold nothing else) in a scan of several components; one
// component's blocks row by row in a scan of one. A block gives its DC difference, then its AC
// values as runs of zeros and sizes (ZRL for sixteen zeros), ended by an end of block; in a
// progressive scan of a band of places, ended bands gather into a run (EOBRUN) coded before the
// next block with something in its band, at 0x7FFF, and at the scan's end.
//
// Where the symbols go is the walk's sink: a count (SymbolCounter), the codes of a Huffman table
// into bits (SymbolCoder), or the bits they would take (SymbolPricer). Each takes Dc(slot,
// symbol, bits, size) and Ac(slot, symbol, bits, size): the symbol of a table slot (0 luma, 1
// chroma) and the `size` bits of value that follow its code.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/jpeg/bit_writer.h"
#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/huffman.h"
#include "engine/jpeg/quantiser.h"

namespace rastello {

// One scan of a script, as JPEG's SOS marker states it.
struct Scan {
  int count = 1;  // components in the scan
  int component[4] = {};
  int ss = 0, se = 63, ah = 0, al = 0;
  bool operator==(const Scan&) const = default;
};
// The one scan of a baseline JPEG: every component, every place.
Scan SequentialScan(int components);
// Whether a script is one sequential scan (every place of the blocks of its components).
bool Sequential(const std::vector<Scan>& script);

// The bits of value after a symbol: a value's size (0 for 0), and the value itself in that many
// bits, a negative one less one.
inline int Magnitude(int v) { return v ? 32 - __builtin_clz(unsigned(v < 0 ? -v : v)) : 0; }
inline uint32_t ValueBits(int v, int size) { return uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1); }

// The symbols of a scan by Huffman table slot (0 luma, 1 chroma), and the bits of value that
// follow their codes.
struct SymbolCounts {
  uint64_t dc[2][17] = {};
  uint64_t ac[2][256] = {};
  uint64_t extraBits = 0;
  void Add(const SymbolCounts& other);
};

// Sinks of the walk.
struct SymbolCounter {
  SymbolCounts& counts;
  void Dc(int slot, int symbol, uint32_t, int size) {
    ++counts.dc[slot][symbol];
    counts.extraBits += uint64_t(size);
  }
  void Ac(int slot, int symbol, uint32_t, int size) {
    ++counts.ac[slot][symbol];
    counts.extraBits += uint64_t(size);
  }
};
struct SymbolCoder {
  const HuffmanCodes* dc;  // by slot
  const HuffmanCodes* ac;
  BitWriter& out;
  void Dc(int slot, int symbol, uint32_t bits, int size) {
    out.Put(dc[slot].code[symbol] << size | bits, dc[slot].size[symbol] + size);
  }
  void Ac(int slot, int symbol, uint32_t bits, int size) {
    out.Put(ac[slot].code[symbol] << size | bits, ac[slot].size[symbol] + size);
  }
};
struct SymbolPricer {
  const HuffmanCodes* dc;  // by slot
  const HuffmanCodes* ac;
  uint64_t bits = 0;
  void Dc(int slot, int symbol, uint32_t, int size) { bits += uint64_t(dc[slot].size[symbol]) + uint64_t(size); }
  void Ac(int slot, int symbol, uint32_t, int size) { bits += uint64_t(ac[slot].size[symbol]) + uint64_t(size); }
};

inline constexpr uint32_t kLongestEobRun = 0x7FFF;

// A run of ended bands, coded and begun again.
template <class Sink>
inline void EndBands(int slot, uint32_t& eobRun, Sink& sink) {
  if (!eobRun) return;
  const int size = Magnitude(int(eobRun)) - 1;  // EOBn: n is the place of the run's top bit
  sink.Ac(slot, size << 4, eobRun & ((1u << size) - 1), size);
  eobRun = 0;
}

// The band of places a scan codes of each block, and the run of ended bands it carries from
// block to block (a progressive AC scan only).
struct ScanBand {
  int ss = 0, se = 63;
  uint64_t places = 0;  // ss..se as bits (AC places only)
  uint32_t eobRun = 0;
  explicit ScanBand(const Scan& scan);
};

// The symbols of one block, `values` (zig-zag order) with `nonzero` its places 1..63 that are
// not zero, against the last DC value of its component in the scan, which it updates.
template <class Sink>
[[gnu::always_inline]] inline void BlockSymbols(ScanBand& band, const int16_t* values, uint64_t nonzero, int& lastDc,
                                                int slot, Sink& sink) {
  int last;
  if (band.ss == 0) {
    const int diff = values[0] - lastDc;
    lastDc = values[0];
    const int size = Magnitude(diff);
    sink.Dc(slot, size, ValueBits(diff, size), size);
    if (band.se == 0) return;  // a scan of DC values
    last = 0;
  } else {
    nonzero &= band.places;
    if (nonzero) EndBands(slot, band.eobRun, sink);
    last = band.ss - 1;
  }
  // The runs: for each value that is not zero, the zeros before it and its size.
  while (nonzero) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    for (; run > 15; run -= 16) sink.Ac(slot, 0xF0, 0, 0);
    const int size = Magnitude(values[k]);
    sink.Ac(slot, run << 4 | size, ValueBits(values[k], size), size);
    last = k;
  }
  if (last >= band.se) return;
  if (band.ss == 0)
    sink.Ac(slot, 0x00, 0, 0);
  else if (++band.eobRun == kLongestEobRun)
    EndBands(slot, band.eobRun, sink);
}

// A padding block: its DC value repeats the last one, and it has nothing else.
template <class Sink>
inline void PaddingSymbols(const ScanBand& band, int slot, Sink& sink) {
  sink.Dc(slot, 0, 0, 0);
  if (band.se > 0) sink.Ac(slot, 0x00, 0, 0);
}

// The rows of blocks a scan takes: MCU rows in a scan of several components, the component's
// block rows in a scan of one.
uint32_t ScanRows(const Coefficients& coefficients, const Scan& scan);

// The DC value scan component `i`'s first block of scan row `row` is coded against: that of the
// last real block of the row above (padding only repeats it); 0 at the top.
int DcBefore(const Coefficients& coefficients, const Scan& scan, uint32_t row, int i, const Quantiser& quantiser);

// Calls `block(i, values)` for each block of scan row `row` in the scan's order: `i` the scan's
// component, `values` its coefficients, null for a padding block.
template <class Visit>
void VisitScanRow(const Coefficients& coefficients, const Scan& scan, uint32_t row, Visit&& block) {
  if (scan.count == 1) {
    const ComponentBlocks& c = coefficients.components[size_t(scan.component[0])];
    for (uint32_t b = 0; b < c.wide; ++b) block(0, c.Block(row, b));
    return;
  }
  for (uint32_t mcu = 0; mcu < coefficients.mcusWide; ++mcu)
    for (int i = 0; i < scan.count; ++i) {
      const ComponentBlocks& c = coefficients.components[size_t(scan.component[i])];
      for (int y = 0; y < c.vSamp; ++y) {
        const uint32_t blockRow = row * uint32_t(c.vSamp) + uint32_t(y);
        for (int x = 0; x < c.hSamp; ++x) {
          const uint32_t blockCol = mcu * uint32_t(c.hSamp) + uint32_t(x);
          block(i, blockRow < c.high && blockCol < c.wide ? c.Block(blockRow, blockCol) : nullptr);
        }
      }
    }
}

// The walk: the symbols of the scan rows `first`, `first` + `step`, ... below `end` of the scans
// `scans` (one scan, or AC scans of one component, which share their blocks), each block
// quantised once by `quantiser`, those of scan s to sinks[s]. The DC values of each row are
// coded against the row above; runs of ended bands are coded at the end.
template <class Sink>
void WalkScans(const Quantiser& quantiser, const Scan* const* scans, size_t count, Sink* sinks, uint32_t first,
               uint32_t end, uint32_t step) {
  const Coefficients& coefficients = quantiser.coefficients();
  const Scan& scan = *scans[0];
  std::vector<ScanBand> bands;
  bands.reserve(count);
  for (size_t s = 0; s < count; ++s) bands.emplace_back(*scans[s]);
  int slot[4] = {}, lastDc[4] = {};
  for (int i = 0; i < scan.count; ++i) slot[i] = coefficients.components[size_t(scan.component[i])].table == 0 ? 0 : 1;
  const bool dcOnly = scan.ss == 0 && scan.se == 0;
  alignas(16) int16_t values[64];
  for (uint32_t row = first; row < end; row += step) {
    if (scan.ss == 0)
      for (int i = 0; i < scan.count; ++i) lastDc[i] = DcBefore(coefficients, scan, row, i, quantiser);
    VisitScanRow(coefficients, scan, row, [&](int i, const int16_t* raw) {
      if (!raw) {
        PaddingSymbols(bands[0], slot[i], sinks[0]);
        return;
      }
      const size_t ci = size_t(scan.component[i]);
      uint64_t nonzero = 0;
      if (dcOnly)
        values[0] = int16_t(quantiser.Dc(ci, raw));
      else
        nonzero = quantiser.Block(ci, raw, values);
      for (size_t s = 0; s < count; ++s) BlockSymbols(bands[s], values, nonzero, lastDc[i], slot[i], sinks[s]);
    });
  }
  for (size_t s = 0; s < count; ++s) EndBands(slot[0], bands[s].eobRun, sinks[s]);
}

// The work on a script of first scans, `work(group)` for each group of its scans (by number) on
// up to `threads` threads: a scan with DC values alone, and each component's AC scans together,
// as they walk the same blocks.
void ForEachScanGroup(const Coefficients& coefficients, const std::vector<Scan>& script, int threads,
                      const std::function<void(const std::vector<size_t>& group)>& work);

// The symbols of a sequential scan of every component, counted over the scan rows offset,
// offset + step, ..., the work shared among up to `threads` threads.
SymbolCounts CountSequential(const Quantiser& quantiser, int threads, uint32_t step = 1, uint32_t offset = 0);
// The symbols of each scan of `script` (first scans: a sequential one, or progressive ones at
// full precision), counted on up to `threads` threads.
std::vector<SymbolCounts> CountScans(const Quantiser& quantiser, const std::vector<Scan>& script, int threads);

// The step of the rows an estimate from a sample takes: every eighth MCU row, on a picture
// tall enough for that to be many rows; 1 (all of them) otherwise.
uint32_t SampleStep(const Coefficients& coefficients);
// The counts of a sample of rows (every `step`th from the middle of the first `step`) taken
// to stand for all `rows` of them.
void ScaleToAllRows(SymbolCounts& counts, uint32_t rows, uint32_t step);

}  // namespace rastello
