#pragma once
// The JPEG encoder spread over threads: the rows cut into bands of whole MCU rows, each band
// run through libjpeg (colour, sampling, DCT, quantization) on a thread of its own and its
// blocks Huffman-coded there; the coded bands joined in order into the one scan a single
// libjpeg would write, byte for byte.
#include <cstdint>
#include <optional>

#include "engine/jpeg/encoder.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/row_source.h"

namespace rastello {

// Whether `job` is worth encoding in bands on `threads` threads: enough rows to share, and not so
// wide that a band takes much memory. Only the scans of fixed tables (the standard and simple
// modes') can be joined so; the writers' table (encode.h) asks for bands in those alone.
bool BandsPay(const JpegJob& job, int threads);

// EncodeRows in bands, on `threads` band encoders (at most 8) besides this thread (which takes the rows)
// and one that joins the bands. Nothing, with no row taken, when the encoder's tables cannot
// be joined so.
std::optional<bool> EncodeRowsInBands(const JpegJob& job, int threads, RowSource& pipe, JpegBytes& out);

// The rows of a band for an image `width` pixels wide whose MCU rows are `mcuRows` rows high:
// whole MCU rows, about kBandPixels pixels.
uint32_t BandRows(uint32_t width, uint32_t mcuRows);

}  // namespace rastello
