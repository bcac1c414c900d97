#pragma once
// The preview window's side without widgets: the worker that converts the picture again after
// each change (abandoning what an older change started), the texts under the view, the view's
// zoom and pan, and where the window opens.
#include <any>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/file_in_hand.h"
#include "engine/session/records.h"
#include "gui/window_place.h"
#include "settings/settings.h"

namespace rastello::gui {

// Zoom and pan of a picture in a view, in picture pixels. `fit` shows all of it (never enlarged);
// otherwise `zoom` view pixels a picture pixel around the picture point (centreX, centreY).
struct PreviewView {
  bool fit = true;
  double zoom = 1;
  double centreX = 0, centreY = 0;
};

struct ViewSize {
  int width = 0, height = 0;
};

// What one preview converts: the settings as they are at the change, the file, and the run's
// output folder and format (what a run with these settings would be given).
struct PreviewRequest {
  Settings settings;
  std::string inputPath;
  std::string outputFolder;  // ends in "/"
  std::string outputFormat;  // the extension
  uint64_t number = 0;       // given by Submit, counting up
  // The view as it is at the change, so that what it shows is decoded first; an empty area
  // asks for the full size first.
  PreviewView view;
  ViewSize area;
  // Only the view moved since the outcome of this number was shown: its JPEG will do, so the
  // worker decodes again without converting (0: convert).
  uint64_t sameAs = 0;
};

// What came of a request.
struct PreviewOutcome {
  uint64_t number = 0;
  // The JPEG in hand, exactly as a run would write it, or why not; the worker keeps it for
  // requests that only move the view.
  std::shared_ptr<const FileResult> result;
  uint64_t pngBytes = 0;     // the input file's size
  int64_t milliseconds = 0;  // the conversion's time
  std::any pictures;         // what the window's finisher made of the result, on the worker
  // Finer pictures, or the score, of the outcome of the same number shown before; only those
  // are set.
  bool finer = false;
  // The JPEG's SSIMULACRA 2 score against the rows it was made of will follow (`scoring`), or
  // is here (`scored`: in `score`, none when it cannot be had, the picture being smaller than
  // the metric's least).
  bool scoring = false;
  bool scored = false;
  std::optional<double> score;
  // The outcome of a request with `sameAs`: the same JPEG, other pictures of it.
  bool viewOnly = false;
};

// What the finisher made for the view first, and a step that makes finer pictures after the
// outcome went out (none when there is nothing more to make). The step owns what it needs.
struct PreviewFinish {
  std::any pictures;
  std::function<std::any(FileInHand&)> finer;
};

// Converts `request` as the Convert button would: the same checks (a resize's sizes, the
// watermark's font and picture) and the same plan, then the converter (ConvertFile when none).
// A failed check fails the result with the window's warning.
// `rows`, when given, keeps the rows the JPEG is made of (ConvertOptions::keepRows).
using PreviewConverter = std::function<FileResult(const RunPlan&, const FileJob&, FileInHand&, const ConvertOptions&)>;
FileResult ConvertForPreview(const PreviewRequest& request, FileInHand& file, const PreviewConverter& convert = nullptr,
                             std::shared_ptr<JpegRows> rows = nullptr);

// The rows the preview keeps of a JPEG to score it, at most: those of a picture of 32
// megapixels in colour (the score decodes the JPEG whole beside them). A larger picture's JPEG
// is shown without a score.
inline constexpr uint64_t kScoredRowsBytes = uint64_t(96) << 20;
// The SSIMULACRA 2 score of `result`'s JPEG against the rows it was made of: the score the
// conversion took for a look asked for, else decoded and measured on `threads` threads; none
// when it cannot be had or `file` is abandoned meanwhile.
std::optional<double> PreviewScore(const FileResult& result, const JpegRows& rows, FileInHand& file, int threads);

// One thread that converts the newest request. A new request abandons the conversion in hand
// (the engine stops it at its next row or step) and replaces one waiting, so the window never
// waits and never sees an older picture after a newer one. The worker touches no widget: it
// tells the window that an outcome is there, and the window takes it.
class PreviewWorker {
 public:
  // Called on the worker after a conversion that was not abandoned: what the window will show
  // of it (decoded pictures). It may look at `file` to give up early. Its finer step runs once
  // the outcome is out; what it makes follows as a `finer` outcome unless a newer request came.
  using Finisher =
      std::function<PreviewFinish(const PreviewRequest&, const std::shared_ptr<const FileResult>&, FileInHand&)>;

  // `news` is called on the worker each time an outcome is there to take.
  explicit PreviewWorker(Finisher finish = nullptr, PreviewConverter convert = nullptr,
                         std::function<void()> news = nullptr);
  // Abandons what is in hand and waits for the thread.
  ~PreviewWorker();
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;

  // Converts `request` next; returns its number.
  uint64_t Submit(PreviewRequest request);
  // The newest outcome not yet taken.
  std::optional<PreviewOutcome> Take();
  // A request waits or is in hand.
  bool Busy() const;

 private:
  void Work();
  // The window told that an outcome is there, without the lock held.
  void Tell(std::unique_lock<std::mutex>& lock);

  Finisher finish_;
  PreviewConverter convert_;
  std::function<void()> news_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<PreviewRequest> waiting_;
  std::optional<PreviewOutcome> done_;
  uint64_t last_ = 0;
  bool inHand_ = false;
  bool stopping_ = false;
  FileInHand file_;
  // Scores the JPEG kept once its outcome is out, unless it is scored already or a newer request
  // came; tells the window of the score.
  void Score(std::unique_lock<std::mutex>& lock, uint64_t number);

  // The last JPEG made, on the worker alone: the request that made it, and what it took; the
  // rows it was made of until it is scored, and its score.
  std::shared_ptr<const FileResult> kept_;
  std::shared_ptr<JpegRows> keptRows_;
  bool keptScored_ = false;
  std::optional<double> keptScore_;
  uint64_t keptFrom_ = 0;
  int64_t keptMs_ = 0;
  uint64_t keptPngBytes_ = 0;
  std::thread thread_;  // last: it starts once the rest is made
};

// "1,234,567" (the separators every 3 digits).
std::string GroupedDigits(uint64_t value);
// The line about the JPEG's size: its bytes, kilobytes and share of the PNG's size.
std::string PreviewSizeText(uint64_t jpegBytes, uint64_t pngBytes);
// Beside it, the JPEG's score: "SSIMULACRA 2: 90.4", or while it is measured
// "SSIMULACRA 2: ..."; "" for none.
std::string PreviewScoreText(const std::optional<double>& score, bool measuring = false);
// The line about the JPEG's picture: its size in pixels, the quality used (the one found for a
// maximum size) and the time the conversion took.
std::string PreviewDetailsText(const FileResult& result, const Settings& settings, int64_t milliseconds);

// The zoom the view shows `picture` at in a view of `view` pixels.
double ShownZoom(const PreviewView& view, ViewSize picture, ViewSize area);
// A picture is kept at its full size and halved again and again (rounding up) down to about
// twice kSmallestLevel on its longer side: how many sizes that is.
inline constexpr int kSmallestLevel = 256;
int LevelCount(ViewSize picture);
// The size the view draws from at `zoom` view pixels a full-size pixel: the smallest of
// `levels` still at least as large as what it shows.
int LevelFor(double zoom, int levels);
// The size of `picture` halved `level` times.
ViewSize LevelSize(ViewSize picture, int level);
// One step further in or out from the zoom shown (steps from 1/16 to 16); the picture point at
// the view point (atX, atY) stays where it is.
void ZoomStep(PreviewView& view, ViewSize picture, ViewSize area, int steps, double atX, double atY);
// 100 %, about the view's centre.
void ZoomActual(PreviewView& view, ViewSize picture, ViewSize area);
// Moved by (dx, dy) view pixels, kept where the picture fills the view.
void Pan(PreviewView& view, ViewSize picture, ViewSize area, double dx, double dy);
// The centre kept where the picture fills the view, and in the middle of an axis it does not fill.
void KeepInView(PreviewView& view, ViewSize picture, ViewSize area);
// The picture point (x, y) in view pixels.
double ViewX(const PreviewView& view, ViewSize picture, ViewSize area, double x);
double ViewY(const PreviewView& view, ViewSize picture, ViewSize area, double y);

// A rectangle of a picture's pixels.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool Contains(const PixelRect& other) const {
    return other.x >= x && other.y >= y && other.x + other.width <= x + width && other.y + other.height <= y + height;
  }
  bool operator==(const PixelRect&) const = default;
};

// A picture too large for the preview to hold whole is shown a part at a time, at 100 % and
// closer. What the view holds of a PNG of `png` pixels and its JPEG of `jpeg` pixels shown
// whole: the two at every size they are kept at.
uint64_t PreviewPicturesBytes(ViewSize png, ViewSize jpeg);
// The least zoom of a view that shows a part; below it, the view shows an overview.
inline constexpr double kPartZoom = 1;
// The overview of a picture shown a part at a time: the smallest power of two that brings its
// longer side to at most `longest` pixels.
inline constexpr int kOverviewSide = 2048;
int OverviewStep(ViewSize picture, int longest = kOverviewSide);
// The part of `picture` the view shows, at kPartZoom or closer, and as much again around it
// each way, so that a short pan needs no other part. An empty area is taken as 1024 x 768.
PixelRect PartFor(const PreviewView& view, ViewSize area, ViewSize picture);
// What the view shows now of `picture`, in its pixels (rounded out).
PixelRect ShownPart(const PreviewView& view, ViewSize picture, ViewSize area);
// Where the view lays a PNG of `png` pixels over its JPEG of `jpeg` pixels (the same shape
// unless the steps changed it): scaled to fit, in the middle. The PNG's pixels under
// `jpegPart`, and `step`: how many PNG pixels a side one pixel of the part shown takes, so
// that a PNG much larger than its JPEG is read a part no larger than the JPEG's.
struct PngPart {
  PixelRect rect;  // in the PNG's pixels
  int step = 1;
};
PngPart PngPartFor(const PixelRect& jpegPart, ViewSize png, ViewSize jpeg);

// The stored preview place and inside size when its title bar lies on one of the work areas;
// otherwise none (the window opens where the window manager puts it, at `fallback` size).
struct PreviewPlace {
  bool placed = false;
  int x = 0, y = 0;
  int width = 0, height = 0;  // the inside
};
PreviewPlace PlacePreview(const Settings& settings, ViewSize fallback, const std::vector<ScreenRect>& workAreas);

// Where a preview with no stored place opens: beside the main window's frame `main`, never
// over it when a side has room. The first side of right, left, below and above whose room on
// the work area that holds the main window takes at least `least`, the frame included; there
// the preview takes `wanted` or the room, whichever is less, level with the main window's
// edge. When no side has room, the preview takes `least` where it covers the least of the
// main window. Sizes and places are of the frame, outside.
ScreenRect PlaceBeside(const ScreenRect& main, ViewSize wanted, ViewSize least,
                       const std::vector<ScreenRect>& workAreas);

// How many pixels of `a` lie on `b`.
int64_t Overlap(const ScreenRect& a, const ScreenRect& b);

// What the preview's picture list shows for each file: its name, and where two files of one
// name are listed, their folders too ("a.png — /photos/day 1").
std::vector<std::string> PictureItems(const std::vector<std::string>& paths);

// Whether the watermark text names what differs from run to run (the time, the date, the
// file's number or a random one), so that the JPEG Convert writes differs from the preview's.
bool WatermarkChangesWithTheRun(const Settings& settings);

// What the settings' If Larger does with a JPEG of `jpegBytes` from a PNG of `pngBytes`, as
// the line under the preview says it; "" when it is written as usual.
std::string IfLargerText(const Settings& settings, uint64_t jpegBytes, uint64_t pngBytes);

}  // namespace rastello::gui
