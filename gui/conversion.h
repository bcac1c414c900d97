#pragma once
// What the Convert button checks before a run starts, without widgets: the window's choices
// are read into the run, validated in a fixed order, and the output format prepared.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/run/checks.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/run_control.h"
#include "settings/settings.h"

namespace rastello::gui {

struct WindowRun;

struct ConversionChoices {
  std::string inputField;    // the input field's text
  std::string folderText;    // the output folder box's text
  std::string outputFormat;  // the extension of the chosen format
  // The files and folders chosen together when there are several or a folder; when set, they
  // are the input and the field's text (a summary) is not.
  std::vector<std::string> inputs;
  // Files taken off the list of what will be converted: not queued.
  std::set<std::string> removed;
};

// Why a run does not start: the warning to show, and whether the status bar goes back to
// "Ready" (the watermark checks leave it at "Preparing...").
struct Refusal {
  std::string warning;
  bool ready = true;
};

// The window's words for a fault the plan's builder found: the warning names the value at
// fault where it has one (`folder` for the output folder's faults).
Refusal RefusalOf(RunFault fault, const Settings& settings, const std::string& folder = {});

// Fills InputPath, the queue and OutputFolder (ending in "/") from the choices and checks them:
// the queue, then every check the command line makes (PlanRun), in its order. Nothing when the
// run can start, with its plan made (the text watermark's font in `font`, which the plan points
// to). What of `inputs` cannot be queued any more (a file removed since it was chosen) is
// added to `skipped`.
std::optional<Refusal> PrepareConversion(WindowRun& run, const ConversionChoices& choices, FontHandle& font,
                                         std::vector<FileNote>* skipped = nullptr);

}  // namespace rastello::gui
