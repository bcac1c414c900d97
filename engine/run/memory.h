#pragma once
// What the files of a run may take in memory at once, and what one file takes.
//
// A file is let start when what it needs before its JPEG is made fits the budget beside the
// files in hand (a file that alone needs more runs alone). What it then holds is counted as it
// comes: on the streamed path the overlays of its frame or watermark and its JPEG as it grows,
// each growth waiting until it fits (the oldest file in hand never waits, so that the run goes
// on); once converted, the JPEG as it is, until it is written. The bitmap path, whose memory
// lies inside the bitmap library and often in a helper process, is counted whole when it
// starts, by the most it can take. So the files in hand stay within the budget, and the run
// within the budget and what its largest file needs alone.
#include <cstdint>
#include <string>

#include "engine/session/records.h"

namespace rastello {

// The memory the files in hand may take together: room for a dozen 12-megapixel photos
// streaming side by side (a few MiB of rows in flight and the JPEG each), or one 6000 x 4000
// photo on the bitmap path, on a machine with a few gigabytes.
inline constexpr uint64_t kRunMemoryBudget = uint64_t(192) << 20;

// The most a JPEG of `pixels` takes at `quality`: what noise, the worst a picture can be, takes
// in full colour at 4:4:4, with a tenth to spare.
uint64_t JpegBound(uint64_t pixels, int quality);

// What converting the file at `path` takes from the header on, on each path. The file is not
// opened for reading unless it is a regular file.
struct MemoryNeed {
  uint64_t streamed = 0;  // rows in flight (an interlaced picture's finished rows); not the JPEG
  uint64_t bitmap = 0;    // the picture as loaded, the steps' results, and the JPEG twice
  bool streams = false;   // the plan takes the streamed path
  // What the file needs to start: the streamed path, when its settings take it.
  uint64_t first() const { return streams ? streamed : bitmap; }
};
MemoryNeed MemoryNeedOf(const RunPlan& plan, const std::string& path);

}  // namespace rastello
