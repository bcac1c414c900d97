#pragma once
// The PNG signature and image header, read before any pixel is decoded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace rastello {

inline constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG numbers are stored most significant byte first.
inline uint32_t PngNumber(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Deflate packs at most this many bytes into one.
inline constexpr uint64_t kMaxDeflateRatio = 1032;

struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;  // 0 when the file ends before them
};

// The signature and the IHDR chunk at the start of a file's `bytes` (kPngHeadBytes hold them
// all). False, with `reason` set, when the bytes are no PNG's or end before its size.
inline constexpr size_t kPngHeadBytes = 29;
bool ParsePngHeader(std::string_view bytes, PngHeader& header, std::string& reason);
// The same, read from the start of `file`.
bool ReadPngHeader(std::FILE* file, PngHeader& header, std::string& reason);
// The same, read from the file at `path` without waiting on it: what is not a regular file (a
// pipe, a device) is refused, never opened for reading. With `textBytes`, also the most its
// text chunks before the image data come to once inflated (at most a little over
// kMaxAllTextBytes), which the text a conversion keeps takes in memory.
bool ReadPngHeader(const std::string& path, PngHeader& header, std::string& reason, uint64_t* textBytes = nullptr);

// Whether a PNG file of `fileSize` bytes can hold the pixels its header claims. Deflate packs
// at most kMaxDeflateRatio bytes into one, so a smaller file is cut short or damaged whatever it holds;
// knowing that before decoding spares allocating the whole bitmap for nothing.
bool PngCanHoldImage(uint32_t width, uint32_t height, int bitDepth, int colourType, uint64_t fileSize);

}  // namespace rastello
