#pragma once
// What every libjpeg encoder of the streamed path shares: errors by longjmp, the JPEG in
// memory as its destination, the bitmap path's encoder parameters and its metadata markers.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
// jpeglib.h takes size_t and FILE as declared.
#include <jpeglib.h>

#include "engine/jpeg/metadata.h"
#include "engine/stream/encode.h"
#include "engine/stream/row_pipe.h"

namespace rastello {

// libjpeg's errors arrive by longjmp to `jump`, which the thread using the encoder sets.
struct JpegEncoder {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  std::jmp_buf jump;
};
// Errors and messages routed; the caller then sets `jump` and creates the compressor.
void RouteErrors(JpegEncoder& e);

// libjpeg writes into a JpegBytes, which grows as needed. libjpeg's own memory destination
// hands its buffer over only when the JPEG is finished: a JPEG given up before that would
// leave the caller a buffer libjpeg has already freed.
struct BytesDestination {
  jpeg_destination_mgr pub;
  JpegBytes* bytes;
};
void WriteToBytes(j_compress_ptr cinfo, BytesDestination& destination, JpegBytes& bytes);
// Room for at least `count` more bytes at the destination's next byte.
void ReserveBytes(j_compress_ptr cinfo, size_t count);

// The parameters the bitmap path's JPEG writer uses: defaults, the quality limited to
// baseline tables, the chroma sampling and encoding mode of the flags, the density in dots
// per inch from the pixels per metre, and no header markers for the simple mode.
void SetJpegParameters(j_compress_ptr cinfo, uint32_t width, uint32_t height, const StreamShape& shape, int32_t flags,
                       uint32_t pixelsPerMetreX, uint32_t pixelsPerMetreY);
// The EXIF data and colour profile of `metadata` after the JFIF marker, as the bitmap path
// inserts them, and its comment and XMP packet after those, as its JPEG writer adds them.
void WriteMetadataMarkers(j_compress_ptr cinfo, const JpegMetadata& metadata);

}  // namespace rastello
