#include "engine/run/bitmap_helper.h"

#include <csignal>
#include <cstdlib>
#include <string_view>

#include "engine/run/helper_protocol.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/watermark_font.h"

namespace rastello {

BitmapHelper::BitmapHelper(const RunPlan& plan, const ConvertOptions& options, std::string program)
    : plan_(plan), options_(options), program_(std::move(program)) {}

bool BitmapHelper::Start(std::string& why) {
  auto process = std::make_unique<HelperProcess>();
  if (program_.empty()) {
    why = "the program's own file cannot be found";
    return false;
  }
  if (!process->Start(program_, {"rastello", kBitmapHelperOption}, why)) return false;
  if (!SendMessage(process->fd(), SetUpMessage(plan_, options_))) {
    why = "the helper did not start";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  process_ = std::move(process);
  return true;
}

FileResult BitmapHelper::Convert(const FileJob& job, const FileInHand& file, bool& started) {
  FileResult result;
  started = true;
  if (stopped_ || file.Abandoned()) return std::move(result.Fail(kAbandonedReason));
  std::string why;
  if (!process_ && !Start(why)) {
    started = false;
    return std::move(result.Fail(why));
  }
  const int fd = process_->fd();
  std::string message;
  if (SendMessage(fd, FileMessage(job)) && ReceiveMessage(fd, message) && ReadDone(message, result) &&
      ReceiveMessage(fd, result.jpeg))
    return result;
  // The helper died on this file, or was stopped: the next file starts a new one.
  std::unique_ptr<HelperProcess> dead;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dead = std::move(process_);
  }
  const std::string how = dead->Reap();
  return std::move(result.Fail(stopped_ ? kAbandonedReason
                                        : "the bitmap library failed on this file (its helper process " + how + ")"));
}

void BitmapHelper::Stop() {
  stopped_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (process_) process_->Kill();
}

int RunBitmapHelper(int fd) {
  BecomeHelper();
  std::string message;
  if (!ReceiveMessage(fd, message)) return 1;
  RunPlan plan;
  ConvertOptions options;
  if (!ReadSetUp(message, plan, options)) return 1;
  FontHandle font;
  if (plan.settings.DoWatermark == 1) {
    font = LoadFont(WatermarkFontRequest(plan.settings));
    plan.watermarkFont = font.get();
  }
  // For the tests of a run that outlives a crash: a file of this name makes the helper crash.
  const char* fault = std::getenv("RASTELLO_TEST_HELPER_FAULT");
  while (ReceiveMessage(fd, message)) {
    FileJob job;
    if (!ReadFileMessage(message, job)) return 1;
    if (fault && *fault && std::string_view(job.InputPath).ends_with(fault)) std::raise(SIGSEGV);
    FileInHand file;
    FileResult result = ConvertBitmap(plan, job, file, options);
    if (!SendMessage(fd, DoneMessage(result)) || !SendMessage(fd, result.jpeg.view())) return 1;
  }
  return 0;
}

}  // namespace rastello
