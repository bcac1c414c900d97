// Writing rows as a JPEG with FreeImage's encoder parameters.
#include "engine/jpeg/encoder.h"

#include "engine/jpeg/encoder_setup.h"

namespace rastello {

bool EncodeRows(const JpegJob& job, RowSource& pipe, JpegBytes& out) {
  JpegEncoder e{};
  RouteErrors(e);
  RowBlock* volatile block = nullptr;
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&e.cinfo);
    if (block) pipe.PutEmpty(block);
    return false;
  }
  jpeg_create_compress(&e.cinfo);
  BytesDestination destination;
  WriteToBytes(&e.cinfo, destination, out, job.room);
  SetJpegParameters(&e.cinfo, job, job.height);
  jpeg_start_compress(&e.cinfo, TRUE);
  WriteSegments(&e.cinfo, job.segments);

  FeedRows(&e.cinfo, pipe, block);
  if (e.cinfo.next_scanline != e.cinfo.image_height) {  // the decoder gave up, or the file was
    jpeg_destroy_compress(&e.cinfo);
    return false;
  }
  jpeg_finish_compress(&e.cinfo);
  jpeg_destroy_compress(&e.cinfo);
  return true;
}

}  // namespace rastello
