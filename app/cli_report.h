#pragma once
// The command-line run's report (--report=FILE): a JSON line a file as it ends, into a file or
// onto standard output, each line whole however the run ends. Standard input and output are
// named "-", not the private files that stand for them.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/session/queue.h"
#include "engine/session/records.h"

namespace rastello {

class RunReport {
 public:
  RunReport() = default;
  ~RunReport();
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // Where the lines go: "" for no report, "-" for standard output, else a file made anew once
  // the run's files are known (Start), so that a path refused writes nothing. False, with `why`
  // where there is more to say, when it cannot be: standard output holds nothing else only in a
  // quiet run, and never when it holds the JPEG; a file must be a regular file or a FIFO.
  bool Open(const std::string& path, bool quiet, bool jpegToStandardOutput, std::string& why);
  explicit operator bool() const { return out_ != nullptr || !path_.empty(); }
  // Refuses a report that would be written over an input of `queue` or where one of its outputs
  // goes (when names are known before converting), else makes the file and writes the lines
  // that waited for it. False, with `why`.
  bool Start(const ConversionQueue& queue, const RunPlan& plan, std::string& why);
  // The report's file once made: its device and inode; false for none (standard output).
  bool Identity(uint64_t& device, uint64_t& inode) const;
  // Whether a line could not be written (the report then ends after its last whole line), and
  // why; false once the file is closed without a fault.
  bool Failed(std::string& why);
  // Standard input held the picture, standard output gets the JPEG.
  void NameStandardStreams(bool pictureFromStandardInput, bool jpegToStandardOutput);
  // The files of the queue, so that those still in hand when the run is left can be named.
  void Expect(size_t files);

  // The line of a file that ended. The JPEG for standard output is not out until it is copied,
  // so its line waits for StandardOutputCopied.
  void FileEnded(const FileJob& job, const FileResult& result);
  // What -i names but could not be queued.
  void NotQueued(const std::string& path, const std::string& why);
  // The line of the picture whose JPEG went, or could not go, to standard output.
  void StandardOutputCopied(bool copied, const char* why);
  // A run left while files were still in hand: the lines of the first `taken` files of `queue`
  // that have none end the report, as stopped, and the runner left behind writes no more.
  void FilesInHand(const ConversionQueue& queue, int32_t taken);

 private:
  std::string LineOf(const FileJob& job, const FileResult& result) const;
  void Write(size_t index, std::string line);

  bool WriteOut(const std::string& text);

  std::string path_;               // of the report's file, until it is made
  std::vector<std::string> held_;  // lines that came before the file was made
  int fd_ = -1;                    // the report's file, once made
  uint64_t whole_ = 0;             // where its last whole line ends
  std::FILE* out_ = nullptr;       // standard output, for "-"
  std::string fault_;              // why a line could not be written
  bool fromStandardInput_ = false, toStandardOutput_ = false;
  FileJob standardOutputJob_;       // the picture whose JPEG goes to standard output,
  std::string standardOutputLine_;  // and its line, written once the JPEG is copied
  std::mutex mutex_;                // the lines and the two below, shared with the runner's threads
  std::vector<bool> ended_;         // the files of the queue the report has a line for
  bool closed_ = false;             // once the run was left
};

}  // namespace rastello
