// rastello: converts a PNG image to JPG from the command line, or opens its window.
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "app/bitmap_module_loader.h"
#include "app/start.h"
#include "engine/run/bitmap_helper.h"
#include "platform/console.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  // A write beyond the file-size limit should fail like a full disk, not kill the process
  // before it can remove its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  // Ctrl+C or a scheduler's SIGTERM during a save leaves no temporary file behind.
  rastello::RemoveTemporariesOnSignals();
  rastello::UseBitmapModule();
  // The program started again by a run of several files, to take the bitmap path of its files
  // (engine/run/bitmap_helper.h), talking over its standard input.
  if (argc == 2 && std::strcmp(argv[1], rastello::kBitmapHelperOption) == 0) return rastello::RunBitmapHelper(0);
  std::vector<std::string> args(argv + 1, argv + argc);
  rastello::StdConsole console;
  return rastello::RunProgram(args, console);
}
