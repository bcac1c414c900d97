// Writing the streamed rows as a JPEG with the bitmap path's encoder parameters.
#include "engine/stream/encode.h"

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <string>

#include "engine/session/freeimage.h"

namespace rastello {

namespace {

// libjpeg's errors arrive by longjmp.
struct JpegEncoder {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegEncoder*>(cinfo->client_data)->jump, 1); }
void OnJpegMessage(j_common_ptr) {}

// libjpeg writes into a JpegBytes, which grows as needed. libjpeg's own memory destination
// hands its buffer over only when the JPEG is finished: a JPEG given up before that would
// leave the caller a buffer libjpeg has already freed.
struct BytesDestination {
  jpeg_destination_mgr pub;
  JpegBytes* bytes;
};

// Room for `capacity` bytes, those written kept; libjpeg's error exit without it.
void Grow(j_compress_ptr cinfo, JpegBytes& bytes, size_t capacity) {
  auto* grown = static_cast<unsigned char*>(std::realloc(bytes.data, capacity));
  if (!grown) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  bytes.data = grown;
  bytes.capacity = capacity;
}

void StartBytes(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
  Grow(cinfo, *d->bytes, 1 << 16);
  d->bytes->size = 0;
  d->pub.next_output_byte = d->bytes->data;
  d->pub.free_in_buffer = d->bytes->capacity;
}

boolean MoreBytes(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
  const size_t used = d->bytes->capacity;  // libjpeg asks when the buffer is full
  Grow(cinfo, *d->bytes, used * 2);
  d->pub.next_output_byte = d->bytes->data + used;
  d->pub.free_in_buffer = d->bytes->capacity - used;
  return TRUE;
}

void EndBytes(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
  d->bytes->size = d->bytes->capacity - d->pub.free_in_buffer;
}

// A density as the bitmap path's JPEG writer stores it: rounded to dots per inch and cut to
// 16 bits. A file may claim up to 2^32 pixels per metre; converting that straight to 16 bits
// would be undefined.
UINT16 DotsPerInch(uint32_t pixelsPerMetre) {
  return static_cast<UINT16>(static_cast<int64_t>(0.5 + 0.0254 * pixelsPerMetre));
}

// The parameters the bitmap path's JPEG writer uses: defaults, the quality limited to
// baseline tables, the chroma sampling and encoding mode of the flags, the density in dots
// per inch from the pixels per metre, and no header markers for the simple mode.
}  // namespace

bool EncodeRows(const PngLayout& layout, const StreamShape& shape, int32_t flags, uint32_t pixelsPerMetreX,
                uint32_t pixelsPerMetreY, const JpegMetadata& metadata, RowSource& pipe, JpegBytes& out) {
  JpegEncoder e{};
  e.cinfo.err = jpeg_std_error(&e.error);
  e.error.error_exit = OnJpegError;
  e.error.output_message = OnJpegMessage;
  e.cinfo.client_data = &e;
  RowBlock* volatile block = nullptr;
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&e.cinfo);
    if (block) pipe.PutEmpty(block);
    return false;
  }
  jpeg_create_compress(&e.cinfo);
  BytesDestination destination{{nullptr, 0, StartBytes, MoreBytes, EndBytes}, &out};
  e.cinfo.dest = &destination.pub;
  e.cinfo.image_width = layout.width;
  e.cinfo.image_height = layout.height;
  e.cinfo.input_components = shape.channels();
  e.cinfo.in_color_space = shape.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&e.cinfo);
  if ((flags & JPEG_PROGRESSIVE) == JPEG_PROGRESSIVE) jpeg_simple_progression(&e.cinfo);
  if ((flags & JPEG_OPTIMIZE) == JPEG_OPTIMIZE) e.cinfo.optimize_coding = TRUE;
  e.cinfo.X_density = DotsPerInch(pixelsPerMetreX);
  e.cinfo.Y_density = DotsPerInch(pixelsPerMetreY);
  e.cinfo.density_unit = 1;
  if ((flags & JPEG_BASELINE) == JPEG_BASELINE) {  // "simple": no markers at all
    e.cinfo.write_JFIF_header = FALSE;
    e.cinfo.write_Adobe_marker = FALSE;
  }
  struct Sampling {
    int flag, h, v;
  };
  const Sampling samplings[] = {{JPEG_SUBSAMPLING_411, 4, 1},
                                {JPEG_SUBSAMPLING_420, 2, 2},
                                {JPEG_SUBSAMPLING_422, 2, 1},
                                {JPEG_SUBSAMPLING_444, 1, 1}};
  for (const Sampling& s : samplings) {
    if (shape.grey || (flags & s.flag) != s.flag) continue;  // one component has no chroma
    e.cinfo.comp_info[0].h_samp_factor = s.h;
    e.cinfo.comp_info[0].v_samp_factor = s.v;
    for (int c = 1; c < 3; ++c) e.cinfo.comp_info[c].h_samp_factor = e.cinfo.comp_info[c].v_samp_factor = 1;
    break;
  }
  jpeg_set_quality(&e.cinfo, flags & 0x7F, TRUE);
  jpeg_start_compress(&e.cinfo, TRUE);
  if (!metadata.exif.empty()) {
    const std::string app1 = std::string("Exif\0\0", 6) + metadata.exif;
    jpeg_write_marker(&e.cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                      static_cast<unsigned>(app1.size()));
  }
  if (!metadata.profile.empty())
    jpeg_write_icc_profile(&e.cinfo, reinterpret_cast<const JOCTET*>(metadata.profile.data()),
                           static_cast<unsigned>(metadata.profile.size()));
  for (const JpegSegment& segment : TextSegments(metadata))
    jpeg_write_marker(&e.cinfo, segment.marker, reinterpret_cast<const JOCTET*>(segment.data.data()),
                      static_cast<unsigned>(segment.data.size()));

  JSAMPROW rows[1];
  while (true) {
    block = pipe.TakeFull();
    if (!block) break;
    for (uint32_t done = 0; done < block->rows;) {
      if (pipe.Abandoned()) break;
      rows[0] = block->pixels.data() + done * pipe.rowBytes();
      const uint32_t written = jpeg_write_scanlines(&e.cinfo, rows, 1);
      pipe.Count(written);
      done += written;
    }
    pipe.PutEmpty(block);
    block = nullptr;
    if (pipe.Abandoned()) break;
  }
  if (e.cinfo.next_scanline != e.cinfo.image_height) {  // the decoder gave up, or the file was
    jpeg_destroy_compress(&e.cinfo);
    return false;
  }
  jpeg_finish_compress(&e.cinfo);
  jpeg_destroy_compress(&e.cinfo);
  return true;
}

}  // namespace rastello
