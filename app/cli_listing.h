#pragma once
// The command line's -d listing of the settings, made from the option table: each option's line
// where its row puts it, and after each line the faults the checks before a run report there,
// so that a failing value is listed just above its error line.
#include <functional>
#include <optional>
#include <string>

#include "app/options.h"

namespace rastello {

struct ListingInput {
  const Settings& settings;
  const RunChoices& run;
  bool severalFiles;  // a run of several files, which lists its jobs
};

// Writes the listed lines of the table's rows through `line` (with -d; nothing without), each
// row followed by `stop`, which gives the message of the error that ends the run there. Returns
// that message, or nothing when the run may go on.
std::optional<std::string> WriteListing(const ListingInput& in, const std::function<void(const std::string&)>& line,
                                        const std::function<std::optional<std::string>(const OptionInfo&)>& stop);

// The line a row lists, or nothing when it is not listed for these settings.
std::optional<std::string> ListedLine(const OptionInfo& row, const ListingInput& in);

// What the command line says of a fault the checks before a run found, after "Error: ".
std::string CommandLineWords(RunFault fault);

}  // namespace rastello
