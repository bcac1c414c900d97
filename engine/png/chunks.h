#pragma once
// Reading a PNG's chunks at their offsets in an open file, without moving its position, so
// that another thread may read the same file meanwhile.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace rastello {

// The CRC-32 of PNG chunks (zlib's crc32, by ISA-L where the build has it), carried on from
// `crc` over `size` more bytes.
uint32_t PngCrc(uint32_t crc, const unsigned char* data, size_t size);

// Reads `size` bytes at `offset`; false when the file ends first or cannot be read.
bool ReadAt(int fd, uint64_t offset, unsigned char* into, size_t size);

enum class ChunkRead { Whole, Stopped, Damaged };

// Hands the data of the chunk that begins at `at` to `take` a piece at a time (at most 64 KiB,
// the whole data when shorter) and checks the chunk's CRC when `checkCrc`; `take` returns
// false to stop. `length`, when given, receives the chunk's data length.
ChunkRead ReadChunkData(int fd, uint64_t at, bool checkCrc,
                        const std::function<bool(const unsigned char* data, size_t size)>& take,
                        uint32_t* length = nullptr);

// A chunk as a walk meets it: its type's four letters, the length of its data, and where it
// begins (its length field) in the file.
struct PngChunkHead {
  std::string_view type;
  uint32_t length = 0;
  uint64_t at = 0;
};

enum class PngWalkEnd {
  Ended,     // at IEND, which the visitor saw
  Stopped,   // the visitor stopped it
  CutShort,  // the bytes end inside a chunk, or a length is past what a chunk may be
  Damaged,   // a chunk's CRC is wrong
};

// Walks the chunks of a PNG held in memory, after its signature (not looked at): each whole,
// checked against its CRC when `checkCrc`, and handed to `visit` with its data.
PngWalkEnd WalkPngChunks(std::string_view png, bool checkCrc,
                         const std::function<bool(const PngChunkHead& chunk, std::string_view data)>& visit);

// The same over the file `fd` of `size` bytes, from the chunk at `from`: each chunk's head read
// with pread, its data left where it is (ReadChunkData reads it) and its CRC unchecked.
PngWalkEnd WalkPngChunks(int fd, uint64_t size, uint64_t from,
                         const std::function<bool(const PngChunkHead& chunk)>& visit);

}  // namespace rastello
