// Sizes of baseline JPEGs from their coefficients.
#include "engine/jpeg/scan_size.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/jpeg/encoder_setup.h"
#include "engine/jpeg/huffman.h"
#include "engine/jpeg/mcu_order.h"

namespace rastello {

namespace {

// The number of bits in the value's magnitude, which is JPEG's size category; for example -5 gives
// 3 and 0 gives 0.
inline int Magnitude(int v) { return v ? 32 - __builtin_clz(unsigned(v < 0 ? -v : v)) : 0; }

// One block's symbols (zig-zag order), against the last DC value of its component, which it
// updates.
inline void CountBlock(const int16_t* raw, const Divisors& divisors, uint64_t lowered, int& lastDc, uint64_t* dc,
                       uint64_t* ac, uint64_t& extra) {
  alignas(16) int16_t block[64];
  // A zero `lowered` means plain rounding, so a block with no lowered places counts exactly as the
  // rounding quantiser would give it.
  uint64_t nonzero = lowered ? QuantiseChosen(raw, divisors, lowered, block) : QuantiseBlock(raw, divisors, block);
  // The DC is coded as a difference from the component's previous block; for example lastDc 10 and
  // block[0] 7 give -3, size 2, counted in dc[2] with 2 extra bits.
  const int bits = Magnitude(block[0] - lastDc);
  lastDc = block[0];
  ++dc[bits];
  extra += uint64_t(bits);
  int last = 0;
  while (nonzero) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    // Zeros between the previous non-zero place and k; for example last 0 and k 20 give a run of
    // 19, counted as one 0xF0 symbol and then symbol 0x3s.
    int run = k - last - 1;
    for (; run > 15; run -= 16) ++ac[0xF0];
    const int size = Magnitude(block[k]);
    ++ac[run << 4 | size];
    extra += uint64_t(size);
    last = k;
  }
  // An end-of-block symbol is counted only when the block's last non-zero place is before 63.
  if (last < 63) ++ac[0];
}

// A padding block: its DC value repeats the last one, and it has nothing else.
inline void CountPadding(uint64_t* dc, uint64_t* ac) {
  ++dc[0];
  ++ac[0];
}

HuffmanTable FromLibjpeg(const JHUFF_TBL* table) {
  HuffmanTable t;
  std::memcpy(t.bits, table->bits, sizeof t.bits);
  std::memcpy(t.values, table->huffval, sizeof t.values);
  return t;
}

struct StandardTables {
  HuffmanTable dc[2], ac[2];
};

// jpeg_set_defaults on a throwaway RGB compress object fills libjpeg's standard DC and AC tables
// in slots 0 and 1; they are copied out before the object is destroyed.
StandardTables ReadStandardTables() {
  StandardTables tables;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  for (int t = 0; t < 2; ++t) {
    tables.dc[t] = FromLibjpeg(cinfo.dc_huff_tbl_ptrs[t]);
    tables.ac[t] = FromLibjpeg(cinfo.ac_huff_tbl_ptrs[t]);
  }
  jpeg_destroy_compress(&cinfo);
  return tables;
}

int TableSymbols(const HuffmanTable& table) {
  int n = 0;
  // bits[i] is the count of codes of length i, so their sum is the number of symbols in the table;
  // bits[0] is not counted.
  for (int i = 1; i <= 16; ++i) n += table.bits[i];
  return n;
}

uint64_t CodedBits(const uint64_t* counts, int symbols, const HuffmanTable& table) {
  uint8_t lengths[256];
  CodeLengths(table, lengths);
  uint64_t bits = 0;
  // Symbols the table has no code for have length 0, so their counts add nothing.
  for (int s = 0; s < symbols; ++s) bits += counts[s] * lengths[s];
  return bits;
}

}  // namespace

uint32_t SampleStep(const Coefficients& coefficients) {
  constexpr uint32_t kStep = 8, kLeastRows = 16;
  // Every 8th MCU row is sampled only when there are at least 128 rows; smaller pictures count
  // every row.
  return coefficients.mcusHigh >= kStep * kLeastRows ? kStep : 1;
}

void ScaleToAllRows(SymbolCounts& counts, uint32_t rows, uint32_t step) {
  if (step <= 1) return;
  // For example 130 rows at step 8 give (130 - 4 + 7) / 8 = 16 sampled rows, so every count is
  // scaled by 130 / 16 = 8.125 and rounded to the nearest.
  const uint32_t sampled = (rows - step / 2 + step - 1) / step;
  const double by = double(rows) / double(std::max<uint32_t>(sampled, 1));
  auto scale = [by](uint64_t& n) { n = uint64_t(std::llround(double(n) * by)); };
  for (int t = 0; t < 2; ++t) {
    for (uint64_t& n : counts.dc[t]) scale(n);
    for (uint64_t& n : counts.ac[t]) scale(n);
  }
  scale(counts.extraBits);
}

void SymbolCounts::Add(const SymbolCounts& other) {
  for (int t = 0; t < 2; ++t) {
    for (int s = 0; s < 17; ++s) dc[t][s] += other.dc[t][s];
    for (int s = 0; s < 256; ++s) ac[t][s] += other.ac[t][s];
  }
  extraBits += other.extraBits;
}

namespace {

// Every `step`th row of MCUs from `first` to `end`, block by block in scan order, with the
// divisors of its component's table, the table's slot (0 luma, 1 chroma) and the component's
// quantised DC before it; `block` is null for the padding blocks of a row's last MCU.
template <class Visit>
void VisitQuantisedRows(const Coefficients& coefficients, const QuantTables& tables, uint32_t first, uint32_t end,
                        uint32_t step, Visit&& visit) {
  const std::vector<ComponentBlocks>& components = coefficients.components;
  Divisors divisors[2];
  int slot[MAX_COMPONENTS] = {};
  for (int t = 0; t < 2; ++t) divisors[t] = DivisorsFor(tables.table[t]);
  for (size_t ci = 0; ci < components.size(); ++ci) slot[ci] = components[ci].table == 0 ? 0 : 1;
  // A step of zero is taken as 1, so the loop always advances.
  step = std::max<uint32_t>(step, 1);
  int lastDc[MAX_COMPONENTS] = {};
  for (uint32_t row = first; row < end; row += step) {
    // Each visited row starts from the DC values the row before it ends with, so a row's counts do
    // not depend on which other rows are sampled.
    for (size_t ci = 0; ci < components.size(); ++ci)
      lastDc[ci] = DcBefore(coefficients, row, int(ci), divisors[slot[ci]]);
    VisitMcuRows(coefficients, row, row + 1, 1,
                 [&](int ci, const int16_t* block) { visit(ci, slot[ci], block, divisors[slot[ci]], lastDc[ci]); });
  }
}

}  // namespace

void CountSymbols(const Coefficients& coefficients, const QuantTables& tables, uint32_t first, uint32_t end,
                  uint32_t step, SymbolCounts& counts, const Lowering* lowering) {
  VisitQuantisedRows(coefficients, tables, first, end, step,
                     [&](int ci, int slot, const int16_t* block, const Divisors& by, int& lastDc) {
                       uint64_t* dc = counts.dc[slot];
                       uint64_t* ac = counts.ac[slot];
                       // Padding blocks count a zero DC difference and an end of block, as the
                       // coder writes them.
                       if (!block) {
                         CountPadding(dc, ac);
                         return;
                       }
                       const size_t c = size_t(ci);
                       CountBlock(block, by, lowering ? lowering->Of(c, coefficients.components[c].Index(block)) : 0,
                                  lastDc, dc, ac, counts.extraBits);
                     });
}

// Only the DC symbols and their extra bits of real blocks are counted; padding blocks still add
// their end-of-block symbol.
void CountDcSymbols(const Coefficients& coefficients, const QuantTables& tables, uint32_t first, uint32_t end,
                    uint32_t step, SymbolCounts& counts) {
  VisitQuantisedRows(coefficients, tables, first, end, step,
                     [&](int, int slot, const int16_t* block, const Divisors& by, int& lastDc) {
                       if (!block) {
                         CountPadding(counts.dc[slot], counts.ac[slot]);
                         return;
                       }
                       const int dc = QuantiseValue(block[0], by, 0);
                       const int bits = Magnitude(dc - lastDc);
                       lastDc = dc;
                       ++counts.dc[slot][bits];
                       counts.extraBits += uint64_t(bits);
                     });
}

SymbolCounts CountAllSymbols(const Coefficients& coefficients, const QuantTables& tables, int threads, uint32_t step,
                             uint32_t offset, const Lowering* lowering) {
  const uint32_t rows = coefficients.mcusHigh;
  step = std::max<uint32_t>(step, 1);
  // Below a few thousand blocks a thread costs more than it saves.
  const size_t blocks = coefficients.blocks() / step;
  // The part count is based on the sampled blocks only, at least 1 and at most `threads`.
  const uint32_t parts = uint32_t(std::clamp<size_t>(blocks / 4096, 1, size_t(std::max(threads, 1))));
  std::vector<SymbolCounts> counts(parts);
  std::vector<std::thread> helpers;
  // Parts interleave the sampled rows: part p starts at offset + p * step and strides step *
  // parts; for example step 1 and 3 parts give rows 0, 3, 6 to part 0 and 1, 4, 7 to part 1. Each
  // thread writes only its own counts, which are summed after the joins.
  for (uint32_t p = 1; p < parts; ++p)
    helpers.emplace_back(
        [&, p] { CountSymbols(coefficients, tables, offset + p * step, rows, step * parts, counts[p], lowering); });
  CountSymbols(coefficients, tables, offset, rows, step * parts, counts[0], lowering);
  for (std::thread& t : helpers) t.join();
  for (uint32_t p = 1; p < parts; ++p) counts[0].Add(counts[p]);
  return counts[0];
}

HuffmanTable OptimalTable(const uint64_t* counts, int symbols) {
  constexpr int kLongest = 32;  // before limiting to 16
  uint64_t freq[257] = {};
  std::copy(counts, counts + symbols, freq);
  // The pseudo-symbol 256 gets a count of 1 and so takes part in the tree; its code is removed
  // after limiting.
  freq[256] = 1;  // a code of all ones is then no symbol's
  int size[257] = {};
  int others[257];
  std::fill(others, others + 257, -1);
  while (true) {
    // The two smallest counts, ties going to the larger symbol.
    int c1 = -1, c2 = -1;
    for (int i = 0; i <= 256; ++i)
      if (freq[i] && (c1 < 0 || freq[i] <= freq[c1])) c1 = i;
    for (int i = 0; i <= 256; ++i)
      if (freq[i] && i != c1 && (c2 < 0 || freq[i] <= freq[c2])) c2 = i;
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++size[c1];
    // others links the symbols of a merged subtree in a chain, so every symbol in c1's subtree and
    // then in c2's gains one bit, and c2's chain is appended to c1's.
    while (others[c1] >= 0) {
      c1 = others[c1];
      ++size[c1];
    }
    others[c1] = c2;
    ++size[c2];
    while (others[c2] >= 0) {
      c2 = others[c2];
      ++size[c2];
    }
  }
  int bits[kLongest + 1] = {};
  for (int i = 0; i <= 256; ++i)
    if (size[i]) ++bits[std::min(size[i], kLongest)];
  // Codes over 16 bits are taken two at a time: one moves up a length, and a shorter code
  // becomes the prefix of two.
  for (int i = kLongest; i > 16; --i)
    while (bits[i] > 0) {
      // j is the longest length below i - 1 that has codes. For example, two 17-bit codes become
      // one 16-bit code, and one code of length j becomes two of length j + 1, so the number of
      // codes stays the same.
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      ++bits[i - 1];
      bits[j + 1] += 2;
      --bits[j];
    }
  // The pseudo-symbol's code goes; a table that codes nothing else (one no scan uses) has none.
  int longest = 16;
  while (longest > 0 && bits[longest] == 0) --longest;
  // The one code taken off the longest length stands for the pseudo-symbol.
  if (longest > 0) --bits[longest];
  HuffmanTable table;
  for (int i = 1; i <= 16; ++i) table.bits[i] = uint8_t(bits[i]);
  int place = 0;
  // Values are listed by their unlimited length and then by symbol, which keeps shorter codes
  // first; symbol 256 is never listed because s stops at 255.
  for (int length = 1; length <= kLongest; ++length)
    for (int s = 0; s < 256; ++s)
      if (size[s] == length) table.values[place++] = uint8_t(s);
  return table;
}

const HuffmanTable& StandardTable(bool ac, int slot) {
  // Read from libjpeg once; initialising a function-local static is thread-safe in C++.
  static const StandardTables tables = ReadStandardTables();
  return ac ? tables.ac[slot] : tables.dc[slot];
}

void CodeLengths(const HuffmanTable& table, uint8_t lengths[256]) {
  std::fill(lengths, lengths + 256, uint8_t(0));
  int place = 0;
  for (int length = 1; length <= 16; ++length)
    for (int i = 0; i < table.bits[length] && place < 256; ++i) lengths[table.values[place++]] = uint8_t(length);
}

BaselineSize SizeOfBaseline(const JpegJob& job, int components, const SymbolCounts& counts, size_t headBytes,
                            WriteChoices* choices) {
  // Every mode other than Standard and Simple gets tables fitted to the counts.
  const bool optimized = job.options.mode != JpegMode::Standard && job.options.mode != JpegMode::Simple;
  // A single component uses only slot 0.
  const int slots = components > 1 ? 2 : 1;
  BaselineSize size;
  size.scanBits = counts.extraBits;
  uint64_t bytes = headBytes;
  // Each DQT is 69 bytes: marker, length, precision and slot byte, and 64 one-byte steps. For
  // example, three components add 19 bytes of SOF and 14 of SOS.
  bytes += uint64_t(slots) * (2 + 2 + 1 + 64);        // DQT: 8-bit steps, one segment each
  bytes += 2 + 2 + 6 + 3 * uint64_t(components);      // SOF
  bytes += 2 + 2 + 1 + 2 * uint64_t(components) + 3;  // SOS
  bytes += 2;                                         // EOI
  for (int t = 0; t < slots; ++t) {
    const HuffmanTable dc = optimized ? OptimalTable(counts.dc[t], 17) : StandardTable(false, t);
    const HuffmanTable ac = optimized ? OptimalTable(counts.ac[t], 256) : StandardTable(true, t);
    size.scanBits += CodedBits(counts.dc[t], 17, dc) + CodedBits(counts.ac[t], 256, ac);
    // Each of the two DHTs per slot costs marker, length, class byte and 16 counts, plus one byte
    // per symbol.
    bytes += uint64_t(2 * (2 + 2 + 1 + 16)) + uint64_t(TableSymbols(dc) + TableSymbols(ac));  // DHT
    if (choices) {
      choices->dc[t] = dc;
      choices->ac[t] = ac;
    }
  }
  // Tables are marked as chosen only when optimized, so WriteBaselineJpeg uses the standard ones
  // otherwise.
  if (choices) choices->haveTables = optimized;
  // The scan's bits are rounded up to whole bytes; stuffed zero bytes are not added here.
  size.bytes = bytes + (size.scanBits + 7) / 8;
  return size;
}

size_t HeadBytes(const JpegJob& job) { return HeadOf(job).size(); }

std::string HeadOf(const JpegJob& job) {
  JpegEncoder e;
  RouteErrors(e);
  JpegBytes bytes;
  // Errors that libjpeg raises through RouteErrors return here, and the head is then empty.
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&e.cinfo);
    return {};
  }
  jpeg_create_compress(&e.cinfo);
  BytesDestination destination;
  WriteToBytes(&e.cinfo, destination, bytes);
  SetJpegParameters(&e.cinfo, job, job.height);
  // The writer of coefficients writes the start and JFIF markers at once, before any block
  // is asked for; then the segments.
  jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
  jpeg_write_coefficients(&e.cinfo, arrays);
  WriteSegments(&e.cinfo, job.segments);
  // The head is every byte libjpeg has written to the memory destination so far.
  std::string head(reinterpret_cast<const char*>(bytes.data), size_t(e.cinfo.dest->next_output_byte - bytes.data));
  jpeg_destroy_compress(&e.cinfo);
  return head;
}

}  // namespace rastello
