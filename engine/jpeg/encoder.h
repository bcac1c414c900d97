#pragma once
// Rows to a JPEG in memory, with the parameters FreeImage's JPEG writer uses, so that both
// paths write the same bytes.
#include <cstdint>

#include "base/byte_buffer.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/row_source.h"

namespace rastello {

// A JPEG in memory, written by EncodeRows; whatever was written stays owned here, also when
// the encoding is given up half-way.
using JpegBytes = ByteBuffer;

// Encodes `job` from the rows of `pipe` (job.components samples a pixel) with one libjpeg
// encoder: libjpeg's defaults, the quality limited to baseline tables, the job's sampling and
// mode, its density in dots per inch, no header markers in the simple mode; then the job's
// segments after the JFIF marker. Takes rows until the pipe runs dry; false when libjpeg fails
// or the rows end early.
bool EncodeRows(const JpegJob& job, RowSource& pipe, JpegBytes& out);

}  // namespace rastello
