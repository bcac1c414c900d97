#pragma once
// What every libjpeg encoder of the program shares: errors by longjmp, the JPEG in
// memory as its destination, FreeImage's encoder parameters and the job's marker segments.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <vector>
// jpeglib.h takes size_t and FILE as declared; libjpeg's own jpegint.h comes after it, which
// needs jpeglib.h's macros (an order sorting the includes would undo).
// clang-format off
#include <jpeglib.h>
#include <jpegint.h>
// clang-format on

#include "engine/jpeg/encoder.h"
#include "engine/jpeg/job.h"

// The members of libjpeg's coder that the encoder in bands replaces, as it relies on them.
static_assert(std::is_same_v<decltype(jpeg_entropy_encoder::start_pass), void (*)(j_compress_ptr, boolean)>);
static_assert(std::is_same_v<decltype(jpeg_entropy_encoder::encode_mcu), boolean (*)(j_compress_ptr, JBLOCKROW*)>);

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
  const std::function<bool(uint64_t)>* room;  // asked before each growth, when there is one
};
void WriteToBytes(j_compress_ptr cinfo, BytesDestination& destination, JpegBytes& bytes,
                  const std::function<bool(uint64_t)>* room = nullptr);
// Room for at least `count` more bytes at the destination's next byte.
void ReserveBytes(j_compress_ptr cinfo, size_t count);

// The parameters FreeImage's JPEG writer uses for `job`: defaults, the quality limited to
// baseline tables, the job's chroma sampling and encoding mode, the density in dots per inch
// from the pixels per metre, and no header markers for the simple mode. `height` is the job's,
// or a band's.
void SetJpegParameters(j_compress_ptr cinfo, const JpegJob& job, uint32_t height);
// The job's marker segments, in order, where libjpeg stands: right after the JFIF marker.
void WriteSegments(j_compress_ptr cinfo, const std::vector<JpegSegment>& segments);

// Every row of `rows` to libjpeg, block by block, until they end or the file is abandoned.
// `block` holds the block in use, for the caller's error path to hand back.
void FeedRows(j_compress_ptr cinfo, RowSource& rows, RowBlock* volatile& block);

}  // namespace rastello
