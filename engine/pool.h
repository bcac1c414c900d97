#pragma once
// A run of several files, converted side by side in one process.
//
// Workers take the files in queue order. Each converts with a copy of the run state, numbered
// (%n%) and given its random number (%rnd%) by its place in the queue, so that names do not
// depend on which file ends first; a file written by the streamed path comes out as it would
// in a run of its own. A file starts only when its memory, judged from its header, fits the
// budget beside the files in hand (a file over the budget runs alone), so a run of any length
// keeps within it. No file of the run replaces what another wrote or another's input. The
// bitmap path runs in helper processes when the session names the program for them, so that a
// fault in the bitmap library costs one file. Progress, failures and notes are published in
// ProgressInfo as files end.
#include <cstdint>
#include <string>

namespace rastello {

struct Session;

// Converts one file: ConvertFile, or a stand-in in tests.
using FileConverter = bool (*)(Session&);

// The memory the files in hand may take together.
inline constexpr uint64_t kRunMemoryBudget = uint64_t(192) << 20;

// What converting the file at `path` may take at most, from its header and the settings.
uint64_t MemoryEstimate(const Session& session, const std::string& path);

// Converts every queued file; with `convert` null, the streamed path in this process and the
// bitmap path as the session says (Session::helperProgram).
void RunPool(Session& session, FileConverter convert);

}  // namespace rastello
