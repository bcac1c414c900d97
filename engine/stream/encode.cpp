// Writing the streamed rows as a JPEG with the bitmap path's encoder parameters.
#include "engine/stream/encode.h"

#include "engine/stream/encode_bands.h"
#include "engine/stream/encoder_setup.h"

namespace rastello {

bool EncodeRows(const PngLayout& layout, const StreamShape& shape, int32_t flags, uint32_t pixelsPerMetreX,
                uint32_t pixelsPerMetreY, const JpegMetadata& metadata, int threads, RowSource& pipe, JpegBytes& out) {
  // Bands are tried first; an empty optional means no row was taken, so the single encoder below
  // can still take every row.
  if (BandsPay(layout, flags, threads))
    if (const std::optional<bool> done =
            EncodeRowsInBands(layout, shape, flags, pixelsPerMetreX, pixelsPerMetreY, metadata, threads, pipe, out))
      return *done;
  JpegEncoder e{};
  RouteErrors(e);
  // Volatile so that its value is still reliable after a longjmp, letting the error branch hand a
  // held block back to the pipe.
  RowBlock* volatile block = nullptr;
  // libjpeg's errors longjmp back here with a nonzero value, from anywhere below.
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&e.cinfo);
    if (block) pipe.PutEmpty(block);
    return false;
  }
  jpeg_create_compress(&e.cinfo);
  BytesDestination destination;
  WriteToBytes(&e.cinfo, destination, out);
  SetJpegParameters(&e.cinfo, layout.width, layout.height, shape, flags, pixelsPerMetreX, pixelsPerMetreY);
  jpeg_start_compress(&e.cinfo, TRUE);
  WriteMetadataMarkers(&e.cinfo, metadata);

  JSAMPROW rows[1];
  while (true) {
    block = pipe.TakeFull();
    if (!block) break;
    // Rows advance by what libjpeg reports as written, one row at a time.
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
  // Fewer rows than the height means the rows stopped early, so the JPEG is dropped without being
  // finished.
  if (e.cinfo.next_scanline != e.cinfo.image_height) {  // the decoder gave up, or the file was
    jpeg_destroy_compress(&e.cinfo);
    return false;
  }
  jpeg_finish_compress(&e.cinfo);
  jpeg_destroy_compress(&e.cinfo);
  return true;
}

}  // namespace rastello
