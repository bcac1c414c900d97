// Huffman codes from a DHT table, derived as libjpeg derives them.
#include "engine/jpeg/huffman.h"

namespace rastello {

constexpr uint8_t kZigZagToNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                          12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                          35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                          58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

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

}  // namespace rastello
