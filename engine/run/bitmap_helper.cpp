/*
 * Runs the bitmap path of a run in a child process and serves that child's side.
 * BitmapHelper::Convert starts a helper when none is running; Start sends the run's plan and
 * options once. Convert then sends one job and waits for a Done message and the JPEG's bytes, all
 * within a deadline scaled from the input's PNG header. Any other outcome takes the process out of
 * process_, so the next file starts a fresh one. Stop may come from another thread and kills the
 * current process under mutex_, the same lock Convert takes to remove it. RunBitmapHelper is the
 * child's loop: set-up first, then one job and answer at a time.
 */
#include "engine/run/bitmap_helper.h"

#include <malloc.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

#include "engine/png/header.h"
#include "engine/run/helper_protocol.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/watermark_font.h"
#include "platform/time.h"

namespace rastello {

namespace {

// "60 s", "0.3 s"
std::string Seconds(int64_t ms) {
  // Tenths are truncated, not rounded: 60000 gives "60 s", 61300 gives "61.3 s" and 1250 gives
  // "1.2 s".
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

}  // namespace

BitmapHelper::BitmapHelper(const RunPlan& plan, const ConvertOptions& options, std::string program, HelperLimit limit)
    : plan_(plan), options_(options), program_(std::move(program)), limit_(limit) {}

bool BitmapHelper::Start(std::string& why) {
  // process_ is set only after the set-up message is sent, so Stop never sees a helper that has no
  // plan yet.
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
  // A stopped run or an abandoned file fails before any helper is started; started stays true, so
  // the caller does not take this for a failed start.
  if (stopped_ || file.Abandoned()) return std::move(result.Fail(kAbandonedReason));
  std::string why;
  if (!process_ && !Start(why)) {
    // started is false only when no helper could be started, which is how the caller tells that
    // apart from a file that failed.
    started = false;
    return std::move(result.Fail(why));
  }
  const int fd = process_->fd();
  PngHeader header;
  std::string unread;
  // An unreadable header counts as 0 pixels, so the limit falls to the base: a 4000×3000 header
  // gives 60000 + 12 × 1000 = 72000 ms.
  const uint64_t pixels = ReadPngHeader(job.InputPath, header, unread) ? uint64_t(header.width) * header.height : 0;
  const int64_t limit = limit_.For(pixels);
  // One deadline covers both the Done message and the JPEG, so the whole answer must arrive within
  // the limit.
  const int64_t deadline = MonotonicMs() + limit;
  std::string message;
  // Each step runs only while the previous one gave Message; a failed send, or a Done that does
  // not parse, counts as Ended.
  Received received = SendMessage(fd, FileMessage(job)) ? Received::Message : Received::Ended;
  if (received == Received::Message)
    received = ReceiveMessage(
        fd,
        [&message](uint64_t size) {
          // The announced length sizes the string, and the bytes are received straight into it.
          message.resize(size);
          return message.data();
        },
        deadline);
  if (received == Received::Message) received = ReadDone(message, result) ? Received::Message : Received::Ended;
  if (received == Received::Message) received = ReceiveMessage(fd, result.jpeg, deadline);
  if (received == Received::Message) return result;
  // The helper died on this file, was stopped, or has not answered in time: it is ended, and
  // the next file starts a new one.
  std::unique_ptr<HelperProcess> dead;
  {
    // process_ is cleared under the lock, so a later Stop no longer reaches this process; Kill and
    // Reap then run outside the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    dead = std::move(process_);
  }
  // Only a late helper is killed here; one that ended is just reaped, and Reap's text says how it
  // ended for the message below.
  if (received == Received::Late) dead->Kill();
  const std::string how = dead->Reap();
  // When Stop ended the helper, the file fails as abandoned rather than as a fault of the bitmap
  // library.
  if (stopped_) return std::move(result.Fail(kAbandonedReason));
  if (received == Received::Late)
    return std::move(result.Fail("the bitmap library did not finish this file within " + Seconds(limit) +
                                 " (its helper process was ended)"));
  return std::move(result.Fail("the bitmap library failed on this file (its helper process " + how + ")"));
}

void BitmapHelper::Stop() {
  stopped_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (process_) process_->Kill();
}

// Returns 1 on any message that does not parse or any send that fails, and 0 once the run's side
// stops sending.
int RunBitmapHelper(int fd) {
  BecomeHelper();
  std::string message;
  // The first message must be the set-up; the plan and options are then fixed for every job.
  if (!ReceiveMessage(fd, message)) return 1;
  RunPlan plan;
  ConvertOptions options;
  if (!ReadSetUp(message, plan, options)) return 1;
  FontHandle font;
  // The font is loaded once per helper; font keeps it alive through the loop while
  // plan.watermarkFont only borrows its pointer.
  if (const auto* text = std::get_if<TextWatermark>(&plan.watermark)) {
    font = LoadFont(text->font);
    plan.watermarkFont = font.get();
  }
  // For the tests of a run that outlives a helper: a file of the first name makes the helper
  // crash, one of the second stops it, as SIGSTOP or a loop inside the bitmap library would.
  const char* fault = std::getenv("RASTELLO_TEST_HELPER_FAULT");
  const char* stop = std::getenv("RASTELLO_TEST_HELPER_STOP");
  while (ReceiveMessage(fd, message)) {
    FileJob job;
    if (!ReadFileMessage(message, job)) return 1;
    if (fault && *fault && std::string_view(job.InputPath).ends_with(fault)) std::raise(SIGSEGV);
    if (stop && *stop && std::string_view(job.InputPath).ends_with(stop)) std::raise(SIGSTOP);
    {
      // The block's scope frees the result and its JPEG before malloc_trim runs.
      FileInHand file;
      FileResult result = ConvertBitmap(plan, job, file, options);
      // The Done message goes first and the JPEG second, the order in which Convert receives them.
      if (!SendMessage(fd, DoneMessage(result)) || !SendMessage(fd, result.jpeg.view())) return 1;
    }
    // An idle helper keeps none of the picture's memory.
    ::malloc_trim(0);
  }
  return 0;
}

}  // namespace rastello
