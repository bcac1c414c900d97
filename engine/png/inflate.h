#pragma once
// Inflating the image data of a PNG: one zlib stream, handed over a piece at a time as the
// IDAT chunks come. Two ways, chosen when the program is built: Intel's ISA-L, which inflates
// about twice as fast as zlib, and zlib where ISA-L is not there (other machines, a build
// without it). Either way a stream is taken only when libpng's zlib would take it too: ISA-L
// leaves the Huffman codes of a block unchecked as long as the data never needs a missing
// code, so each block's header is checked here by zlib's rules.
#include <cstddef>
#include <memory>

namespace rastello {

enum class InflateWay {
  Fast,  // ISA-L where the build has it, zlib otherwise
  Zlib,  // zlib in every build
};

// Whether InflateWay::Fast is ISA-L in this build.
bool FastInflateIsIsal();

class Inflater {
 public:
  enum class Status {
    Working,  // wants more input or more room
    Ended,    // the stream ended, its check sum right; `in` is left just past it
    Broken,   // damaged data, a wrong check sum, or a stream zlib refuses
  };

  static std::unique_ptr<Inflater> Make(InflateWay way = InflateWay::Fast);
  virtual ~Inflater() = default;

  // Inflates from `in` (`inSize` bytes) into `out` (`room` bytes), moving all four on by what
  // it took and made. Working with input left means the room ran out, and the other way
  // round. Bytes past the end of the stream that an earlier call took in count as damage.
  virtual Status Run(const unsigned char*& in, size_t& inSize, unsigned char*& out, size_t& room) = 0;
};

}  // namespace rastello
