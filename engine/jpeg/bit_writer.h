#pragma once
// Bits to bytes: the one writer of the bits a scan's codes make. It keeps them as they come, for
// a band or a scan coded apart on a thread of its own, or writes them as they stand in a JPEG,
// a zero byte stuffed after every 0xFF byte, where the coded parts are joined in order. Bits
// gather at the bottom of a 64-bit word and leave it 8 bytes at a time, as in libjpeg's coder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace rastello {

class BitWriter {
 public:
  // Bits as they come, in a buffer of the writer's own that grows as they are put.
  BitWriter() = default;
  // Bits as a JPEG's scan holds them, written at `out`, which must have room for twice the
  // bytes put, and 8 more.
  explicit BitWriter(uint8_t* out) : at_(out), stuffed_(true) {}
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;
  BitWriter(BitWriter&&) = default;
  BitWriter& operator=(BitWriter&&) = default;

  // 0 to 32 bits, the lowest of `bits` (none above them set).
  void Put(uint32_t bits, int n) {
    free_ -= n;
    if (free_ > 0) {
      acc_ = acc_ << n | bits;
      return;
    }
    acc_ = acc_ << (n + free_) | uint64_t(bits) >> -free_;  // filled to 64 bits: shifts below 32 each
    Word(acc_);
    free_ += 64;
    acc_ = bits;
  }

  // Bits `from` to `to` of `data` (counted from the top bit of its first byte, as a writer of
  // its own keeps them), after those put so far.
  void Append(const uint8_t* data, uint64_t from, uint64_t to) {
    if (!stuffed_) Room((to - from) / 8 + 16);
    uint64_t at = from;
    if (at % 8 && at < to) {
      const int left = int(8 - at % 8), take = int(std::min<uint64_t>(uint64_t(left), to - at));
      Put(uint32_t(data[at / 8] >> (left - take)) & ((1u << take) - 1), take);
      at += uint64_t(take);
    }
    // Whole words: each goes out with the bits in hand before it, and leaves its last bits in
    // hand (those above them in the word are out already, which the hand allows). Kept in
    // locals: the stores through a byte pointer could change the members.
    uint8_t* out = at_;
    uint64_t acc = acc_;
    const int count = 64 - free_;
    for (; at + 64 <= to; at += 64) {
      uint64_t word;
      std::memcpy(&word, data + at / 8, 8);
      word = __builtin_bswap64(word);
      out = stuffed_ ? StuffedWord(out, count ? acc << (64 - count) | word >> count : word)
                     : PlainWord(out, count ? acc << (64 - count) | word >> count : word);
      acc = word;
    }
    at_ = out;
    acc_ = acc;
    for (; at + 8 <= to; at += 8) Put(data[at / 8], 8);
    if (at < to) Put(uint32_t(data[at / 8]) >> (8 - (to - at)), int(to - at));
  }

  // The bits in hand written out, the last byte filled with one bits, as a scan ends.
  void Finish() {
    const int held = 64 - free_;
    if (!stuffed_) {
      Room(16);
      bits_ = uint64_t(at_ - own_.get()) * 8 + uint64_t(held);
    }
    const int pad = (8 - held % 8) % 8;
    if (pad) Put((1u << pad) - 1, pad);
    for (int i = (64 - free_) / 8 - 1; i >= 0; --i) {
      const uint8_t byte = uint8_t(acc_ >> (8 * i));
      *at_++ = byte;
      if (stuffed_ && byte == 0xFF) *at_++ = 0;
    }
    free_ = 64;
    acc_ = 0;
  }

  // A writer of its own, finished: its bits (from the top bit of data()'s first byte).
  const uint8_t* data() const { return own_.get(); }
  uint64_t bits() const { return bits_; }

  // A writer into given memory: where the next whole byte goes (the bits put since are kept
  // until Finish), and a new place for it.
  uint8_t* end() const { return at_; }
  void Restart(uint8_t* out) { at_ = out; }

 private:
  void Word(uint64_t word) {
    if (stuffed_) {
      at_ = StuffedWord(at_, word);
      return;
    }
    Room(8);
    at_ = PlainWord(at_, word);
  }

  static uint8_t* PlainWord(uint8_t* at, uint64_t word) {
    const uint64_t swapped = __builtin_bswap64(word);
    std::memcpy(at, &swapped, 8);
    return at + 8;
  }
  static uint8_t* StuffedWord(uint8_t* at, uint64_t word) {
    const uint64_t inverted = ~word;  // a 0xFF byte in word is a zero byte here
    if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) return PlainWord(at, word);
    for (int shift = 56; shift >= 0; shift -= 8) {
      const uint8_t byte = uint8_t(word >> shift);
      *at++ = byte;
      if (byte == 0xFF) *at++ = 0;
    }
    return at;
  }

  // Room for `bytes` more in a buffer of the writer's own. Every byte of it is written before it
  // is read, so it grows without being cleared.
  void Room(size_t bytes) {
    const size_t used = size_t(at_ - own_.get());
    if (capacity_ - used >= bytes) return;
    const size_t capacity = std::max(capacity_ * 2, used + bytes + 1024);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (used) std::memcpy(grown.get(), own_.get(), used);
    own_ = std::move(grown);
    capacity_ = capacity;
    at_ = own_.get() + used;
  }

  uint8_t* at_ = nullptr;  // where the next whole byte goes
  uint64_t acc_ = 0;       // the bits not yet written, at the bottom; those above them already are
  int free_ = 64;          // the room left in acc_
  bool stuffed_ = false;
  std::unique_ptr<uint8_t[]> own_;  // a writer of its own: its buffer
  size_t capacity_ = 0;
  uint64_t bits_ = 0;
};

}  // namespace rastello
