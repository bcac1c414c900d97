// A baseline scan coded in bands on several threads and joined.
#include "engine/jpeg/scan_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/jpeg/huffman.h"
#include "engine/jpeg/mcu_order.h"
#include "engine/jpeg/scan_size.h"

namespace rastello {

namespace {

// A band's bits as they come, before any stuffing: big-endian, gathered in a word. The buffer
// grows without being cleared first, as every byte of it is written before it is read.
class BandBits {
 public:
  // Room for `bytes` more bytes past what is written.
  void Reserve(size_t bytes) {
    if (capacity_ >= used_ + bytes + 8) return;
    capacity_ = std::max(capacity_ * 2, used_ + bytes + 8);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity_]);
    if (used_) std::memcpy(grown.get(), bytes_.get(), used_);
    bytes_ = std::move(grown);
  }
  // 1 to 32 bits, the lowest of `bits`.
  void Put(uint32_t bits, int n) {
    free_ -= n;
    if (free_ > 0) {
      acc_ = acc_ << n | bits;
      return;
    }
    acc_ = acc_ << (n + free_) | uint64_t(bits) >> -free_;
    const uint64_t word = __builtin_bswap64(acc_);
    std::memcpy(bytes_.get() + used_, &word, 8);
    used_ += 8;
    free_ += 64;
    acc_ = bits;
  }
  // The bits in hand written out; the last byte is padded with zeros, which the join skips.
  void Finish() {
    const int held = 64 - free_;
    for (int shift = held - 8; shift > -8; shift -= 8)
      bytes_[used_++] = uint8_t(shift >= 0 ? acc_ >> shift : acc_ << -shift);
    bits_ = (used_ - size_t((held + 7) / 8)) * 8 + uint64_t(held);
    free_ = 64;
    acc_ = 0;
  }
  const uint8_t* data() const { return bytes_.get(); }
  uint64_t bits() const { return bits_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0, used_ = 0;
  uint64_t acc_ = 0;
  int free_ = 64;
  uint64_t bits_ = 0;
};

inline int Magnitude(int v) { return v ? 32 - __builtin_clz(unsigned(v < 0 ? -v : v)) : 0; }

// A value's code followed by its magnitude bits, as JPEG codes them (negative values less one).
inline void PutValue(BandBits& out, const HuffmanCodes& table, int symbol, int value, int size) {
  const uint32_t extra = uint32_t(value < 0 ? value - 1 : value) & ((1u << size) - 1);
  out.Put(table.code[symbol] << size | extra, table.size[symbol] + size);
}

// One block (zig-zag order, quantised, `nonzero` its places 1..63 that are not zero).
inline void CodeBlock(BandBits& out, const int16_t* block, uint64_t nonzero, int& lastDc, const HuffmanCodes& dc,
                      const HuffmanCodes& ac) {
  const int diff = block[0] - lastDc;
  lastDc = block[0];
  const int dcSize = Magnitude(diff);
  PutValue(out, dc, dcSize, diff, dcSize);
  int last = 0;
  while (nonzero) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    for (; run > 15; run -= 16) out.Put(ac.code[0xF0], ac.size[0xF0]);
    const int size = Magnitude(block[k]);
    PutValue(out, ac, run << 4 | size, block[k], size);
    last = k;
  }
  if (last < 63) out.Put(ac.code[0], ac.size[0]);
}

struct Codes {
  HuffmanCodes dc[2], ac[2];
};

// The most bytes one MCU's blocks code to: ten blocks of a DC and 63 AC codes of 27 bits each.
constexpr size_t kMostMcuBytes = 10 * 64 * 27 / 8 + 8;

void CodeBand(const Coefficients& coefficients, const Divisors divisors[2], const Lowering* lowering,
              const Codes& codes, uint32_t first, uint32_t end, BandBits& out) {
  const size_t count = coefficients.components.size();
  const Divisors* by[4] = {};
  int slot[4] = {}, lastDc[4] = {};
  for (size_t ci = 0; ci < count && ci < 4; ++ci) {
    slot[ci] = coefficients.components[ci].table == 0 ? 0 : 1;
    by[ci] = &divisors[slot[ci]];
    lastDc[ci] = DcBefore(coefficients, first, int(ci), *by[ci]);
  }
  const size_t blocksPerRow = coefficients.blocks() / std::max<uint32_t>(coefficients.mcusHigh, 1) + 64;
  for (uint32_t row = first; row < end; ++row) {
    out.Reserve(blocksPerRow * (kMostMcuBytes / 10));
    VisitMcuRows(coefficients, row, row + 1, 1, [&](int ci, const int16_t* block) {
      const HuffmanCodes& dc = codes.dc[slot[ci]];
      const HuffmanCodes& ac = codes.ac[slot[ci]];
      if (!block) {  // padding: the DC value again, and nothing else
        out.Put(dc.code[0], dc.size[0]);
        out.Put(ac.code[0], ac.size[0]);
        return;
      }
      alignas(16) int16_t quantised[64];
      const uint64_t lowered =
          lowering ? lowering->Of(size_t(ci), coefficients.components[size_t(ci)].Index(block)) : 0;
      const uint64_t nonzero =
          lowered ? QuantiseChosen(block, *by[ci], lowered, quantised) : QuantiseBlock(block, *by[ci], quantised);
      CodeBlock(out, quantised, nonzero, lastDc[ci], dc, ac);
    });
  }
  out.Finish();
}

}  // namespace

bool CodeBaselineScan(const Coefficients& coefficients, const QuantTables& tables, const HuffmanTable dc[2],
                      const HuffmanTable ac[2], int threads, JpegBytes& scan, const Lowering* lowering) {
  Codes codes;
  for (int t = 0; t < 2; ++t)
    if (!MakeHuffmanCodes(dc[t].bits, dc[t].values, codes.dc[t]) ||
        !MakeHuffmanCodes(ac[t].bits, ac[t].values, codes.ac[t]))
      return false;
  Divisors divisors[2];
  for (int t = 0; t < 2; ++t) divisors[t] = DivisorsFor(tables.table[t]);
  const uint32_t rows = coefficients.mcusHigh;
  // Below a few thousand blocks a thread costs more than it saves.
  const uint32_t parts =
      uint32_t(std::clamp<size_t>(coefficients.blocks() / 4096, 1, size_t(std::clamp(threads, 1, 16))));
  std::vector<BandBits> bands(parts);
  std::vector<std::thread> helpers;
  auto code = [&](uint32_t p) {
    CodeBand(coefficients, divisors, lowering, codes, rows * p / parts, rows * (p + 1) / parts, bands[p]);
  };
  for (uint32_t p = 1; p < parts; ++p) helpers.emplace_back(code, p);
  code(0);
  for (std::thread& t : helpers) t.join();
  uint64_t bits = 0;
  for (const BandBits& band : bands) bits += band.bits();
  // Every byte may need a stuffed zero; StuffedBits wants 8 more.
  const size_t room = 2 * (bits / 8 + 1) + 16;
  auto* grown = static_cast<unsigned char*>(std::realloc(scan.data, room));
  if (!grown) return false;
  scan.data = grown;
  scan.capacity = room;
  StuffedBits joined(scan.data);
  for (const BandBits& band : bands) joined.Append(band.data(), 0, band.bits());
  joined.Finish();
  scan.size = size_t(joined.end() - scan.data);
  return true;
}

bool WriteBaselineJpeg(const Coefficients& coefficients, const JpegJob& job, const QuantTables& tables,
                       const WriteChoices& choices, int threads, JpegBytes& out) {
  WriteChoices coded = choices;
  if (!coded.haveTables) {
    for (int t = 0; t < 2; ++t) {
      coded.dc[t] = StandardTable(false, t);
      coded.ac[t] = StandardTable(true, t);
    }
    coded.haveTables = true;
  }
  JpegBytes scan;
  if (!CodeBaselineScan(coefficients, tables, coded.dc, coded.ac, threads, scan, choices.lowering)) return false;
  coded.scans.clear();
  coded.scan = &scan;
  return WriteCoefficients(coefficients, job, tables, coded, out);
}

}  // namespace rastello
