/*
 * Carries the run's bitmap conversions to a helper process over one descriptor, each message
 * starting with a byte that names its kind. The run side (BitmapHelper) starts the helper when it
 * first needs it and sends the setup once. It then sends one file message per file, answers every
 * claim the helper makes for an output name, and takes the Done message with the converted bytes,
 * which it writes itself. The helper side (RunBitmapHelper) reads the setup into its own Session,
 * converts each file with ConvertBitmap, keeps the output in memory and sends it back. When the
 * helper dies, Convert reaps it and the next file starts another.
 */
#include "engine/bitmap_helper.h"

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/output.h"
#include "engine/session/session.h"
#include "engine/session/watermark_font.h"
#include "settings/settings_bytes.h"

namespace rastello {

namespace {

// The first byte of each message.
enum Message : uint8_t { kSetUp = 'S', kFile = 'F', kClaim = 'C', kAnswer = 'A', kDone = 'D' };

// The field order here must match ReadSetUp exactly, since the reader has no tags to recover from
// a mismatch.
std::string SetUpMessage(const Session& run) {
  const RunState& st = run.state;
  ByteWriter out;
  out.Put(uint8_t(kSetUp));
  out.PutText(SettingsBytes(run.settings));
  out.PutText(st.ProgramFolder);
  out.PutText(st.InputFormat);
  out.PutText(st.OutputFormat);
  out.Put(st.TargetBpp);
  out.Put(st.Jpeg.quality);
  out.Put(uint8_t(st.Jpeg.sampling));
  out.Put(uint8_t(st.Jpeg.mode));
  out.Put(uint8_t(st.AutoBpp));
  out.Put(uint8_t(st.CommandLineMode));
  out.PutText(st.Mode);
  out.Put(uint8_t(run.allowDirectRows));
  return out.bytes();
}

// Reads the fields in SetUpMessage's order; fails when the settings do not parse or when in.done()
// rejects the reader after the last field.
bool ReadSetUp(ByteReader& in, Session& session) {
  RunState& st = session.state;
  const bool settings = ReadSettingsBytes(in.GetText(), session.settings);
  st.ProgramFolder = in.GetText();
  st.InputFormat = in.GetText();
  st.OutputFormat = in.GetText();
  st.TargetBpp = in.Get<int32_t>();
  st.Jpeg.quality = in.Get<int32_t>();
  st.Jpeg.sampling = JpegSampling(in.Get<uint8_t>());
  st.Jpeg.mode = JpegMode(in.Get<uint8_t>());
  st.AutoBpp = in.Get<uint8_t>() != 0;
  st.CommandLineMode = in.Get<uint8_t>() != 0;
  st.Mode = in.GetText();
  session.allowDirectRows = in.Get<uint8_t>() != 0;
  session.allowStreaming = false;  // the run has tried that already
  return settings && in.done();
}

// Only the per-file part of the state is sent; everything else comes from the setup and is
// restored before each file.
std::string FileMessage(const RunState& st) {
  ByteWriter out;
  out.Put(uint8_t(kFile));
  out.PutText(st.InputPath);
  out.PutText(st.InputRoot);
  out.PutText(st.Subfolder);
  out.PutText(st.OutputFolder);
  out.Put(st.RandomNumber);
  out.Put(st.FileCounter);
  return out.bytes();
}

bool ReadFile(ByteReader& in, RunState& st) {
  st.InputPath = in.GetText();
  st.InputRoot = in.GetText();
  st.Subfolder = in.GetText();
  st.OutputFolder = in.GetText();
  st.RandomNumber = in.Get<int32_t>();
  st.FileCounter = in.Get<int32_t>();
  return in.done();
}

// The dropped metadata lines go as a 64-bit count followed by each line, and ReadDone reads them
// back in the same order.
std::string DoneMessage(bool converted, const RunState& st, const std::string& output) {
  ByteWriter out;
  out.Put(uint8_t(kDone));
  out.Put(uint8_t(converted));
  out.PutText(output);
  out.PutText(st.FailureReason);
  out.PutText(st.OutputPath);
  out.PutText(st.WatermarkSkipped);
  out.Put(uint64_t(st.MetadataDropped.size()));
  for (const std::string& line : st.MetadataDropped) out.PutText(line);
  out.Put(st.SourceBpp);
  out.Put(st.TargetBpp);
  out.Put(st.ImageWidth);
  out.Put(st.ImageHeight);
  out.Put(st.FrameNumber);
  return out.bytes();
}

bool ReadDone(ByteReader& in, bool& converted, std::string& output, RunState& st) {
  converted = in.Get<uint8_t>() != 0;
  output = in.GetText();
  st.FailureReason = in.GetText();
  st.OutputPath = in.GetText();
  st.WatermarkSkipped = in.GetText();
  const uint64_t lines = in.Get<uint64_t>();
  st.MetadataDropped.clear();
  // The loop stops as soon as the reader fails, so a count that does not match the message ends
  // early instead of running on.
  for (uint64_t i = 0; i < lines && in.ok(); ++i) st.MetadataDropped.push_back(in.GetText());
  st.SourceBpp = in.Get<int32_t>();
  st.TargetBpp = in.Get<int32_t>();
  st.ImageWidth = in.Get<int32_t>();
  st.ImageHeight = in.Get<int32_t>();
  st.FrameNumber = in.Get<int32_t>();
  return in.done();
}

// What the helper made of the file, for the run to write.
class KeptOutput : public OutputWriter {
 public:
  // Keeps a copy of the encoded output and always returns true; the name and reason arguments are
  // ignored.
  bool Take(const std::string&, const void* data, size_t size, std::string&) override {
    bytes.assign(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

// The helper's claims: each asks the run that started it.
class ClaimsOfTheRun : public OutputClaims {
 public:
  explicit ClaimsOfTheRun(int fd) : fd_(fd) {}
  // Blocks until the run answers. If sending or receiving fails, the helper exits at once with
  // status 1, and the run then treats it as dead.
  bool Claim(const std::string& output, const std::string& input, std::string& reason) override {
    ByteWriter out;
    out.Put(uint8_t(kClaim));
    out.PutText(output);
    out.PutText(input);
    std::string answer;
    if (!SendMessage(fd_, out.bytes()) || !ReceiveMessage(fd_, answer)) std::_Exit(1);
    ByteReader in(answer);
    // The name counts as taken only when the reply is an answer and its flag is non-zero.
    const bool taken = in.Get<uint8_t>() == kAnswer && in.Get<uint8_t>() != 0;
    reason = in.GetText();
    return taken;
  }
  // The run gives the name back itself when the file fails.
  void Release(const std::string&, const std::string&) override {}

 private:
  int fd_;
};

}  // namespace

BitmapHelper::BitmapHelper(const Session& run, std::string program) : run_(run), program_(std::move(program)) {}

// The process is published under the lock only after the setup message is sent, so Stop never sees
// a helper that is half started.
bool BitmapHelper::Start(std::string& why) {
  auto process = std::make_unique<HelperProcess>();
  if (program_.empty()) {
    why = "the program's own file cannot be found";
    return false;
  }
  if (!process->Start(program_, {"rastello", kBitmapHelperOption}, why)) return false;
  if (!SendMessage(process->fd(), SetUpMessage(run_))) {
    why = "the helper did not start";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  process_ = std::move(process);
  return true;
}

bool BitmapHelper::Convert(Session& local, bool& started) {
  RunState& st = local.state;
  started = true;
  // A stop or an abandoned file fails before anything is sent; started stays true because starting
  // did not fail.
  if (stopped_ || local.file.Abandoned()) {
    st.FailureReason = kAbandonedReason;
    return false;
  }
  std::string why;
  // The helper is started lazily: on the first file and on the next file after each death.
  if (!process_ && !Start(why)) {
    started = false;
    st.FailureReason = why;
    return false;
  }
  const int fd = process_->fd();
  bool sent = SendMessage(fd, FileMessage(st));
  std::string message;
  // Claims may come any number of times before Done; each one is answered and the loop waits
  // again.
  while (sent && ReceiveMessage(fd, message)) {
    ByteReader in(message);
    const uint8_t kind = in.Get<uint8_t>();
    if (kind == kClaim) {
      const std::string output = in.GetText(), input = in.GetText();
      std::string reason;
      // When the local session has no claims, every name is granted.
      const bool taken = !local.claims || local.claims->Claim(output, input, reason);
      ByteWriter answer;
      answer.Put(uint8_t(kAnswer));
      answer.Put(uint8_t(taken));
      answer.PutText(reason);
      sent = SendMessage(fd, answer.bytes());
      continue;
    }
    bool converted = false;
    std::string output;
    // The helper names the output; the run writes it.
    if (kind == kDone && ReadDone(in, converted, output, st))
      return converted && WriteOutput(local, output.data(), output.size(), st.FailureReason);
    // Any other kind of message, or a Done that does not read through, is handled like a dead
    // helper.
    break;
  }
  // The helper died on this file, or was stopped: the next file starts a new one.
  std::unique_ptr<HelperProcess> dead;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The process is taken out under the lock, so Stop cannot reach it during the Reap below,
    // which runs without the lock.
    dead = std::move(process_);
  }
  const std::string how = dead->Reap();
  // Here stopped_ is read after reaping, so a helper killed by Stop reports the file as abandoned
  // rather than as a library failure.
  st.FailureReason =
      stopped_ ? kAbandonedReason : "the bitmap library failed on this file (its helper process " + how + ")";
  return false;
}

void BitmapHelper::Stop() {
  // Set first, so a Convert that wakes up from the killed helper already finds it set when it
  // picks the failure reason.
  stopped_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (process_) process_->Kill();
}

// Anything unexpected on the descriptor ends the helper with status 1; the run closing its end
// ends it with 0.
int RunBitmapHelper(int fd) {
  BecomeHelper();
  std::string message;
  if (!ReceiveMessage(fd, message)) return 1;
  Session session;
  ByteReader setUp(message);
  if (setUp.Get<uint8_t>() != kSetUp || !ReadSetUp(setUp, session)) return 1;
  FontHandle font;
  // The font is loaded once for all files, and the handle lives until this function returns, as
  // long as the session that points into it.
  if (session.settings.DoWatermark == 1) {
    font = LoadFont(WatermarkFontRequest(session.settings));
    session.watermarkFont = font.get();
  }
  ClaimsOfTheRun claims(fd);
  session.claims = &claims;
  KeptOutput output;
  session.writer = &output;
  // Snapshot of the state after setup, restored before each file so one file's results never carry
  // over into the next.
  const RunState start = session.state;
  // For the tests of a run that outlives a crash: a file of this name makes the helper crash.
  const char* fault = std::getenv("RASTELLO_TEST_HELPER_FAULT");
  while (ReceiveMessage(fd, message)) {
    ByteReader in(message);
    session.state = start;
    if (in.Get<uint8_t>() != kFile || !ReadFile(in, session.state)) return 1;
    if (fault && *fault && std::string_view(session.state.InputPath).ends_with(fault)) std::raise(SIGSEGV);
    // Cleared so that a file that writes nothing reports empty output, not the previous file's.
    output.bytes.clear();
    const bool converted = ConvertBitmap(session);
    if (!SendMessage(fd, DoneMessage(converted, session.state, output.bytes))) return 1;
  }
  return 0;
}

}  // namespace rastello
