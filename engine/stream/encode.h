#pragma once
// The encoder side of streaming: rows from the pipe to a JPEG in memory.
#include <cstdint>
#include <cstdlib>

#include "engine/jpeg/metadata.h"
#include "engine/png/layout.h"
#include "engine/stream/row_pipe.h"

namespace rastello {

// A JPEG in memory, written by EncodeRows; whatever was written stays owned here, also when
// the encoding is given up half-way. It grows by realloc, which moves no bytes once the
// buffer is large, and touches no page before it is written.
struct JpegBytes {
  unsigned char* data = nullptr;
  size_t size = 0, capacity = 0;
  JpegBytes() = default;
  JpegBytes(const JpegBytes&) = delete;
  JpegBytes& operator=(const JpegBytes&) = delete;
  ~JpegBytes() { std::free(data); }
};

// The parameters the bitmap path's JPEG writer uses: defaults, the quality limited to
// baseline tables, the chroma sampling and encoding mode of the flags, the density in dots
// per inch from the pixels per metre, and no header markers for the simple mode; then the
// EXIF data and colour profile of `metadata` after the JFIF marker, as the bitmap path
// inserts them, and its comment and XMP packet after those, as its JPEG writer adds them.
// Takes rows until the pipe runs dry; false when libjpeg fails or the decoder gave up early.
// Up to `threads` threads encode bands of a large picture side by side (EncodeRowsInBands);
// the bytes are the same with any number.
bool EncodeRows(const PngLayout& layout, const StreamShape& shape, int32_t flags, uint32_t pixelsPerMetreX,
                uint32_t pixelsPerMetreY, const JpegMetadata& metadata, int threads, RowSource& pipe, JpegBytes& out);

}  // namespace rastello
