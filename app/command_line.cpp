#include "app/command_line.h"

#include <algorithm>
#include <cstdint>

#include "app/options.h"
#include "app/profile.h"
#include "base/text.h"

namespace rastello {

namespace {

constexpr const char* kIncorrectParameters = "Incorrect number of parameters";

std::string Trimmed(const std::vector<std::string>& args, size_t n) {
  return n < args.size() ? std::string(TrimBlanks(args[n])) : std::string();
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string StripQuotes(std::string_view value) {
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return std::string(value);
}

// A quoted value that the shell split at blanks is put together again from the following
// arguments; `n` ends on the last argument used.
std::string JoinQuoted(const std::vector<std::string>& args, size_t& n, std::string value) {
  if (!value.empty() && value.front() == '"' && value.back() != '"') {
    while (n + 1 < args.size()) {
      ++n;
      value += " " + OptionValue(args, n);
      if (value.back() == '"') break;
    }
  }
  return StripQuotes(value);
}

class Parser {
 public:
  Parser(const std::vector<std::string>& args, ParsedCommandLine& result) : args_(args), result_(result) {}

  ParsedCommandLine& Run() {
    for (size_t n = 0; n < args_.size() && result_.error.empty(); ++n) Option(n);
    if (!result_.error.empty())
      result_.kind = StartKind::Error;
    else if (run_)
      result_.kind = StartKind::Run;
    else
      result_.kind = StartKind::Window;
    return result_;
  }

 private:
  // One option at argument n; n moves past the arguments it consumes.
  void Option(size_t& n) {
    std::string word = OptionName(args_, n);
    if (word == "-I" || word == "--INPUT") {
      run_ = true;
      Path(n, word, result_.input, true);
    } else if (word == "-O" || word == "--OUTPUT") {
      Path(n, word, result_.output, true);
    } else if (word == "-C" || word == "--CONVERSION") {
      Path(n, word, result_.conversion, false);
    } else if (word == "--JOBS") {
      // Workers of a run of several files: a whole number from 1 up, however large (the run
      // takes no more than the machine can use); anything else cannot be parsed.
      std::string value;
      if (!Value(n, value)) return;
      const std::string_view digits = TrimBlanks(value);
      int64_t jobs = digits.empty() ? -1 : 0;
      for (char c : digits)
        jobs = c >= '0' && c <= '9' && jobs >= 0 ? std::min<int64_t>(jobs * 10 + (c - '0'), INT32_MAX) : -1;
      if (jobs < 1) {
        result_.error = "Invalid jobs value";
        return;
      }
      result_.jobs = int32_t(jobs);
    } else if (word == "--UPDATE") {
      result_.update = true;
    } else if (word == "--SHARD") {
      if (!Value(n, result_.shard)) return;
    } else if (word == "--REPORT") {
      std::string value;
      if (!Value(n, value)) return;
      result_.report = JoinQuoted(args_, n, value);
    } else if (word == "--IF-EXISTS") {
      // Ask needs a window: on the command line it is no choice.
      std::string value;
      if (!Value(n, value)) return;
      const std::string choice = AsciiUpper(TrimBlanks(value));
      result_.settings.IfOutputExists = choice == "OVERWRITE" ? 0 : choice == "SKIP" ? 1 : choice == "RENAME" ? 3 : -1;
    } else if (word == "-D" || word == "--DEBUG") {
      result_.debug = true;
    } else if (word == "-Q" || word == "--QUIET") {
      result_.quiet = true;
    } else if (word == "-P" || word == "--PAUSE") {
      result_.pause = true;
    } else if (word == "--PROFILE") {
      std::string value;
      if (!Value(n, value)) return;
      if (!ApplyProfile(result_.settings, JoinQuoted(args_, n, value))) result_.error = "Invalid profile file";
    } else if (const OptionInfo* option = FindOption(word, kCommandLine)) {
      if (option->kind == OptionKind::Switch) {
        ApplyOption(result_.settings, *option, {});
        return;
      }
      std::string value;
      if (!Value(n, value)) return;
      if (option->kind == OptionKind::Text) value = JoinQuoted(args_, n, value);
      ApplyOption(result_.settings, *option, value);
    }
    // Anything else, including the first-argument commands further on, is ignored.
  }

  // -i, -o and -c: the short forms take the next argument, the long ones their own.
  void Path(size_t& n, const std::string& word, std::string& target, bool join) {
    if (!StartsWith(word, "--")) ++n;
    std::string value = OptionValue(args_, n);
    // A lone "-" for -i is standard input (a list or a picture); for -o, standard output.
    if (value.empty() || (value.front() == '-' && !(value == "-" && &target != &result_.conversion))) {
      result_.error = kIncorrectParameters;
      return;
    }
    target = join ? JoinQuoted(args_, n, value) : StripQuotes(value);
  }

  // The value of an option written as one argument, "--WORD=value". A single leading "-"
  // (a negative number) is fine; a value that looks like another option is not.
  bool Value(size_t n, std::string& value) {
    value = OptionValue(args_, n);
    if (value.empty() || StartsWith(value, "--")) {
      result_.error = kIncorrectParameters;
      return false;
    }
    return true;
  }

  const std::vector<std::string>& args_;
  ParsedCommandLine& result_;
  bool run_ = false;  // an input was named
};

}  // namespace

std::string OptionName(const std::vector<std::string>& args, size_t n) {
  std::string arg = Trimmed(args, n);
  if (StartsWith(arg, "--")) return AsciiUpper(arg.substr(0, arg.find('=')));
  if (StartsWith(arg, "-")) return AsciiUpper(arg);
  return {};
}

std::string OptionValue(const std::vector<std::string>& args, size_t n) {
  std::string arg = Trimmed(args, n);
  if (StartsWith(arg, "--")) {
    size_t eq = arg.find('=');
    if (eq != std::string::npos) return arg.substr(eq + 1);
  }
  return arg;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine result;
  ResetSettings(result.settings, true);
  if (args.empty()) return result;

  std::string first = OptionName(args, 0);
  if (first == "-U") {
    result.kind = StartKind::Uninstall;
    return result;
  }
  if (first == "-T") {
    result.kind = StartKind::Screenshot;
    result.screenshotFolder = OptionValue(args, 1);
    return result;
  }
  // The file manager's "Convert to JPG": every argument after the word names a file or folder.
  if (first == "--PROGRESS-WINDOW") {
    result.kind = StartKind::Progress;
    for (size_t n = 1; n < args.size(); ++n)
      if (std::string path = Trimmed(args, n); !path.empty()) result.files.push_back(std::move(path));
    return result;
  }
  if (first == "-V" || first == "--VERSION") {
    result.kind = StartKind::Version;
    return result;
  }
  if (first == "-H" || first == "-?" || first == "--HELP") {
    result.kind = StartKind::Help;
    return result;
  }
  Parser(args, result).Run();
  return result;
}

}  // namespace rastello
