#pragma once
// Small generated pictures for tests, and ways to look at pixels.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/bitmap/bitmap.h"
#include "engine/bitmap/freeimage.h"

namespace rastello::test {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A 32-bit bitmap whose pixel (x, y), y counted from the top, is `pixel(x, y)`.
Bitmap MakeRgba(int width, int height, const std::function<Rgba(int, int)>& pixel);
// The same without alpha.
Bitmap MakeRgb(int width, int height, const std::function<Rgba(int, int)>& pixel);
// A smooth, photo-like picture.
Rgba Gradient(int x, int y, int width, int height);

void SavePng(FIBITMAP* dib, const std::string& path);
Bitmap LoadAny(const std::string& path);
// Pixel (x, y) from the top-left, of any standard bitmap (other than 24 and 32 bits through
// a 32-bit copy); 24-bit pixels read as opaque.
Rgba PixelAt(FIBITMAP* dib, int x, int y);
// The samples of `dib` top row first, packed: RGB, or for `components` 1 the grey (red)
// sample alone; each row mirrored left to right when asked.
std::vector<uint8_t> TopDownSamples(FIBITMAP* dib, int components, bool mirrored = false);
// The SSIMULACRA 2 score of the JPEG `jpeg` against `samples` (TopDownSamples) of its size;
// none when it does not decode to that size.
std::optional<double> JpegScore(const std::string& jpeg, const std::vector<uint8_t>& samples, uint32_t width,
                                uint32_t height, int components);
// Same size, depth and bytes on every row.
bool SameBits(FIBITMAP* a, FIBITMAP* b);
// Peak signal-to-noise ratio of two same-sized pictures, over RGB.
double Psnr(FIBITMAP* a, FIBITMAP* b);

// A small Photoshop picture of `width` x `height` grey pixels, written here rather than by
// FreeImage, whose writer leaks.
std::string PsdBytes(int width, int height);

// The bytes of an 8-bit RGB (colour type 2) or palette (3) PNG of `width` x `height` whose image
// data goes on after its rows with `tailMiB` MiB of zeros. With `ends`, the data then ends as a
// sound zlib stream (libpng reads such a file); otherwise the file ends without it. Each MiB
// of the tail takes about 1 KB of the file.
std::string PngRunningOn(int colourType, int width, int height, uint64_t tailMiB, bool ends);

// PNG files written byte by byte, so that tests control every chunk: a number as PNG stores
// it, a chunk with its length and check sum, zlib data, and a whole file of `rows` (samples as
// stored, without filter bytes) with the chunks `before` and `after` its image data.
std::string Big32(uint32_t v);
std::string PngChunk(const std::string& type, const std::string& data);
std::string Compressed(const std::string& data);
std::string PngFile(int width, int height, int bitDepth, int colourType, const std::vector<std::string>& rows,
                    const std::string& before = "", const std::string& after = "");
// An ICC profile of `size` bytes (at least 40) for the colour space `space` ("RGB ", "GRAY",
// "CMYK"): a sound header, then bytes that do not compress away.
std::string IccProfile(uint32_t size, const char* space);

}  // namespace rastello::test

namespace rastello::test {
using rastello::Bitmap;
}  // namespace rastello::test
