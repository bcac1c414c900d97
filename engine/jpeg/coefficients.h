#pragma once
// The DCT of every block of a picture, taken once through libjpeg's own colour conversion and
// sampling, from which JPEGs of any quality are then quantised and written without the rows.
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
  std::unique_ptr<int16_t[]> values;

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
// smallest mode chooses the sampling (colour at the default full chroma), the same rows'
// blocks at a quarter of the chroma and the rows themselves (3 bytes a pixel) while they are
// taken.
uint64_t CoefficientWorkBytes(const JpegJob& job);

// Takes the rows of `job` from `rows` (as EncodeRows does) and keeps the DCT of every block,
// in the components, sampling and colour space the job's JPEG has. False when libjpeg fails,
// memory runs out or the rows end early.
bool CaptureCoefficients(const JpegJob& job, RowSource& rows, Coefficients& out);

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
