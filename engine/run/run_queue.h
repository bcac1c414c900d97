#pragma once
// The runner: converts a queue of files, one or many, for the command line and the window.
//
// Each file is converted (ConvertFile), its output named (the filename mask, the run's claims),
// written whole (WriteFileAtomically) and dated. One file is converted on the caller's thread.
// Several are converted side by side by workers that take them in queue order, each numbered
// (%n%) and given its random number (%rnd%) by its place in the queue, so that names do not
// depend on which file ends first; a file written by the streamed path comes out as it would
// in a run of its own. A file starts only when its memory, judged from its header, fits the
// budget beside the files in hand (a file over the budget runs alone). The outputs of several
// files are written by writer threads while the workers go on. No file of the run replaces
// what another wrote or another's input. Progress, failures and notes are published in the
// control's ProgressInfo as files end.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/run/bitmap_helper.h"
#include "engine/session/queue.h"
#include "engine/session/records.h"
#include "engine/session/run_control.h"

namespace rastello {

class UpdateMemo;

// The answers to "The file already exist. Do you want to overwrite it?".
enum class OverwriteAnswer { Yes, YesToAll, No, NoToAll };

// Converts one file: ConvertFile, or a stand-in in tests.
using FileConverter = std::function<FileResult(const RunPlan&, const FileJob&, FileInHand&, const ConvertOptions&)>;

// The most files a run converts side by side: four a core. More would only wait for each other
// and for the disk, each taking a thread and, on the bitmap path, a helper process.
int32_t MostJobs();

struct RunOptions {
  int32_t jobs = 0;  // files converted side by side, up to MostJobs(); 0: one per core
  // The bitmap path of a run of several files runs in helper processes of this program file;
  // with none named, in this process. A helper that takes longer over a file is ended.
  std::string helperProgram;
  HelperLimit helperLimit;
  ConvertOptions convert;
  // Called on a worker before it takes each file: the window holds the run there while it asks
  // whether to stop.
  std::function<void()> beforeFile;
  // Where the debug lines of the plan's debug mode go.
  std::function<void(std::string_view)> print;
  FileConverter converter;  // none: ConvertFile
  // Called as each file ends (written, skipped or failed), one call at a time, in the order
  // they end.
  std::function<void(const FileJob&, const FileResult&)> fileEnded;
  // Outputs written in place (WriteFileDirectlyAt), for stores that refuse renames; without
  // it, only the output folders found to refuse them are.
  bool writeDirectly = false;
  // A file no output of the run may be written over (the run's report), by its device and
  // inode; 0 for none. For names known only once a file is converted.
  uint64_t keepOffDevice = 0, keepOffInode = 0;
  // An earlier run's report, which then alone tells whether an output is up to date (--update
  // without trusting file times).
  const UpdateMemo* updateFrom = nullptr;
  // Asked, one output at a time, when If Output Exists asks; none: the output is replaced.
  std::function<OverwriteAnswer(const std::string& output)> askOverwrite;
};

// Converts the queue while control.Running holds; `counters` give the names their numbers and
// are moved on past the last name used. Returns how many files were converted.
int32_t RunQueue(const RunPlan& plan, const ConversionQueue& queue, RunControl& control, NameCounters& counters,
                 const RunOptions& options);

}  // namespace rastello
