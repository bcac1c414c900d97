#pragma once
// The checks a run passes before any file is converted, and the plan they leave. Both front ends
// call these; each words the faults and orders the checks its own way.
#include <string>

#include "engine/session/bitmap_path.h"
#include "engine/session/records.h"

namespace rastello {

enum class RunFault {
  None,
  EmptyOutputFolder,
  IncorrectOutputFolder,  // holds a ".." element
  InvalidOutputFolder,    // not a folder
  InvalidFormat,
  InvalidDepth,
  InvalidQuality,
  InvalidWidth,
  InvalidHeight,
  InvalidBrightness,
  InvalidContrast,
  InvalidGamma,
  InvalidWatermarkFont,
  EmptyWatermarkImage,
  InvalidWatermarkImage,
  InvalidBackground,
  InvalidMetadata,
  InvalidIfLarger,
  InvalidColour,
  InvalidColourIntent,
};

// How an output folder is taken: as the command line takes it (a relative folder is taken
// relative to the current one, one beginning with or holding a ".." element refused), or as
// the window does.
enum class FolderRules { CommandLine, Window };
// Completes `folder` (a "/" at its end) and checks it.
RunFault CheckOutputFolder(std::string& folder, FolderRules rules);

// The output format and the JPEG's depth and quality.
RunFault CheckOutputFormat(const std::string& extension);
RunFault CheckJpegSettings(const Settings& settings);
// A resize's sizes.
RunFault CheckResize(const Settings& settings);
// The colour correction's values.
RunFault CheckColourCorrection(const Settings& settings);
// What the JPEG makes of what a PNG has that it has not: the background behind transparent
// parts (six hexadecimal digits), the metadata kept (ParseMetadataChoice), what becomes of a
// JPEG larger than its PNG, and of its colour space.
RunFault CheckPngChoices(const Settings& settings);
// The watermark: a text watermark's font, loaded into `font`; a picture watermark's file.
RunFault CheckWatermark(const Settings& settings, FontHandle& font);

// The plan of a run with these settings into `folder` (checked) in the format `extension`: the
// depth and the JPEG options the settings give.
RunPlan PlanRun(const Settings& settings, const std::string& folder, const std::string& extension);

}  // namespace rastello
