// Huffman tables and codes, made as libjpeg makes them.
#include "engine/jpeg/huffman.h"

#include <algorithm>
#include <cstring>

#include "engine/jpeg/encoder_setup.h"

namespace rastello {

namespace {

HuffmanTable FromLibjpeg(const JHUFF_TBL* table) {
  HuffmanTable t;
  std::memcpy(t.bits, table->bits, sizeof t.bits);
  std::memcpy(t.values, table->huffval, sizeof t.values);
  return t;
}

struct StandardTables {
  HuffmanTable dc[2], ac[2];
};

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

}  // namespace

int HuffmanTable::symbols() const {
  int n = 0;
  for (int length = 1; length <= 16; ++length) n += bits[length];
  return n;
}

bool MakeHuffmanCodes(const HuffmanTable& table, HuffmanCodes& out) {
  return MakeHuffmanCodes(table.bits, table.values, out);
}

bool MakeHuffmanCodes(const uint8_t bits[17], const uint8_t values[256], HuffmanCodes& out) {
  out = HuffmanCodes{};
  int count = 0;
  for (int length = 1; length <= 16; ++length) count += bits[length];
  if (count > 256) return false;
  // Codes of each length follow on from the last of the length before, shifted left by one.
  uint32_t code = 0;
  int place = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < bits[length]; ++i, ++place, ++code) {
      const uint8_t symbol = values[place];
      if (out.size[symbol]) return false;  // a symbol twice
      out.code[symbol] = code;
      out.size[symbol] = uint8_t(length);
    }
    if (code >= (1u << length)) return false;  // more codes than the length holds, or all ones
    code <<= 1;
  }
  return true;
}

HuffmanTable OptimalTable(const uint64_t* counts, int symbols) {
  constexpr int kLongest = 32;  // before limiting to 16
  uint64_t freq[257] = {};
  std::copy(counts, counts + symbols, freq);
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
  if (longest > 0) --bits[longest];
  HuffmanTable table;
  for (int i = 1; i <= 16; ++i) table.bits[i] = uint8_t(bits[i]);
  int place = 0;
  for (int length = 1; length <= kLongest; ++length)
    for (int s = 0; s < 256; ++s)
      if (size[s] == length) table.values[place++] = uint8_t(s);
  return table;
}

const HuffmanTable& StandardTable(bool ac, int slot) {
  static const StandardTables tables = ReadStandardTables();
  return ac ? tables.ac[slot] : tables.dc[slot];
}

}  // namespace rastello
