#pragma once
// The option words of the command line and of profile files: for each, the setting (or the run's
// own choice) it sets, how its value is read, whether a profile may hold it, its line in the -d
// listing and the faults the checks before a run report after that line. The parser, the
// profile reader and writer, the listing and the bash completion all read this one table.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/run/checks.h"
#include "settings/settings.h"

namespace rastello {

// ByteSize: a file size with an optional unit (ReadByteSize); one that is none is stored as -1,
// which the run's checks refuse. Colour: six hexadecimal digits or a colour's name, stored as
// its six digits (ColourTextOf); anything else is stored as given, which the checks refuse.
// Count: a whole number from 1 up; anything else stops the command line's parse ("Invalid
// <word> value"), and is stored as -1 from a profile, which the run's checks refuse.
enum class OptionKind { Integer, Float, Word, Text, Switch, ByteSize, Colour, Count };

enum OptionScope : unsigned { kCommandLine = 1, kProfile = 2, kBothScopes = 3 };

// What a command line asks of its one run, which neither a profile nor a settings file keeps.
struct RunChoices {
  std::string shard;       // --shard=I/N or auto: the run's share of the files; "" for all
  std::string shardCount;  // --shard-count=N: how many shares --shard=auto splits into
  std::string report;      // --report=FILE: a line a file; "-" for standard output
  std::string write;       // --write=atomic|direct: how outputs are put in place
  std::string updateFrom;  // --update-from=REPORT: an earlier run's report tells what is up to date
  std::string srcset;      // --srcset=FILE: a picture's srcset text a line
};

using OptionField = std::variant<SettingField, std::string RunChoices::*>;

// How a value shows in the -d listing: a number, its vocabulary's word, as written, with two
// decimals, a number and the word of its unit (`other`), two numbers "x/y" (`other` the second),
// a number of files side by side ("one per core" for 0), or the score a look names (its words
// as their numbers; no line for none, and a value that names none as written).
enum class Shown { Number, Word, Text, Decimals, WithUnit, Pair, Jobs, LookScore };

// When an option's line of the -d listing is printed: never (another line shows its value),
// always, when its value is not the command line's default, when a step's switch is on (any
// value but 0, or `stepValue` when given), or in a run of several files.
struct Listed {
  enum When { Never, Always, Given, StepOn, ManyFiles } when = Never;
  int8_t Settings::*step = nullptr;
  int8_t stepValue = 0;
};

struct OptionInfo {
  const char* word;  // upper case, with its "--"; null for a line of the listing that no option sets
  OptionKind kind;
  OptionField field;
  int vocabulary = -1;               // for Word options
  int8_t Settings::*also = nullptr;  // a second setting the option sets...
  int8_t alsoValue = 1;              // ...to this value
  int8_t switchValue = 1;            // what a Switch stores in its field
  unsigned scope = kBothScopes;
  bool strict = false;  // Word: a word of no list is stored as -1, which the run's checks refuse
  // Why a profile cannot hold the option, which the profile reader then refuses by name.
  const char* notInProfile = nullptr;
  // Its line of the -d listing, "label: value", and the faults of the run's checks told after it.
  const char* label = nullptr;
  Listed listed{};
  Shown shown = Shown::Number;
  SettingField other{};  // the unit or the second number of WithUnit and Pair
  std::array<RunFault, 3> reports{};
  // The fault the checks find in the option's own value, which the command line words
  // "Invalid <word> value".
  RunFault fault = RunFault::None;

  // The option's line of the listing, shown as `how`.
  OptionInfo& List(const char* line, Listed when, Shown how) {
    label = line;
    listed = when;
    shown = how;
    return *this;
  }
  // The faults told after the line, in the order the checks find them.
  OptionInfo& Reports(RunFault a, RunFault b = RunFault::None, RunFault c = RunFault::None) {
    reports = {a, b, c};
    return *this;
  }
  // The fault of the option's own value.
  OptionInfo& Checked(RunFault own) {
    fault = own;
    return *this;
  }
};

// The options (rows with a word), in the order of the -d listing, then those it does not list.
const std::vector<OptionInfo>& OptionTable();
// Every row in the order of the -d listing, the lines no option sets among them.
const std::vector<OptionInfo>& ListingTable();
// `word` in upper case; null when it is no option of that scope.
const OptionInfo* FindOption(std::string_view word, OptionScope scope);

// The words that are no options of the table: the front end's, and those taken only as the
// first argument. Lower case.
const std::vector<std::string>& FrontEndWords();
const std::vector<std::string>& FirstArgumentWords();
// The known word nearest to `word` (any case) when one is close enough to be a slip of the
// keys; "" when none is.
std::string NearestOptionWord(std::string_view word);

// Converts `value` by the option's kind and stores it, with any second setting. Text values
// arrive already unquoted; a Switch ignores its value. A word its vocabulary does not know is
// stored as the vocabulary's first, and `warnings` (when given) says so. False for a Count that
// cannot be read, which the command line refuses; -1 is stored.
bool ApplyOption(Settings& settings, RunChoices& run, const OptionInfo& option, std::string_view value,
                 std::vector<std::string>* warnings = nullptr);
// "Invalid <word> value": what the command line says of a value of the option it refuses.
std::string InvalidValue(const OptionInfo& option);

// The settings of the command line's start: every one at its default.
const Settings& CommandLineDefaults();

}  // namespace rastello
