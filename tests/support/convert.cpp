/*
 * Wraps the engine's conversion for tests: PlanFor and DefaultSettings build a plan, ConvertOne
 * calls ConvertFile on a fresh job and file holder, and RunOne puts one file through RunQueue and
 * keeps what its end callback reports.
 */
#include "support/convert.h"

#include "engine/convert.h"
#include "engine/run/checks.h"

namespace rastello::test {

RunPlan PlanFor(const Settings& settings, const std::string& folder) { return PlanRun(settings, folder, "jpg"); }

Settings DefaultSettings() {
  Settings settings;
  ResetSettings(settings, true);
  return settings;
}

FileResult ConvertOne(const RunPlan& plan, const std::string& input, const ConvertOptions& options) {
  FileJob job;
  job.InputPath = input;
  FileInHand file;
  return ConvertFile(plan, job, file, options);
}

FileResult RunOne(const RunPlan& plan, const std::string& input, const ConvertOptions& options) {
  ConversionQueue queue;
  queue.Add(input, {});
  RunControl control;
  control.Running = true;
  NameCounters counters;
  counters.Restart();
  RunOptions run;
  run.convert = options;
  FileResult ended;
  // The callback's result is reached only during the call, so its fields are copied into `ended`,
  // which RunOne returns after RunQueue.
  run.fileEnded = [&ended](const FileJob&, const FileResult& result) {
    ended.status = result.status;
    ended.OutputPath = result.OutputPath;
    ended.FailureReason = result.FailureReason;
    ended.WatermarkSkipped = result.WatermarkSkipped;
    ended.notes = result.notes;
    ended.colour = result.colour;
    ended.facts = result.facts;
    ended.bytesIn = result.bytesIn;
    ended.bytesOut = result.bytesOut;
    ended.quality = result.quality;
    ended.trials = result.trials;
  };
  RunQueue(plan, queue, control, counters, run);
  // Stays default-constructed if RunQueue never reports the file as ended.
  return ended;
}

}  // namespace rastello::test
