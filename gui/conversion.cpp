#include "gui/conversion.h"

#include "base/text.h"
#include "engine/inputs.h"
#include "engine/run/checks.h"
#include "engine/session/formats.h"
#include "gui/window_run.h"
#include "i18n/placeholders.h"
#include "i18n/strings.h"
#include "platform/files.h"

namespace rastello::gui {

namespace {

Refusal Ready(std::string_view key, std::string_view s1 = {}) {
  return {FillPlaceholders(LookupString("Msg", key), s1), true};
}
Refusal StillPreparing(std::string_view key, std::string_view s1 = {}) {
  return {FillPlaceholders(LookupString("Msg", key), s1), false};
}

}  // namespace

std::optional<Refusal> CheckPictureSettings(const Settings& s, FontHandle& font) {
  switch (CheckResize(s)) {
    case RunFault::InvalidWidth:
      return Ready("Invalid width");
    case RunFault::InvalidHeight:
      return Ready("Invalid height");
    default:
      break;
  }
  switch (CheckWatermark(s, font)) {
    case RunFault::InvalidWatermarkFont:
      return StillPreparing("Invalid watermark font", s.Font);
    case RunFault::EmptyWatermarkImage:
      return StillPreparing("Empty watermark image");
    case RunFault::InvalidWatermarkImage:
      return StillPreparing("Invalid watermark image", s.Image);
    default:
      break;
  }
  return std::nullopt;
}

std::optional<Refusal> PrepareConversion(WindowRun& run, const ConversionChoices& choices, FontHandle& font,
                                         std::vector<FileNote>* skipped) {
  const Settings& s = run.settings;
  run.queue.clear();
  if (choices.inputs.empty()) {
    run.InputPath = std::string(TrimBlanks(choices.inputField));
    AddInputFile(run.queue, run.InputPath);
  } else {
    // Scanned again: a folder may have changed since it was chosen.
    run.InputPath.clear();
    InputScan scan;
    QueueInputPaths(run.queue, choices.inputs, OutputPlace::RunFolder, scan);
    if (skipped) skipped->insert(skipped->end(), scan.problems.begin(), scan.problems.end());
  }
  if (!choices.removed.empty()) {
    ConversionQueue kept;
    for (const auto& [path, entry] : run.queue)
      if (!choices.removed.count(path)) kept.Add(path, entry);
    run.queue = std::move(kept);
  }
  run.OutputFolder = std::string(TrimBlanks(choices.folderText));

  if (run.queue.empty()) return Ready("Empty input files");
  switch (CheckOutputFolder(run.OutputFolder, FolderRules::Window)) {
    case RunFault::None:
      break;
    case RunFault::EmptyOutputFolder:
      return Ready("Empty output folder");
    default:
      return Ready("Invalid output folder", run.OutputFolder);
  }
  if (std::optional<Refusal> refusal = CheckPictureSettings(s, font)) return refusal;
  run.plan = PlanRun(s, run.OutputFolder,
                     choices.outputFormat.empty() ? AllowedOutputFormats().front() : choices.outputFormat);
  return std::nullopt;
}

}  // namespace rastello::gui
