#pragma once
// What can stop a run before any file is converted, and the checks of where and in what format
// it writes. The plan's builder (plan_builder.h) makes every check; the front ends word the
// faults their own way.
#include <string>

namespace rastello {

enum class RunFault {
  None,
  EmptyOutputFolder,
  IncorrectOutputFolder,  // holds a ".." element
  InvalidOutputFolder,    // not a folder
  InvalidFormat,
  InvalidMaxSize,
  InvalidDepth,
  InvalidQuality,
  InvalidTarget,
  InvalidBackground,
  InvalidMetadata,
  InvalidIfLarger,
  InvalidColour,
  InvalidColourIntent,
  InvalidWidth,
  InvalidHeight,
  InvalidWidths,
  InvalidHeights,
  InvalidBrightness,
  InvalidContrast,
  InvalidGamma,
  InvalidWatermarkFont,
  EmptyWatermarkImage,
  InvalidWatermarkImage,
  InvalidJobs,
  InvalidIfExists,
  UpdateWithRunNumbers,  // --update with a mask whose names depend on the run
  UpdateWithCustomDate,  // --update with every output dated alike
};

// How an output folder is taken: as the command line takes it (a relative folder is taken
// relative to the current one, one beginning with or holding a ".." element refused), or as
// the window does.
enum class FolderRules { CommandLine, Window };
// Completes `folder` (a "/" at its end) and checks it.
RunFault CheckOutputFolder(std::string& folder, FolderRules rules);

// The output format.
RunFault CheckOutputFormat(const std::string& extension);

}  // namespace rastello
