// Resampling that reproduces FreeImage_Rescale exactly (see engine/pixels/resample.h), with the rows
// of each pass spread over threads. No value depends on the order the rows are visited in, so
// the threads cannot change a bit of the result.
#include "engine/bitmap/steps/rescale.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "engine/bitmap/depth.h"
#include "engine/pixels/resample.h"
#include "engine/session/file_in_hand.h"

namespace rastello {
namespace {

// Rows of bytes, numbered as FreeImage numbers scanlines (from the bottom).
using Plane = RowPlane;

// Whether the file being resampled was given up: the passes then stop.
bool Abandoned(const FileInHand* file) { return file && file->Abandoned(); }

// Rows of the across pass resampled between two looks at the file in hand.
constexpr unsigned kAcrossRowsAtOnce = 16;

// Resamples down into rows [y0, y1) of `dst`; each row holds `length` samples.
void Down(Plane src, Plane dst, size_t length, const Taps& taps, unsigned y0, unsigned y1, const FileInHand* file) {
  std::vector<const uint8_t*> rows;
  for (unsigned y = y0; y < y1 && !Abandoned(file); ++y) {
    const unsigned first = taps.first[y], n = taps.count[y];
    rows.resize(n);
    for (unsigned i = 0; i < n; ++i) rows[i] = src.Row(first + i);
    ResampleDown(rows.data(), taps.weights.data() + taps.start[y], n, length, dst.Row(y));
  }
}

// ---- Threads

// Multiplications below which another thread costs more than it saves.
constexpr uint64_t kWorkPerThread = uint64_t(1) << 21;
constexpr unsigned kMaxThreads = 8;

unsigned ThreadsFor(uint64_t work, unsigned rows, unsigned requested) {
  unsigned threads = requested;
  if (threads == 0) {
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    threads = unsigned(std::clamp<uint64_t>(work / kWorkPerThread, 1, cores));
  }
  return std::clamp(threads, 1u, std::max(rows, 1u));
}

// Runs work(band, begin, end) on `threads` contiguous bands of [0, rows), the last band on the
// calling thread. A band whose thread cannot be started runs here too.
template <typename Work>
void ForBands(unsigned rows, unsigned threads, const Work& work) {
  std::vector<std::thread> running;
  running.reserve(threads - 1);
  for (unsigned band = 0; band < threads; ++band) {
    const unsigned begin = unsigned(uint64_t(rows) * band / threads);
    const unsigned end = unsigned(uint64_t(rows) * (band + 1) / threads);
    if (band + 1 < threads) {
      try {
        running.emplace_back([&work, band, begin, end] { work(band, begin, end); });
        continue;
      } catch (...) {
      }
    }
    work(band, begin, end);
  }
  for (std::thread& thread : running) thread.join();
}

template <int C>
void AcrossPass(const Kernel& kernel, Plane src, unsigned srcWidth, Plane dst, unsigned dstWidth, unsigned rows,
                unsigned requested, const FileInHand* file) {
  const Taps taps = MakeTaps(kernel, dstWidth, srcWidth);
  const unsigned threads = ThreadsFor(size_t(rows) * C * taps.total, rows, requested);
  std::vector<AcrossScratch> scratch(threads);
  for (AcrossScratch& s : scratch) s = MakeAcrossScratch(taps, C);
  ForBands(rows, threads, [&](unsigned band, unsigned begin, unsigned end) {
    for (unsigned y = begin; y < end && !Abandoned(file); y += kAcrossRowsAtOnce)
      ResampleAcross(C, src, dst, taps, y, std::min(end, y + kAcrossRowsAtOnce), scratch[band]);
  });
}

void DownPass(const Kernel& kernel, Plane src, unsigned srcHeight, Plane dst, unsigned dstHeight, size_t length,
              unsigned requested, const FileInHand* file) {
  const Taps taps = MakeTaps(kernel, dstHeight, srcHeight);
  const unsigned threads = ThreadsFor(length * taps.total, dstHeight, requested);
  ForBands(dstHeight, threads,
           [&](unsigned, unsigned begin, unsigned end) { Down(src, dst, length, taps, begin, end, file); });
}

// Both passes, in FreeImage's order: across first unless the width grows, and only the passes
// whose size changes. C is the number of bytes per pixel.
template <int C>
void Resample(const Kernel& kernel, Plane src, unsigned srcWidth, unsigned srcHeight, Plane dst, unsigned dstWidth,
              unsigned dstHeight, unsigned threads, const FileInHand* file) {
  if (srcHeight == dstHeight) {
    AcrossPass<C>(kernel, src, srcWidth, dst, dstWidth, dstHeight, threads, file);
  } else if (srcWidth == dstWidth) {
    DownPass(kernel, src, srcHeight, dst, dstHeight, size_t(dstWidth) * C, threads, file);
  } else if (dstWidth < srcWidth) {
    const auto between = std::make_unique_for_overwrite<uint8_t[]>(size_t(dstWidth) * C * srcHeight);
    const Plane mid{between.get(), size_t(dstWidth) * C};
    AcrossPass<C>(kernel, src, srcWidth, mid, dstWidth, srcHeight, threads, file);
    if (!Abandoned(file)) DownPass(kernel, mid, srcHeight, dst, dstHeight, size_t(dstWidth) * C, threads, file);
  } else {
    const auto between = std::make_unique_for_overwrite<uint8_t[]>(size_t(srcWidth) * C * dstHeight);
    const Plane mid{between.get(), size_t(srcWidth) * C};
    DownPass(kernel, src, srcHeight, mid, dstHeight, size_t(srcWidth) * C, threads, file);
    if (!Abandoned(file)) AcrossPass<C>(kernel, mid, srcWidth, dst, dstWidth, dstHeight, threads, file);
  }
}

// ---- Bitmaps

// How a bitmap is resampled here: its bytes per pixel, 0 for one left to FreeImage.
struct Layout {
  int channels = 0;
  bool whiteIsZero = false;  // 8-bit grey whose palette runs from white to black
};

// FreeImage resamples 8-bit bitmaps by their palette: grey from black up or from white down is
// resampled as the bytes are; anything else, and transparency, goes through colour.
Layout GreyLayout(FIBITMAP* dib) {
  if (FreeImage_IsTransparent(dib)) return {};
  const RGBQUAD* palette = FreeImage_GetPalette(dib);
  if (!palette) return {};
  // A ramp up or down all the way; entries of both are neither.
  bool up = true, down = true;
  for (unsigned i = 0; i < 256; ++i) {
    const RGBQUAD& e = palette[i];
    if (e.rgbRed != e.rgbGreen || e.rgbRed != e.rgbBlue) return {};
    up = up && e.rgbBlue == i;
    down = down && e.rgbBlue == 255 - i;
  }
  if (!up && !down) return {};  // grey in some other order
  return {1, down};
}

Layout LayoutOf(FIBITMAP* dib) {
  if (!dib || !FreeImage_HasPixels(dib) || FreeImage_GetImageType(dib) != FIT_BITMAP) return {};
  switch (FreeImage_GetBPP(dib)) {
    case 8:
      return GreyLayout(dib);
    case 24:
      return {3};
    case 32:
      return {4};
    default:
      return {};
  }
}

}  // namespace

namespace {

// FreeImage_Rescale crashes on a 4-bit bitmap whose palette is a grey ramp (up or down), and
// resamples the indices of an 8-bit palette that only passes its loose test for a ramp; such
// bitmaps become 8-bit grey of their levels first.
FIBITMAP* GreyLevelsFirst(FIBITMAP* dib) {
  const FREE_IMAGE_COLOR_TYPE type = FreeImage_GetColorType(dib);
  const unsigned bpp = FreeImage_GetBPP(dib);
  if ((type != FIC_MINISBLACK && type != FIC_MINISWHITE) || (bpp != 4 && bpp != 8) || FreeImage_IsTransparent(dib))
    return nullptr;
  if (bpp == 8 && GreyLayout(dib).channels != 0) return nullptr;  // an exact ramp
  return GreyByLevels(dib);
}

}  // namespace

FREE_IMAGE_FILTER FreeImageFilter(ResampleFilter filter) {
  switch (filter) {
    case ResampleFilter::Box:
      return FILTER_BOX;
    case ResampleFilter::Bilinear:
      return FILTER_BILINEAR;
    case ResampleFilter::BSpline:
      return FILTER_BSPLINE;
    case ResampleFilter::CatmullRom:
      return FILTER_CATMULLROM;
    case ResampleFilter::Lanczos3:
      return FILTER_LANCZOS3;
    case ResampleFilter::Bicubic:
      break;
  }
  return FILTER_BICUBIC;
}

FIBITMAP* Rescale(FIBITMAP* dib, int width, int height, ResampleFilter filter, unsigned threads,
                  const FileInHand* file) {
  if (FIBITMAP* grey = GreyLevelsFirst(dib)) {
    FIBITMAP* scaled = Rescale(grey, width, height, filter, threads, file);
    FreeImage_Unload(grey);
    return scaled;
  }
  const Kernel* kernel = KernelOf(filter);
  const Layout layout = LayoutOf(dib);
  if (!kExactResampling || !kernel || layout.channels == 0 || width <= 0 || height <= 0)
    return FreeImage_Rescale(dib, width, height, FreeImageFilter(filter));
  const unsigned srcWidth = FreeImage_GetWidth(dib), srcHeight = FreeImage_GetHeight(dib);
  const unsigned dstWidth = unsigned(width), dstHeight = unsigned(height);
  // Nothing to resample: FreeImage's copy.
  if (srcWidth == dstWidth && srcHeight == dstHeight)
    return FreeImage_Rescale(dib, width, height, FreeImageFilter(filter));

  // Made and finished with the calls FreeImage makes, so that masks, palette, resolution and
  // metadata are what FreeImage gives (no ICC profile, no background colour).
  FIBITMAP* dst = FreeImage_AllocateT(FIT_BITMAP, width, height, layout.channels * 8, 0, 0, 0);
  if (!dst) return nullptr;
  if (layout.whiteIsZero) {
    RGBQUAD* palette = FreeImage_GetPalette(dst);
    for (unsigned i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(255 - i), BYTE(255 - i), BYTE(255 - i), 0};
  }
  const Plane src{FreeImage_GetBits(dib), FreeImage_GetPitch(dib)};
  const Plane out{FreeImage_GetBits(dst), FreeImage_GetPitch(dst)};
  try {
    switch (layout.channels) {
      case 1:
        Resample<1>(*kernel, src, srcWidth, srcHeight, out, dstWidth, dstHeight, threads, file);
        break;
      case 3:
        Resample<3>(*kernel, src, srcWidth, srcHeight, out, dstWidth, dstHeight, threads, file);
        break;
      case 4:
        Resample<4>(*kernel, src, srcWidth, srcHeight, out, dstWidth, dstHeight, threads, file);
        break;
    }
  } catch (const std::bad_alloc&) {
    FreeImage_Unload(dst);
    return nullptr;
  }
  if (Abandoned(file)) {  // rows left unmade
    FreeImage_Unload(dst);
    return nullptr;
  }
  FreeImage_CloneMetadata(dst, dib);
  return dst;
}

}  // namespace rastello
