// Progressive first scans, counted and coded as libjpeg codes them.
//
// A DC scan codes each block's DC difference as a baseline scan does (interleaved scans in MCU
// order with padding blocks). An AC scan covers one component and a band of places, block by
// block: the values of the band as runs and sizes, and for a block whose band ends in zeros
// (or holds nothing) an end of band, gathered over consecutive blocks into one end-of-bands
// run (EOBRUN) that is coded before the next block with something to code, at 0x7FFF, and at
// the scan's end.
#include "engine/jpeg/progressive.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/jpeg/encoder_setup.h"
#include "engine/jpeg/huffman.h"
#include "engine/jpeg/scan_size.h"

namespace rastello {

namespace {

constexpr uint32_t kLongestEobRun = 0x7FFF;

inline int Magnitude(int v) { return v ? 32 - __builtin_clz(unsigned(v < 0 ? -v : v)) : 0; }

// The quantised values (zig-zag) of block `index` of component `ci`, and the places 1..63 not zero.
struct Quantiser {
  const Coefficients& coefficients;
  Divisors divisors[2];
  const Lowering* lowering;

  uint64_t Take(size_t ci, const int16_t* raw, int16_t* out) const {
    const ComponentBlocks& c = coefficients.components[ci];
    const Divisors& d = divisors[c.table == 0 ? 0 : 1];
    const uint64_t lowered = lowering ? lowering->Of(ci, c.Index(raw)) : 0;
    return lowered ? QuantiseChosen(raw, d, lowered, out) : QuantiseBlock(raw, d, out);
  }
  // The DC value alone (the choices never lower it).
  int Dc(size_t ci, const int16_t* raw) const {
    return QuantiseValue(raw[0], divisors[coefficients.components[ci].table == 0 ? 0 : 1], 0);
  }
};

// Where the symbols of a scan go: counted, or coded.
struct Counter {
  ScanSymbols& symbols;
  void Symbol(int slot, int symbol) { ++symbols.counts[slot][symbol]; }
  void Value(int, int size) { symbols.extraBits += uint64_t(size); }
};

class BitsOut {
 public:
  void Put(uint32_t bits, int n) {
    if (!n) return;
    free_ -= n;
    if (free_ > 0) {
      acc_ = acc_ << n | (bits & ((uint64_t(1) << n) - 1));
      return;
    }
    acc_ = acc_ << (n + free_) | (uint64_t(bits) & ((uint64_t(1) << n) - 1)) >> -free_;
    Word();
    free_ += 64;
    acc_ = bits;
  }
  void Finish() {
    const int held = 64 - free_;
    for (int shift = held - 8; shift > -8; shift -= 8)
      bytes_.push_back(uint8_t(shift >= 0 ? acc_ >> shift : acc_ << -shift));
    bits_ = (bytes_.size() - size_t((held + 7) / 8)) * 8 + uint64_t(held);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint64_t bits() const { return bits_; }

 private:
  void Word() {
    for (int shift = 56; shift >= 0; shift -= 8) bytes_.push_back(uint8_t(acc_ >> shift));
  }
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int free_ = 64;
  uint64_t bits_ = 0;
};

struct Coder {
  const HuffmanCodes* codes;  // by slot
  BitsOut& out;
  void Symbol(int slot, int symbol) { out.Put(codes[slot].code[symbol], codes[slot].size[symbol]); }
  void Value(uint32_t bits, int size) { out.Put(bits, size); }
};

inline uint32_t ValueBits(int v, int size) { return uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1); }

template <class Sink>
void DcScan(const Coefficients& coefficients, const Quantiser& q, const Scan& scan, Sink& sink) {
  int lastDc[4] = {};
  auto code = [&](int i, const int16_t* raw) {
    const size_t ci = size_t(scan.component[i]);
    const int slot = coefficients.components[ci].table == 0 ? 0 : 1;
    const int value = raw ? q.Dc(ci, raw) : lastDc[i];  // a padding block repeats the last
    const int diff = value - lastDc[i];
    lastDc[i] = value;
    const int size = Magnitude(diff);
    sink.Symbol(slot, size);
    sink.Value(ValueBits(diff, size), size);
  };
  if (scan.count == 1) {
    const ComponentBlocks& c = coefficients.components[size_t(scan.component[0])];
    for (size_t b = 0; b < c.blocks(); ++b) code(0, c.values.get() + b * 64);
    return;
  }
  for (uint32_t row = 0; row < coefficients.mcusHigh; ++row)
    for (uint32_t mcu = 0; mcu < coefficients.mcusWide; ++mcu)
      for (int i = 0; i < scan.count; ++i) {
        const ComponentBlocks& c = coefficients.components[size_t(scan.component[i])];
        for (int y = 0; y < c.vSamp; ++y)
          for (int x = 0; x < c.hSamp; ++x) {
            const uint32_t blockRow = row * uint32_t(c.vSamp) + uint32_t(y);
            const uint32_t blockCol = mcu * uint32_t(c.hSamp) + uint32_t(x);
            code(i, blockRow < c.high && blockCol < c.wide ? c.Block(blockRow, blockCol) : nullptr);
          }
      }
}

// A band of one component's AC places and where its symbols go.
template <class Sink>
struct Band {
  uint64_t mask;
  int ss, se;
  Sink* sink;
  uint32_t eobRun = 0;
};

template <class Sink>
Band<Sink> BandOf(const Scan& scan, Sink* sink) {
  const uint64_t below = (uint64_t(1) << scan.ss) - 1;
  const uint64_t upTo = scan.se == 63 ? ~uint64_t(0) : (uint64_t(1) << (scan.se + 1)) - 1;
  return Band<Sink>{upTo & ~below, scan.ss, scan.se, sink};
}

// The AC scans `bands` of component `ci` in one pass over its blocks, each quantised once.
template <class Sink>
void AcScans(const Coefficients& coefficients, const Quantiser& q, size_t ci, std::vector<Band<Sink>>& bands) {
  const ComponentBlocks& c = coefficients.components[ci];
  const int slot = c.table == 0 ? 0 : 1;
  auto flush = [slot](Band<Sink>& band) {
    if (!band.eobRun) return;
    const int size = 31 - __builtin_clz(band.eobRun);
    band.sink->Symbol(slot, size << 4);
    band.sink->Value(band.eobRun & ((1u << size) - 1), size);
    band.eobRun = 0;
  };
  alignas(16) int16_t block[64];
  for (size_t b = 0; b < c.blocks(); ++b) {
    const uint64_t all = q.Take(ci, c.values.get() + b * 64, block);
    for (Band<Sink>& band : bands) {
      uint64_t nonzero = all & band.mask;
      if (nonzero) flush(band);
      int last = band.ss - 1;
      while (nonzero) {
        const int k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        for (; run > 15; run -= 16) band.sink->Symbol(slot, 0xF0);
        const int size = Magnitude(block[k]);
        band.sink->Symbol(slot, run << 4 | size);
        band.sink->Value(ValueBits(block[k], size), size);
        last = k;
      }
      if (last < band.se && ++band.eobRun == kLongestEobRun) flush(band);
    }
  }
  for (Band<Sink>& band : bands) flush(band);
}

// The work on a script: each DC scan alone, and each component's AC scans together.
std::vector<std::vector<size_t>> Groups(const std::vector<Scan>& scans, size_t components) {
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < scans.size(); ++i)
    if (scans[i].ss == 0) groups.push_back({i});
  for (size_t ci = 0; ci < components; ++ci) {
    std::vector<size_t> ac;
    for (size_t i = 0; i < scans.size(); ++i)
      if (scans[i].ss != 0 && size_t(scans[i].component[0]) == ci) ac.push_back(i);
    if (!ac.empty()) groups.push_back(ac);
  }
  return groups;
}

// Runs the scans of `group` with a sink each from `sinks` (by scan).
template <class Sink>
void RunGroup(const Coefficients& coefficients, const Quantiser& q, const std::vector<Scan>& scans,
              const std::vector<size_t>& group, std::vector<Sink>& sinks) {
  const Scan& first = scans[group[0]];
  if (first.ss == 0) {
    DcScan(coefficients, q, first, sinks[group[0]]);
    return;
  }
  std::vector<Band<Sink>> bands;
  bands.reserve(group.size());
  for (size_t i : group) bands.push_back(BandOf(scans[i], &sinks[i]));
  AcScans(coefficients, q, size_t(first.component[0]), bands);
}

// Runs `work(i)` for i in [0, count) on up to `threads` threads, the items taken in turn.
template <class Work>
void Share(size_t count, int threads, Work work) {
  std::vector<std::thread> helpers;
  const size_t parts = std::min(count, size_t(std::max(threads, 1)));
  for (size_t p = 1; p < parts; ++p)
    helpers.emplace_back([&, p] {
      for (size_t i = p; i < count; i += parts) work(i);
    });
  for (size_t i = 0; i < count; i += std::max<size_t>(parts, 1)) work(i);
  for (std::thread& t : helpers) t.join();
}

void Put16(std::string& out, size_t v) {
  out += char(v >> 8);
  out += char(v & 0xFF);
}

void PutTable(std::string& out, bool ac, int slot, const HuffmanTable& table) {
  int symbols = 0;
  for (int i = 1; i <= 16; ++i) symbols += table.bits[i];
  out += "\xFF\xC4";
  Put16(out, size_t(2 + 1 + 16 + symbols));
  out += char((ac ? 0x10 : 0) | slot);
  for (int i = 1; i <= 16; ++i) out += char(table.bits[i]);
  out.append(reinterpret_cast<const char*>(table.values), size_t(symbols));
}

}  // namespace

bool FirstScansOnly(const std::vector<Scan>& scans) {
  for (const Scan& s : scans) {
    if (s.ah != 0 || s.al != 0 || s.count < 1 || s.count > 4) return false;
    if (s.ss == 0 ? s.se != 0 : (s.count != 1 || s.se < s.ss || s.se > 63)) return false;
  }
  return !scans.empty();
}

std::vector<ScanSymbols> CountScans(const Coefficients& coefficients, const QuantTables& tables,
                                    const Lowering* lowering, const std::vector<Scan>& scans, int threads) {
  Quantiser q{coefficients, {DivisorsFor(tables.table[0]), DivisorsFor(tables.table[1])}, lowering};
  std::vector<ScanSymbols> symbols(scans.size());
  std::vector<Counter> counters;
  counters.reserve(symbols.size());
  for (ScanSymbols& s : symbols) counters.push_back(Counter{s});
  const std::vector<std::vector<size_t>> groups = Groups(scans, coefficients.components.size());
  Share(groups.size(), threads, [&](size_t g) { RunGroup(coefficients, q, scans, groups[g], counters); });
  return symbols;
}

uint64_t ProgressiveBytes(const JpegJob& job, int components, const std::vector<Scan>& scans,
                          const std::vector<ScanSymbols>& symbols, size_t headBytes,
                          std::vector<HuffmanTable>* tables) {
  const int slots = components > 1 ? 2 : 1;
  uint64_t bytes = headBytes + uint64_t(slots) * (2 + 2 + 1 + 64) + 2 + 2 + 6 + 3 * uint64_t(components) + 2;
  if (tables) tables->assign(scans.size() * 2, HuffmanTable{});
  (void)job;
  for (size_t i = 0; i < scans.size(); ++i) {
    const Scan& s = scans[i];
    bytes += 2 + 2 + 1 + 2 * uint64_t(s.count) + 3;  // SOS
    uint64_t bits = symbols[i].extraBits;
    for (int t = 0; t < 2; ++t) {
      uint64_t any = 0;
      for (uint64_t n : symbols[i].counts[t]) any += n;
      if (!any) continue;
      const HuffmanTable table = OptimalTable(symbols[i].counts[t], s.ss == 0 ? 17 : 256);
      uint8_t lengths[256];
      CodeLengths(table, lengths);
      int n = 0;
      for (int l = 1; l <= 16; ++l) n += table.bits[l];
      bytes += 2 + 2 + 1 + 16 + uint64_t(n);  // DHT
      for (int sym = 0; sym < 256; ++sym) bits += symbols[i].counts[t][sym] * lengths[sym];
      if (tables) (*tables)[i * 2 + size_t(t)] = table;
    }
    bytes += (bits + 7) / 8;
  }
  return bytes;
}

bool WriteProgressiveJpeg(const Coefficients& coefficients, const JpegJob& job, const QuantTables& tables,
                          const Lowering* lowering, const std::vector<Scan>& scans, int threads, JpegBytes& out,
                          const std::vector<ScanSymbols>* symbols) {
  if (!FirstScansOnly(scans)) return false;
  const int components = int(coefficients.components.size());
  std::vector<HuffmanTable> huffman;
  ProgressiveBytes(job, components, scans,
                   symbols ? *symbols : CountScans(coefficients, tables, lowering, scans, threads), 0, &huffman);
  // The scans coded apart, a DC scan or a component's AC scans on each thread.
  Quantiser q{coefficients, {DivisorsFor(tables.table[0]), DivisorsFor(tables.table[1])}, lowering};
  std::vector<BitsOut> coded(scans.size());
  std::vector<std::array<HuffmanCodes, 2>> codes(scans.size());
  std::vector<Coder> coders;
  for (size_t i = 0; i < scans.size(); ++i) {
    for (int t = 0; t < 2; ++t)
      if (!MakeHuffmanCodes(huffman[i * 2 + size_t(t)].bits, huffman[i * 2 + size_t(t)].values, codes[i][size_t(t)]))
        return false;
    coders.push_back(Coder{codes[i].data(), coded[i]});
  }
  const std::vector<std::vector<size_t>> groups = Groups(scans, coefficients.components.size());
  Share(groups.size(), threads, [&](size_t g) { RunGroup(coefficients, q, scans, groups[g], coders); });
  for (BitsOut& bits : coded) bits.Finish();

  // The markers: libjpeg's start, JFIF and the job's segments; the tables, frame and scans as libjpeg
  // writes them for the same script.
  std::string head = HeadOf(job);
  if (head.empty()) return false;
  std::string frame;
  for (int t = 0; t < (components > 1 ? 2 : 1); ++t) {
    frame += "\xFF\xDB";
    Put16(frame, 2 + 1 + 64);
    frame += char(t);
    for (int k = 0; k < 64; ++k) frame += char(tables.table[t].step[kZigZagToNatural[k]]);
  }
  frame += "\xFF\xC2";
  Put16(frame, size_t(8 + 3 * components));
  frame += char(8);
  Put16(frame, job.height);
  Put16(frame, job.width);
  frame += char(components);
  for (int ci = 0; ci < components; ++ci) {
    const ComponentBlocks& c = coefficients.components[size_t(ci)];
    frame += char(ci + 1);
    frame += char(c.hSamp << 4 | c.vSamp);
    frame += char(c.table);
  }
  size_t total = head.size() + frame.size() + 2;
  for (const BitsOut& s : coded) total += 2 * s.bytes().size() + 1024;
  if (!out.Reserve(total)) return false;
  unsigned char* at = out.data;
  std::memcpy(at, head.data(), head.size());  // NOLINT(bugprone-not-null-terminated-result): bytes, not text
  at += head.size();
  std::memcpy(at, frame.data(), frame.size());  // NOLINT(bugprone-not-null-terminated-result)
  at += frame.size();
  for (size_t i = 0; i < scans.size(); ++i) {
    const Scan& s = scans[i];
    std::string marks;
    bool sent[2] = {};
    for (int j = 0; j < s.count; ++j) {  // in the scan's order, each table once
      const int t = coefficients.components[size_t(s.component[j])].table == 0 ? 0 : 1;
      if (!sent[t]) PutTable(marks, s.ss != 0, t, huffman[i * 2 + size_t(t)]);
      sent[t] = true;
    }
    marks += "\xFF\xDA";
    Put16(marks, size_t(6 + 2 * s.count));
    marks += char(s.count);
    for (int j = 0; j < s.count; ++j) {
      const int table = coefficients.components[size_t(s.component[j])].table;
      marks += char(s.component[j] + 1);
      marks += char(s.ss == 0 ? table << 4 : table);
    }
    marks += char(s.ss);
    marks += char(s.se);
    marks += char(s.ah << 4 | s.al);
    std::memcpy(at, marks.data(), marks.size());  // NOLINT(bugprone-not-null-terminated-result)
    at += marks.size();
    StuffedBits stuffed(at);
    stuffed.Append(coded[i].bytes().data(), 0, coded[i].bits());
    stuffed.Finish();
    at = stuffed.end();
  }
  *at++ = 0xFF;
  *at++ = 0xD9;
  out.size = size_t(at - out.data);
  return true;
}

}  // namespace rastello
