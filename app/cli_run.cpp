#include "app/cli_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "base/text.h"
#include "engine/inputs.h"
#include "engine/path_list.h"
#include "engine/run/checks.h"
#include "engine/run/report.h"
#include "engine/run/run_queue.h"
#include "engine/run/shard.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/file_in_hand.h"
#include "engine/session/formats.h"
#include "engine/session/naming.h"
#include "i18n/placeholders.h"
#include "i18n/strings.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/helper_process.h"
#include "platform/stop_signals.h"
#include "platform/time.h"
#include "settings/numbers.h"
#include "settings/vocabulary.h"

namespace rastello {

namespace {

// How often the line of progress is drawn anew.
constexpr int64_t kProgressMs = 100;
// After Ctrl+C or SIGTERM: how long the files in hand may take to end, and how long a run whose
// files were then given up may take to come back.
constexpr int64_t kStopGraceMs = 5000;
constexpr int64_t kGiveUpMs = 2000;
// A picture on standard input is kept in a file first; more than this is no PNG to convert
// (the largest picture taken, stored without compression, is under it) and would fill the disk.
constexpr uint64_t kMostStandardInputBytes = uint64_t(4) << 30;
constexpr const char* kCannotWriteStandardOutput = "cannot write the JPEG to standard output";

class Run {
 public:
  Run(const ParsedCommandLine& request, bool quiet, Console& console)
      : request_(request),
        s_(request.settings),
        inputRoot_(request.input),
        outputFolder_(request.output),
        outputFormat_(request.conversion),
        quiet_(quiet),
        console_(console),
        debug_(request.debug) {}
  ~Run() {
    if (!privateFolder_.empty()) RemovePrivateFolder(privateFolder_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  int Go() {
    Status(LookupString("General", "Preparing"));
    if (!CheckInput() || !CheckOutput() || !CheckFormat() || !CheckImageOptions() || !CheckWatermark() || !ListNaming())
      return 1;
    plan_ = PlanRun(s_, outputFolder_, outputFormat_);
    plan_.debug = debug_;
    plan_.watermarkFont = font_.get();

    Status(LookupString("General", "Importing"));
    int32_t queued = 0;
    if (many_ != Many::No) {
      queued = Import();
    } else {
      std::string ext = AsciiLower(ExtensionPart(inputPath_));
      if (ext != "txt" && ext != "lst") queued = AddInputFile(queue_, inputPath_) ? 1 : 0;
    }
    if (shardCount_ > 0) queued = KeepShare();
    Status(FillPlaceholders(LookupString("Msg", "Import complete"), std::to_string(queued)));
    if (queued == 0) {
      Always(LookupString("Msg", "Conversion is not complete"));
      Always(LookupString("Msg", "Empty input files"));
      console_.ErrorLine(LookupString("Msg", "Empty input files"));
      return 1;
    }

    Status(LookupString("General", "Converting"));
    control_.progress.Reset();
    control_.Running = true;
    counters_.Restart();
    options_.print = [this](std::string_view line) { console_.Line(line); };
    options_.update = request_.update;
    ended_.assign(queue_.size(), false);
    options_.fileEnded = [this](const FileJob& job, const FileResult& result) {
      outputPath_ = result.OutputPath;
      if (!report_) return;
      if (!toStandardOutput_) return Report(job, result);
      // The JPEG is not out until it is copied: its line waits for that, and names where it
      // went rather than the private file it was written to first.
      standardOutputJob_ = job;
      standardOutputLine_ = LineOf(job, result);
    };
    // What -i names beside a single picture goes the way of many, whose ending says what of the
    // list or folder was left out, however few files it gave.
    if (queued > 1 || many_ != Many::No) return RunMany(queued);
    const int32_t converted = RunQueue(plan_, queue_, control_, counters_, options_);
    ProgressInfo& p = control_.progress;
    if (toStandardOutput_) {
      const bool copied = converted == 0 || CopyToStandardOutput();
      if (report_ && !standardOutputLine_.empty()) {
        if (!copied) {
          FileResult failed;
          failed.Fail(kCannotWriteStandardOutput);
          standardOutputLine_ = LineOf(standardOutputJob_, failed);
        }
        WriteReportLine(standardOutputJob_.index, standardOutputLine_);
      }
      if (!copied) {
        console_.ErrorLine(std::string("-: ") + kCannotWriteStandardOutput);
        return 1;
      }
    }
    // A file skipped as asked (If Larger) ends the run as a converted one does.
    if (converted > 0 || p.FilesSkipped > 0) {
      // Saved all the same, as a picture that cannot be used is left out; only standard
      // error says so.
      for (const FileNote& note : p.Notes) console_.ErrorLine(note.path + ": " + note.text);
      // The one file of a folder or list whose other names could not be queued: those are
      // named above, and the run does not say it is complete.
      Status(LookupString("Msg", importProblems_ ? "Conversion complete with errors" : "Conversion complete"));
      Status(Count(converted, queued, p.FilesSkipped));
      return importProblems_ ? 1 : 0;
    }
    Always(LookupString("Msg", "Conversion is not complete"));
    for (const FileNote& failure : p.Failures) console_.ErrorLine(failure.path + ": " + failure.text);
    return 1;
  }

 private:
  // What -i names when it is not one picture.
  enum class Many { No, Folder, List, StandardInput };

  // Queues what -i names, and says on standard error what it names but cannot be queued.
  int32_t Import() {
    const OutputPlace place = besideInputs_ ? OutputPlace::BesideInput : OutputPlace::RunFolder;
    InputScan scan;
    if (many_ == Many::Folder) {
      QueueInputFolder(queue_, inputRoot_, place, scan);
    } else {
      // The paths are taken as they are read (a line at a time, so that a list that never ends
      // is held to its limits), then queued together: several folders among them are each
      // rebuilt in a subfolder of their own name.
      const bool standardInput = many_ == Many::StandardInput;
      const std::string name = standardInput ? "-" : inputRoot_;
      std::vector<std::string> paths;
      PathList list(
          name, standardInput ? std::string() : FolderPart(inputRoot_),
          [&](std::string path) { paths.push_back(std::move(path)); }, scan.problems);
      std::string why;
      std::FILE* file = standardInput ? stdin : OpenRegularFile(inputRoot_, why);
      // What was read of standard input to tell a list from a picture comes first.
      const bool more = !standardInput || list.Feed(standardInputHead_);
      if (!file || (more && !ReadPathList(::fileno(file), list)))
        scan.problems.push_back({name, "cannot read the list" + (why.empty() ? std::string() : ": " + why)});
      if (file && !standardInput) std::fclose(file);
      QueueInputPaths(queue_, paths, place, scan);
    }
    for (const FileNote& problem : scan.problems) {
      console_.ErrorLine(problem.path + ": " + problem.text);
      if (!report_) continue;
      FileJob job;
      job.InputPath = problem.path;
      FileResult failed;
      failed.Fail(problem.text);
      Report(job, failed);
    }
    importProblems_ = !scan.problems.empty();
    // An entry of a list that names no picture to be had is a file of the run that failed.
    if (many_ != Many::Folder) listProblems_ = int32_t(scan.problems.size());
    return scan.added;
  }

  // Several files on a pool of workers, with a line of progress on a terminal. The run is
  // waited for, not polled: it wakes this thread as it ends. Ctrl+C or SIGTERM starts no new
  // file and gives the files in hand kStopGraceMs to end; those still going then are given up,
  // and a run that has not ended kGiveUpMs later (a file system that does not answer) is left:
  // what was written stays, and nothing half-written is left either way.
  int RunMany(int32_t queued) {
    options_.helperProgram = ProgramFile();
    options_.jobs = request_.jobs;
    if (request_.jobs > MostJobs())
      console_.ErrorLine("--jobs=" + N(request_.jobs) + " is more than this machine can use; " + N(MostJobs()) +
                         " files are converted side by side");
    int64_t grace = kStopGraceMs, giveUp = kGiveUpMs;
    if (const char* ms = std::getenv("RASTELLO_TEST_STOP_GRACE_MS")) grace = giveUp = std::atoll(ms);
    StopSignals signals;
    std::atomic<bool> ended{false};
    std::thread worker([this, &ended, &signals] {
      RunQueue(plan_, queue_, control_, counters_, options_);
      ended = true;
      signals.Wake();
    });
    const int64_t started = MonotonicMs();
    // The line is drawn at once, then as time passes.
    const bool shown = !quiet_ && !debug_ && console_.Status(ProgressLine(queued, started));
    int64_t givingUpAt = -1, leavingAt = -1;  // once a signal came
    bool left = false;
    while (!ended) {
      int64_t wait = shown ? kProgressMs : -1;
      for (const int64_t at : {givingUpAt, leavingAt})
        if (at >= 0) wait = std::max<int64_t>(0, wait < 0 ? at - MonotonicMs() : std::min(wait, at - MonotonicMs()));
      if (signals.Wait(int(wait)) != 0 && givingUpAt < 0) {
        control_.Running = false;
        givingUpAt = MonotonicMs() + grace;
      }
      const int64_t now = MonotonicMs();
      if (givingUpAt >= 0 && leavingAt < 0 && now >= givingUpAt) {
        control_.file.Abandon();
        leavingAt = now + giveUp;
      }
      if (!ended && leavingAt >= 0 && now >= leavingAt) {
        left = true;
        break;
      }
      if (shown) console_.Status(ProgressLine(queued, started));
    }
    if (left) {
      worker.detach();    // the process ends as signalled below, before this frame goes
      int32_t taken = 0;  // the files the runner has taken, in queue order
      {
        std::lock_guard<std::mutex> lock(control_.progress.Lock);
        taken = control_.progress.CurrentIndex;
      }
      ReportFilesInHand(taken);
    } else {
      worker.join();
    }
    if (shown) {
      console_.Status(ProgressLine(queued, started));  // how it ended, before it goes
      console_.Status("");
    }
    ProgressInfo& p = control_.progress;
    std::lock_guard<std::mutex> lock(p.Lock);
    for (const FileNote& note : p.Notes) console_.ErrorLine(note.path + ": " + note.text);
    for (const FileNote& failure : p.Failures) console_.ErrorLine(failure.path + ": " + failure.text);
    const int32_t converted = p.FilesConverted;
    if (left)
      console_.ErrorLine("the files still in hand had not ended " + FormatFloat(float(grace + giveUp) / 1000, 1) +
                         " s after the signal; nothing of them was written");
    const std::string count = Count(converted, queued + listProblems_, p.FilesSkipped);
    if (signals.received() != 0) {
      Always(LookupString("Msg", "Conversion is not complete"));
      Status(count);
      signals.EndAsSignalled();
    }
    if (converted == 0 && (p.FilesSkipped == 0 || !p.Failures.empty())) {
      Always(LookupString("Msg", "Conversion is not complete"));
      return 1;
    }
    // Some files converted: the ending says whether any was left out, as the window's does.
    const bool clean = p.Failures.empty() && !importProblems_;
    Status(LookupString("Msg", clean ? "Conversion complete" : "Conversion complete with errors"));
    Status(count);
    return clean ? 0 : 1;
  }

  // Whether standard input holds a picture rather than a list: it starts as a PNG does. The
  // picture is then kept in a private folder as "stdin.png", whose name the mask's tokens take;
  // otherwise what was read goes before the rest of the list. Failed, said on standard error,
  // when the picture cannot be kept.
  enum class OnStandardInput { List, Picture, Failed };
  OnStandardInput PictureOnStandardInput() {
    static constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    char head[8];
    size_t got = 0;
    while (got < sizeof head) {
      const ssize_t n = ::read(STDIN_FILENO, head + got, sizeof head - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got < sizeof head || std::memcmp(head, kSignature, sizeof head) != 0) {
      standardInputHead_.assign(head, got);
      return OnStandardInput::List;
    }
    std::string why;
    if (!MakePrivateFolder(why)) {
      console_.ErrorLine("-: " + why);
      return OnStandardInput::Failed;
    }
    const std::string path = privateFolder_ + "stdin.png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    InputCopy copied = InputCopy::Failed;
    if (!file || std::fwrite(head, 1, sizeof head, file) != sizeof head || std::fflush(file) != 0) {
      why = std::string("cannot write ") + path + ": " + std::strerror(errno);
    } else {
      copied = CopyStandardInput(::fileno(file), kMostStandardInputBytes - sizeof head, why);
      if (copied == InputCopy::Failed) why = path + ": " + why;
    }
    if (file && std::fclose(file) != 0 && copied == InputCopy::Copied) {
      copied = InputCopy::Failed;
      why = std::string("cannot write ") + path + ": " + std::strerror(errno);
    }
    if (copied == InputCopy::TooLarge)
      why = "the picture on standard input is larger than " + N(kMostStandardInputBytes >> 30) +
            " GiB, the most taken there";
    if (copied != InputCopy::Copied) {
      console_.ErrorLine("-: " + why);
      return OnStandardInput::Failed;
    }
    inputPath_ = path;
    pictureFromStandardInput_ = true;
    return OnStandardInput::Picture;
  }

  bool MakePrivateFolder(std::string& why) {
    if (!privateFolder_.empty()) return true;
    const std::string base = AbsoluteFromEnvironment("TMPDIR");
    privateFolder_ = rastello::MakePrivateFolder(base.empty() ? std::string("/tmp") : base, why);
    return !privateFolder_.empty();
  }

  // The JPEG written for standard output, copied there; false when it cannot be.
  bool CopyToStandardOutput() {
    std::string jpeg;
    if (outputPath_.empty() || !ReadWholeFile(outputPath_, jpeg)) return false;
    return WriteStandardOutput(jpeg);
  }

  // "Files converted: K of N", and how many were skipped when any were.
  static std::string Count(int32_t converted, int32_t files, int32_t skipped) {
    if (skipped == 0)
      return FillPlaceholders(LookupString("Msg", "Files converted"), std::to_string(converted), std::to_string(files));
    return FillPlaceholders(LookupString("Msg", "Files converted and skipped"), std::to_string(converted),
                            std::to_string(files), std::to_string(skipped));
  }

  // Keeps the files of this run's share: each file's share follows from its path below the
  // folder or list it came from.
  int32_t KeepShare() {
    std::string root = many_ == Many::Folder          ? WithSlash(inputRoot_)
                       : many_ == Many::List          ? FolderPart(inputRoot_)
                       : many_ == Many::StandardInput ? CurrentFolder()
                                                      : FolderPart(inputPath_);
    ConversionQueue share;
    for (const auto& [path, entry] : queue_) {
      const std::string_view relative =
          !root.empty() && path.starts_with(root) ? std::string_view(path).substr(root.size()) : std::string_view(path);
      if (ShareOf(relative, shardCount_) == shardIndex_) share.Add(path, entry);
    }
    queue_ = std::move(share);
    return int32_t(queue_.size());
  }

  // A line of the report, written as the file ends, so that a run cut short leaves the lines
  // of the files it finished.
  void Report(const FileJob& job, const FileResult& result) { WriteReportLine(job.index, LineOf(job, result)); }
  // The report names standard input and output "-", not the private files that stand for them.
  std::string LineOf(const FileJob& job, const FileResult& result) const {
    FileJob named = job;
    if (pictureFromStandardInput_) named.InputPath = "-";
    if (toStandardOutput_ && !result.OutputPath.empty()) return ReportLine(named, result, "-");
    return ReportLine(named, result);
  }
  void WriteReportLine(size_t index, std::string line) {
    std::lock_guard<std::mutex> lock(reporting_);
    if (reportClosed_) return;
    if (index < ended_.size()) ended_[index] = true;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), report_);
    std::fflush(report_);
  }

  // A run left while files were still in hand: the report ends with those files, stopped, and
  // takes no more lines from the runner it leaves behind.
  void ReportFilesInHand(int32_t taken) {
    if (!report_) return;
    for (size_t i = 0; i < size_t(std::max(taken, 0)) && i < queue_.size(); ++i) {
      {
        std::lock_guard<std::mutex> lock(reporting_);
        if (ended_[i]) continue;
      }
      FileJob job;
      job.InputPath = queue_[i].first;
      job.index = i;
      FileResult stopped;
      stopped.Fail(kAbandonedReason);
      Report(job, stopped);
    }
    std::lock_guard<std::mutex> lock(reporting_);
    reportClosed_ = true;
  }

  // "120/1000 files, 2 failed, 85.3 files/s, 00:00:01 elapsed, 00:00:10 left"
  std::string ProgressLine(int32_t queued, int64_t started) {
    int32_t done, failed;
    {
      std::lock_guard<std::mutex> lock(control_.progress.Lock);
      done = control_.progress.FilesDone;
      failed = int32_t(control_.progress.Failures.size());
    }
    const int64_t elapsed = MonotonicMs() - started;
    const double rate = elapsed > 0 ? done * 1000.0 / double(elapsed) : 0;
    char line[160];
    std::snprintf(line, sizeof line, "%d/%d files, %d failed, %.1f files/s, %s elapsed, %s left", done, queued, failed,
                  rate, Clock(elapsed).c_str(),
                  done > 0 ? Clock(elapsed * (queued - done) / done).c_str() : "--:--:--");
    return line;
  }

  static std::string Clock(int64_t ms) {
    const int64_t s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
  }

  void Status(const std::string& line) {
    if (!quiet_) console_.Line(line);
  }
  void Debug(const std::string& line) {
    if (debug_) console_.Line(line);
  }
  void Always(const std::string& line) { console_.Line(line); }
  // Standard output exactly as ever; standard error gets the same line, so that a script
  // that keeps only the errors sees why the run failed.
  bool Fail(const char* message) {
    const std::string line = std::string("Error: ") + message;
    console_.Line(line);
    console_.ErrorLine(line);
    return false;
  }
  static std::string N(int64_t value) { return std::to_string(value); }

  bool CheckInput() {
    Debug("Input: " + inputRoot_);
    // Many pictures: "-" (a list on standard input), a folder, or a list file.
    if (inputRoot_ == "-") {
      const OnStandardInput read = PictureOnStandardInput();
      if (read == OnStandardInput::Failed) return Fail("Invalid input file");
      if (read == OnStandardInput::List) many_ = Many::StandardInput;
    } else if (IsFolder(inputRoot_)) {
      many_ = Many::Folder;
    } else if (IsListFile(inputRoot_) && FileSize(inputRoot_) > 0) {
      many_ = Many::List;
    }
    if (many_ != Many::No) {
      // Without -o each output goes beside its input, as for one file.
      besideInputs_ = outputFolder_.empty();
      if (besideInputs_) outputFolder_ = many_ == Many::Folder ? WithSlash(inputRoot_) : FolderPart(inputRoot_);
      return true;
    }
    if (!inputPath_.empty()) {  // the picture on standard input, kept as "stdin.png"
      inputRoot_.clear();
      return true;
    }
    if (ExtensionPart(inputRoot_).empty()) return Fail("Invalid input file");
    inputPath_ = inputRoot_;
    inputRoot_.clear();
    if (FileSize(inputPath_) <= 0) return Fail("Invalid input file");
    return true;
  }

  bool CheckOutput() {
    if (outputFolder_ == "-") {
      // The JPEG of one picture goes to standard output: it is written in the private folder,
      // then copied out.
      Debug("Output: -");
      std::string why;
      if (many_ != Many::No) return Fail("Invalid output folder");
      if (!MakePrivateFolder(why)) {
        console_.ErrorLine("-: " + why);
        return Fail("Invalid output folder");
      }
      toStandardOutput_ = true;
      outputFolder_ = privateFolder_;
      return true;
    }
    if (outputFolder_.empty()) outputFolder_ = pictureFromStandardInput_ ? CurrentFolder() : FolderPart(inputPath_);
    Debug("Output: " + outputFolder_);
    switch (CheckOutputFolder(outputFolder_, FolderRules::CommandLine)) {
      case RunFault::IncorrectOutputFolder:
        return Fail("Incorrect output folder");
      case RunFault::None:
        return true;
      default:
        return Fail("Invalid output folder");
    }
  }

  bool CheckFormat() {
    if (outputFormat_.empty()) outputFormat_ = AllowedOutputFormats().front();
    Debug("Conversion: " + outputFormat_);
    if (CheckOutputFormat(outputFormat_) != RunFault::None) return Fail("Invalid conversion type");
    Debug("JPG BPP: " + N(s_.JPGBPP));
    Debug("JPG Quality: " + N(s_.JPGQuality));
    Debug("JPG Chroma Subsampling: " + VocabularyWord(kVocJpgChroma, s_.JPGChroma));
    Debug("JPG Save As: " + VocabularyWord(kVocJpgSaveAs, s_.JPGSaveAs));
    // Only when asked for: the listing of a run without one stays as it was.
    if (s_.JPGMaxSize != 0) Debug("JPG Max Size: " + N(s_.JPGMaxSize));
    if (s_.JPGMaxSize < 0) return Fail("Invalid jpg-max-size value");
    switch (CheckJpegSettings(s_)) {
      case RunFault::InvalidDepth:
        return Fail("Invalid jpg-bpp value");
      case RunFault::InvalidQuality:
        return Fail("Invalid jpg-quality value");
      default:
        break;
    }
    // Listed only when chosen, so that a run without them lists what it always did.
    if (s_.BackgroundColor != "FFFFFF") Debug("Background: " + s_.BackgroundColor);
    if (s_.KeepMetadata != "all") Debug("Metadata: " + s_.KeepMetadata);
    if (s_.IfLarger != 0) Debug("If Larger: " + VocabularyWord(kVocIfLarger, s_.IfLarger));
    if (s_.Colour != 0) Debug("Colour: " + VocabularyWord(kVocColour, s_.Colour));
    if (s_.ColourIntent != 0) Debug("Colour Intent: " + VocabularyWord(kVocColourIntent, s_.ColourIntent));
    switch (CheckPngChoices(s_)) {
      case RunFault::InvalidBackground:
        return Fail("Invalid background value");
      case RunFault::InvalidMetadata:
        return Fail("Invalid metadata value");
      case RunFault::InvalidIfLarger:
        return Fail("Invalid if-larger value");
      case RunFault::InvalidColour:
        return Fail("Invalid colour value");
      case RunFault::InvalidColourIntent:
        return Fail("Invalid colour-intent value");
      default:
        return true;
    }
  }

  bool CheckImageOptions() {
    if (s_.DoImageRotation) {
      Debug("Image Rotation Type: " + VocabularyWord(kVocRotationType, s_.ImageRotationType));
      Debug("Image Rotation: " + N(s_.ImageRotation));
      Debug("Image Rotation Back Color: " + s_.ImageRotationBackColor);
    }
    if (s_.DoImageResize) {
      Debug("Width: " + N(s_.ImageWidth) + " " + VocabularyWord(kVocUnit, s_.ImageWidthUnit));
      if (CheckResize(s_) == RunFault::InvalidWidth) return Fail("Invalid width value");
      Debug("Height: " + N(s_.ImageHeight) + " " + VocabularyWord(kVocUnit, s_.ImageHeightUnit));
      if (CheckResize(s_) == RunFault::InvalidHeight) return Fail("Invalid height value");
      Debug("Keep Aspect Ratio: " + N(s_.KeepAspectRatio));
      Debug("Image Resize Type: " + VocabularyWord(kVocResizeType, s_.ImageResizeType));
      Debug("Image Resize Algorithm: " + VocabularyWord(kVocResizeAlgorithm, s_.ImageResizeAlgorithm));
    }
    Debug("Flip Horizontal: " + N(s_.DoImageFlipHorizontal));
    Debug("Flip Vertical: " + N(s_.DoImageFlipVertical));
    if (s_.DoImageColorCorrection) {
      const RunFault fault = CheckColourCorrection(s_);
      Debug("Brightness: " + N(s_.ImageBrightness));
      if (fault == RunFault::InvalidBrightness) return Fail("Invalid brightness value");
      Debug("Contrast: " + N(s_.ImageContrast));
      if (fault == RunFault::InvalidContrast) return Fail("Invalid contrast value");
      Debug("Gamma: " + FormatFloat(s_.ImageGamma, 2));
      if (fault == RunFault::InvalidGamma) return Fail("Invalid gamma value");
      Debug("Invert: " + N(s_.ImageInvert));
    }
    Debug("Greyscale: " + N(s_.DoImageGreyscale));
    if (s_.DoImageThreshold) Debug("Image Threshold: " + N(s_.ImageThreshold));
    if (s_.DoImageDither) Debug("Image Dithering Algorithm: " + VocabularyWord(kVocDither, s_.ImageDitherAlgorithm));
    Debug("Frame: " + VocabularyWord(kVocFrame, s_.DoFrame));
    if (s_.DoFrame == 1) {
      Debug("Frame left: " + N(s_.SolidLeft));
      Debug("Frame right: " + N(s_.SolidRight));
      Debug("Frame top: " + N(s_.SolidTop));
      Debug("Frame bottom: " + N(s_.SolidBottom));
      Debug("Frame left color: " + s_.SolidLeftColor);
      Debug("Frame right color: " + s_.SolidRightColor);
      Debug("Frame top color: " + s_.SolidTopColor);
      Debug("Frame bottom color: " + s_.SolidBottomColor);
      Debug("Frame opacity: " + N(s_.SolidOpacity));
    }
    return true;
  }

  bool CheckWatermark() {
    Debug("Watermark: " + VocabularyWord(kVocWatermark, s_.DoWatermark));
    if (s_.DoWatermark == 1) {
      Debug("Watermark text: " + s_.Text);
      Debug("Watermark font: " + s_.Font);
      Debug("Watermark font size: " + N(s_.FontSize));
      Debug("Watermark font leading: " + N(s_.FontLeading));
      Debug("Watermark font color: " + s_.FontColor);
      Debug("Watermark font style: " + VocabularyWord(kVocFontStyle, s_.FontStyle));
      Debug("Watermark font effect: " + VocabularyWord(kVocFontEffect, s_.FontEffect));
      Debug("Watermark text antialiasing: " + N(s_.TextAntialiasing));
      Debug("Watermark text alignment: " + VocabularyWord(kVocTextAlignment, s_.TextAlignment));
      Debug("Watermark text padding: " + N(s_.TextPadding));
      Debug("Watermark text opacity: " + N(s_.TextOpacity));
      Debug("Watermark background color: " + s_.BackColor);
      Debug("Watermark background opacity: " + N(s_.BackOpacity));
      Debug("Watermark boundary: " + VocabularyWord(kVocBoundary, s_.TextBoundary));
      Debug("Watermark position: " + VocabularyWord(kVocPosition, s_.TextPosition));
      Debug("Watermark offset (x/y): " + N(s_.TextXOffset) + "/" + N(s_.TextYOffset));
      Debug("Watermark rotation: " + N(s_.TextRotation));
      Debug("Watermark size/mode: " + VocabularyWord(kVocSize, s_.TextSize));
      if (rastello::CheckWatermark(s_, font_) != RunFault::None) return Fail("Invalid watermark font");
    } else if (s_.DoWatermark == 2) {
      Debug("Watermark image: " + s_.Image);
      Debug("Watermark greyscale: " + N(s_.ImageGreyscale));
      Debug("Watermark opacity: " + N(s_.ImageOpacity));
      Debug("Watermark boundary: " + VocabularyWord(kVocBoundary, s_.ImageBoundary));
      Debug("Watermark position: " + VocabularyWord(kVocPosition, s_.ImagePosition));
      Debug("Watermark offset (x/y): " + N(s_.ImageXOffset) + "/" + N(s_.ImageYOffset));
      Debug("Watermark rotation: " + N(s_.WatermarkImageRotation));
      Debug("Watermark size/mode: " + VocabularyWord(kVocSize, s_.ImageSize));
      if (rastello::CheckWatermark(s_, font_) != RunFault::None) return Fail("Invalid watermark image");
    }
    return true;
  }

  bool ListNaming() {
    Debug("Filename Mask: " + s_.FilenameMask);
    Debug("File Timestamp: " + VocabularyWord(kVocFileTimestamp, s_.FileTimestamp));
    if (s_.FileTimestamp == 2) Debug("Custom Timestamp: " + N(s_.CustomTimestamp));
    Debug("Keep Subfolders: " + N(s_.KeepSubfolders));
    if (many_ != Many::No) Debug("Jobs: " + (request_.jobs > 0 ? N(request_.jobs) : std::string("one per core")));
    return CheckRunChoices();
  }

  // What the options beyond the classic ones ask of the run; each listed only when given.
  bool CheckRunChoices() {
    if (s_.IfOutputExists != 0) {
      Debug("If Output Exists: " + VocabularyWord(kVocIfExists, s_.IfOutputExists));
      if (s_.IfOutputExists != 1 && s_.IfOutputExists != 3) return Fail("Invalid if-exists value");
    }
    if (request_.update) {
      Debug("Update: 1");
      if (MaskNamesRunNumbers(s_)) return Fail("--update cannot be used with %rnd% or %n%");
    }
    if (!request_.shard.empty()) {
      Debug("Shard: " + request_.shard);
      if (!ReadShard(request_.shard, shardIndex_, shardCount_)) return Fail("Invalid shard value");
    }
    if (!request_.report.empty()) {
      Debug("Report: " + request_.report);
      if (request_.report == "-") {
        // Standard output holds nothing else only in a quiet run, and not when it holds the JPEG.
        if (!quiet_ || toStandardOutput_) return Fail("Invalid report file");
        report_ = stdout;
      } else {
        reportFile_.reset(std::fopen(request_.report.c_str(), "w"));
        if (!reportFile_) return Fail("Invalid report file");
        report_ = reportFile_.get();
      }
    }
    return true;
  }

  static std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
  }

  const ParsedCommandLine& request_;
  const Settings& s_;
  std::string inputRoot_, inputPath_, outputFolder_, outputFormat_;
  RunPlan plan_;
  ConversionQueue queue_;
  RunControl control_;
  NameCounters counters_;
  RunOptions options_;
  bool quiet_;
  Console& console_;
  bool debug_;
  Many many_ = Many::No;
  bool besideInputs_ = false;
  bool importProblems_ = false;
  std::string standardInputHead_;  // what was read of a list on standard input to tell
  std::string privateFolder_;      // for a picture on standard input and a JPEG for standard output
  bool pictureFromStandardInput_ = false, toStandardOutput_ = false;
  std::string outputPath_;          // of the last file that ended
  FileJob standardOutputJob_;       // the picture whose JPEG goes to standard output,
  std::string standardOutputLine_;  // and its report line, written once the JPEG is copied
  int32_t listProblems_ = 0;        // entries of a list that could not be queued
  int32_t shardIndex_ = 0, shardCount_ = 0;
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, FileCloser> reportFile_;
  std::FILE* report_ = nullptr;
  std::mutex reporting_;       // the report and the two below, shared with the runner's threads
  std::vector<bool> ended_;    // the files of the queue the report has a line for
  bool reportClosed_ = false;  // once the run was left
  FontHandle font_;            // lives for the run, freed when it ends
};

}  // namespace

namespace {

// A run whose JPEG goes to standard output says nothing else there; its errors go on to
// standard error.
class ErrorsOnlyConsole final : public Console {
 public:
  explicit ErrorsOnlyConsole(Console& console) : console_(console) {}
  void Line(std::string_view) override {}
  void ErrorLine(std::string_view text) override { console_.ErrorLine(text); }
  void SetTitle(std::string_view) override {}
  void WaitKey() override { console_.WaitKey(); }
  bool Status(std::string_view text) override { return console_.Status(text); }

 private:
  Console& console_;
};

}  // namespace

int RunCommandLine(const ParsedCommandLine& request, bool quiet, Console& console) {
  if (request.output == "-") {
    ErrorsOnlyConsole errorsOnly(console);
    return Run(request, true, errorsOnly).Go();
  }
  return Run(request, quiet, console).Go();
}

}  // namespace rastello
