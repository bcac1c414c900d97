// The inflate of the row readers, both ways the build has: it gives zlib's bytes for every
// shape of stream, and refuses every stream zlib refuses, also those ISA-L alone would take.
#include "engine/png/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#if RASTELLO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace rastello {
namespace {

const InflateWay kWays[] = {InflateWay::Fast, InflateWay::Zlib};
const char* Name(InflateWay way) { return way == InflateWay::Fast ? "fast" : "zlib"; }

struct Outcome {
  Inflater::Status status = Inflater::Status::Working;
  std::string bytes;
  size_t left = 0;  // input not taken when the stream ended
};

// Inflates `stream` handed over in pieces of `piece` bytes into room of `room` bytes a call.
Outcome Inflate(InflateWay way, const std::string& stream, size_t piece, size_t room) {
  std::unique_ptr<Inflater> inflater = Inflater::Make(way);
  Outcome o;
  std::vector<unsigned char> out(room);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(stream.data());
  size_t inSize = 0, fed = 0;
  while (true) {
    if (inSize == 0 && fed < stream.size()) {
      in = reinterpret_cast<const unsigned char*>(stream.data()) + fed;
      inSize = std::min(piece, stream.size() - fed);
      fed += inSize;
    }
    unsigned char* at = out.data();
    size_t space = room;
    const size_t before = inSize;
    o.status = inflater->Run(in, inSize, at, space);
    o.bytes.append(reinterpret_cast<char*>(out.data()), room - space);
    if (o.status != Inflater::Status::Working) {
      o.left = inSize + (stream.size() - fed);
      return o;
    }
    // Nothing moved with all the input given: it wants input there is not.
    if (inSize == before && space == room && fed == stream.size()) return o;
  }
}

// Bytes that look like rows of a picture: smooth runs with some noise.
std::string Pictureish(size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned v = seed;
  for (size_t i = 0; i < size; ++i) {
    v = v * 1103515245u + 12345u;
    s[i] = char((i / 7 + (i % 3) * 40 + ((v >> 16) % 5 == 0 ? (v >> 8) : 0)) & 0xFF);
  }
  return s;
}

// zlib's deflate of `data` with the given parameters; every `flushEvery` bytes a flush of
// `flush`, which makes block boundaries and empty stored blocks.
std::string Deflate(const std::string& data, int level, int windowBits, int strategy, size_t flushEvery = 0,
                    int flush = Z_NO_FLUSH) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy);
  std::string out(deflateBound(&z, uLong(data.size())) + 64 + (flushEvery ? data.size() / flushEvery * 16 : 0), '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  for (size_t at = 0; at < data.size();) {
    const size_t n = flushEvery ? std::min(flushEvery, data.size() - at) : data.size() - at;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = uInt(n);
    deflate(&z, flushEvery ? flush : Z_NO_FLUSH);
    at += n;
  }
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

TEST(InflateTest, BothWaysGiveZlibsBytesForEveryShapeOfStream) {
  struct Case {
    const char* what;
    std::string data;
    int level, windowBits, strategy;
    size_t flushEvery;
    int flush;
  };
  const std::string picture = Pictureish(150000, 1), noise = Pictureish(40000, 7);
  std::string flat(90000, 'x');
  const Case cases[] = {
      {"nothing at all", "", 6, 15, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH},
      {"one byte", "a", 6, 15, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH},
      {"stored blocks", picture, 0, 15, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH},
      {"fixed codes", picture, 6, 15, Z_FIXED, 0, Z_NO_FLUSH},
      {"dynamic codes, fastest", picture, 1, 15, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH},
      {"dynamic codes, best", picture, 9, 15, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH},
      {"literals only", noise, 6, 15, Z_HUFFMAN_ONLY, 0, Z_NO_FLUSH},
      {"runs", flat, 6, 15, Z_RLE, 0, Z_NO_FLUSH},
      {"a 512-byte window", picture, 6, 9, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH},
      {"a 4 KiB window", picture, 9, 12, Z_FILTERED, 0, Z_NO_FLUSH},
      {"many small blocks and empty stored ones", picture, 6, 15, Z_DEFAULT_STRATEGY, 997, Z_FULL_FLUSH},
      {"blocks ending at every byte boundary", noise, 3, 15, Z_DEFAULT_STRATEGY, 61, Z_SYNC_FLUSH},
  };
  const std::pair<size_t, size_t> feeds[] = {{1, 1}, {7, 13}, {4096, 65536}, {1 << 20, 1 << 20}, {3, 1 << 20}};
  for (const Case& c : cases) {
    const std::string stream = Deflate(c.data, c.level, c.windowBits, c.strategy, c.flushEvery, c.flush);
    for (const InflateWay way : kWays)
      for (const auto& [piece, room] : feeds) {
        SCOPED_TRACE(std::string(c.what) + ", " + Name(way) + ", pieces of " + std::to_string(piece) + ", room " +
                     std::to_string(room));
        const Outcome o = Inflate(way, stream, piece, room);
        ASSERT_EQ(o.status, Inflater::Status::Ended);
        EXPECT_TRUE(o.bytes == c.data) << o.bytes.size() << " bytes";
        EXPECT_EQ(o.left, 0u);
      }
  }
}

TEST(InflateTest, LeavesWhatFollowsTheStreamInTheInput) {
  const std::string data = Pictureish(30000, 3), stream = Deflate(data, 6, 15, Z_DEFAULT_STRATEGY);
  for (const InflateWay way : kWays) {
    SCOPED_TRACE(Name(way));
    const Outcome o = Inflate(way, stream + "extra", stream.size() + 5, 1 << 20);
    ASSERT_EQ(o.status, Inflater::Status::Ended);
    EXPECT_TRUE(o.bytes == data);
    EXPECT_EQ(o.left, 5u);
  }
}

// Deflate streams written a bit at a time, to say exactly what a block holds.
class Bits {
 public:
  // `n` bits of `v`, least significant first (header fields, extra bits).
  Bits& Put(unsigned v, int n) {
    for (int i = 0; i < n; ++i) Bit((v >> i) & 1);
    return *this;
  }
  // A Huffman code of `length` bits, most significant first.
  Bits& Code(unsigned code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    return *this;
  }
  Bits& Align() {
    while (count_ % 8 != 0) Bit(0);
    return *this;
  }
  std::string bytes() const { return bytes_; }

 private:
  void Bit(unsigned b) {
    if (count_ % 8 == 0) bytes_ += '\0';
    if (b) bytes_.back() = char(bytes_.back() | (1 << (count_ % 8)));
    ++count_;
  }
  std::string bytes_;
  size_t count_ = 0;
};

// The canonical codes of `lengths`.
std::vector<unsigned> Codes(const std::vector<int>& lengths) {
  int count[16] = {}, next[16] = {};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  for (int len = 1, code = 0; len < 16; ++len) next[len] = code = (code + count[len - 1]) << 1;
  std::vector<unsigned> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i]) codes[i] = unsigned(next[lengths[i]]++);
  return codes;
}

// A zlib stream of one dynamic block with these literal/length and distance code lengths,
// holding `symbols` (literals and ends below 257; a length symbol is followed by its
// distance symbol), with the check sum of `output`. The code lengths are sent with a code of
// 4 bits for each of 0..15, but for those `lengthCode` leaves out.
std::string DynamicStream(const std::vector<int>& literals, const std::vector<int>& distances,
                          const std::vector<int>& symbols, const std::string& output,
                          const std::vector<int>& unsentLengths = {}) {
  static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::vector<int> lengthCode(19, 0);
  for (int v = 0; v < 16; ++v) lengthCode[size_t(v)] = 4;
  for (int v : unsentLengths) lengthCode[size_t(v)] = 0;
  const std::vector<unsigned> lengthCodes = Codes(lengthCode), literalCodes = Codes(literals),
                              distanceCodes = Codes(distances);
  Bits b;
  b.Put(0x78, 8).Put(0x01, 8);  // zlib header: deflate, 32 KiB window
  b.Put(1, 1).Put(2, 2);        // the last block, dynamic
  b.Put(unsigned(literals.size() - 257), 5).Put(unsigned(distances.size() - 1), 5).Put(15, 4);
  for (int i = 0; i < 19; ++i) b.Put(unsigned(lengthCode[size_t(kOrder[i])]), 3);
  for (const std::vector<int>* table : {&literals, &distances})
    for (int len : *table) b.Code(lengthCodes[size_t(len)], lengthCode[size_t(len)]);
  for (size_t i = 0; i < symbols.size(); ++i) {
    const int s = symbols[i];
    b.Code(literalCodes[size_t(s)], literals[size_t(s)]);
    if (s > 256) {
      const int d = symbols[++i];
      b.Code(distanceCodes[size_t(d)], distances[size_t(d)]);
    }
  }
  std::string stream = b.Align().bytes();
  const uLong adler = adler32(1, reinterpret_cast<const Bytef*>(output.data()), uInt(output.size()));
  for (int shift = 24; shift >= 0; shift -= 8) stream += char((adler >> shift) & 0xFF);
  return stream;
}

// Literal/length code lengths with `lengths` set for some symbols, the rest 0.
std::vector<int> Lengths(size_t size, std::initializer_list<std::pair<int, int>> lengths) {
  std::vector<int> v(size, 0);
  for (auto [symbol, length] : lengths) v[size_t(symbol)] = length;
  return v;
}

std::string Adler(const std::string& data) {
  const uLong a = adler32(1, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
  return {char(a >> 24), char(a >> 16), char(a >> 8), char(a)};
}

// zlib's own verdict on a whole stream.
bool ZlibTakes(const std::string& stream) {
  z_stream z{};
  inflateInit(&z);
  std::string out(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = uInt(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int status = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

TEST(InflateTest, RefusesEveryStreamZlibRefuses) {
  const int A = 'A', B = 'B', kEnd = 256, kLength3 = 257;
  const std::string sound = Deflate("AAAA BBBB AAAA", 6, 15, Z_DEFAULT_STRATEGY);
  std::string badCheck = sound;
  badCheck[badCheck.size() - 1] ^= 1;
  // A header with its check bits made right for a first byte of `cmf` and flags `flags`.
  auto header = [](int cmf, int flags) {
    int flg = flags & 0xE0;
    flg += (31 - (cmf * 256 + flg) % 31) % 31;
    return std::string{char(cmf), char(flg)};
  };
  struct Case {
    const char* what;
    std::string stream;
    bool isalAloneTakesIt;  // the case the header check is there for
  };
  const Case cases[] = {
      {"the header's check bits wrong", std::string("\x78\x02", 2) + sound.substr(2), false},
      {"not deflate", header(0x77, 0) + sound.substr(2), false},
      {"a window over 32 KiB", header(0x88, 0) + sound.substr(2), true},
      {"a preset dictionary", header(0x78, 0x20) + std::string(4, '\0') + sound.substr(2), false},
      {"a wrong check sum", badCheck, false},
      {"a block of the reserved type", std::string("\x78\x01", 2) + Bits().Put(1, 1).Put(3, 2).Align().bytes(), false},
      {"stored lengths that disagree",
       std::string("\x78\x01", 2) + Bits().Put(1, 1).Put(0, 2).Align().Put(3, 16).Put(0xFFFF ^ 4, 16).bytes() + "abc" +
           Adler("abc"),
       false},
      {"a distance before the start",
       std::string("\x78\x01", 2) +
           Bits().Put(1, 1).Put(1, 2).Code(0x30 + 'A', 8).Code(1, 7).Code(1, 5).Code(0, 7).Align().bytes() +
           Adler("AAAA"),
       false},
      {"an over-subscribed code", DynamicStream(Lengths(257, {{A, 1}, {B, 1}, {kEnd, 1}}), {0}, {A, kEnd}, "A"), false},
      {"an incomplete literal code that the data never needs",
       DynamicStream(Lengths(257, {{A, 1}, {kEnd, 2}}), {0}, {A, A, A, kEnd}, "AAA"), true},
      {"an incomplete distance code",
       DynamicStream(Lengths(258, {{A, 1}, {kEnd, 2}, {kLength3, 2}}), {2, 2}, {A, kLength3, 0, kEnd}, "AAAA"), true},
      {"an incomplete code for the code lengths",
       DynamicStream(Lengths(257, {{A, 1}, {kEnd, 1}}), {0}, {A, kEnd}, "A", {14}), true},
      {"a missing end-of-block code", DynamicStream(Lengths(257, {{A, 1}, {B, 1}}), {0}, {A}, "A"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(ZlibTakes(c.stream));
    for (const InflateWay way : kWays) {
      SCOPED_TRACE(Name(way));
      for (size_t piece : {size_t(1), c.stream.size()})
        EXPECT_NE(Inflate(way, c.stream, piece, 64).status, Inflater::Status::Ended);
    }
#if RASTELLO_HAVE_ISAL
    // ISA-L on its own, given the whole stream: the check above is what refuses these.
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    std::string out(1 << 16, '\0');
    state.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(c.stream.data()));
    state.avail_in = uint32_t(c.stream.size());
    state.next_out = reinterpret_cast<uint8_t*>(out.data());
    state.avail_out = uint32_t(out.size());
    const bool isalTakes = isal_inflate(&state) == ISAL_DECOMP_OK && state.block_state == ISAL_BLOCK_FINISH;
    EXPECT_EQ(isalTakes, c.isalAloneTakesIt);
#endif
  }
  // What zlib does take of the same kind: a single distance code of one bit, no distance
  // codes at all.
  const std::string takes[] = {
      DynamicStream(Lengths(258, {{A, 1}, {kEnd, 2}, {kLength3, 2}}), {1}, {A, kLength3, 0, kEnd}, "AAAA"),
      DynamicStream(Lengths(257, {{A, 1}, {kEnd, 1}}), {0}, {A, A, kEnd}, "AA"),
  };
  for (const std::string& stream : takes) {
    ASSERT_TRUE(ZlibTakes(stream));
    for (const InflateWay way : kWays)
      EXPECT_EQ(Inflate(way, stream, 1, 64).status, Inflater::Status::Ended) << Name(way);
  }
}

}  // namespace
}  // namespace rastello
