#include "app/cli_run.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli_input.h"
#include "app/cli_listing.h"
#include "app/cli_report.h"
#include "app/cli_several.h"
#include "app/cli_srcset.h"
#include "app/command_line.h"
#include "base/text.h"
#include "engine/run/plan_builder.h"
#include "engine/run/run_queue.h"
#include "engine/run/shard.h"
#include "engine/run/update_memo.h"
#include "engine/session/formats.h"
#include "i18n/placeholders.h"
#include "i18n/strings.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/helper_process.h"
#include "settings/numbers.h"

namespace rastello {

namespace {

constexpr const char* kCannotWriteStandardOutput = "cannot write the JPEG to standard output";
// Some files failed because of where they come from or go (their file systems, the machine).
constexpr int kExitEnvironment = 3;

// One command-line run: what -i names, the plan and its checks with the -d listing, the queue,
// the conversion of one file here or of several side by side, and the summary.
class Run {
 public:
  Run(const ParsedCommandLine& request, bool quiet, Console& console)
      : request_(request),
        s_(SettingsOf(request)),
        input_(request.input, console),
        outputFolder_(request.output),
        outputFormat_(request.conversion),
        quiet_(quiet),
        debug_(request.debug),
        console_(console) {}

  int Go() {
    Status(LookupString("General", "Preparing"));
    Debug("Input: " + request_.input);
    if (!input_.Check(outputFolder_ == "-") && !Fail("Invalid input file")) return 1;
    if (!PrepareOutput() || !CheckPlan()) return 1;
    report_.NameStandardStreams(input_.FromStandardInput(), toStandardOutput_);

    Status(LookupString("General", "Importing"));
    int32_t queued = input_.Queue(queue_, report_);
    const bool hadFiles = shardCount_ > 0 && queued > 0;  // before the share was taken
    if (shardCount_ > 0) queued = input_.KeepShare(queue_, shardIndex_, shardCount_);
    Status(FillPlaceholders(LookupString("Msg", "Import complete"), std::to_string(queued)));
    if (std::string why; !report_.Start(queue_, planned_.plan, why)) {
      console_.ErrorLine(why);
      Fail("Invalid report file");
      return 1;
    }
    // A share of a split that got no file has done all it was given.
    if (queued == 0 && hadFiles) {
      Status(LookupString("Msg", input_.Problems() ? "Conversion complete with errors" : "Conversion complete"));
      Status(Count(0, input_.ListProblems(), 0, 0));
      return Ending(input_.Problems() ? 1 : 0);
    }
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
    report_.Expect(queue_.size());
    options_.writeDirectly = writeDirectly_;
    // Names the mask gives only once a file is converted may still fall on the report.
    report_.Identity(options_.keepOffDevice, options_.keepOffInode);
    if (!request_.run.updateFrom.empty()) options_.updateFrom = &updateFrom_;
    options_.fileEnded = [this](const FileJob& job, const FileResult& result) {
      outputPath_ = result.OutputPath;
      if (result.failed() && result.environment) ++environmentFailures_;
      if (report_) {
        if (result.outputs.empty()) report_.FileEnded(job, result);
        for (const FileResult& output : result.outputs) report_.FileEnded(job, output);
      }
      srcset_.PictureEnded(result, planned_.plan.OutputFolder);
    };
    // What -i names beside a single picture goes the way of many, whose ending says what of the
    // list or folder was left out, however few files it gave.
    if (queued > 1 || input_.Several()) return Several(queued);
    return One(queued);
  }

 private:
  // The output folder as given, or as it defaults; "-" stands for standard output: the JPEG of
  // one picture is written in the private folder, then copied out.
  bool PrepareOutput() {
    if (outputFolder_ == "-") {
      Debug("Output: -");
      std::string why;
      if (input_.Several()) return Fail("Invalid output folder");
      outputFolder_ = input_.PrivateFolder(why);
      if (outputFolder_.empty()) {
        console_.ErrorLine("-: " + why);
        return Fail("Invalid output folder");
      }
      toStandardOutput_ = true;
      return true;
    }
    // Without -o each output goes beside its input, as for one file.
    if (outputFolder_.empty()) {
      outputFolder_ = input_.DefaultOutputFolder();
      if (input_.Several()) input_.PlaceOutputsBesideInputs();
    }
    Debug("Output: " + outputFolder_);
    return true;
  }

  // The plan and every check, listed with -d from the option table: the first fault ends the
  // listing with its error line, as each check's values are listed above it.
  bool CheckPlan() {
    planned_ = PlanRun(s_, PlanRequest{outputFolder_, outputFormat_, FrontEnd::CommandLine});
    switch (planned_.fault) {
      case RunFault::IncorrectOutputFolder:
      case RunFault::InvalidOutputFolder:
        return Fail(CommandLineWords(planned_.fault));
      default:
        break;
    }
    Debug("Conversion: " + (outputFormat_.empty() ? AllowedOutputFormats().front() : outputFormat_));
    if (planned_.fault == RunFault::InvalidFormat) return Fail(CommandLineWords(planned_.fault));
    const ListingInput listing{s_, request_.run, input_.Several()};
    const std::optional<std::string> error = WriteListing(
        listing, [this](const std::string& line) { Debug(line); }, [this](const OptionInfo& row) { return Stop(row); });
    if (error) return Fail(*error);
    // Standard output takes one JPEG, not a picture's several.
    if (toStandardOutput_ && planned_.plan.ladder.on()) return Fail("Invalid output folder");
    planned_.plan.debug = debug_;
    return true;
  }

  // The error that ends the run after a row of the listing: a fault of the plan told there, or
  // a check of the run's own choices.
  std::optional<std::string> Stop(const OptionInfo& row) {
    for (const RunFault fault : row.reports)
      if (fault != RunFault::None && fault == planned_.fault) return CommandLineWords(fault);
    const auto* choice = std::get_if<std::string RunChoices::*>(&row.field);
    if (!choice) return std::nullopt;
    const RunChoices& run = request_.run;
    if (*choice == &RunChoices::shard && !run.shard.empty() && !TakeShard()) return InvalidValue(row);
    if (int32_t count = 0; *choice == &RunChoices::shardCount && !run.shardCount.empty() &&
                           (!ReadShardCount(run.shardCount, count) || !AutomaticShard()))
      return InvalidValue(row);
    if (*choice == &RunChoices::report) {
      std::string why;
      if (!report_.Open(run.report, quiet_, toStandardOutput_, why)) {
        if (!why.empty()) console_.ErrorLine(why);
        return std::string("Invalid report file");
      }
    }
    if (*choice == &RunChoices::updateFrom && !run.updateFrom.empty()) {
      std::string why;
      if (!updateFrom_.Load(run.updateFrom, why)) {
        console_.ErrorLine(run.updateFrom + ": " + why);
        return InvalidValue(row);
      }
    }
    if (*choice == &RunChoices::write && !run.write.empty()) {
      const std::string word = AsciiLower(run.write);
      if (word != "atomic" && word != "direct") return InvalidValue(row);
      writeDirectly_ = word == "direct";
    }
    if (*choice == &RunChoices::srcset && !srcset_.Open(run.srcset)) return std::string("Invalid srcset file");
    return std::nullopt;
  }

  bool AutomaticShard() const { return AsciiLower(request_.run.shard) == "auto"; }

  // --shard=I/N, or the share the scheduler's variables give with --shard=auto; the run's first
  // line on standard error with -d says which it is. A --shard-count that cannot be read is
  // told on its own line of the listing.
  bool TakeShard() {
    const RunChoices& run = request_.run;
    std::string from;
    if (AutomaticShard()) {
      int32_t given = 0;
      if (!run.shardCount.empty() && !ReadShardCount(run.shardCount, given)) return true;
      if (!ShardFromEnvironment([](const char* name) { return std::getenv(name); }, given, shardIndex_, shardCount_,
                                from)) {
        if (!from.empty()) console_.ErrorLine("--shard=auto: " + from + " gives no share");
        return false;
      }
      from = " (" + from + ")";
    } else if (!ReadShard(run.shard, shardIndex_, shardCount_)) {
      return false;
    }
    if (debug_) console_.ErrorLine("Shard " + std::to_string(shardIndex_) + "/" + std::to_string(shardCount_) + from);
    return true;
  }

  // One picture, on this thread.
  int One(int32_t queued) {
    const int32_t converted = RunQueue(planned_.plan, queue_, control_, counters_, options_);
    ProgressInfo& p = control_.progress;
    if (toStandardOutput_) {
      std::string jpeg, why;
      const bool copied = converted == 0 ||
                          (!outputPath_.empty() && ReadWholeFile(outputPath_, jpeg) && WriteStandardOutput(jpeg, &why));
      report_.StandardOutputCopied(copied, kCannotWriteStandardOutput);
      if (!copied) {
        console_.ErrorLine(std::string("-: ") + kCannotWriteStandardOutput + (why.empty() ? "" : ": " + why));
        return Ending(1);
      }
    }
    // A file skipped as asked (If Larger) ends the run as a converted one does.
    if (converted > 0 || p.FilesSkipped > 0) {
      // Saved all the same, as a picture that cannot be used is left out; only standard
      // error says so.
      for (const FileNote& note : p.Notes) console_.ErrorLine(Shown(note.path) + ": " + note.text);
      // The one file of a folder or list whose other names could not be queued: those are
      // named above, and the run does not say it is complete.
      Status(LookupString("Msg", input_.Problems() ? "Conversion complete with errors" : "Conversion complete"));
      Status(Count(converted, queued, p.FilesSkipped, p.OutputsWritten));
      return Ending(input_.Problems() ? 1 : 0);
    }
    Always(LookupString("Msg", "Conversion is not complete"));
    for (const FileNote& failure : p.Failures) console_.ErrorLine(Shown(failure.path) + ": " + failure.text);
    return Ending(1);
  }

  // A file as standard error names it: a picture that came on standard input is "-", not the
  // private copy it was read from.
  std::string Shown(const std::string& path) const {
    return input_.FromStandardInput() && path == input_.StandardInputCopy() ? std::string("-") : path;
  }

  // Several files on a pool of workers (SeveralFiles).
  int Several(int32_t queued) {
    options_.helperProgram = ProgramFile();
    options_.jobs = planned_.jobs;
    if (planned_.jobs > MostJobs())
      console_.ErrorLine("--jobs=" + std::to_string(planned_.jobs) + " is more than this machine can use; " +
                         std::to_string(MostJobs()) + " files are converted side by side");
    SeveralFiles several(console_, !quiet_ && !debug_);
    several.Run(planned_.plan, queue_, control_, counters_, options_, queued);
    if (several.Left()) report_.FilesInHand(queue_, several.Taken());
    ProgressInfo& p = control_.progress;
    std::lock_guard<std::mutex> lock(p.Lock);
    for (const FileNote& note : p.Notes) console_.ErrorLine(note.path + ": " + note.text);
    for (const FileNote& failure : p.Failures) console_.ErrorLine(failure.path + ": " + failure.text);
    const int32_t converted = p.FilesConverted;
    if (several.Left())
      console_.ErrorLine("the files still in hand had not ended " + FormatFloat(float(several.LeftAfterSeconds()), 1) +
                         " s after the signal; nothing of them was written");
    const std::string count = Count(converted, queued + input_.ListProblems(), p.FilesSkipped, p.OutputsWritten);
    if (several.Signal() != 0) {
      Always(LookupString("Msg", "Conversion is not complete"));
      Status(count);
      several.EndAsSignalled();
    }
    if (converted == 0 && (p.FilesSkipped == 0 || !p.Failures.empty())) {
      Always(LookupString("Msg", "Conversion is not complete"));
      return Ending(1);
    }
    // Some files converted: the ending says whether any was left out, as the window's does.
    const bool clean = p.Failures.empty() && !input_.Problems();
    Status(LookupString("Msg", clean ? "Conversion complete" : "Conversion complete with errors"));
    Status(count);
    return Ending(clean ? 0 : 1);
  }

  // The exit code of a run that went its way, `code` by the files: 3 instead when a file failed
  // because of where it comes from or goes, or the report could not be written, so that a retry
  // policy can tell a sick machine from a bad picture.
  int Ending(int code) {
    std::string why;
    const bool reportFailed = report_.Failed(why);
    if (reportFailed) console_.ErrorLine("Error: " + why);
    return reportFailed || environmentFailures_ > 0 ? kExitEnvironment : code;
  }

  static Settings SettingsOf(const ParsedCommandLine& request) {
    Settings s = request.settings;
    // An earlier run's report tells which outputs are up to date.
    if (!request.run.updateFrom.empty()) s.UpdateOutputs = 1;
    return s;
  }

  // "Files converted: K of N", how many were skipped when any were, and with several sizes a
  // picture, how many JPEGs were written.
  std::string Count(int32_t converted, int32_t files, int32_t skipped, int32_t outputs) const {
    std::string count =
        skipped == 0
            ? FillPlaceholders(LookupString("Msg", "Files converted"), std::to_string(converted), std::to_string(files))
            : FillPlaceholders(LookupString("Msg", "Files converted and skipped"), std::to_string(converted),
                               std::to_string(files), std::to_string(skipped));
    if (planned_.plan.ladder.on())
      count += ", " + FillPlaceholders(LookupString("Msg", "Outputs written"), std::to_string(outputs));
    return count;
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
  bool Fail(const std::string& message) {
    const std::string line = "Error: " + message;
    console_.Line(line);
    console_.ErrorLine(line);
    return false;
  }

  const ParsedCommandLine& request_;
  const Settings s_;
  CommandLineInput input_;
  std::string outputFolder_, outputFormat_;
  bool quiet_, debug_;
  Console& console_;
  PlannedRun planned_;  // the plan, and the watermark's font for the run's life
  RunReport report_;
  SrcsetFile srcset_;
  ConversionQueue queue_;
  RunControl control_;
  NameCounters counters_;
  RunOptions options_;
  bool toStandardOutput_ = false;
  std::string outputPath_;  // of the last file that ended
  int32_t shardIndex_ = 0, shardCount_ = 0;
  bool writeDirectly_ = false;
  UpdateMemo updateFrom_;
  std::atomic<int32_t> environmentFailures_{0};
};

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
    // A reader gone early fails the copy of the JPEG, and the private folder still goes.
    KeepOnWhenStandardOutputCloses();
    ErrorsOnlyConsole errorsOnly(console);
    return Run(request, true, errorsOnly).Go();
  }
  return Run(request, quiet, console).Go();
}

}  // namespace rastello
