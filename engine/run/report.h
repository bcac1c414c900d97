#pragma once
// The run's report: one JSON object a line for each file as it ends, for programs to read.
#include <string>
#include <string_view>

#include "engine/session/records.h"

namespace rastello {

// `bytes` as a JSON string, quotes included. Text that is valid UTF-8 is written as it is
// (control characters escaped); each byte that is not part of valid UTF-8 is written as the
// escape \udcXX of its value XX (0x80..0xFF), a lone low surrogate that no valid text holds,
// so that the exact bytes can be had back (Python: os.fsencode of the parsed string).
std::string JsonString(std::string_view bytes);

// The report's line for a file that ended as `result` says (without the line feed): input,
// output, status ("converted", "skipped", "failed", or "stopped" for a file given up while in
// hand), reason, retry (a failure that lies with where the file comes from or goes, so that
// another machine or a later try may convert it), bytes in and out, width and height in and
// out, quality used, milliseconds, the score of its look (SSIMULACRA 2, when one was asked for; else
// null), the input's modification time in nanoseconds (which
// --update-from compares), and what became of its colour space (FileResult::colour).
// `output` names the output where it is not the file the runner wrote (standard output: "-").
std::string ReportLine(const FileJob& job, const FileResult& result);
std::string ReportLine(const FileJob& job, const FileResult& result, std::string_view output);

}  // namespace rastello
