// The libjpeg set-up every streamed encoder shares.
#include "engine/jpeg/encoder_setup.h"

#include <jerror.h>

#include <algorithm>
#include <cstdlib>

namespace rastello {

namespace {

void OnJpegError(j_common_ptr cinfo) { std::longjmp(static_cast<JpegEncoder*>(cinfo->client_data)->jump, 1); }
void OnJpegMessage(j_common_ptr) {}

// Room for `capacity` bytes, those written kept; libjpeg's error exit without it, or when the
// room is refused.
void Grow(j_compress_ptr cinfo, const std::function<bool(uint64_t)>* room, JpegBytes& bytes, size_t capacity) {
  if (room && capacity > bytes.capacity && !(*room)(capacity - bytes.capacity)) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  auto* grown = static_cast<unsigned char*>(std::realloc(bytes.data, capacity));
  if (!grown) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  bytes.data = grown;
  bytes.capacity = capacity;
}

// The next size of a growing JPEG: twice the last, and past 8 MiB 8 MiB more, so that what is
// held stays close to what is written (a large block grows without its bytes being moved).
size_t NextCapacity(size_t capacity) {
  constexpr size_t kStep = size_t(8) << 20;
  return capacity < kStep ? capacity * 2 : capacity + kStep;
}

void StartBytes(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
  Grow(cinfo, d->room, *d->bytes, 1 << 16);
  d->bytes->size = 0;
  d->pub.next_output_byte = d->bytes->data;
  d->pub.free_in_buffer = d->bytes->capacity;
}

boolean MoreBytes(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
  const size_t used = d->bytes->capacity;  // libjpeg asks when the buffer is full
  Grow(cinfo, d->room, *d->bytes, NextCapacity(used));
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

}  // namespace

void RouteErrors(JpegEncoder& e) {
  e.cinfo.err = jpeg_std_error(&e.error);
  e.error.error_exit = OnJpegError;
  e.error.output_message = OnJpegMessage;
  e.cinfo.client_data = &e;
}

void WriteToBytes(j_compress_ptr cinfo, BytesDestination& destination, JpegBytes& bytes,
                  const std::function<bool(uint64_t)>* room) {
  destination = BytesDestination{{nullptr, 0, StartBytes, MoreBytes, EndBytes}, &bytes, room};
  cinfo->dest = &destination.pub;
}

void ReserveBytes(j_compress_ptr cinfo, size_t count) {
  auto* d = reinterpret_cast<BytesDestination*>(cinfo->dest);
  if (d->pub.free_in_buffer >= count) return;
  const size_t used = d->bytes->capacity - d->pub.free_in_buffer;
  Grow(cinfo, d->room, *d->bytes, std::max(NextCapacity(d->bytes->capacity), used + count));
  d->pub.next_output_byte = d->bytes->data + used;
  d->pub.free_in_buffer = d->bytes->capacity - used;
}

void SetJpegParameters(j_compress_ptr cinfo, const JpegJob& job, uint32_t height) {
  const JpegOptions& o = job.options;
  cinfo->image_width = job.width;
  cinfo->image_height = height;
  cinfo->input_components = job.components;
  cinfo->in_color_space = job.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
  if (o.mode == JpegMode::Progressive) jpeg_simple_progression(cinfo);
  // The smallest mode's own quantisation and scans are made from the coefficients; rows
  // encoded straight are at least optimized.
  if (o.mode == JpegMode::Optimized || o.mode == JpegMode::Smallest) cinfo->optimize_coding = TRUE;
  cinfo->X_density = DotsPerInch(job.pixelsPerMetreX);
  cinfo->Y_density = DotsPerInch(job.pixelsPerMetreY);
  cinfo->density_unit = 1;
  if (!o.markers()) {
    cinfo->write_JFIF_header = FALSE;
    cinfo->write_Adobe_marker = FALSE;
  }
  if (job.components == 3) {  // one component has no chroma
    const SamplingFactors luma = LumaFactors(o.sampling);
    cinfo->comp_info[0].h_samp_factor = luma.h;
    cinfo->comp_info[0].v_samp_factor = luma.v;
    for (int c = 1; c < 3; ++c) cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
  }
  jpeg_set_quality(cinfo, o.quality, TRUE);
}

void WriteSegments(j_compress_ptr cinfo, const std::vector<JpegSegment>& segments) {
  for (const JpegSegment& segment : segments)
    jpeg_write_marker(cinfo, segment.marker, reinterpret_cast<const JOCTET*>(segment.data.data()),
                      static_cast<unsigned>(segment.data.size()));
}

void FeedRows(j_compress_ptr cinfo, RowSource& rows, RowBlock* volatile& block) {
  JSAMPROW row[1];
  for (;;) {
    block = rows.TakeFull();
    if (!block) break;
    for (uint32_t done = 0; done < block->rows && !rows.Abandoned();) {
      row[0] = block->pixels.data() + done * rows.rowBytes();
      const uint32_t written = jpeg_write_scanlines(cinfo, row, 1);
      rows.Count(written);
      done += written;
    }
    rows.PutEmpty(block);
    block = nullptr;
    if (rows.Abandoned()) break;
  }
}

}  // namespace rastello
