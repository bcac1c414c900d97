/*
 * Reads a PNG's chunks by offset with pread, so the file position never moves, and computes their
 * CRC-32 with ISA-L or zlib. ReadChunkData streams one chunk's data through a bounded buffer to a
 * callback and can check its CRC over type and data. The two WalkPngChunks step from chunk to
 * chunk by the length fields: one over bytes in memory with optional CRC checks, the other over a
 * file, reading only each 8-byte head. A walk ends at IEND, when the visitor refuses, or when a
 * length runs past the bytes.
 */
#include "engine/png/chunks.h"

#include <unistd.h>
#include <zlib.h>
#if RASTELLO_HAVE_ISAL
#include <isa-l/crc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/png/header.h"

namespace rastello {

uint32_t PngCrc(uint32_t crc, const unsigned char* data, size_t size) {
#if RASTELLO_HAVE_ISAL
  return crc32_gzip_refl(crc, data, size);
#else
  // zlib counts in 32 bits.
  while (size > 0) {
    // Pieces are capped at 2^30 bytes so each fits zlib's 32-bit uInt; 5 GiB goes in five pieces.
    const uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, data, n));
    data += n;
    size -= n;
  }
  return crc;
#endif
}

bool ReadAt(int fd, uint64_t offset, unsigned char* into, size_t size) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
    // A read interrupted by a signal is retried; a return of 0 is end of file, a failure while
    // bytes remain.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    offset += uint64_t(n);
    size -= size_t(n);
  }
  return true;
}

ChunkRead ReadChunkData(int fd, uint64_t at, bool checkCrc,
                        const std::function<bool(const unsigned char* data, size_t size)>& take, uint32_t* length) {
  unsigned char head[8];
  if (!ReadAt(fd, at, head, 8)) return ChunkRead::Damaged;
  const uint32_t bytes = PngNumber(head);
  if (length) *length = bytes;
  // The CRC covers the type and the data but not the length field, so it starts at head byte 4.
  uint32_t crc = PngCrc(0, head + 4, 4);  // the type
  // The buffer is the data length capped at 64 KiB and at least one byte: a 1 MiB chunk is read in
  // 16 pieces.
  std::vector<unsigned char> piece(std::min<size_t>(size_t(1) << 16, std::max<size_t>(bytes, 1)));
  uint64_t from = at + 8;
  for (uint32_t left = bytes; left > 0;) {
    const size_t n = std::min<size_t>(left, piece.size());
    if (!ReadAt(fd, from, piece.data(), n)) return ChunkRead::Damaged;
    if (checkCrc) crc = PngCrc(crc, piece.data(), n);
    left -= uint32_t(n);
    from += n;
    // Stopping here skips the CRC check entirely.
    if (!take(piece.data(), n)) return ChunkRead::Stopped;
  }
  unsigned char stored[4];
  if (checkCrc && (!ReadAt(fd, from, stored, 4) || PngNumber(stored) != uint32_t(crc))) return ChunkRead::Damaged;
  return ChunkRead::Whole;
}

PngWalkEnd WalkPngChunks(std::string_view png, bool checkCrc,
                         const std::function<bool(const PngChunkHead& chunk, std::string_view data)>& visit) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
  for (size_t at = 8;;) {
    // Each chunk needs 12 bytes of length, type and CRC; the test is ordered so the subtraction
    // cannot wrap.
    if (png.size() < at || png.size() - at < 12) return PngWalkEnd::CutShort;
    const uint32_t length = PngNumber(bytes + at);
    if (length > 0x7FFFFFFF || length > png.size() - at - 12) return PngWalkEnd::CutShort;
    if (checkCrc && PngNumber(bytes + at + 8 + length) != PngCrc(0, bytes + at + 4, 4 + size_t(length)))
      return PngWalkEnd::Damaged;
    const PngChunkHead chunk{png.substr(at + 4, 4), length, at};
    if (!visit(chunk, png.substr(at + 8, length))) return PngWalkEnd::Stopped;
    if (chunk.type == "IEND") return PngWalkEnd::Ended;
    at += 12 + size_t(length);
  }
}

PngWalkEnd WalkPngChunks(int fd, uint64_t size, uint64_t from,
                         const std::function<bool(const PngChunkHead& chunk)>& visit) {
  for (uint64_t at = from;;) {
    unsigned char head[8];
    if (at > size || size - at < 12 || !ReadAt(fd, at, head, 8)) return PngWalkEnd::CutShort;
    const uint32_t length = PngNumber(head);
    if (length > 0x7FFFFFFF || length > size - at - 12) return PngWalkEnd::CutShort;
    // The type views the local head buffer, so it is valid only during this call to visit.
    const PngChunkHead chunk{std::string_view(reinterpret_cast<const char*>(head + 4), 4), length, at};
    if (!visit(chunk)) return PngWalkEnd::Stopped;
    if (chunk.type == "IEND") return PngWalkEnd::Ended;
    at += 12 + uint64_t(length);
  }
}

}  // namespace rastello
