#pragma once
// The bitmap path of a run of several files, in a helper process. FreeImage and the libraries
// below it are third-party code that a hostile file has crashed before; in a helper, such a
// crash costs the file in hand and the helper, which is started again for the next file, and
// the run goes on. A helper is this program started again with kBitmapHelperOption: it takes
// the run's plan once, then one job at a time, and hands back each result with the JPEG's
// bytes; the run names and writes the output.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/session/file_in_hand.h"
#include "engine/session/records.h"
#include "platform/helper_process.h"

namespace rastello {

inline constexpr const char* kBitmapHelperOption = "--bitmap-helper";

// How long a helper may take over one file before it counts as hung (stopped, or caught in a
// loop of the bitmap library) and is ended: a minute, and a second more for each megapixel the
// file's header declares, which is many times what the slowest edit of such a picture takes.
struct HelperLimit {
  int64_t baseMs = 60000;
  int64_t perMegapixelMs = 1000;
  int64_t For(uint64_t pixels) const { return baseMs + int64_t(pixels / 1000000) * perMegapixelMs; }
};

class BitmapHelper {
 public:
  // `plan` and `options` are the run's, which outlive the helper; `program` the program file to
  // start.
  BitmapHelper(const RunPlan& plan, const ConvertOptions& options, std::string program, HelperLimit limit = {});

  // ConvertBitmap for `job`, in the helper, which is started first when none runs. When the
  // helper dies on the file, or has not answered within its limit (and is ended), the file fails
  // with what became of it; when it cannot be started at all, the result is failed and `started`
  // false.
  FileResult Convert(const FileJob& job, const FileInHand& file, bool& started);
  // From another thread: ends the helper at once; the file in hand fails as stopped.
  void Stop();

 private:
  bool Start(std::string& why);

  const RunPlan& plan_;
  const ConvertOptions& options_;
  const std::string program_;
  const HelperLimit limit_;
  std::mutex mutex_;  // guards process_ against Stop
  std::unique_ptr<HelperProcess> process_;
  std::atomic<bool> stopped_{false};
};

// The helper's side, for the program's main: serves the program that started it over `fd`
// until it goes away. Returns the exit status.
int RunBitmapHelper(int fd);

}  // namespace rastello
