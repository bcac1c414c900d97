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
  header.bmpInfoSize = infoSize;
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

void PutLittle16(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLittle32(unsigned char* p, uint32_t v) {
  PutLittle16(p, v);
  PutLittle16(p + 2, v >> 16);
}

// Which byte of a little-endian pixel a mask takes whole; -1 when it takes no whole byte.
int MaskByte(uint32_t mask, int bytes) {
  for (int i = 0; i < bytes; ++i)
    if (mask == 0xFFu << (8 * i)) return i;
  return -1;
}

constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;

}  // namespace

bool BmpNeedsRewrite(uint32_t infoSize) {
  return infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
}

bool BmpAsVersion3(std::FILE* file, std::string& bytes, std::string& why) {
  unsigned char head[14 + 124] = {};
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, 18, file) != 18) return Damaged("BMP", why);
  const uint32_t infoSize = Little32(head + 14);
  if (!BmpNeedsRewrite(infoSize) || std::fread(head + 18, 1, infoSize - 4, file) != infoSize - 4)
    return Damaged("BMP", why);
  const unsigned char* info = head + 14;
  const int64_t width = int32_t(Little32(info + 4)), height = int32_t(Little32(info + 8));
  const uint32_t bits = Little16(info + 14), compression = Little32(info + 16), offset = Little32(head + 10);
  const uint32_t masks[4] = {Little32(info + 40), Little32(info + 44), Little32(info + 48),
                             infoSize >= 56 ? Little32(info + 52) : 0};
  const int64_t rows = height < 0 ? -height : height;
  if (width <= 0 || rows == 0 || offset < 14 + infoSize) return Damaged("BMP", why);

  // How each pixel comes out: as it is, or with its bytes picked by the masks.
  int outBits = int(bits);
  int pick[4] = {0, 1, 2, 3};  // blue, green, red, alpha: the byte each comes from
  bool reorder = false, masksAfter = false;
  if (compression == kBiBitfields && bits == 16) {
    masksAfter = true;  // the 40-byte header takes 16-bit masks after it
  } else if (compression == kBiBitfields && (bits == 24 || bits == 32)) {
    const int bytesPerPixel = int(bits) / 8;
    const int red = MaskByte(masks[0], bytesPerPixel), green = MaskByte(masks[1], bytesPerPixel),
              blue = MaskByte(masks[2], bytesPerPixel);
    const int alpha = bits == 32 && masks[3] != 0 ? MaskByte(masks[3], 4) : -2;
    if (red < 0 || green < 0 || blue < 0 || alpha == -1 || red == green || green == blue || red == blue ||
        alpha == red || alpha == green || alpha == blue) {
      why = "unsupported BMP file: its colour masks take no whole bytes";
      return false;
    }
    pick[0] = blue;
    pick[1] = green;
    pick[2] = red;
    pick[3] = alpha;
    outBits = alpha >= 0 ? 32 : 24;
    reorder = true;
  } else if (compression != kBiRgb) {
    why = "unsupported BMP file: compression " + std::to_string(compression) + " with " + std::to_string(bits) +
          " bits a pixel";
    return false;
  }

  const uint64_t inStride = (uint64_t(width) * bits + 31) / 32 * 4;
  const uint64_t outStride = (uint64_t(width) * uint64_t(outBits) + 31) / 32 * 4;
  // A palette takes 1 KiB; more between the header and the pixels is not a picture's.
  if (offset - 14 - infoSize > (1u << 20) || inStride * uint64_t(rows) > (uint64_t(1) << 32))
    return Damaged("BMP", why);
  // The header, the palette or whatever lies between it and the pixels, then the rows.
  std::string between(offset - 14 - infoSize, '\0');
  std::string pixels(inStride * uint64_t(rows), '\0');
  if ((!between.empty() && std::fread(between.data(), 1, between.size(), file) != between.size()) ||
      std::fread(pixels.data(), 1, pixels.size(), file) != pixels.size()) {
    why = "damaged BMP file: its pixels are cut short";
    return false;
  }
  if (reorder) between.clear();  // the masks and nothing else
  const std::string masksText = masksAfter ? std::string(reinterpret_cast<const char*>(info + 40), 12) : "";
  const uint32_t outOffset = uint32_t(14 + 40 + masksText.size() + between.size());

  bytes.assign(14 + 40, '\0');
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());  // valid until bytes grows
  out[0] = 'B';
  out[1] = 'M';
  PutLittle32(out + 10, outOffset);
  std::memcpy(out + 14, info, 40);
  PutLittle32(out + 14, 40);
  PutLittle16(out + 14 + 14, uint32_t(outBits));
  if (reorder) {
    PutLittle32(out + 14 + 16, kBiRgb);
    PutLittle32(out + 14 + 20, uint32_t(outStride * uint64_t(rows)));
  }
  bytes += masksText;
  bytes += between;
  if (!reorder) {
    bytes += pixels;
  } else {
    std::string row(outStride, '\0');
    const int inBytes = int(bits) / 8, outBytes = outBits / 8;
    for (int64_t y = 0; y < rows; ++y) {
      const auto* in = reinterpret_cast<const unsigned char*>(pixels.data()) + uint64_t(y) * inStride;
      for (int64_t x = 0; x < width; ++x)
        for (int c = 0; c < outBytes; ++c) row[size_t(x * outBytes + c)] = char(in[x * inBytes + pick[c]]);
      bytes += row;
    }
  }
  PutLittle32(reinterpret_cast<unsigned char*>(bytes.data()) + 2, uint32_t(bytes.size()));
  return true;
}

bool ReadPictureHeader(std::FILE* file, PictureHeader& header, std::string& why) {
  char start[kPngHeadBytes] = {};
  const size_t got = std::fseek(file, 0, SEEK_SET) == 0 ? std::fread(start, 1, sizeof start, file) : 0;
  if (got >= 8 && std::memcmp(start, kPngSignature, 8) == 0) {
    header.kind = PictureKind::Png;
    PngHeader png;
    std::string reason;
    if (!ParsePngHeader(std::string_view(start, got), png, reason) || png.width == 0 || png.height == 0)
      return Damaged("PNG", why);
    header.width = png.width;
    header.height = png.height;
    return true;
  }
  if (got >= 3 && uint8_t(start[0]) == 0xFF && uint8_t(start[1]) == 0xD8 && uint8_t(start[2]) == 0xFF) {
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
