#pragma once
// What the command line's -i names and the queue it gives: one picture; a folder, a list file,
// or "-", a list on standard input, for a run of several files; or one picture on standard
// input, kept in a private folder first. The private folder, which also holds a JPEG that goes
// to standard output, is the input's, and goes with it.
#include <cstdint>
#include <string>

#include "engine/session/queue.h"

namespace rastello {

class Console;
class RunReport;

class CommandLineInput {
 public:
  CommandLineInput(std::string root, Console& console);
  ~CommandLineInput();  // the private folder goes
  CommandLineInput(const CommandLineInput&) = delete;
  CommandLineInput& operator=(const CommandLineInput&) = delete;

  // Looks at what -i names; false when it names no input ("Invalid input file"), standard error
  // saying why when there is more to say. With `onePicture` (the JPEG goes to standard output)
  // standard input must hold a picture, not a list.
  bool Check(bool onePicture = false);
  // A folder, a list file or a list on standard input: a run of several files.
  bool Several() const { return many_ != Many::No; }
  // A picture that came on standard input (its copy is "stdin.png").
  bool FromStandardInput() const { return fromStandardInput_; }
  // The private copy of that picture.
  const std::string& StandardInputCopy() const { return path_; }
  // Where outputs go when -o names no folder: beside their inputs.
  std::string DefaultOutputFolder() const;
  void PlaceOutputsBesideInputs() { besideInputs_ = true; }

  // The private folder ("" with `why` when it cannot be made).
  std::string PrivateFolder(std::string& why);

  // Queues what -i names, saying on standard error (and in the report) what it names but cannot
  // be queued; how many were queued.
  int32_t Queue(ConversionQueue& queue, RunReport& report);
  // Keeps the files of share `index` of `count`: each file's share follows from its path below
  // the folder or list it came from. How many are left.
  int32_t KeepShare(ConversionQueue& queue, int32_t index, int32_t count) const;
  // What -i named that could not be queued: the run is then not complete.
  bool Problems() const { return problems_; }
  // The entries of a list that name no picture to be had: files of the run that failed.
  int32_t ListProblems() const { return listProblems_; }

 private:
  enum class Many { No, Folder, List, StandardInput };
  // Whether standard input holds a picture rather than a list: it starts as a PNG does. The
  // picture is then kept as "stdin.png" in the private folder, whose name the mask's tokens
  // take; otherwise what was read goes before the rest of the list. Failed, said on standard
  // error, when the picture cannot be kept.
  enum class OnStandardInput { List, Picture, Failed };
  OnStandardInput ReadStandardInput(bool onePicture);

  std::string root_;  // as -i gives it
  std::string path_;  // the one picture
  Console& console_;
  Many many_ = Many::No;
  bool besideInputs_ = false;
  bool fromStandardInput_ = false;
  std::string standardInputHead_;  // what was read of a list on standard input to tell
  std::string privateFolder_;
  bool problems_ = false;
  int32_t listProblems_ = 0;
};

}  // namespace rastello
