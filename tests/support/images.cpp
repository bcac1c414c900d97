/*
 * Builds test pictures in memory or as raw file bytes and reads pixels back to compare them. Make
 * fills FreeImage bitmaps top row first, and the readers undo that order. Big32, PngChunk and
 * Compressed assemble PNG files for PngFile and PngRunningOn, which streams a long deflate tail
 * through Deflate.
 */
#include "support/images.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/byte_buffer.h"
#include "engine/jpeg/look_search.h"
#include "engine/metric/ssimulacra2.h"

namespace rastello::test {

namespace {

Bitmap Make(int width, int height, int bpp, const std::function<Rgba(int, int)>& pixel) {
  Bitmap dib(FreeImage_Allocate(width, height, bpp));
  if (!dib) throw std::runtime_error("allocation failed");
  int bytes = bpp / 8;
  for (int y = 0; y < height; ++y) {
    // FreeImage keeps rows bottom-up, so y = 0 goes to the last scanline; for height 12, row 0 is
    // scanline 11.
    BYTE* line = FreeImage_GetScanLine(dib.get(), height - 1 - y);
    for (int x = 0; x < width; ++x) {
      Rgba c = pixel(x, y);
      line[x * bytes + FI_RGBA_RED] = c.r;
      line[x * bytes + FI_RGBA_GREEN] = c.g;
      line[x * bytes + FI_RGBA_BLUE] = c.b;
      // Only 32-bit bitmaps have an alpha byte to write.
      if (bytes == 4) line[x * bytes + FI_RGBA_ALPHA] = c.a;
    }
  }
  return dib;
}

}  // namespace

Bitmap MakeRgba(int width, int height, const std::function<Rgba(int, int)>& pixel) {
  return Make(width, height, 32, pixel);
}

Bitmap MakeRgb(int width, int height, const std::function<Rgba(int, int)>& pixel) {
  return Make(width, height, 24, pixel);
}

Rgba Gradient(int x, int y, int width, int height) {
  double fx = double(x) / width, fy = double(y) / height;
  // At (0, 0) this is {40, 30, 128, 255}: red and green rise along x and y, and blue swings up to
  // 100 either side of 128 with the sine of 6.28 (fx + fy).
  return Rgba{uint8_t(40 + 180 * fx), uint8_t(30 + 160 * fy), uint8_t(128 + 100 * std::sin(6.28 * (fx + fy))), 255};
}

void SavePng(FIBITMAP* dib, const std::string& path) {
  if (!FreeImage_Save(FIF_PNG, dib, path.c_str(), PNG_DEFAULT)) throw std::runtime_error("cannot save " + path);
}

Bitmap LoadAny(const std::string& path) {
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (fif == FIF_UNKNOWN) return Bitmap();
  return Bitmap(FreeImage_Load(fif, path.c_str(), 0));
}

Rgba PixelAt(FIBITMAP* dib, int x, int y) {
  const unsigned bpp = FreeImage_GetBPP(dib);
  if (FreeImage_GetImageType(dib) == FIT_BITMAP && (bpp == 24 || bpp == 32)) {
    // The fast path reads the stored row directly, again counting y from the bottom.
    const BYTE* p = FreeImage_GetScanLine(dib, FreeImage_GetHeight(dib) - 1 - y) + size_t(bpp / 8) * x;
    return {p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE], bpp == 32 ? p[FI_RGBA_ALPHA] : uint8_t(255)};
  }
  // Every other type or depth is read through a fresh 32-bit copy, made anew on each call.
  Bitmap copy(FreeImage_ConvertTo32Bits(dib));
  const BYTE* line = FreeImage_GetScanLine(copy.get(), FreeImage_GetHeight(copy.get()) - 1 - y);
  const BYTE* p = line + size_t(4) * x;
  return Rgba{p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE], p[FI_RGBA_ALPHA]};
}

std::vector<uint8_t> TopDownSamples(FIBITMAP* dib, int components, bool mirrored) {
  const int width = int(FreeImage_GetWidth(dib)), height = int(FreeImage_GetHeight(dib));
  std::vector<uint8_t> samples;
  samples.reserve(size_t(width) * size_t(height) * size_t(components));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Mirroring reads column width - 1 - x, so each output row runs right to left.
      const Rgba p = PixelAt(dib, mirrored ? width - 1 - x : x, y);
      if (components == 1)
        samples.push_back(p.r);
      else
        samples.insert(samples.end(), {p.r, p.g, p.b});
    }
  return samples;
}

std::optional<double> JpegScore(const std::string& jpeg, const std::vector<uint8_t>& samples, uint32_t width,
                                uint32_t height, int components) {
  ByteBuffer bytes;
  // A JPEG that cannot be buffered or decoded gives no score.
  if (!bytes.Assign(jpeg.data(), jpeg.size())) return std::nullopt;
  std::vector<unsigned char> decoded;
  if (!DecodeJpeg(bytes, width, height, components, decoded)) return std::nullopt;
  // Both pictures share one packed stride, so `samples` must hold width × components bytes per row
  // with no padding.
  const size_t stride = size_t(width) * size_t(components);
  return Ssimulacra2(MetricPicture{samples.data(), width, height, stride, components},
                     MetricPicture{decoded.data(), width, height, stride, components});
}

bool SameBits(FIBITMAP* a, FIBITMAP* b) {
  if (FreeImage_GetWidth(a) != FreeImage_GetWidth(b) || FreeImage_GetHeight(a) != FreeImage_GetHeight(b) ||
      FreeImage_GetBPP(a) != FreeImage_GetBPP(b))
    return false;
  for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
    if (std::memcmp(FreeImage_GetScanLine(a, y), FreeImage_GetScanLine(b, y), FreeImage_GetLine(a)) != 0) return false;
  return true;
}

double Psnr(FIBITMAP* a, FIBITMAP* b) {
  Bitmap ca(FreeImage_ConvertTo24Bits(a)), cb(FreeImage_ConvertTo24Bits(b));
  unsigned w = FreeImage_GetWidth(ca.get()), h = FreeImage_GetHeight(ca.get());
  if (w != FreeImage_GetWidth(cb.get()) || h != FreeImage_GetHeight(cb.get())) return 0.0;
  double sum = 0;
  for (unsigned y = 0; y < h; ++y) {
    const BYTE* la = FreeImage_GetScanLine(ca.get(), y);
    const BYTE* lb = FreeImage_GetScanLine(cb.get(), y);
    for (unsigned i = 0; i < 3 * w; ++i) {
      double d = double(la[i]) - double(lb[i]);
      sum += d * d;
    }
  }
  double mse = sum / (3.0 * w * h);
  // Identical pictures give 99 instead of an infinite ratio; an MSE of 1 gives 10 log10(65025) ≈
  // 48.13 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Big-endian, as PNG stores numbers: 300 becomes 00 00 01 2C.
std::string Big32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string PngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  // The length counts the data alone, while the CRC covers type and data; an IEND chunk has length
  // 0 and a CRC over "IEND".
  return Big32(uint32_t(data.size())) + body +
         Big32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

std::string Compressed(const std::string& data) {
  // compressBound is the largest output deflate can reach; compress2 sets `size` to the real
  // length, and the string is cut to it.
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                uLong(data.size()), 9) != Z_OK)
    throw std::runtime_error("cannot deflate");
  out.resize(size);
  return out;
}

std::string IccProfile(uint32_t size, const char* space) {
  std::string profile(size, '\0');
  uint32_t seed = size;
  // A linear congruential sequence seeded by `size`, keeping each state's top byte, so equal sizes
  // give equal bytes.
  for (char& c : profile) c = char((seed = seed * 1103515245u + 12345u) >> 24);
  profile.replace(0, 4, Big32(size));
  // Offset 12 takes the device class and 16 the colour space; `space` must be four characters, or
  // the string's length changes.
  profile.replace(12, 8, std::string("mntr") + space);
  profile.replace(36, 4, "acsp");
  return profile;
}

std::string PngFile(int width, int height, int bitDepth, int colourType, const std::vector<std::string>& rows,
                    const std::string& before, const std::string& after) {
  std::string data;
  // Each row is prefixed with filter byte 0, which means no filtering.
  for (const std::string& row : rows) data += '\0' + row;
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += PngChunk("IHDR", Big32(uint32_t(width)) + Big32(uint32_t(height)) +
                              std::string{char(bitDepth), char(colourType), 0, 0, 0});
  return png + before + PngChunk("IDAT", Compressed(data)) + after + PngChunk("IEND", "");
}

namespace {

// Deflates `data` (or, without data, finishes) and returns what comes out.
std::string Deflate(z_stream& z, const std::string& data, int flush) {
  std::string out;
  std::vector<unsigned char> buf(1 << 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  // When deflate fills the whole buffer it may have more output, so the loop goes on until a call
  // leaves room.
  do {
    z.next_out = buf.data();
    z.avail_out = uInt(buf.size());
    deflate(&z, flush);
    out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
  } while (z.avail_out == 0);
  return out;
}

}  // namespace

std::string PsdBytes(int width, int height) {
  std::string psd = "8BPS" + std::string("\0\x01", 2) + std::string(6, '\0') + std::string("\0\x03", 2);
  // Fields are big-endian as PSD stores them, and height is written before width.
  psd += Big32(uint32_t(height)) + Big32(uint32_t(width)) + std::string("\0\x08\0\x03", 4);  // 8 bits, RGB
  psd += std::string(12, '\0');  // no colour table, resources or layers
  psd += std::string(2, '\0');   // raw channels follow
  return psd + std::string(size_t(3) * width * height, '\x80');
}

std::string PngRunningOn(int colourType, int width, int height, uint64_t tailMiB, bool ends) {
  const int channels = colourType == 2 ? 3 : 1;
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows += '\0';  // no filter
    // Samples wrap to a byte: x = 40, y = 0 gives 280 & 255 = 24.
    for (int x = 0; x < width * channels; ++x) rows += char((x * 7 + y * 3) & 0xFF);
  }
  // The rows, then blocks of a MiB of zeros each that refer to nothing before them, so that
  // one block repeated makes the tail.
  z_stream z{};
  deflateInit(&z, 9);
  // Z_FULL_FLUSH byte-aligns the output and resets the history, which lets the zeros' block stand
  // alone; Z_FINISH is never used, so deflate writes the stream's header but never its end.
  std::string data = Deflate(z, rows, Z_FULL_FLUSH);
  const std::string zeros(1 << 20, '\0');
  const std::string block = Deflate(z, zeros, Z_FULL_FLUSH);
  deflateEnd(&z);
  // zlib's check is the Adler-32 of all the uncompressed data, starting from 1; each MiB of zeros
  // is folded in by adler32_combine rather than by hashing the tail itself.
  uLong adler = adler32(1, reinterpret_cast<const Bytef*>(rows.data()), uInt(rows.size()));
  const uLong zerosAdler = adler32(1, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
  data.reserve(data.size() + block.size() * tailMiB + 8);
  for (uint64_t i = 0; i < tailMiB; ++i) {
    data += block;
    adler = adler32_combine(adler, zerosAdler, z_off_t(zeros.size()));
  }
  if (ends) data += std::string("\x03\x00", 2) + Big32(uint32_t(adler));  // an empty last block, the check

  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += PngChunk("IHDR", Big32(uint32_t(width)) + Big32(uint32_t(height)) + std::string{8, char(colourType), 0, 0, 0});
  if (colourType == 3) {
    std::string palette;
    // All 256 entries exist, so every index byte in the rows refers to one.
    for (int i = 0; i < 256; ++i) palette += {char(i), char(255 - i), char(i / 2)};
    png += PngChunk("PLTE", palette);
  }
  // IDAT chunks of at most 1 MiB each; 2.5 MiB of data makes three chunks.
  for (size_t at = 0; at < data.size(); at += 1 << 20) png += PngChunk("IDAT", data.substr(at, 1 << 20));
  return png + PngChunk("IEND", "");
}

}  // namespace rastello::test
