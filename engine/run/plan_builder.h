#pragma once
// The plan's builder: the one place where a front end's settings become a run's plan, for the
// command line and the window alike. Each setting is read into the plan's typed records and
// checked once, in the order the command line lists them; the first fault ends the making.
// Nothing else in the engine reads the settings record.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/run/checks.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/records.h"

namespace rastello {

struct Settings;

// Who asks for the plan. The command line and the window take an output folder by their own
// rules (FolderRules), and only the window can ask about an output that exists; the preview
// writes nothing, so it has no folder to check.
enum class FrontEnd { CommandLine, Window, Preview };

struct PlanRequest {
  std::string outputFolder;  // as given; completed into the plan
  std::string outputFormat;  // "" for the first the program writes
  FrontEnd front = FrontEnd::CommandLine;
};

// A plan, or why there is none.
struct PlannedRun {
  RunFault fault = RunFault::None;  // the first check that failed; the plan is then unfinished
  RunPlan plan;
  // A text watermark's font, which plan.watermarkFont points to; it lives as long as this.
  FontHandle font;
  int32_t jobs = 0;  // files converted side by side; 0 for one per core

  bool ok() const { return fault == RunFault::None; }
};

PlannedRun PlanRun(const Settings& settings, const PlanRequest& request);

// The records of the steps as the settings give them, unchecked: PlanRun checks them.
Geometry GeometryOf(const Settings& settings);
ColourChoice ColourChoiceOf(const Settings& settings);
ColourSteps ColourStepsOf(const Settings& settings);
Frame FrameOf(const Settings& settings);
Watermark WatermarkOf(const Settings& settings);

// The faults PlanRun finds, in the order it checks for them.
const std::vector<RunFault>& PlanChecks();

}  // namespace rastello
