// The preview's times on one picture, as the window's worker makes them: the first preview (the
// conversion, and the PNG and the JPEG decoded for a fitted view) and the refresh after a
// quality change until the view has its picture, until its score is there and until every size
// is made and the score taken, each the median of several runs; and the most memory the process
// took.
//   rastello_preview_time PICTURE.png [RUNS] [actual]   (actual: the view at 100 %, not fitted)
#include <sys/resource.h>
#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gui/preview_canvas.h"
#include "gui/preview_logic.h"
#include "platform/time.h"
#include "settings/settings.h"

namespace {

using namespace rastello;

std::vector<int64_t> conversions, complete, scored;  // of the refreshes

// Milliseconds from the request to the outcome the window would show.
int64_t Time(gui::PreviewWorker& worker, const gui::PreviewRequest& request) {
  const int64_t start = MonotonicMs();
  const uint64_t number = worker.Submit(request);
  int64_t shown = -1;
  for (;;) {
    const std::optional<gui::PreviewOutcome> outcome = worker.Take();
    if (outcome && outcome->number == number && !outcome->finer && shown < 0) {
      if (!outcome->result->converted()) std::fprintf(stderr, "failed: %s\n", outcome->result->FailureReason.c_str());
      if (request.settings.JPGQuality != 90) conversions.push_back(outcome->milliseconds);
      shown = MonotonicMs() - start;
    }
    if (outcome && outcome->number == number && outcome->scored && request.settings.JPGQuality != 90)
      scored.push_back(MonotonicMs() - start);
    if (shown >= 0 && !worker.Busy()) {
      if (request.settings.JPGQuality != 90) complete.push_back(MonotonicMs() - start);
      return shown;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int64_t Median(std::vector<int64_t> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PICTURE.png [RUNS]\n", argv[0]);
    return 2;
  }
  wxInitializer wx;
  wxInitAllImageHandlers();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  gui::PreviewRequest request;
  ResetSettings(request.settings, false);
  request.inputPath = argv[1];
  request.outputFolder = "/tmp/";
  request.outputFormat = "jpg";
  // The window's view at its first size, fitted or at 100 %.
  request.area = {880, 470};
  if (argc > 3 && std::string(argv[3]) == "actual") request.view = {false, 1, 0, 0};
  std::vector<int64_t> first, refresh;
  for (int i = 0; i < runs; ++i) {
    gui::PreviewWorker worker{gui::PreviewDecoder()};
    request.settings.JPGQuality = 90;
    first.push_back(Time(worker, request));
    request.settings.JPGQuality = 80;
    refresh.push_back(Time(worker, request));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "first preview %lld ms, refresh after a quality change %lld ms of which the conversion %lld ms, its "
      "SSIMULACRA 2 score after %lld ms, every size made and the score taken after %lld ms (medians of %d), most "
      "memory %ld MB\n",
      static_cast<long long>(Median(first)), static_cast<long long>(Median(refresh)),
      static_cast<long long>(Median(conversions)), static_cast<long long>(scored.empty() ? -1 : Median(scored)),
      static_cast<long long>(Median(complete)), runs, usage.ru_maxrss / 1024);
  return 0;
}
