#include "engine/png/header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/png/chunks.h"
#include "engine/png/metadata.h"

namespace rastello {

bool ParsePngHeader(std::string_view bytes, PngHeader& header, std::string& reason) {
  // The signature, the chunk's length and "IHDR", the width and height; then the depth, colour
  // type, compression, filter and interlace bytes.
  const auto* buf = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t got = bytes.size();
  if (got < 8 || std::memcmp(buf, kPngSignature, 8) != 0) {
    reason = got == 0 ? "the file is empty" : "not a PNG file";
    return false;
  }
  if (got < 24) {
    reason = "truncated PNG file";
    return false;
  }
  if (std::memcmp(buf + 12, "IHDR", 4) != 0) {
    reason = "damaged PNG file: the image header is missing";
    return false;
  }
  header = PngHeader();
  header.width = PngNumber(buf + 16);
  header.height = PngNumber(buf + 20);
  if (got >= kPngHeadBytes) {
    header.bitDepth = buf[24];
    header.colourType = buf[25];
    header.interlace = buf[28];
  }
  return true;
}

bool ReadPngHeader(std::FILE* file, PngHeader& header, std::string& reason) {
  char buf[kPngHeadBytes];
  return ParsePngHeader(std::string_view(buf, std::fread(buf, 1, sizeof buf, file)), header, reason);
}

namespace {

// The most the text chunks before the image data inflate to, as ReadPngText takes them; a file
// with more chunks there than are worth walking counts as much as text may come to.
uint64_t TextBound(int fd, uint64_t size) {
  constexpr size_t kMostWalked = 4 * kMaxTextChunks;
  uint64_t all = 0;
  size_t chunks = 0;
  WalkPngChunks(fd, size, 8, [&](const PngChunkHead& c) {
    if (c.type == "IDAT" || c.type == "IEND") return false;
    if (++chunks > kMostWalked) {
      all = kMaxAllTextBytes;
      return false;
    }
    if (c.type == "tEXt")
      all += std::min<uint64_t>(c.length, kMaxTextBytes);
    else if (c.type == "zTXt" || c.type == "iTXt")
      all += std::min<uint64_t>(uint64_t(c.length) * kMaxDeflateRatio, kMaxTextBytes);
    return all < kMaxAllTextBytes;
  });
  // The last chunk taken may reach past the limit by one chunk's text.
  return std::min<uint64_t>(all, kMaxAllTextBytes + kMaxTextBytes);
}

}  // namespace

bool ReadPngHeader(const std::string& path, PngHeader& header, std::string& reason, uint64_t* textBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  char buf[kPngHeadBytes];
  ssize_t got = -1;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = ::pread(fd, buf, sizeof buf, 0);
  const int error = errno;
  if (textBytes) *textBytes = got > 0 ? TextBound(fd, uint64_t(info.st_size)) : 0;
  ::close(fd);
  if (got < 0) {
    reason = S_ISREG(info.st_mode) ? std::strerror(error) : "not a file";
    return false;
  }
  return ParsePngHeader(std::string_view(buf, size_t(got)), header, reason);
}

bool PngCanHoldImage(uint32_t width, uint32_t height, int bitDepth, int colourType, uint64_t fileSize) {
  // Samples per pixel by colour type; an unknown type counts as one, and the decoder refuses it.
  const uint64_t samples = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  const uint64_t pixels = uint64_t(width) * height;                   // below 2^64
  const uint64_t bitsPerPixel = samples * uint64_t(bitDepth & 0xFF);  // below 2^11
  if (pixels > UINT64_MAX / 2048) return false;
  // The pixel bits alone, without the filter byte of each row: less than any layout needs.
  return pixels * bitsPerPixel / 8 <= fileSize * kMaxDeflateRatio;
}

}  // namespace rastello
