#pragma once
// What the files of a run may take in memory at once, and what one file takes.
#include <cstdint>
#include <string>

#include "engine/session/records.h"

namespace rastello {

// The memory the files in hand may take together: room for a dozen 12-megapixel photos
// streaming side by side (8 MiB of rows in flight and the JPEG each), or one 8000 x 8000
// picture on the bitmap path, on a machine with a few gigabytes; a file estimated above it
// runs alone.
inline constexpr uint64_t kRunMemoryBudget = uint64_t(192) << 20;

// What converting the file at `path` may take at most, from its header and the plan. The
// file is not opened for reading unless it is a regular file.
uint64_t MemoryEstimate(const RunPlan& plan, const std::string& path);

}  // namespace rastello
