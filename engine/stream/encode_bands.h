#pragma once
// The JPEG encoder spread over threads: the rows cut into bands of whole MCU rows, each band
// run through libjpeg (colour, sampling, DCT, quantization) on a thread of its own and its
// blocks Huffman-coded there; the coded bands joined in order into the one scan a single
// libjpeg would write, byte for byte.
#include <cstdint>
#include <optional>

#include "engine/jpeg/metadata.h"
#include "engine/png/layout.h"
#include "engine/stream/encode.h"
#include "engine/stream/row_pipe.h"

namespace rastello {

// Whether a picture of this size, saved with these flags, is worth encoding in bands on
// `threads` threads: one baseline scan with fixed tables (not progressive, not optimized),
// enough rows to share, and not so wide that a band takes much memory.
bool BandsPay(const PngLayout& layout, int32_t flags, int threads);

// Threads for the encoder of a picture of this layout and shape: the `cores` a conversion may
// keep busy, less those the stream's other stages keep busy: a resize (`resized`), and the
// inflating thread, unless the image data is smaller than the JPEG's samples (a palette, grey
// of fewer than 8 bits), when the encoder is the slower side by far. At least one.
int EncoderThreads(int cores, const PngLayout& layout, const StreamShape& shape, bool resized);

// EncodeRows in bands, on `threads` band encoders (at most 8) besides this thread (which takes the rows)
// and one that joins the bands. Nothing, with no row taken, when the encoder's tables cannot
// be joined so.
std::optional<bool> EncodeRowsInBands(const PngLayout& layout, const StreamShape& shape, int32_t flags,
                                      uint32_t pixelsPerMetreX, uint32_t pixelsPerMetreY, const JpegMetadata& metadata,
                                      int threads, RowSource& pipe, JpegBytes& out);

// The rows of a band for an image `width` pixels wide whose MCU rows are `mcuRows` rows high:
// whole MCU rows, about kBandPixels pixels.
uint32_t BandRows(uint32_t width, uint32_t mcuRows);

}  // namespace rastello
