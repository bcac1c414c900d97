/*
 * Runs preview conversions on a worker thread, formats the preview's texts and does the view,
 * level, part and window-placement arithmetic. PreviewWorker keeps at most one waiting request:
 * Submit replaces it and abandons the one in hand. Work converts, has finish_ make the pictures,
 * puts each outcome in done_ and calls news_, and the UI collects it with Take. A converted JPEG
 * is kept, so a later request that only moves the view reuses it, and its SSIMULACRA2 score is
 * measured after the pictures go out. All worker state is under mutex_, released around the slow
 * steps. In the view functions, PreviewView holds a centre in picture pixels and a zoom in screen
 * pixels per picture pixel, and the area is counted in screen pixels.
 */
#include "gui/preview_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>

#include "base/text.h"
#include "engine/convert.h"
#include "engine/jpeg/look_search.h"
#include "engine/ladder.h"
#include "engine/metric/ssimulacra2.h"
#include "engine/run/plan_builder.h"
#include "gui/conversion.h"
#include "i18n/placeholders.h"
#include "i18n/strings.h"
#include "platform/files.h"
#include "platform/time.h"

namespace rastello::gui {

namespace {

// Fixed places with no grouping; snprintf rounds the last place.
std::string Decimal(double value, int places) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

// "1,234.5" from 1234.5.
std::string GroupedDecimal(double value) {
  // Whole part and rounded tenth apart, so the whole part can be grouped. When the tenth rounds to
  // 10, e.g. 1234.96, the result is "1,235.0".
  const auto whole = static_cast<uint64_t>(value);
  const int tenth = static_cast<int>(std::lround((value - double(whole)) * 10));
  return tenth == 10 ? GroupedDigits(whole + 1) + ".0" : GroupedDigits(whole) + "." + std::to_string(tenth);
}

// 100 % sits in the middle of these steps; ZoomStep moves along them, from 1/16 to 16.
constexpr double kZoomSteps[] = {1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1,
                                 1.5,      2,        3,       4,       6,       8,       12,      16};

}  // namespace

FileResult ConvertForPreview(const PreviewRequest& request, FileInHand& file, const PreviewConverter& convert,
                             std::shared_ptr<JpegRows> rows) {
  // A plan that cannot be made fails the preview with the same refusal warning a run would give.
  PlannedRun planned =
      PlanRun(request.settings, PlanRequest{request.outputFolder, request.outputFormat, FrontEnd::Preview});
  if (!planned.ok()) return std::move(FileResult().Fail(RefusalOf(planned.fault, request.settings).warning));
  // The folder is not checked, as nothing is written; names and watermarks take it as it is.
  RunPlan& plan = planned.plan;
  plan.OutputFolder = request.outputFolder;
  FileJob job;
  job.InputPath = request.inputPath;
  // The font is freed only once the bitmap path has let go of it (its lock), so an abandoned
  // conversion still drawing with it is safe.
  // Several sizes: the first made is shown, and every size is named.
  std::string sizes;
  // Ladder on: if it gives no outputs, the reason is the failure. If every output is skipped, the
  // sizes text is the failure. Otherwise the plan narrows to the first output that is not skipped.
  if (plan.ladder.on()) {
    std::string reason;
    const std::vector<LadderOutput> outputs = LadderOutputsOf(plan, job.InputPath, reason);
    if (outputs.empty()) return std::move(FileResult().Fail(reason));
    sizes = LadderSizesText(outputs);
    const auto first =
        std::find_if(outputs.begin(), outputs.end(), [](const LadderOutput& o) { return o.skipped.empty(); });
    if (first == outputs.end()) return std::move(FileResult().Fail(sizes));
    plan = OutputPlan(plan, *first);
  }
  ConvertOptions options;
  options.keepRows = std::move(rows);
  // An injected converter replaces ConvertFile when one is given.
  FileResult result = convert ? convert(plan, job, file, options) : ConvertFile(plan, job, file, options);
  // The sizes text goes first among the notes.
  if (!sizes.empty()) result.notes.insert(result.notes.begin(), sizes);
  return result;
}

// The thread starts running Work as soon as it is constructed.
PreviewWorker::PreviewWorker(Finisher finish, PreviewConverter convert, std::function<void()> news)
    : finish_(std::move(finish)), convert_(std::move(convert)), news_(std::move(news)), thread_([this] { Work(); }) {}

// stopping_ and the abandon are set under the lock. The conversion in hand gives up, the wait
// wakes, and join returns once Work sees stopping_ at the top of its loop.
PreviewWorker::~PreviewWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    file_.Abandon();
  }
  wake_.notify_all();
  thread_.join();
}

// Numbers rise from 1 with each call. A request still waiting is replaced and never answered; only
// one in hand is abandoned.
uint64_t PreviewWorker::Submit(PreviewRequest request) {
  std::lock_guard<std::mutex> lock(mutex_);
  request.number = ++last_;
  waiting_ = std::move(request);
  if (inHand_) file_.Abandon();
  wake_.notify_all();
  return last_;
}

// done_ is emptied, so each outcome is taken once; an outcome not yet taken is overwritten by a
// newer one.
std::optional<PreviewOutcome> PreviewWorker::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(done_, std::nullopt);
}

bool PreviewWorker::Busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inHand_ || waiting_;
}

void PreviewWorker::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Sleeps until a request waits or the worker stops; stopping wins over a waiting request.
    wake_.wait(lock, [this] { return stopping_ || waiting_; });
    if (stopping_) return;
    PreviewRequest request = std::move(*waiting_);
    waiting_.reset();
    // Under the lock, so that a Submit abandons this request and never the one before it.
    file_.Reset();
    inHand_ = true;
    lock.unlock();

    PreviewOutcome outcome;
    outcome.number = request.number;
    // Reuse needs sameAs at or after the request that made the kept JPEG. E.g. kept from request
    // 5: a request with sameAs 6 is shown from it, one with sameAs 4 converts again.
    if (request.sameAs != 0 && kept_ && request.sameAs >= keptFrom_) {
      // Every number shown since the kept JPEG was made was shown from it.
      outcome.result = kept_;
      outcome.milliseconds = keptMs_;
      outcome.pngBytes = keptPngBytes_;
      outcome.viewOnly = true;
    } else {
      // All kept state is dropped before converting, so a failed or abandoned conversion leaves
      // nothing kept.
      kept_.reset();
      keptRows_.reset();
      keptScored_ = false;
      keptScore_.reset();
      auto rows = std::make_shared<JpegRows>();
      // Caps the bytes of source rows the conversion keeps for scoring at kScoredRowsBytes.
      rows->most = kScoredRowsBytes;
      const int64_t start = MonotonicMs();
      auto result = std::make_shared<const FileResult>(ConvertForPreview(request, file_, convert_, rows));
      outcome.milliseconds = MonotonicMs() - start;
      // A size that cannot be read (negative) counts as 0, which leaves the share out of the size
      // text.
      outcome.pngBytes = uint64_t(std::max<int64_t>(0, FileSize(request.inputPath)));
      outcome.result = result;
      // Only a finished and not abandoned conversion is kept for reuse.
      if (result->converted() && !file_.Abandoned()) {
        kept_ = std::move(result);
        keptFrom_ = request.number;
        keptMs_ = outcome.milliseconds;
        keptPngBytes_ = outcome.pngBytes;
        // A score to take: from the rows kept, or the one the conversion took for its look.
        if (!rows->pixels.empty() || kept_->scores > 0) keptRows_ = std::move(rows);
      }
    }
    // The JPEG's score, when it has one: here, or on its way once the pictures are out.
    if (outcome.result && outcome.result == kept_) {
      outcome.scored = keptScored_;
      outcome.score = keptScore_;
      // Still to measure when it has no score yet but rows are kept for it.
      outcome.scoring = !keptScored_ && keptRows_;
    }
    const bool scoring = outcome.scoring;
    PreviewFinish finish;
    // Called without the lock, with the request's file, so it can check for abandonment while
    // making pictures.
    if (!file_.Abandoned() && finish_) finish = finish_(request, outcome.result, file_);
    outcome.pictures = std::move(finish.pictures);

    lock.lock();
    // An abandoned request posts nothing, since a newer one replaces it.
    if (!file_.Abandoned()) {
      done_ = std::move(outcome);
      Tell(lock);
    }
    // A second, finer set of pictures is made outside the lock and posted as its own outcome, or
    // folded into the first if that is still not taken.
    if (finish.finer && !file_.Abandoned()) {
      lock.unlock();
      std::any finer = finish.finer(file_);
      finish = PreviewFinish();
      lock.lock();
      if (!file_.Abandoned() && finer.has_value()) {
        if (done_ && done_->number == request.number) {
          // The first pictures were not taken yet: the outcome goes out with the finer ones.
          done_->pictures = std::move(finer);
        } else {
          PreviewOutcome more;
          more.number = request.number;
          more.finer = true;
          more.pictures = std::move(finer);
          done_ = std::move(more);
        }
        Tell(lock);
      }
    }
    // The lock is held here on every path, and Score returns with it held, so inHand_ is cleared
    // under it.
    if (scoring) Score(lock, request.number);
    inHand_ = false;
  }
}

void PreviewWorker::Score(std::unique_lock<std::mutex>& lock, uint64_t number) {
  // Nothing to do when abandoned, when nothing is kept, or when the kept JPEG already has its
  // score.
  if (file_.Abandoned() || !kept_ || !keptRows_ || keptScored_) return;
  // Copies of the shared pointers keep the result and rows alive while the lock is released.
  const std::shared_ptr<const FileResult> result = kept_;
  const std::shared_ptr<const JpegRows> rows = keptRows_;
  lock.unlock();
  const std::optional<double> score =
      PreviewScore(*result, *rows, file_, int(std::max(1u, std::thread::hardware_concurrency())));
  lock.lock();
  // Given up for a newer request: measured again if that request only moves the view.
  if (file_.Abandoned()) return;
  // Marked scored even when there is no score, so it is not measured again; the rows are freed.
  keptScored_ = true;
  keptScore_ = score;
  keptRows_.reset();
  if (done_ && done_->number == number) {
    // Not taken yet: it goes out with the score.
    done_->scoring = false;
    done_->scored = true;
    done_->score = score;
  } else {
    PreviewOutcome more;
    more.number = number;
    more.finer = true;
    more.scored = true;
    more.score = score;
    done_ = std::move(more);
  }
  Tell(lock);
}

std::optional<double> PreviewScore(const FileResult& result, const JpegRows& rows, FileInHand& file, int threads) {
  // Pictures narrower or lower than kMetricLeastSide get no score.
  if (result.facts.ImageWidth < int32_t(kMetricLeastSide) || result.facts.ImageHeight < int32_t(kMetricLeastSide))
    return std::nullopt;
  // The conversion already measured a score for its look: that one is used.
  if (result.scores > 0) return result.score;
  if (rows.pixels.empty() || !result.jpeg.data) return std::nullopt;
  std::vector<unsigned char> decoded;
  // The JPEG is decoded at the rows' size and components, so the two pictures compare pixel for
  // pixel.
  if (!DecodeJpeg(result.jpeg, rows.width, rows.height, rows.components, decoded)) return std::nullopt;
  const size_t stride = size_t(rows.width) * size_t(rows.components);
  MetricOptions options;
  options.threads = std::max(1, threads);
  const Ssimulacra2Reference original(
      MetricPicture{rows.pixels.data(), rows.width, rows.height, stride, rows.components});
  return original.Score(MetricPicture{decoded.data(), rows.width, rows.height, stride, rows.components}, options,
                        [&file] { return file.Abandoned(); });
}

// The lock is released around news_, so the callback can call Take or Busy, which lock the same
// non-recursive mutex, without deadlock.
void PreviewWorker::Tell(std::unique_lock<std::mutex>& lock) {
  if (!news_) return;
  lock.unlock();
  news_();
  lock.lock();
}

std::string GroupedDigits(uint64_t value) {
  std::string digits = std::to_string(value);
  // Commas every three digits from the right: 1234567 gets one at index 4 ("1234,567"), then at
  // index 1 ("1,234,567").
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

std::string PreviewSizeText(uint64_t jpegBytes, uint64_t pngBytes) {
  // Exact bytes and kilobytes of 1000 bytes, e.g. 1,234,567 and 1,234.6.
  std::string text = FillPlaceholders(LookupString("Preview", "Size"), GroupedDigits(jpegBytes),
                                      GroupedDecimal(double(jpegBytes) / 1000));
  if (pngBytes > 0)
    text += FillPlaceholders(LookupString("Preview", "Share"), Decimal(100.0 * double(jpegBytes) / double(pngBytes), 1),
                             GroupedDigits(pngBytes));
  return text;
}

std::string PreviewScoreText(const std::optional<double>& score, bool measuring) {
  // While measuring, the score's place shows "...".
  if (measuring) return FillPlaceholders(LookupString("Preview", "Score"), "...");
  if (!score) return "";
  // Never "-0.0".
  const double shown = std::abs(*score) < 0.05 ? 0.0 : *score;
  return FillPlaceholders(LookupString("Preview", "Score"), Decimal(shown, 1));
}

std::string PreviewDetailsText(const FileResult& result, const Settings& settings, int64_t milliseconds) {
  const std::string pixels =
      FillPlaceholders(LookupString("Preview", "Pixels"), std::to_string(result.facts.ImageWidth),
                       std::to_string(result.facts.ImageHeight));
  // A quality between whole ones shows its first decimal.
  const double q = result.quality;
  // Within 0.05 of a whole number the quality shows as whole: 85.04 gives "85", 85.3 gives "85.3".
  const std::string quality = std::abs(q - std::round(q)) < 0.05 ? Decimal(q, 0) : Decimal(q, 1);
  // The "found" wording appears only when a maximum size was set and the conversion tried
  // qualities.
  const std::string used = settings.JPGMaxSize > 0 && result.trials > 0
                               ? FillPlaceholders(LookupString("Preview", "Quality Found"), quality)
                               : FillPlaceholders(LookupString("Preview", "Quality"), quality);
  const std::string time =
      FillPlaceholders(LookupString("Preview", "Time"), Decimal(double(std::max<int64_t>(milliseconds, 0)) / 1000, 2));
  return pixels + ", " + used + ", " + time;
}

double ShownZoom(const PreviewView& view, ViewSize picture, ViewSize area) {
  if (!view.fit) return view.zoom;
  // A fitted zoom never enlarges: an area of 800 by 600 and a picture of 4000 by 2000 give min(1,
  // 0.2, 0.3) = 0.2. With a size missing, 1.
  if (picture.width <= 0 || picture.height <= 0 || area.width <= 0 || area.height <= 0) return 1;
  return std::min({1.0, double(area.width) / picture.width, double(area.height) / picture.height});
}

int LevelCount(ViewSize picture) {
  int levels = 1;
  // Halves while the longer side is above twice kSmallestLevel and the shorter side is at least 4.
  for (ViewSize size = picture;
       std::max(size.width, size.height) > 2 * kSmallestLevel && std::min(size.width, size.height) >= 4;
       size = LevelSize(size, 1))
    ++levels;
  return levels;
}

int LevelFor(double zoom, int levels) {
  int level = 0;
  while (level + 1 < levels && zoom * double(1 << (level + 1)) <= 1.0) ++level;
  return level;
}

ViewSize LevelSize(ViewSize picture, int level) {
  // Each halving rounds up: 5 gives 3, then 2.
  for (int i = 0; i < level; ++i) picture = {(picture.width + 1) / 2, (picture.height + 1) / 2};
  return picture;
}

void KeepInView(PreviewView& view, ViewSize picture, ViewSize area) {
  const double zoom = ShownZoom(view, picture, area);
  auto keep = [zoom](double& centre, int pictureSide, int areaSide) {
    const double half = areaSide / 2.0 / zoom;
    // A picture that fits within the area at this zoom is centred. Otherwise the centre is clamped
    // so no edge comes inside the view; e.g. picture 4000, area 800, zoom 1 keep the centre within
    // 400 to 3600.
    if (pictureSide <= 2 * half)
      centre = pictureSide / 2.0;
    else
      centre = std::clamp(centre, half, pictureSide - half);
  };
  keep(view.centreX, picture.width, area.width);
  keep(view.centreY, picture.height, area.height);
}

void ZoomStep(PreviewView& view, ViewSize picture, ViewSize area, int steps, double atX, double atY) {
  const double shown = ShownZoom(view, picture, area);
  double zoom = shown;
  if (steps > 0) {
    for (double step : kZoomSteps)
      if (step > shown * 1.001) {
        zoom = step;
        if (--steps == 0) break;
      }
  } else if (steps < 0) {
    for (int i = int(std::size(kZoomSteps)) - 1; i >= 0; --i)
      if (kZoomSteps[i] < shown / 1.001) {
        zoom = kZoomSteps[i];
        if (++steps == 0) break;
      }
  }
  // The picture point under (atX, atY) stays under it.
  const double px = view.centreX + (atX - area.width / 2.0) / shown;
  const double py = view.centreY + (atY - area.height / 2.0) / shown;
  view.fit = false;
  view.zoom = zoom;
  view.centreX = px - (atX - area.width / 2.0) / zoom;
  view.centreY = py - (atY - area.height / 2.0) / zoom;
  KeepInView(view, picture, area);
}

void ZoomActual(PreviewView& view, ViewSize picture, ViewSize area) {
  view.fit = false;
  view.zoom = 1;
  KeepInView(view, picture, area);
}

void Pan(PreviewView& view, ViewSize picture, ViewSize area, double dx, double dy) {
  const double zoom = ShownZoom(view, picture, area);
  // dx is in screen pixels and becomes picture pixels through the zoom; the centre moves against
  // the drag.
  view.centreX -= dx / zoom;
  view.centreY -= dy / zoom;
  KeepInView(view, picture, area);
}

double ViewX(const PreviewView& view, ViewSize picture, ViewSize area, double x) {
  // Screen pixel of picture coordinate x: the centre maps to the area's middle.
  return area.width / 2.0 + (x - view.centreX) * ShownZoom(view, picture, area);
}

double ViewY(const PreviewView& view, ViewSize picture, ViewSize area, double y) {
  return area.height / 2.0 + (y - view.centreY) * ShownZoom(view, picture, area);
}

uint64_t PreviewPicturesBytes(ViewSize png, ViewSize jpeg) {
  const auto pixels = [](ViewSize size) {
    return uint64_t(std::max(size.width, 0)) * uint64_t(std::max(size.height, 0));
  };
  // Each kept as three bytes a pixel, at every size it is kept at (a third more).
  return (pixels(png) + pixels(jpeg)) * 4;
}

int OverviewStep(ViewSize picture, int longest) {
  int step = 1;
  // Smallest power of two, up to 2^20, that brings the longer side to at most `longest`. E.g.
  // 10000 with 2048: 10000, 5000, 2500, then 1250 at step 8.
  while (step < (1 << 20) && (std::max(picture.width, picture.height) + step - 1) / step > std::max(longest, 1))
    step *= 2;
  return step;
}

PixelRect PartFor(const PreviewView& view, ViewSize area, ViewSize picture) {
  // An unknown area is taken as 1024 by 768.
  if (area.width <= 0 || area.height <= 0) area = {1024, 768};
  // Never closer than kPartZoom; a fitted view takes the picture's middle.
  const double zoom = view.fit ? kPartZoom : std::max(view.zoom, kPartZoom);
  const double centreX = view.fit ? picture.width / 2.0 : view.centreX;
  const double centreY = view.fit ? picture.height / 2.0 : view.centreY;
  auto side = [zoom](double centre, int areaSide, int pictureSide, int& at, int& length) {
    // Twice the view's extent at that zoom, capped at the picture and kept inside it. E.g. area
    // 1000, zoom 1, picture 5000, centre 2500: length 2000 at 1500.
    length = std::min(pictureSide, int(std::ceil(2 * areaSide / zoom)));
    at = std::clamp(int(std::lround(centre - length / 2.0)), 0, pictureSide - length);
  };
  PixelRect part;
  side(centreX, area.width, picture.width, part.x, part.width);
  side(centreY, area.height, picture.height, part.y, part.height);
  return part;
}

PixelRect ShownPart(const PreviewView& view, ViewSize picture, ViewSize area) {
  const double zoom = ShownZoom(view, picture, area);
  // Picture pixels inside the area, rounded outward and clipped to the picture.
  const int left = std::max(0, int(std::floor(view.centreX - area.width / 2.0 / zoom)));
  const int top = std::max(0, int(std::floor(view.centreY - area.height / 2.0 / zoom)));
  const int right = std::min(picture.width, int(std::ceil(view.centreX + area.width / 2.0 / zoom)));
  const int bottom = std::min(picture.height, int(std::ceil(view.centreY + area.height / 2.0 / zoom)));
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

PngPart PngPartFor(const PixelRect& jpegPart, ViewSize png, ViewSize jpeg) {
  PngPart part;
  if (png.width <= 0 || png.height <= 0 || jpeg.width <= 0 || jpeg.height <= 0) return part;
  // As the view lays it: scaled by `fit`, then moved by (dx, dy) in the JPEG's pixels.
  const double fit = std::min(double(jpeg.width) / png.width, double(jpeg.height) / png.height);
  const double dx = (jpeg.width - png.width * fit) / 2, dy = (jpeg.height - png.height * fit) / 2;
  // A PNG larger than the JPEG is read every `step` pixels; e.g. 4000 wide against 1000 gives fit
  // 0.25 and step 4.
  part.step = fit < 1 ? std::max(1, int(std::floor(1 / fit))) : 1;
  // The JPEG rect, less the centring offset, divided by fit and rounded outward, clamped to the
  // PNG.
  const int left = std::clamp(int(std::floor((jpegPart.x - dx) / fit)), 0, png.width);
  const int top = std::clamp(int(std::floor((jpegPart.y - dy) / fit)), 0, png.height);
  const int right = std::clamp(int(std::ceil((jpegPart.x + jpegPart.width - dx) / fit)), 0, png.width);
  const int bottom = std::clamp(int(std::ceil((jpegPart.y + jpegPart.height - dy) / fit)), 0, png.height);
  part.rect = {left, top, right - left, bottom - top};
  return part;
}

PreviewPlace PlacePreview(const Settings& s, ViewSize fallback, const std::vector<ScreenRect>& workAreas) {
  PreviewPlace place;
  place.width = s.PreviewWidth > 0 ? s.PreviewWidth : fallback.width;
  place.height = s.PreviewHeight > 0 ? s.PreviewHeight : fallback.height;
  // Only a saved width and height both above 0 let the saved position be used; otherwise the
  // window is not placed.
  if (s.PreviewWidth <= 0 || s.PreviewHeight <= 0) return place;
  // The title bar's middle, taken as 24 pixels high, must lie on a work area.
  const int midX = s.PreviewX + place.width / 2, midY = s.PreviewY + 12;
  for (const ScreenRect& area : workAreas)
    if (midX >= area.x && midX < area.x + area.width && midY >= area.y && midY < area.y + area.height) {
      place.placed = true;
      place.x = s.PreviewX;
      place.y = s.PreviewY;
      // Never larger than the work area it is on.
      place.width = std::min(place.width, area.width);
      place.height = std::min(place.height, area.height);
      break;
    }
  return place;
}

}  // namespace rastello::gui

namespace rastello::gui {

int64_t Overlap(const ScreenRect& a, const ScreenRect& b) {
  // 64-bit product; 0 when the rectangles only touch or are apart.
  const int64_t w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const int64_t h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

ScreenRect PlaceBeside(const ScreenRect& main, ViewSize wanted, ViewSize least,
                       const std::vector<ScreenRect>& workAreas) {
  constexpr int kGap = 8;
  // The work area that holds the most of the main window; the first when none does.
  ScreenRect area = workAreas.empty() ? ScreenRect{0, 0, 1024, 768} : workAreas.front();
  int64_t most = 0;
  for (const ScreenRect& a : workAreas)
    if (const int64_t o = Overlap(a, main); o > most) {
      most = o;
      area = a;
    }
  const int right = area.x + area.width, bottom = area.y + area.height;
  auto clampTo = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
  const int width = std::min(wanted.width, area.width), height = std::min(wanted.height, area.height);
  struct Side {
    int roomWidth, roomHeight;
  };
  // In order: right of the main window, left, below, above. The first with room for `least` wins,
  // each kGap pixels from the main window.
  const Side sides[] = {{right - (main.x + main.width + kGap), area.height},
                        {main.x - kGap - area.x, area.height},
                        {area.width, bottom - (main.y + main.height + kGap)},
                        {area.width, main.y - kGap - area.y}};
  for (size_t i = 0; i < std::size(sides); ++i) {
    const Side& side = sides[i];
    if (side.roomWidth < least.width || side.roomHeight < least.height) continue;
    // Level with the main window's top (or left) edge, as far as the work area allows.
    const int w = std::min(width, side.roomWidth), h = std::min(height, side.roomHeight);
    switch (i) {
      case 0:
        return {main.x + main.width + kGap, clampTo(main.y, area.y, bottom - h), w, h};
      case 1:
        return {main.x - kGap - w, clampTo(main.y, area.y, bottom - h), w, h};
      case 2:
        return {clampTo(main.x, area.x, right - w), main.y + main.height + kGap, w, h};
      default:
        return {clampTo(main.x, area.x, right - w), main.y - kGap - h, w, h};
    }
  }
  // No side has room: the least size, where it covers least of the main window (the corners
  // of the work area, and each side as far as it goes).
  const int w = std::min(least.width, area.width), h = std::min(least.height, area.height);
  // Sides and corners of the work area at the least size. The strict comparison keeps the earliest
  // candidate among equal overlaps.
  const ScreenRect candidates[] = {{right - w, clampTo(main.y, area.y, bottom - h), w, h},
                                   {area.x, clampTo(main.y, area.y, bottom - h), w, h},
                                   {clampTo(main.x, area.x, right - w), bottom - h, w, h},
                                   {clampTo(main.x, area.x, right - w), area.y, w, h},
                                   {right - w, area.y, w, h},
                                   {area.x, area.y, w, h},
                                   {right - w, bottom - h, w, h},
                                   {area.x, bottom - h, w, h}};
  ScreenRect best = candidates[0];
  for (const ScreenRect& c : candidates)
    if (Overlap(c, main) < Overlap(best, main)) best = c;
  return best;
}

std::vector<std::string> PictureItems(const std::vector<std::string>& paths) {
  std::map<std::string, int> names;
  for (const std::string& path : paths) ++names[FilePart(path)];
  std::vector<std::string> items;
  for (const std::string& path : paths) {
    std::string item = FilePart(path);
    // A file name that appears more than once gets its folder after it; the folder's trailing
    // slash goes unless the folder is only "/".
    if (names[item] > 1) {
      std::string folder = FolderPart(path);
      if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      item += " — " + folder;
    }
    items.push_back(std::move(item));
  }
  return items;
}

bool WatermarkChangesWithTheRun(const Settings& s) {
  if (s.DoWatermark != 1) return false;
  // True only when the watermark is on and its text, case ignored, holds one of these
  // placeholders.
  const std::string text = AsciiLower(s.Text);
  for (const char* token : {"%yyyy%", "%mm%", "%dd%", "%hh%", "%ii%", "%ss%", "%rnd%", "%n%"})
    if (text.find(token) != std::string::npos) return true;
  return false;
}

std::string IfLargerText(const Settings& s, uint64_t jpegBytes, uint64_t pngBytes) {
  // Nothing to say when the PNG's size is unknown or the JPEG is not larger; IfLarger values other
  // than 1 and 2 also give nothing.
  if (pngBytes == 0 || jpegBytes <= pngBytes) return "";
  if (s.IfLarger == 1) return LookupString("Preview", "Larger Skipped");
  if (s.IfLarger == 2) return LookupString("Preview", "Larger Told");
  return "";
}

}  // namespace rastello::gui
