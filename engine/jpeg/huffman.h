#pragma once
// Huffman tables as a JPEG's DHT segments list them, the codes derived from them as libjpeg
// derives them, and the tables libjpeg makes: its standard ones, and the optimal ones it makes
// from counted symbols.
#include <cstdint>

namespace rastello {

// A Huffman table as a DHT segment lists it: counts of codes of each length 1..16
// (`bits[1..16]`) and the symbols in code order.
struct HuffmanTable {
  uint8_t bits[17] = {};
  uint8_t values[256] = {};
  bool operator==(const HuffmanTable&) const = default;
  int symbols() const;  // how many it has codes for
};

// A Huffman table as a code and a length for each symbol (length 0: not in the table): what
// a coder codes with, and what its code lengths price.
struct HuffmanCodes {
  uint32_t code[256] = {};
  uint8_t size[256] = {};
};

// The codes of `table`. False for a table no decoder could read.
bool MakeHuffmanCodes(const HuffmanTable& table, HuffmanCodes& out);
bool MakeHuffmanCodes(const uint8_t bits[17], const uint8_t values[256], HuffmanCodes& out);

// The table libjpeg's jpeg_gen_optimal_table makes from `counts` (`symbols` of them, 17 for DC
// or 256 for AC): Huffman's code lengths, ties broken as libjpeg breaks them, limited to 16
// bits as libjpeg limits them.
HuffmanTable OptimalTable(const uint64_t* counts, int symbols);
// The table libjpeg's defaults take for `slot` (0 luma, 1 chroma).
const HuffmanTable& StandardTable(bool ac, int slot);

}  // namespace rastello
