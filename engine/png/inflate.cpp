#include "engine/png/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if RASTELLO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace rastello {

namespace {

class ZlibInflater final : public Inflater {
 public:
  ZlibInflater() { ok_ = inflateInit(&z_) == Z_OK; }
  ~ZlibInflater() override {
    if (ok_) inflateEnd(&z_);
  }

  Status Run(const unsigned char*& in, size_t& inSize, unsigned char*& out, size_t& room) override {
    if (!ok_) return Status::Broken;
    // zlib counts in 32 bits; the caller goes on with what is left.
    z_.next_in = const_cast<unsigned char*>(in);
    z_.avail_in = static_cast<uInt>(std::min<size_t>(inSize, UINT32_MAX));
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT32_MAX));
    const uInt inBefore = z_.avail_in, outBefore = z_.avail_out;
    const int status = inflate(&z_, Z_NO_FLUSH);
    in += inBefore - z_.avail_in;
    inSize -= inBefore - z_.avail_in;
    out += outBefore - z_.avail_out;
    room -= outBefore - z_.avail_out;
    if (status == Z_STREAM_END) return Status::Ended;
    return status == Z_OK || status == Z_BUF_ERROR ? Status::Working : Status::Broken;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

#if RASTELLO_HAVE_ISAL

// Reads a deflate block's header as zlib reads it and says whether zlib takes it: its
// Huffman codes neither over-subscribed nor incomplete (but for the single code of one bit
// zlib allows), an end-of-block code, repeats within the lengths. The bits come as the
// stream holds them, least significant first.
class BlockHeaderCheck {
 public:
  enum class Verdict { NeedMore, Sound, Refused };

  // The block starts with the `count` low bits of `bits`.
  void Start(uint64_t bits, int count) {
    bits_ = bits;
    bitCount_ = count;
    bytes_.clear();
    verdict_ = Parse();  // a short header may lie in these bits alone
  }
  // Offers the bytes that follow in the stream; returns how many were taken.
  size_t Feed(const unsigned char* data, size_t size) {
    if (verdict_ != Verdict::NeedMore) return 0;
    // No header is longer than this; a piece this long decides.
    const size_t take = std::min(size, kMaxHeaderBytes - std::min(kMaxHeaderBytes, bytes_.size()));
    bytes_.insert(bytes_.end(), data, data + take);
    verdict_ = Parse();
    if (verdict_ == Verdict::NeedMore && bytes_.size() >= kMaxHeaderBytes) verdict_ = Verdict::Refused;
    return take;
  }
  Verdict verdict() const { return verdict_; }

 private:
  static constexpr size_t kMaxHeaderBytes = 400;

  struct OutOfBits {};

  // The bits of the header in order; throws OutOfBits when more are needed.
  struct Reader {
    const BlockHeaderCheck& check;
    size_t at = 0;  // bits read
    unsigned Bit() {
      if (at < size_t(check.bitCount_)) return unsigned(check.bits_ >> at++) & 1;
      const size_t byte = (at - size_t(check.bitCount_)) / 8, shift = (at - size_t(check.bitCount_)) % 8;
      if (byte >= check.bytes_.size()) throw OutOfBits{};
      ++at;
      return (check.bytes_[byte] >> shift) & 1;
    }
    unsigned Bits(int n) {
      unsigned v = 0;
      for (int i = 0; i < n; ++i) v |= Bit() << i;
      return v;
    }
  };

  // A canonical Huffman code by its lengths, and zlib's verdict on it.
  struct Code {
    uint16_t count[16] = {};
    uint16_t symbol[320] = {};
    int max = 0;
    bool over = false, incomplete = false;

    Code(const uint8_t* lengths, int n) {
      for (int i = 0; i < n; ++i) ++count[lengths[i]];
      for (max = 15; max >= 1 && count[max] == 0; --max) {
      }
      int left = 1;
      for (int len = 1; len <= 15; ++len) {
        left = 2 * left - count[len];
        if (left < 0) over = true;
      }
      incomplete = !over && left > 0;
      uint16_t offs[16] = {};
      for (int len = 1; len < 15; ++len) offs[len + 1] = uint16_t(offs[len] + count[len]);
      for (int i = 0; i < n; ++i)
        if (lengths[i] != 0) symbol[offs[lengths[i]]++] = uint16_t(i);
    }
    // zlib's inflate_table: over-subscribed fails; incomplete fails but for lengths and
    // distances whose only code length is 1; no codes at all is for decoding to report.
    bool Taken(bool codeLengths) const { return !over && !(incomplete && max > 0 && (codeLengths || max != 1)); }

    // The next symbol, or -1 for a bit pattern without one.
    int Decode(Reader& r) const {
      int code = 0, first = 0, index = 0;
      for (int len = 1; len <= 15; ++len) {
        code |= int(r.Bit());
        const int n = count[len];
        if (code - n < first) return symbol[index + (code - first)];
        index += n;
        first = (first + n) << 1;
        code <<= 1;
      }
      return -1;
    }
  };

  Verdict Parse() const {
    try {
      Reader r{*this};
      r.Bits(1);  // final or not
      const unsigned type = r.Bits(2);
      if (type == 3) return Verdict::Refused;
      if (type != 2) return Verdict::Sound;  // stored and fixed blocks: ISA-L checks what there is
      const int lengths = int(r.Bits(5)) + 257, distances = int(r.Bits(5)) + 1, codeLengths = int(r.Bits(4)) + 4;
      if (lengths > 286 || distances > 30) return Verdict::Refused;
      static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      uint8_t lens[19] = {};
      for (int i = 0; i < codeLengths; ++i) lens[kOrder[i]] = uint8_t(r.Bits(3));
      const Code lengthCode(lens, 19);
      if (!lengthCode.Taken(true) || lengthCode.max == 0) return Verdict::Refused;
      uint8_t all[286 + 30] = {};
      for (int have = 0; have < lengths + distances;) {
        const int symbol = lengthCode.Decode(r);
        if (symbol < 0) return Verdict::Refused;
        if (symbol < 16) {
          all[have++] = uint8_t(symbol);
          continue;
        }
        uint8_t value = 0;
        int copies;
        if (symbol == 16) {
          if (have == 0) return Verdict::Refused;
          value = all[have - 1];
          copies = 3 + int(r.Bits(2));
        } else {
          copies = symbol == 17 ? 3 + int(r.Bits(3)) : 11 + int(r.Bits(7));
        }
        if (have + copies > lengths + distances) return Verdict::Refused;
        while (copies-- > 0) all[have++] = value;
      }
      if (all[256] == 0) return Verdict::Refused;
      return Code(all, lengths).Taken(false) && Code(all + lengths, distances).Taken(false) ? Verdict::Sound
                                                                                            : Verdict::Refused;
    } catch (const OutOfBits&) {
      return Verdict::NeedMore;
    }
  }

  uint64_t bits_ = 0;
  int bitCount_ = 0;
  std::vector<unsigned char> bytes_;
  Verdict verdict_ = Verdict::NeedMore;
};

// ISA-L inflates the blocks; a block's first bit (whether it is the last) is set before
// ISA-L reads it, so that ISA-L stops after every block, where the next header is checked
// and ISA-L goes on from the bits it had left over, with the output's last 32 KiB as its
// history. The zlib header and the Adler-32 after the blocks are read here.
class IsalInflater final : public Inflater {
 public:
  IsalInflater() : history_(kWindow), dictionary_(kWindow) { isal_inflate_init(&state_); }

  Status Run(const unsigned char*& in, size_t& inSize, unsigned char*& out, size_t& room) override {
    while (true) {
      switch (phase_) {
        case Phase::Header:
          while (headerHave_ < 2 && inSize > 0) {
            header_[headerHave_++] = *in++;
            --inSize;
            ++streamAt_;
          }
          if (headerHave_ < 2) return Status::Working;
          if (!HeaderTaken()) return Fail();
          Restart(0, 0);
          phase_ = Phase::Blocks;
          break;
        case Phase::Blocks: {
          const Status status = Blocks(in, inSize, out, room);
          if (status != Status::Working || phase_ == Phase::Blocks) return status;
          break;
        }
        case Phase::Trailer:
          return Trailer(in, inSize);
        case Phase::Done:
          return Status::Ended;
        case Phase::Failed:
          return Status::Broken;
      }
    }
  }

 private:
  static constexpr size_t kWindow = 32768;
  enum class Phase { Header, Blocks, Trailer, Done, Failed };

  Status Fail() {
    phase_ = Phase::Failed;
    return Status::Broken;
  }

  // The zlib header as zlib and libpng read it: deflate, a window of at most 32 KiB, the
  // check bits right, no preset dictionary. ISA-L is held to the window it states.
  bool HeaderTaken() {
    const unsigned cmf = header_[0], flg = header_[1];
    if ((cmf * 256 + flg) % 31 != 0 || (cmf & 15) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0) return false;
    windowBits_ = int(cmf >> 4) + 8;
    return true;
  }

  // A fresh ISA-L state over the leftover bits, with the history so far.
  void Restart(uint64_t bits, int count) {
    isal_inflate_reset(&state_);
    state_.crc_flag = ISAL_DEFLATE;
    state_.hist_bits = uint32_t(windowBits_ == 15 ? 0 : windowBits_);
    state_.read_in = bits;
    state_.read_in_length = count;
    if (historyLength_ > 0) {
      // The history in order, oldest first.
      const size_t start = (historyAt_ + kWindow - historyLength_) % kWindow;
      const size_t first = std::min(historyLength_, kWindow - start);
      std::memcpy(dictionary_.data(), history_.data() + start, first);
      std::memcpy(dictionary_.data() + first, history_.data(), historyLength_ - first);
      isal_inflate_set_dict(&state_, dictionary_.data(), uint32_t(historyLength_));
    }
    blockStart_ = true;
  }

  // The last 32 KiB of all the output, going round in history_.
  void Remember(const unsigned char* data, size_t size) {
    if (size > kWindow) {
      data += size - kWindow;
      size = kWindow;
    }
    const size_t first = std::min(size, kWindow - historyAt_);
    std::memcpy(history_.data() + historyAt_, data, first);
    std::memcpy(history_.data(), data + first, size - first);
    historyAt_ = (historyAt_ + size) % kWindow;
    historyLength_ = std::min(kWindow, historyLength_ + size);
  }

  // Bytes of `in` the header check has not seen yet go to it.
  void FeedCheck(const unsigned char* in, size_t inSize) {
    if (check_.verdict() != BlockHeaderCheck::Verdict::NeedMore) return;
    const uint64_t skip = checkedTo_ > streamAt_ ? checkedTo_ - streamAt_ : 0;
    if (skip >= inSize) return;
    checkedTo_ = streamAt_ + skip + check_.Feed(in + skip, inSize - size_t(skip));
  }

  Status Blocks(const unsigned char*& in, size_t& inSize, unsigned char*& out, size_t& room) {
    while (true) {
      if (blockStart_) {
        if (state_.read_in_length == 0) {
          if (inSize == 0) return Status::Working;
          state_.read_in = *in++;
          state_.read_in_length = 8;
          --inSize;
          ++streamAt_;
        }
        lastBlock_ = (state_.read_in & 1) != 0;
        check_.Start(state_.read_in, state_.read_in_length);
        checkedTo_ = streamAt_;
        state_.read_in |= 1;
        blockStart_ = false;
      }
      FeedCheck(in, inSize);
      if (check_.verdict() == BlockHeaderCheck::Verdict::Refused) return Fail();

      state_.next_in = const_cast<unsigned char*>(in);
      state_.avail_in = static_cast<uint32_t>(std::min<size_t>(inSize, UINT32_MAX / 2));
      state_.next_out = out;
      state_.avail_out = static_cast<uint32_t>(std::min<size_t>(room, UINT32_MAX / 2));
      const uint32_t inBefore = state_.avail_in, outBefore = state_.avail_out;
      const int result = isal_inflate(&state_);
      const size_t took = inBefore - state_.avail_in, made = outBefore - state_.avail_out;
      adler_ = isal_adler32(adler_, out, made);
      Remember(out, made);
      in += took;
      inSize -= took;
      streamAt_ += took;
      out += made;
      room -= made;
      if (result < 0) return Fail();

      if (state_.block_state == ISAL_BLOCK_FINISH) {
        // ISA-L has read the whole header, so the check has had every bit of it.
        if (check_.verdict() != BlockHeaderCheck::Verdict::Sound || state_.read_in_length < 0) return Fail();
        if (lastBlock_) {
          // The check sum starts at the next whole byte.
          bits_ = state_.read_in >> (state_.read_in_length % 8);
          bitCount_ = state_.read_in_length - state_.read_in_length % 8;
          lastTook_ = took;
          phase_ = Phase::Trailer;
          return Status::Working;
        }
        Restart(state_.read_in, state_.read_in_length);
        continue;
      }
      if ((took == 0 && made == 0) || inSize == 0 || room == 0) return Status::Working;
    }
  }

  // The Adler-32 of the output, most significant byte first, from the leftover bits and then `in`.
  Status Trailer(const unsigned char*& in, size_t& inSize) {
    while (trailerHave_ < 4 && bitCount_ >= 8) {
      trailer_[trailerHave_++] = static_cast<unsigned char>(bits_);
      bits_ >>= 8;
      bitCount_ -= 8;
    }
    while (trailerHave_ < 4 && inSize > 0) {
      trailer_[trailerHave_++] = *in++;
      --inSize;
    }
    if (trailerHave_ < 4) return Status::Working;
    const uint32_t stored =
        uint32_t(trailer_[0]) << 24 | uint32_t(trailer_[1]) << 16 | uint32_t(trailer_[2]) << 8 | trailer_[3];
    if (stored != adler_) return Fail();
    // Whole bytes ISA-L took past the end go back to `in`, the last it took from there.
    const size_t over = size_t(bitCount_ / 8);
    if (over > 0) {
      if (over > lastTook_) return Fail();
      in -= over;
      inSize += over;
    }
    phase_ = Phase::Done;
    return Status::Ended;
  }

  inflate_state state_;
  Phase phase_ = Phase::Header;
  unsigned char header_[2] = {};
  int headerHave_ = 0;
  int windowBits_ = 15;
  bool blockStart_ = true, lastBlock_ = false;
  BlockHeaderCheck check_;
  uint64_t streamAt_ = 0;   // bytes of the stream handed to ISA-L so far
  uint64_t checkedTo_ = 0;  // the stream offset up to which the check has seen bytes
  uint32_t adler_ = 1;
  std::vector<unsigned char> history_, dictionary_;
  size_t historyAt_ = 0, historyLength_ = 0;
  uint64_t bits_ = 0;  // bits left over after the last block, from a whole byte on
  int bitCount_ = 0;
  unsigned char trailer_[4] = {};
  int trailerHave_ = 0;
  size_t lastTook_ = 0;  // bytes ISA-L took from `in` in the call that ended the last block
};

#endif

}  // namespace

bool FastInflateIsIsal() {
#if RASTELLO_HAVE_ISAL
  return true;
#else
  return false;
#endif
}

std::unique_ptr<Inflater> Inflater::Make(InflateWay way) {
#if RASTELLO_HAVE_ISAL
  if (way == InflateWay::Fast) return std::make_unique<IsalInflater>();
#else
  (void)way;
#endif
  return std::make_unique<ZlibInflater>();
}

}  // namespace rastello
