#pragma once
// What a run of the window's inputs would convert, without widgets: the files in queue order
// with their sizes, what is left out with why, and sizes as people read them.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/session/run_control.h"

namespace rastello::gui {

struct QueuedFile {
  std::string path;
  int64_t size = 0;
};

struct QueueList {
  std::vector<QueuedFile> files;  // in queue order
  std::vector<FileNote> leftOut;  // named but not queued, with why
  int64_t Bytes() const;
};

// The files a run of `inputs` (files and folders) would convert, less those in `removed`.
QueueList ListQueue(const std::vector<std::string>& inputs, const std::set<std::string>& removed);

// A size as the desktop's file manager and the preview show it, in units of 1000: "980 bytes",
// "1.5 kB", "412.3 MB", "1.2 GB".
std::string SizeText(int64_t bytes);

}  // namespace rastello::gui
