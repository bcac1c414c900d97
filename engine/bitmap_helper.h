#pragma once
// The bitmap path of a run of several files, in a helper process. FreeImage and the libraries
// below it are third-party code that a hostile file has crashed before; in a helper, such a
// crash costs the file in hand and the helper, which is started again for the next file, and
// the run goes on. A helper is this program started again with kBitmapHelperOption: it takes
// the run's settings once, then one file at a time, and asks the run before it takes an output
// name (Session::claims), so that the run's rules for names hold in it too.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/helper_process.h"

namespace rastello {

struct Session;

inline constexpr const char* kBitmapHelperOption = "--bitmap-helper";

class BitmapHelper {
 public:
  // `run` is the run's session, complete; `program` the program file to start.
  BitmapHelper(const Session& run, std::string program);

  // ConvertBitmap for the file of `local`, in the helper, which is started first when none
  // runs. Fills local.state as ConvertBitmap does. When the helper dies on the file, the file
  // fails with how it died; when it cannot be started at all, false with `started` false.
  bool Convert(Session& local, bool& started);
  // From another thread: ends the helper at once; the file in hand fails as stopped.
  void Stop();

 private:
  bool Start(std::string& why);

  const Session& run_;
  const std::string program_;
  std::mutex mutex_;  // guards process_ against Stop
  std::unique_ptr<HelperProcess> process_;
  std::atomic<bool> stopped_{false};
};

// The helper's side, for the program's main: serves the program that started it over `fd`
// until it goes away. Returns the exit status.
int RunBitmapHelper(int fd);

}  // namespace rastello
