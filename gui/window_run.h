#pragma once
// The window's side of a conversion, without widgets.
#include <string>

#include "engine/session/queue.h"
#include "engine/session/records.h"
#include "engine/session/run_control.h"
#include "settings/settings.h"

namespace rastello::gui {

// The window's side of a conversion: its settings, what the main window's fields chose, the
// queue, and the run that converts it.
struct WindowRun {
  Settings settings;
  std::string InputPath;     // the input field's file
  std::string InputRoot;     // the folder chosen as input, ending in "/", or ""
  std::string OutputFolder;  // ends in "/" once a run starts
  ConversionQueue queue;
  RunPlan plan;  // what PrepareConversion made of the choices
  RunControl control;
  NameCounters counters;
  std::string helperProgram;  // the program file for the bitmap path's helper processes
  int32_t jobs = 0;           // files converted side by side; 0: one per core

  // Back to a new start: fields, queue and numbering.
  void Reset() {
    InputPath.clear();
    InputRoot.clear();
    OutputFolder.clear();
    queue.clear();
    counters.Restart();
  }
};

}  // namespace rastello::gui
