#pragma once
// The command-line grammar: option words, values and the start they ask for.
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace rastello {

enum class StartKind {
  Window,      // no input named and no error: the window opens
  Help,        // -h, -?, --help first
  Version,     // -v, --version first
  Uninstall,   // -U first
  Screenshot,  // -T first
  Progress,    // --progress-window first: the files and folders after it, with the progress window alone
  Error,       // the parse stopped at an error
  Run,         // convert the input file
};

struct ParsedCommandLine {
  StartKind kind = StartKind::Window;
  std::string error;  // without "Error: "
  bool quiet = false;
  bool pause = false;
  std::string screenshotFolder;
  // What a run is asked to do: the settings the options and profiles give, the input (-i: a
  // picture, a folder, a list file, or "-"), the output folder (-o) and format (-c), the debug
  // listing (-d), and the files converted side by side (--jobs; 0 when not given).
  Settings settings;
  std::string input, output, conversion;
  bool debug = false;
  int32_t jobs = 0;
  // --update: outputs newer than their inputs are left; --shard=I/N: the run's share of the
  // files ("" for all); --report=FILE: a line a file, "-" for standard output.
  bool update = false;
  std::string shard, report;
  // --progress-window: the files and folders to convert, as the file manager names them.
  std::vector<std::string> files;
};

// The option word of an argument, in upper case: the part before "=" of a "--" argument,
// the whole of a "-" argument, "" for no option.
std::string OptionName(const std::vector<std::string>& args, size_t n);
// The part after the first "=" of a "--" argument, else the whole trimmed argument;
// "" past the last argument.
std::string OptionValue(const std::vector<std::string>& args, size_t n);

// Walks the arguments into what they ask for, from the command line's default settings.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace rastello
