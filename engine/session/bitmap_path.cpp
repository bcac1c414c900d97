#include "engine/session/bitmap_path.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace rastello {

namespace {

BitmapPathFinder finder = nullptr;

// FreeImage, cairo and pango are not known to be safe on several threads at once, so the
// bitmap path is entered by one thread at a time; a pipeline holds this until its thread ends.
std::recursive_mutex entered;

const BitmapPath* Path(std::string& why) {
  if (!finder) {
    why = "this program has no bitmap path";
    return nullptr;
  }
  return finder(why);
}

// One conversion's own copies, which its thread may use after the caller has given it up: a
// picture's plan, or a ladder's plans with a result each.
struct Conversion {
  std::vector<RunPlan> plans;
  bool ladder = false;
  FileJob job;
  ConvertOptions options;
  FileInHand file;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::vector<FileResult> results;
};

void Run(const BitmapPath* path, Conversion& c) {
  std::vector<FileResult> results(1);
  {
    std::lock_guard<std::recursive_mutex> lock(entered);
    if (c.ladder)
      path->convertLadder(c.plans, c.job, c.file, c.options, results);
    else
      path->convert(c.plans.front(), c.job, c.file, c.options, results.front());
  }
  std::lock_guard<std::mutex> lock(c.mutex);
  c.results = std::move(results);
  c.finished = true;
  c.done.notify_all();
}

// The pipeline's progress shown on the caller's file in hand.
void Follow(const FileInHand& from, FileInHand& to, uint32_t& shown) {
  if (from.total() != to.total()) {
    to.Begin(from.total());
    shown = 0;
  }
  const uint32_t done = from.done();
  if (done > shown) to.Advance(done - shown);
  shown = done;
}

// Runs the conversion on a thread of its own, following its progress on `file` and passing a
// stop on at once. Empty when `file` was abandoned, before it started or while it ran.
std::vector<FileResult> Convert(const BitmapPath* path, const std::shared_ptr<Conversion>& c, FileInHand& file,
                                const ConvertOptions& options) {
  if (file.Abandoned()) return {};  // stopped before it started
  c->options = options;
  // Each step wakes the caller, which shows the progress and passes a stop on at once. The
  // conversion lives as long as its thread, which alone calls this.
  Conversion* conversion = c.get();
  c->options.beforeStep = [conversion, hook = options.beforeStep](const char* step) {
    if (hook) hook(step);
    std::lock_guard<std::mutex> lock(conversion->mutex);
    conversion->done.notify_all();
  };
  std::thread worker;
  try {
    worker = std::thread([path, c] { Run(path, *c); });
  } catch (const std::system_error&) {
    Run(path, *c);  // no thread to be had: here, without stopping half-way
  }
  uint32_t shown = 0;
  std::unique_lock<std::mutex> lock(c->mutex);
  while (!c->finished) {
    Follow(c->file, file, shown);
    if (file.Abandoned()) {
      c->file.Abandon();  // its thread ends at its next step, on its own
      worker.detach();
      return {};
    }
    c->done.wait_for(lock, std::chrono::milliseconds(20));
  }
  Follow(c->file, file, shown);
  std::vector<FileResult> results = std::move(c->results);
  lock.unlock();
  // A finished conversion's thread is over but for its last steps out: none outlives the call,
  // so a program that ends after it leaves no thread half-gone.
  if (worker.joinable()) worker.join();
  return results;
}

}  // namespace

void UseBitmapPath(BitmapPathFinder find) { finder = find; }

FileResult ConvertBitmap(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options) {
  std::string why;
  const BitmapPath* path = Path(why);
  if (!path) return std::move(FileResult().Fail("cannot load the bitmap module: " + why));
  auto c = std::make_shared<Conversion>();
  c->plans = {plan};
  c->job = job;
  std::vector<FileResult> results = Convert(path, c, file, options);
  if (results.empty()) return std::move(FileResult().Fail(kAbandonedReason));
  return std::move(results.front());
}

std::vector<FileResult> ConvertBitmapLadder(const std::vector<RunPlan>& plans, const FileJob& job, FileInHand& file,
                                            const ConvertOptions& options) {
  std::string why;
  const BitmapPath* path = Path(why);
  std::vector<FileResult> results;
  if (path) {
    auto c = std::make_shared<Conversion>();
    c->plans = plans;
    c->ladder = true;
    c->job = job;
    results = Convert(path, c, file, options);
  }
  if (results.size() != plans.size()) {
    results.resize(plans.size());
    for (FileResult& result : results) result.Fail(path ? kAbandonedReason : "cannot load the bitmap module: " + why);
  }
  return results;
}

bool PrepareOverlays(const RunPlan& plan, const NameValues& names, int32_t width, int32_t height,
                     std::vector<RowOverlay>& overlays) {
  std::string why;
  const BitmapPath* path = Path(why);
  if (!path) return false;
  std::lock_guard<std::recursive_mutex> lock(entered);
  return path->prepareOverlays(plan, names, width, height, overlays);
}

FontHandle LoadFont(const FontRequest& request) {
  std::string why;
  const BitmapPath* path = Path(why);
  if (!path) {
    std::fprintf(stderr, "cannot load the bitmap module: %s\n", why.c_str());
    return FontHandle();
  }
  std::lock_guard<std::recursive_mutex> lock(entered);
  return FontHandle(path->loadFont(request));
}

void FontDeleter::operator()(Font* font) const {
  if (!font) return;
  std::string why;
  if (const BitmapPath* path = Path(why)) {
    std::lock_guard<std::recursive_mutex> lock(entered);
    path->destroyFont(font);
  }
}

}  // namespace rastello
