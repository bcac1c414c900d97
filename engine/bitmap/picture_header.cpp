#include "engine/bitmap/picture_header.h"

#include <cstring>

#include "engine/png/header.h"

namespace rastello {

namespace {

uint32_t Little16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Little32(const unsigned char* p) { return Little16(p) | Little16(p + 2) << 16; }
uint32_t Big16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }

bool Damaged(const char* kind, std::string& why) {
  why = std::string("damaged ") + kind + " file: its header cannot be read";
  return false;
}

// The frame header's size: the markers are walked from the start of the file up to the first
// start-of-frame marker, which must come before the scan.
bool ReadJpegSize(std::FILE* file, PictureHeader& header, std::string& why) {
  if (std::fseek(file, 2, SEEK_SET) != 0) return Damaged("JPEG", why);
  while (true) {
    int c = std::fgetc(file);
    if (c != 0xFF) return Damaged("JPEG", why);
    while (c == 0xFF) c = std::fgetc(file);  // fill bytes
    if (c == EOF) return Damaged("JPEG", why);
    const int marker = c;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return Damaged("JPEG", why);   // the end or a scan first
    unsigned char length[2];
    if (std::fread(length, 1, 2, file) != 2 || Big16(length) < 2) return Damaged("JPEG", why);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      unsigned char body[5];  // precision, height, width
      if (Big16(length) < 7 || std::fread(body, 1, 5, file) != 5) return Damaged("JPEG", why);
      header.height = Big16(body + 1);
      header.width = Big16(body + 3);
      // A height left to a later marker is not read by the decoder either.
      return header.width > 0 && header.height > 0 ? true : Damaged("JPEG", why);
    }
    if (std::fseek(file, long(Big16(length)) - 2, SEEK_CUR) != 0) return Damaged("JPEG", why);
  }
}

bool ReadBmpSize(std::FILE* file, PictureHeader& header, std::string& why) {
  unsigned char head[26];  // file header, the info header's size, width and height
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, file) != sizeof head)
    return Damaged("BMP", why);
  const uint32_t infoSize = Little32(head + 14);
  if (infoSize == 12) {  // the oldest header: 16-bit sizes
    header.width = Little16(head + 18);
    header.height = Little16(head + 20);
  } else if (infoSize >= 40) {
    header.width = int32_t(Little32(head + 18));
    header.height = int32_t(Little32(head + 22));
    if (header.height < 0) header.height = -header.height;  // rows from the top
  } else {
    return Damaged("BMP", why);
  }
  return header.width > 0 && header.height > 0 ? true : Damaged("BMP", why);
}

}  // namespace

bool ReadPictureHeader(std::FILE* file, PictureHeader& header, std::string& why) {
  unsigned char start[8] = {};
  const size_t got = std::fseek(file, 0, SEEK_SET) == 0 ? std::fread(start, 1, sizeof start, file) : 0;
  if (got == sizeof start && std::memcmp(start, kPngSignature, 8) == 0) {
    header.kind = PictureKind::Png;
    unsigned char ihdr[16];  // length, "IHDR", width, height
    if (std::fread(ihdr, 1, sizeof ihdr, file) != sizeof ihdr || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
      return Damaged("PNG", why);
    header.width = PngNumber(ihdr + 8);
    header.height = PngNumber(ihdr + 12);
    return header.width > 0 && header.height > 0 ? true : Damaged("PNG", why);
  }
  if (got >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF) {
    header.kind = PictureKind::Jpeg;
    return ReadJpegSize(file, header, why);
  }
  if (got >= 2 && start[0] == 'B' && start[1] == 'M') {
    header.kind = PictureKind::Bmp;
    return ReadBmpSize(file, header, why);
  }
  why = "not a PNG, JPEG or BMP file";
  return false;
}

}  // namespace rastello
