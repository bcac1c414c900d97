/*
 * Converts the queued files: a queue of more than one entry goes to RunPool, and otherwise
 * RunBatch walks the queue with a converter. While it runs it publishes the current index, the
 * path and the previous file's duration under the progress lock, and it publishes the converted
 * count at the end. Each success draws a new RandomNumber, advances FileCounter and sets the
 * output's date. ResetRunState empties the queue and the run state, and AddInputFile then makes
 * one checked path the whole queue, with its subfolder taken relative to InputRoot.
 */
#include "engine/batch.h"

#include "base/text.h"
#include "engine/convert.h"
#include "engine/filetype.h"
#include "engine/session/formats.h"
#include "engine/session/session.h"
#include "platform/files.h"
#include "platform/time.h"

namespace rastello {

namespace {

constexpr int64_t kMinimumDurationMs = 1000;  // keeps time estimates away from zero

}  // namespace

// FileTimestamp 1 copies the input's date onto the output, 2 sets CustomTimestamp, and any other
// value leaves the date the conversion gave.
void SetOutputDate(const Settings& settings, const std::string& input, const std::string& output) {
  switch (settings.FileTimestamp) {
    case 1:
      SetFileDate(output, FileDate(input));
      break;
    case 2:
      SetFileDate(output, settings.CustomTimestamp);
      break;
    default:
      break;
  }
}

int RunBatch(Session& session) {
  if (session.queue.size() > 1) {
    RunPool(session, nullptr);
    return 0;
  }
  // With one file or none, the work is done by the overload below with ConvertFile.
  return RunBatch(session, ConvertFile);
}

int RunBatch(Session& session, FileConverter convert) {
  if (session.queue.size() > 1) {
    RunPool(session, convert);
    return 0;
  }
  RunState& st = session.state;
  const bool debug = st.CommandLineMode && st.Mode == "DEBUG";
  int32_t index = 0, converted = 0;
  int64_t lastDuration = 0;
  for (const auto& [path, entry] : session.queue) {
    // The hook runs before Running is checked, so it can stop the run before this file starts.
    if (session.beforeFile) session.beforeFile();
    if (!st.Running) break;
    ++index;
    st.InputPath = path;
    st.Subfolder = entry.Subfolder;
    session.file.Begin(0);  // before the new index shows
    {
      std::lock_guard<std::mutex> lock(session.progress.Lock);
      session.progress.CurrentIndex = index;
      session.progress.CurrentFile = st.InputPath;
      // LastDurationMs is the previous file's time: it is 0 before the first file and after a
      // failure.
      session.progress.LastDurationMs = lastDuration;
    }
    if (debug) {
      session.Print("Processing: " + st.InputPath);
      session.Print("File Format: " + IdentifyFileType(st.InputPath));
    }
    int64_t t0 = MonotonicMs();
    if (!convert(session)) {
      if (debug) session.Print("[ERROR] Unable to convert the file!");
      // A failed file is not counted, and it leaves RandomNumber, FileCounter and the dates
      // untouched.
      lastDuration = 0;
      continue;
    }
    if (debug) session.Print("[OK] Saving As: " + st.OutputPath);
    int64_t elapsed = MonotonicMs() - t0;
    st.RandomNumber = session.RandomInRange(1, 99999);
    st.FileCounter += 1;
    SetOutputDate(session.settings, st.InputPath, st.OutputPath);
    ++converted;
    // The duration is floored at 1000 ms: a 250 ms file reports 1000, and a 3200 ms file reports
    // 3200.
    lastDuration = elapsed < kMinimumDurationMs ? kMinimumDurationMs : elapsed;
  }
  std::lock_guard<std::mutex> lock(session.progress.Lock);
  session.progress.FilesConverted = converted;
  return 0;
}

void ResetRunState(Session& session) {
  RunState& st = session.state;
  st.ProgramFolder = ProgramFolder();
  st.CommandLineMode = false;
  st.RandomNumber = session.RandomInRange(1, 99999);
  st.FileCounter = 1;
  st.InputPath.clear();
  st.InputRoot.clear();
  st.Subfolder.clear();
  st.OutputPath.clear();
  st.OutputFolder.clear();
  st.InputFormat.clear();
  st.OutputFormat.clear();
  st.SourceBpp = st.TargetBpp = 0;
  st.Jpeg = JpegOptions();
  st.AutoBpp = false;
  st.FailureReason.clear();
  st.WatermarkSkipped.clear();
  st.MetadataDropped.clear();
  session.queue.clear();
}

std::string RelativeSubfolder(std::string_view file, std::string_view root) {
  if (file.empty() || root.empty()) return {};
  std::string folder = FolderPart(file);
  // Without this check, a root that never occurs would return the whole folder; here it gives an
  // empty result.
  if (folder.find(root) == std::string::npos) return {};
  std::string result;
  size_t pos = 0;
  while (true) {
    size_t hit = folder.find(root, pos);
    if (hit == std::string::npos) break;
    result.append(folder, pos, hit - pos);
    pos = hit + root.size();
  }
  result.append(folder, pos);
  return result;
}

bool AddInputFile(Session& session, const std::string& path) {
  if (FileSize(path) == 0 || !IsAcceptedExtension(AsciiLower(ExtensionPart(path)))) return false;
  session.queue.clear();
  session.queue.Add(path, QueueEntry{1, RelativeSubfolder(path, session.state.InputRoot), {}});
  return true;
}

std::string ExtensionPart(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  if (ext.find(' ') != std::string_view::npos) return {};
  return std::string(ext);
}

}  // namespace rastello
