#pragma once
// Writing a JPEG from the coefficients through libjpeg's own coder and markers
// (jpeg_write_coefficients): any script libjpeg codes, successive approximation included.
#include <vector>

#include "engine/jpeg/encoder.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/quantiser.h"
#include "engine/jpeg/symbols.h"

namespace rastello {

// Writes the JPEG of `job` of the values `quantiser` gives, into `out`: libjpeg's markers, the
// job's density, segments and mode, with libjpeg's script for the mode or `script` when it is
// not empty. At a whole quality's tables, plainly rounded, the bytes are those EncodeRows
// writes. False when libjpeg fails.
bool WriteCoefficients(const JpegJob& job, const Quantiser& quantiser, const std::vector<Scan>& script, JpegBytes& out);

}  // namespace rastello
