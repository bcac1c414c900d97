#pragma once
// Converting one file in a test as the program does, with the plan the command line would make.
#include <string>

#include "engine/run/run_queue.h"
#include "engine/session/records.h"
#include "settings/settings.h"

namespace rastello::test {

// The plan of a run with `settings` into `folder` (taken as it is), as the plan's builder makes
// it; a test fails when the builder refuses the settings. The watermark is not checked and a
// text watermark's font not loaded.
RunPlan PlanFor(const Settings& settings, const std::string& folder = "");
// The command line's default settings, changed by `change` when given.
Settings DefaultSettings();

// ConvertFile for one file: the result with the JPEG in hand, nothing written.
FileResult ConvertOne(const RunPlan& plan, const std::string& input, const ConvertOptions& options = {});

// The whole run of one file, as the command line runs it: converted, named and written. The
// result as it ended (its JPEG written, so no longer in hand).
FileResult RunOne(const RunPlan& plan, const std::string& input, const ConvertOptions& options = {});

}  // namespace rastello::test
