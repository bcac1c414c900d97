#include "app/cli_report.h"

#include <algorithm>

#include "engine/run/report.h"
#include "engine/session/file_in_hand.h"

namespace rastello {

bool RunReport::Open(const std::string& path, bool quiet, bool jpegToStandardOutput) {
  if (path.empty()) return true;
  if (path == "-") {
    if (!quiet || jpegToStandardOutput) return false;
    out_ = stdout;
    return true;
  }
  file_.reset(std::fopen(path.c_str(), "w"));
  out_ = file_.get();
  return out_ != nullptr;
}

void RunReport::NameStandardStreams(bool pictureFromStandardInput, bool jpegToStandardOutput) {
  fromStandardInput_ = pictureFromStandardInput;
  toStandardOutput_ = jpegToStandardOutput;
}

void RunReport::Expect(size_t files) {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_.assign(files, false);
}

std::string RunReport::LineOf(const FileJob& job, const FileResult& result) const {
  FileJob named = job;
  if (fromStandardInput_) named.InputPath = "-";
  if (toStandardOutput_ && !result.OutputPath.empty()) return ReportLine(named, result, "-");
  return ReportLine(named, result);
}

void RunReport::FileEnded(const FileJob& job, const FileResult& result) {
  if (!out_) return;
  if (!toStandardOutput_) return Write(job.index, LineOf(job, result));
  standardOutputJob_ = job;
  standardOutputLine_ = LineOf(job, result);
}

void RunReport::NotQueued(const std::string& path, const std::string& why) {
  if (!out_) return;
  FileJob job;
  job.InputPath = path;
  FileResult failed;
  failed.Fail(why);
  Write(job.index, LineOf(job, failed));
}

void RunReport::StandardOutputCopied(bool copied, const char* why) {
  if (!out_ || standardOutputLine_.empty()) return;
  if (!copied) {
    FileResult failed;
    failed.Fail(why);
    standardOutputLine_ = LineOf(standardOutputJob_, failed);
  }
  Write(standardOutputJob_.index, standardOutputLine_);
}

void RunReport::FilesInHand(const ConversionQueue& queue, int32_t taken) {
  if (!out_) return;
  for (size_t i = 0; i < size_t(std::max(taken, 0)) && i < queue.size(); ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (i < ended_.size() && ended_[i]) continue;
    }
    FileJob job;
    job.InputPath = queue[i].first;
    job.index = i;
    FileResult stopped;
    stopped.Fail(kAbandonedReason);
    Write(i, LineOf(job, stopped));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
}

// Written as the file ends, so that a run cut short leaves the lines of the files it finished.
void RunReport::Write(size_t index, std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  if (index < ended_.size()) ended_[index] = true;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace rastello
