/*
 * Turns the window's choices into a run that is ready to start, or into a Refusal that explains
 * why it cannot start. PrepareConversion rebuilds the queue, takes out removed files, sets the
 * output folder and hands the settings to PlanRun. If PlanRun reports a fault, RefusalOf turns it
 * into a warning from the "Msg" strings, with the value at fault filled into its placeholders.
 * Only a run that passes every check has its plan, job count and font stored.
 */
#include "gui/conversion.h"

#include "base/text.h"
#include "engine/inputs.h"
#include "engine/run/plan_builder.h"
#include "engine/session/formats.h"
#include "gui/window_run.h"
#include "i18n/placeholders.h"
#include "i18n/strings.h"
#include "platform/files.h"
#include "settings/numbers.h"

namespace rastello::gui {

namespace {

// Looks up the message under "Msg" and fills up to three placeholders in order; ready is true, so
// the status goes back to "Ready".
Refusal Ready(std::string_view key, std::string_view s1 = {}, std::string_view s2 = {}, std::string_view s3 = {}) {
  return {FillPlaceholders(LookupString("Msg", key), s1, s2, s3), true};
}
// Same as Ready, but with at most one placeholder and ready set to false.
Refusal StillPreparing(std::string_view key, std::string_view s1 = {}) {
  return {FillPlaceholders(LookupString("Msg", key), s1), false};
}

// Decimal text for a placeholder, for example 85 becomes "85".
std::string N(int64_t value) { return std::to_string(value); }

}  // namespace

// RunFault::None breaks out to the final return, which gives an empty warning with ready still
// true.
Refusal RefusalOf(RunFault fault, const Settings& s, const std::string& folder) {
  switch (fault) {
    case RunFault::None:
      break;
    case RunFault::EmptyOutputFolder:
      return Ready("Empty output folder");
    case RunFault::IncorrectOutputFolder:
    // Both folder faults share one message, filled with the folder text PrepareConversion passes
    // in.
    case RunFault::InvalidOutputFolder:
      return Ready("Invalid output folder", folder);
    case RunFault::InvalidFormat:
      return Ready("Invalid conversion type");
    case RunFault::InvalidMaxSize:
      return Ready("Invalid maximum size", N(s.JPGMaxSize));
    case RunFault::InvalidDepth:
      return Ready("Invalid depth", N(s.JPGBPP));
    case RunFault::InvalidQuality:
      // Three placeholders: the value that was set, then the lowest and highest quality allowed.
      return Ready("Invalid quality", N(s.JPGQuality), N(JpegQuality::kLowest), N(JpegQuality::kHighest));
    case RunFault::InvalidTarget:
      return Ready("Invalid target look", s.JPGTarget);
    case RunFault::InvalidBackground:
      return Ready("Invalid background", s.BackgroundColor);
    case RunFault::InvalidMetadata:
      return Ready("Invalid metadata", s.KeepMetadata);
    case RunFault::InvalidIfLarger:
      return Ready("Invalid if larger", N(s.IfLarger));
    case RunFault::InvalidColour:
      return Ready("Invalid colour", N(s.Colour));
    case RunFault::InvalidColourIntent:
      return Ready("Invalid colour intent", N(s.ColourIntent));
    case RunFault::InvalidWidth:
      return Ready("Invalid width");
    case RunFault::InvalidHeight:
      return Ready("Invalid height");
    case RunFault::InvalidWidths:
      return Ready("Invalid widths", s.Widths);
    case RunFault::InvalidHeights:
      return Ready("Invalid heights", s.Heights);
    case RunFault::InvalidBrightness:
      return Ready("Invalid brightness", N(s.ImageBrightness));
    case RunFault::InvalidContrast:
      return Ready("Invalid contrast", N(s.ImageContrast));
    case RunFault::InvalidGamma:
      return Ready("Invalid gamma", FormatFloat(s.ImageGamma, 2));
    // The watermark checks leave the status at "Preparing...".
    case RunFault::InvalidWatermarkFont:
      return StillPreparing("Invalid watermark font", s.Font);
    case RunFault::EmptyWatermarkImage:
      return StillPreparing("Empty watermark image");
    case RunFault::InvalidWatermarkImage:
      return StillPreparing("Invalid watermark image", s.Image);
    case RunFault::InvalidJobs:
      return Ready("Invalid jobs", N(s.Jobs));
    case RunFault::InvalidIfExists:
      return Ready("Invalid if exists", N(s.IfOutputExists));
    case RunFault::UpdateWithRunNumbers:
      return Ready("Update with run numbers");
    case RunFault::UpdateWithCustomDate:
      return Ready("Update with custom date");
  }
  return {};
}

// Order matters: the queue is checked before PlanRun, and PlanRun's checks run only when the queue
// has files.
std::optional<Refusal> PrepareConversion(WindowRun& run, const ConversionChoices& choices, FontHandle& font,
                                         std::vector<FileNote>* skipped) {
  const Settings& s = run.settings;
  // Cleared on every call, so pressing Convert again does not add to the queue from the last
  // attempt.
  run.queue.clear();
  if (choices.inputs.empty()) {
    run.InputPath = std::string(TrimBlanks(choices.inputField));
    AddInputFile(run.queue, run.InputPath);
  } else {
    // Scanned again: a folder may have changed since it was chosen.
    run.InputPath.clear();
    InputScan scan;
    QueueInputPaths(run.queue, choices.inputs, OutputPlace::RunFolder, scan);
    // skipped may be null; problems are appended to what it already holds.
    if (skipped) skipped->insert(skipped->end(), scan.problems.begin(), scan.problems.end());
  }
  // Rebuilt in the queue's own order without the removed paths; for example a, b, c with {b}
  // removed gives a, c.
  if (!choices.removed.empty()) {
    ConversionQueue kept;
    for (const auto& [path, entry] : run.queue)
      if (!choices.removed.count(path)) kept.Add(path, entry);
    run.queue = std::move(kept);
  }
  run.OutputFolder = std::string(TrimBlanks(choices.folderText));

  // With nothing queued, no plan is made at all.
  if (run.queue.empty()) return Ready("Empty input files");
  PlannedRun planned = PlanRun(s, PlanRequest{run.OutputFolder, choices.outputFormat, FrontEnd::Window});
  // The folder as its check completed it, "/" and all.
  if (!planned.plan.OutputFolder.empty()) run.OutputFolder = planned.plan.OutputFolder;
  if (!planned.ok()) return RefusalOf(planned.fault, s, run.OutputFolder);
  // The run's plan, job count and the caller's font change only on success; a refusal leaves the
  // previous ones in place.
  run.plan = std::move(planned.plan);
  run.jobs = planned.jobs;
  font = std::move(planned.font);
  return std::nullopt;
}

}  // namespace rastello::gui
