#pragma once
// What a watermark picture is, read from its first bytes before any decoder sees it.
#include <cstdint>
#include <cstdio>
#include <string>

namespace rastello {

enum class PictureKind { Png, Jpeg, Bmp };

struct PictureHeader {
  PictureKind kind = PictureKind::Png;
  int64_t width = 0, height = 0;
  uint32_t bmpInfoSize = 0;  // a BMP's info header: 12 and 64 (OS/2), 40, 52, 56, 108 (V4), 124 (V5)
};

// The kind by the file's content (the name plays no part) and the size its header declares.
// False, with `why` set, when the file is no PNG, JPEG or BMP file or its header is damaged.
bool ReadPictureHeader(std::FILE* file, PictureHeader& header, std::string& why);

// Whether FreeImage reads a BMP with this info header only once it is rewritten (BmpAsVersion3):
// the later Windows versions, with the colour masks and colour space in the header.
bool BmpNeedsRewrite(uint32_t infoSize);

// A BMP with a later info header, rewritten with the 40-byte header that FreeImage reads: the
// same pixels, uncompressed or with 16-bit masks, or for 24 and 32 bits with byte masks put
// in the blue, green, red (and alpha) order; 32 bits whose alpha mask is 0 become 24. False,
// with `why` set, for another compression or a file that ends before its pixels do.
bool BmpAsVersion3(std::FILE* file, std::string& bytes, std::string& why);

}  // namespace rastello
