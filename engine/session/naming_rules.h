#pragma once
// How a run names, places and dates its outputs, and what it does with one that is there
// already or is larger than its picture.
#include <cstdint>
#include <string>

namespace rastello {

// The mask an empty one stands for.
inline constexpr const char* kDefaultMask = "%filename%.%ext%";

// An output that is there already: replaced, left (the file skipped), asked about (the window
// only), or kept beside a new output with a number added to its name.
enum class IfExists : uint8_t { Overwrite, Skip, Ask, Rename };
// A JPEG larger than its PNG: written, skipped, or written with a note.
enum class IfLarger : uint8_t { Write, Skip, Warn };
// The output's modification time: when it was written, its input's, or a date of choice.
enum class OutputDate : uint8_t { Current, Original, Custom };

struct Naming {
  std::string mask = kDefaultMask;
  bool keepSubfolders = true;  // an input's subfolder below its root is made below the output folder
  IfExists ifExists = IfExists::Overwrite;
  IfLarger ifLarger = IfLarger::Write;
  OutputDate date = OutputDate::Current;
  int64_t customDate = 0;  // local seconds, for OutputDate::Custom
  // An output at least as new as its input is left as it is, whatever ifExists says.
  bool update = false;
};

}  // namespace rastello
