#pragma once
// What an earlier run's report tells of the outputs it wrote: from which input, of what size and
// modification time, each was made. A run that picks up after one cut short asks it instead of
// comparing file times, which stores such as object stores do not keep as they were set.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace rastello {

// The fields of one line of a report (a flat JSON object) as text: strings decoded, back to
// their bytes where the report escaped a byte that is not UTF-8; numbers, true, false and null
// as written. False for a line that is no such object.
bool ReadReportLine(std::string_view line, std::map<std::string, std::string>& fields);

class UpdateMemo {
 public:
  // Takes in a report's lines (JSON Lines; several reports may follow each other). A line that
  // cannot be read counts as a file of which nothing is known: it is converted again. False,
  // with `why`, when the file cannot be read.
  bool Load(const std::string& path, std::string& why);
  void Take(std::string_view text);

  // Whether the report says `output` was written from `input` as `input` is now (its size and
  // modification time to the nanosecond), converted or found up to date then, and `output` is
  // still there.
  bool UpToDate(const std::string& input, const std::string& output) const;

 private:
  struct Written {
    std::string output;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
  };
  std::multimap<std::string, Written> written_;  // by input
};

}  // namespace rastello
