#pragma once
// The DCT of every block of a picture, taken once through libjpeg's own colour conversion and
// sampling, from which JPEGs of any quality are then quantised and written without the rows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/jpeg/job.h"
#include "engine/jpeg/row_source.h"

namespace rastello {

// The blocks of one component, row by row, each 64 values in zig-zag order (as a scan codes
// them): the forward DCT of its samples scaled by 8, exactly as libjpeg's accurate integer DCT
// leaves it before quantising.
struct ComponentBlocks {
  int hSamp = 1, vSamp = 1;  // sampling factors
  int table = 0;             // quantisation and Huffman table slot: 0 for luma, 1 for chroma
  uint32_t wide = 0, high = 0;
  // Shared where two captures of the same rows have the same blocks (luma at any sampling).
  std::shared_ptr<int16_t[]> values;

  int16_t* Block(uint32_t row, uint32_t col) { return values.get() + (size_t(row) * wide + col) * 64; }
  const int16_t* Block(uint32_t row, uint32_t col) const { return values.get() + (size_t(row) * wide + col) * 64; }
  size_t blocks() const { return size_t(wide) * high; }
  // The number of a block of values(), row by row.
  size_t Index(const int16_t* block) const { return size_t(block - values.get()) / 64; }
};

struct Coefficients {
  std::vector<ComponentBlocks> components;
  // The MCUs of a scan of all components, as libjpeg lays them out.
  uint32_t mcusWide = 0, mcusHigh = 0;

  size_t blocks() const {
    size_t n = 0;
    for (const ComponentBlocks& c : components) n += c.blocks();
    return n;
  }
  size_t bytes() const { return blocks() * 64 * sizeof(int16_t); }
};

// The memory CaptureCoefficients takes for `job`'s blocks: every block of every component as
// libjpeg samples them, 128 bytes each (about 1.5 bytes a pixel at 4:2:0, 3 at 4:4:4).
uint64_t CoefficientBytes(const JpegJob& job);
// What the writers of the coefficients hold at most for `job`: its blocks and, where the
// smallest mode chooses the sampling (colour at the default full chroma), the chroma blocks of
// the same rows at a quarter of the chroma and the chroma samples they are made of (2 bytes a
// pixel) while they are made.
uint64_t CoefficientWorkBytes(const JpegJob& job);

// The two chroma components of a colour picture at full resolution, as libjpeg's colour
// conversion leaves them before sampling: the picture's own width and height, row by row.
struct ChromaSamples {
  uint32_t width = 0, height = 0;
  std::array<std::vector<unsigned char>, 2> plane;
};

// Takes the rows of `job` from `rows` (as EncodeRows does) and keeps the DCT of every block,
// in the components, sampling and colour space the job's JPEG has. False when libjpeg fails,
// memory runs out or the rows end early. `chroma`, when given and the job is colour at 4:4:4,
// gets the chroma samples too (else it is left empty).
bool CaptureCoefficients(const JpegJob& job, RowSource& rows, Coefficients& out, ChromaSamples* chroma = nullptr);

// The coefficients a capture of the same rows at 4:2:0 takes, made from a capture at 4:4:4
// (`full`, with its `chroma` samples) without the rows: the luma blocks are the same at any
// sampling and shared; the chroma is sampled down to a quarter as libjpeg samples it (the sum
// of each 2 x 2 samples, plus 1 and 2 in turn along a row, over 4; the picture's last row and
// column repeated to whole MCUs). False when memory runs out or `chroma` is not of `full`.
bool QuarterChromaOf(const Coefficients& full, const ChromaSamples& chroma, Coefficients& out);

// Leaves the luma blocks alone, as the one component of a grey picture's JPEG: every pixel of
// the picture was grey (R = G = B), so its chroma carries nothing. The luma blocks are those a
// grey picture's capture takes, whatever the sampling.
void KeepLumaOnly(Coefficients& coefficients);

// Every `step`th MCU row of `from` from `offset` on (but its last, which may be partial), copied
// into `to` as a picture of its own, of `rows` pixel rows.
void SampleRows(const Coefficients& from, uint32_t step, uint32_t offset, Coefficients& to, uint32_t& rows);
// The `band` MCU rows of `from` from each of `starts` on, one band after another, into `to` as a
// picture of its own with `from`'s components and sampling.
void CopyMcuRows(const Coefficients& from, const std::vector<uint32_t>& starts, uint32_t band, Coefficients& to);

// The accurate integer forward DCT of the 8 x 8 samples at `rows[0..7] + column`, level
// shifted, into `out` (zig-zag order, scaled by 8), bit for bit as libjpeg computes it; in
// vector code where the processor has it, else as plainly as libjpeg's own C.
void ForwardDct(const unsigned char* const* rows, size_t column, int16_t* out);
void ForwardDctPortable(const unsigned char* const* rows, size_t column, int16_t* out);

}  // namespace rastello
