#pragma once
// The command line's srcset file (--srcset=FILE): for each picture whose sizes were written,
// one line of HTML srcset text, "photo-320w.jpg 320w, photo-768w.jpg 768w", its names below
// the output folder.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "engine/session/records.h"

namespace rastello {

// The srcset text of a picture's outputs written, each named below `outputFolder` when it lies
// there; "" when none was written.
std::string SrcsetLine(const FileResult& picture, const std::string& outputFolder);

class SrcsetFile {
 public:
  // Makes the file anew; "" for none. False when it cannot be made.
  bool Open(const std::string& path);
  explicit operator bool() const { return file_ != nullptr; }
  // The line of a picture that ended, written whole at once.
  void PictureEnded(const FileResult& picture, const std::string& outputFolder);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::mutex mutex_;
};

}  // namespace rastello
