#pragma once
// Reading a PNG's chunks at their offsets in an open file, without moving its position, so
// that another thread may read the same file meanwhile.
#include <cstddef>
#include <cstdint>
#include <functional>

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

}  // namespace rastello
