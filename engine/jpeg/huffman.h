#pragma once
// Baseline JPEG entropy coding of quantized blocks, bit for bit as libjpeg writes it, and the
// joining of coded bits into a scan (StuffedBits).
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace rastello {

// A Huffman table as a code and a length for each symbol (length 0: not in the table).
struct HuffmanCodes {
  uint32_t code[256] = {};
  uint8_t size[256] = {};
};

// The codes of a table given as JPEG's DHT lists it: counts of codes of each length 1-16
// (`bits[1..16]`) and the symbols in code order. False for a table no decoder could read.
bool MakeHuffmanCodes(const uint8_t bits[17], const uint8_t values[256], HuffmanCodes& out);

// Counts the bits a coder puts, and keeps none.
class BitCount {
 public:
  void Put(uint32_t, int n) { bits_ += uint64_t(n); }
  uint64_t bits() const { return bits_; }

 private:
  uint64_t bits_ = 0;
};

// Bits written as they stand in a JPEG's scan: a zero byte after every 0xFF byte. They gather
// at the bottom of a 64-bit word and leave it 8 bytes at a time, as in libjpeg's own coder.
// Writes at `out`, which must have room for twice the bytes put, and 8 more.
class StuffedBits {
 public:
  explicit StuffedBits(uint8_t* out) : hand_{out} {}
  // 1 to 32 bits, the lowest of `bits`.
  void Put(uint32_t bits, int n) { hand_.Put(bits, n); }

  // Bits `from` to `to` of `data` (counted from the top bit of its first byte), after those
  // put so far.
  void Append(const uint8_t* data, uint64_t from, uint64_t to) {
    Hand h = hand_;  // a copy, kept in registers: the stores through a byte pointer could change the fields
    uint64_t at = from;
    if (at % 8 && at < to) {
      const int left = int(8 - at % 8), take = int(std::min<uint64_t>(uint64_t(left), to - at));
      h.Put(uint32_t(data[at / 8] >> (left - take)) & ((1u << take) - 1), take);
      at += uint64_t(take);
    }
    // Whole words: each goes out with the bits in hand before it, and leaves its last bits in
    // hand (those above them in the word are out already, which the hand allows).
    const int count = 64 - h.free;
    for (; at + 64 <= to; at += 64) {
      uint64_t word;
      std::memcpy(&word, data + at / 8, 8);
      word = __builtin_bswap64(word);
      h.at = Word(h.at, count ? h.acc << (64 - count) | word >> count : word);
      h.acc = word;
    }
    for (; at + 8 <= to; at += 8) h.Put(data[at / 8], 8);
    if (at < to) h.Put(uint32_t(data[at / 8]) >> (8 - (to - at)), int(to - at));
    hand_ = h;
  }
  // The bits in hand written out, the last byte filled with one bits, as a scan ends.
  void Finish() {
    const int pad = (8 - (64 - hand_.free) % 8) % 8;
    if (pad) Put((1u << pad) - 1, pad);
    for (int i = (64 - hand_.free) / 8 - 1; i >= 0; --i) hand_.at = Byte(hand_.at, uint8_t(hand_.acc >> (8 * i)));
    hand_.free = 64;
    hand_.acc = 0;
  }
  // Where the next whole byte goes; the bits put since are kept until Finish.
  uint8_t* end() const { return hand_.at; }
  void Restart(uint8_t* out) { hand_.at = out; }

 private:
  static uint8_t* Byte(uint8_t* at, uint8_t b) {
    *at++ = b;
    if (b == 0xFF) *at++ = 0;
    return at;
  }
  static uint8_t* Word(uint8_t* at, uint64_t word) {
    const uint64_t inverted = ~word;  // a 0xFF byte in word is a zero byte here
    if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
      const uint64_t swapped = __builtin_bswap64(word);
      std::memcpy(at, &swapped, 8);
      return at + 8;
    }
    for (int shift = 56; shift >= 0; shift -= 8) at = Byte(at, uint8_t(word >> shift));
    return at;
  }
  struct Hand {
    uint8_t* at;       // where the next whole byte goes
    uint64_t acc = 0;  // the bits not yet written, at the bottom; those above them already are
    int free = 64;     // the room left in acc

    void Put(uint32_t bits, int n) {
      free -= n;
      if (free > 0) {
        acc = acc << n | bits;
        return;
      }
      acc = acc << (n + free) | uint64_t(bits) >> -free;  // filled to 64 bits: shifts below 32 each
      at = Word(at, acc);
      free += 64;
      acc = bits;
    }
  };
  Hand hand_;
};

// Where each zig-zag place of a block lies in its natural order.
extern const uint8_t kZigZagToNatural[64];

// Codes one quantized block (natural order) against the last DC value of its component,
// which it updates: the DC difference, then the AC coefficients as runs of zeros.
template <class Bits>
void CodeBlock(Bits& out, const int16_t* block, int& lastDc, const HuffmanCodes& dc, const HuffmanCodes& ac) {
  auto magnitude = [](int v) { return v ? 32 - __builtin_clz(unsigned(v < 0 ? -v : v)) : 0; };
  auto put = [&](const HuffmanCodes& table, int run, int v) {
    const int bits = magnitude(v);
    const uint32_t extra = uint32_t(v < 0 ? v - 1 : v) & ((1u << bits) - 1);
    const int symbol = run << 4 | bits;
    out.Put(table.code[symbol] << bits | extra, table.size[symbol] + bits);
  };
  put(dc, 0, block[0] - lastDc);
  lastDc = block[0];
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = block[kZigZagToNatural[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    for (; run > 15; run -= 16) out.Put(ac.code[0xF0], ac.size[0xF0]);
    put(ac, run, v);
    run = 0;
  }
  if (run > 0) out.Put(ac.code[0], ac.size[0]);
}

}  // namespace rastello
