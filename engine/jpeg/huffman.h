#pragma once
// Baseline JPEG entropy coding of quantized blocks, bit for bit as libjpeg writes it, and the
// joining of coded bits into a scan (StuffedBits).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rastello {

// A Huffman table as a code and a length for each symbol (length 0: not in the table).
struct HuffmanCodes {
  uint32_t code[256] = {};
  uint8_t size[256] = {};
};

// The codes of a table given as JPEG's DHT lists it: counts of codes of each length 1-16
// (`bits[1..16]`) and the symbols in code order. False for a table no decoder could read.
bool MakeHuffmanCodes(const uint8_t bits[17], const uint8_t values[256], HuffmanCodes& out);

inline void StoreBigEndian(uint8_t* at, uint64_t word) {
  const uint64_t swapped = __builtin_bswap64(word);
  std::memcpy(at, &swapped, 8);
}

// Bits gather at the bottom of a 64-bit word and leave it 8 bytes at a time, as in libjpeg's
// own coder. Coders take a copy of it (Open) and hand it back (Close), so that its fields
// stay in registers: stores through a byte pointer could otherwise change any of them.
template <class Flush>
struct BitCursor {
  uint8_t* at;       // where the next whole byte goes
  uint64_t acc = 0;  // the bits not yet written, at the bottom; those above them already are
  int free = 64;     // the room left in acc

  // 1 to 32 bits, the lowest of `bits`.
  void Put(uint32_t bits, int n) {
    free -= n;
    if (free > 0) {
      acc = acc << n | bits;
      return;
    }
    acc = acc << (n + free) | uint64_t(bits) >> -free;  // filled to 64 bits: shifts below 32 each
    at = Flush::Word(at, acc);
    free += 64;
    acc = bits;
  }
  int pending() const { return 64 - free; }
  uint64_t pendingBits() const { return free == 64 ? 0 : acc & (~uint64_t(0) >> free); }
};

// Counts the bits a coder puts, and keeps none.
class BitCount {
 public:
  struct Cursor {
    uint64_t bits = 0;
    void Put(uint32_t, int n) { bits += uint64_t(n); }
  };
  Cursor Open() const { return open_; }
  void Close(const Cursor& cursor) { open_ = cursor; }
  uint64_t bits() const { return open_.bits; }

 private:
  Cursor open_;
};

// Bits written as they stand in a JPEG's scan: a zero byte after every 0xFF byte. Writes at
// `out`, which must have room for twice the bytes put, and 8 more.
class StuffedBits {
 public:
  struct Stuffing {
    static uint8_t* Word(uint8_t* at, uint64_t word) {
      const uint64_t inverted = ~word;  // a 0xFF byte in word is a zero byte here
      if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
        StoreBigEndian(at, word);
        return at + 8;
      }
      for (int shift = 56; shift >= 0; shift -= 8) {
        const uint8_t b = uint8_t(word >> shift);
        *at++ = b;
        if (b == 0xFF) *at++ = 0;
      }
      return at;
    }
  };
  using Cursor = BitCursor<Stuffing>;

  explicit StuffedBits(uint8_t* out) : open_{out} {}
  Cursor Open() const { return open_; }
  void Close(const Cursor& cursor) { open_ = cursor; }
  void Put(uint32_t bits, int n) { open_.Put(bits, n); }

  // Bits `from` to `to` of `data` (counted from the top bit of its first byte), after those
  // put so far.
  void Append(const uint8_t* data, uint64_t from, uint64_t to) {
    Cursor c = open_;
    uint64_t at = from;
    if (at % 8 && at < to) {
      const int left = int(8 - at % 8), take = int(std::min<uint64_t>(uint64_t(left), to - at));
      c.Put(uint32_t(data[at / 8] >> (left - take)) & ((1u << take) - 1), take);
      at += uint64_t(take);
    }
    // Whole words: each goes out with the bits in hand before it, and leaves its last bits in
    // hand (those above them in the word are already out, which the cursor allows).
    const int count = c.pending();
    for (; at + 64 <= to; at += 64) {
      uint64_t word;
      std::memcpy(&word, data + at / 8, 8);
      word = __builtin_bswap64(word);
      c.at = Stuffing::Word(c.at, count ? c.acc << (64 - count) | word >> count : word);
      c.acc = word;
    }
    for (; at + 32 <= to; at += 32) {
      const uint8_t* p = data + at / 8;
      c.Put(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], 32);
    }
    for (; at + 8 <= to; at += 8) c.Put(data[at / 8], 8);
    if (at < to) c.Put(uint32_t(data[at / 8]) >> (8 - (to - at)), int(to - at));
    open_ = c;
  }
  // The bits in hand written out, the last byte filled with one bits, as a scan ends.
  void Finish() {
    const int pad = (8 - open_.pending() % 8) % 8;
    if (pad) Put((1u << pad) - 1, pad);
    const int bytes = open_.pending() / 8;
    for (int i = bytes - 1; i >= 0; --i) {
      const uint8_t b = uint8_t(open_.acc >> (8 * i));
      *open_.at++ = b;
      if (b == 0xFF) *open_.at++ = 0;
    }
    open_.free = 64;
    open_.acc = 0;
  }
  // Where the next whole byte goes; the bits put since are kept until Finish.
  uint8_t* end() const { return open_.at; }
  void Restart(uint8_t* out) { open_.at = out; }

 private:
  Cursor open_;
};

// Where each zig-zag place of a block lies in its natural order.
extern const uint8_t kZigZagToNatural[64];
// For each byte of a 64-bit mask over a block's natural order, and each value of it, the
// same places as a mask over the zig-zag order.
struct ZigZagMasks {
  uint64_t byByte[8][256];
};
extern const ZigZagMasks kZigZagMasks;

// Which coefficients of a block (natural order) are not zero, as a mask over the zig-zag order.
inline uint64_t NonZeroInZigZag(const int16_t* block) {
  uint64_t natural;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto rows = [&](int at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at + 8));
    return uint64_t(uint16_t(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)))));
  };
  natural = ~(rows(0) | rows(16) << 16 | rows(32) << 32 | rows(48) << 48);
#else
  natural = 0;
  for (int i = 0; i < 64; ++i) natural |= uint64_t(block[i] != 0) << i;
#endif
  uint64_t zigzag = 0;
  for (int byte = 0; byte < 8; ++byte) zigzag |= kZigZagMasks.byByte[byte][(natural >> (8 * byte)) & 0xFF];
  return zigzag;
}

// Codes one quantized block (natural order) against the last DC value of its component,
// which it updates: the DC difference, then the AC coefficients as runs of zeros.
template <class Bits>
inline void CodeBlock(Bits& bits_out, const int16_t* block, int& lastDc, const HuffmanCodes& dc,
                      const HuffmanCodes& ac) {
  typename Bits::Cursor out = bits_out.Open();
  auto magnitude = [](int v) { return v ? 32 - __builtin_clz(unsigned(v < 0 ? -v : v)) : 0; };
  const int diff = block[0] - lastDc;
  lastDc = block[0];
  int bits = magnitude(diff);
  uint32_t extra = uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << bits) - 1);
  out.Put(dc.code[bits] << bits | extra, dc.size[bits] + bits);

  uint64_t nonzero = NonZeroInZigZag(block) & ~uint64_t(1);
  int last = 0;
  while (nonzero) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    for (; run > 15; run -= 16) out.Put(ac.code[0xF0], ac.size[0xF0]);
    const int v = block[kZigZagToNatural[k]];
    bits = magnitude(v);
    extra = uint32_t(v < 0 ? v - 1 : v) & ((1u << bits) - 1);
    const int symbol = run << 4 | bits;
    out.Put(ac.code[symbol] << bits | extra, ac.size[symbol] + bits);
    last = k;
  }
  if (last != 63) out.Put(ac.code[0], ac.size[0]);
  bits_out.Close(out);
}

}  // namespace rastello
