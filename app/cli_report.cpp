/*
 * Writes the run's report lines as files end, from the runner's threads under one mutex. Open only
 * records where the report goes, and lines that come before Start are held in memory. Start checks
 * the queue against the report's path, then makes the file and writes the held lines. A line is
 * written whole or cut back, nothing is written after the first fault, and Failed reports that
 * fault at the end.
 */
#include "app/cli_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/run/report.h"
#include "engine/session/file_in_hand.h"
#include "engine/session/naming.h"

namespace rastello {

namespace {

// `path` made absolute and without "." and ".." levels, to tell whether two names are one.
std::string Plain(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // A path that cannot be made absolute is compared as given.
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

RunReport::~RunReport() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunReport::Open(const std::string& path, bool quiet, bool jpegToStandardOutput, std::string& why) {
  if (path.empty()) return true;
  if (path == "-") {
    if (!quiet || jpegToStandardOutput) return false;
    out_ = stdout;
    return true;
  }
  // A folder, a device or a socket holds no report; a FIFO hands it to whoever reads it.
  struct stat info;
  // A path that does not exist yet passes, since stat fails; the file is made at Start.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    why = path + ": " + (S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file");
    return false;
  }
  path_ = path;
  return true;
}

bool RunReport::Start(const ConversionQueue& queue, const RunPlan& plan, std::string& why) {
  if (path_.empty()) return true;
  struct stat report;
  const bool there = ::stat(path_.c_str(), &report) == 0 && S_ISREG(report.st_mode);
  const std::string plain = Plain(path_);
  // Names that depend on image facts or run numbers cannot be worked out before converting, so
  // only the input-identity check runs for them.
  const bool namesKnown = !MaskNamesImageFacts(plan.naming.mask) && !MaskNamesRunNumbers(plan.naming.mask);
  for (const auto& [input, entry] : queue) {
    struct stat info;
    // Comparing device and inode catches an input reached through another name or a link, which
    // comparing paths would miss.
    if (there && ::stat(input.c_str(), &info) == 0 && info.st_dev == report.st_dev && info.st_ino == report.st_ino) {
      why = path_ + ": the report would be written over the input " + input;
      return false;
    }
    if (!namesKnown) continue;
    FileJob job;
    job.InputPath = input;
    job.Subfolder = entry.Subfolder;
    job.OutputFolder = entry.OutputFolder;
    FileResult named;
    named.status = FileStatus::Converted;
    if (NameOutput(plan, job, named) && Plain(named.OutputPath) == plain) {
      why = path_ + ": the report would be written where the output of " + input + " goes";
      return false;
    }
  }
  // The file is truncated only here, after every check, so a refused report leaves an existing
  // file untouched.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) {
    why = path_ + ": " + std::strerror(errno);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& line : held_)
    if (!WriteOut(line)) break;
  held_.clear();
  return true;
}

bool RunReport::Identity(uint64_t& device, uint64_t& inode) const {
  struct stat info;
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return false;
  device = info.st_dev;
  inode = info.st_ino;
  return true;
}

bool RunReport::Failed(std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault_.empty() && fd_ >= 0) {
    // Some file systems tell of a write that failed only as the file is closed.
    if (::close(fd_) != 0) fault_ = std::strerror(errno);
    fd_ = -1;
  }
  if (fault_.empty() && out_ && (std::fflush(out_) != 0 || std::ferror(out_)))
    fault_ = "cannot write to standard output";
  if (fault_.empty()) return false;
  why = "cannot write the report " + (path_.empty() ? std::string("-") : path_) + ": " + fault_;
  return true;
}

// A line whole or not at all: what a line that failed half-way left is cut off again, so that
// the report ends after its last whole line. Nothing more is written after a fault.
bool RunReport::WriteOut(const std::string& text) {
  if (!fault_.empty()) return false;
  if (out_) {
    std::fwrite(text.data(), 1, text.size(), out_);
    if (std::fflush(out_) == 0 && !std::ferror(out_)) return true;
    fault_ = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fault_ = n < 0 ? std::strerror(errno) : "nothing was written";
      // Cutting the file back to whole_ removes the part of the line written before the failure.
      if (::ftruncate(fd_, off_t(whole_)) == 0) ::lseek(fd_, off_t(whole_), SEEK_SET);
      return false;
    }
    done += size_t(n);
  }
  // whole_ grows only after a full line: after lines of 40 and 35 bytes it is 75, the length the
  // file is cut back to if the third line fails.
  whole_ += text.size();
  return true;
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
  if (!*this) return;
  // The standard-output line is kept until StandardOutputCopied, and a later FileEnded replaces
  // it.
  if (!toStandardOutput_) return Write(job.index, LineOf(job, result));
  standardOutputJob_ = job;
  standardOutputLine_ = LineOf(job, result);
}

void RunReport::NotQueued(const std::string& path, const std::string& why) {
  if (!*this) return;
  FileJob job;
  job.InputPath = path;
  FileResult failed;
  failed.Fail(why);
  Write(job.index, LineOf(job, failed));
}

void RunReport::StandardOutputCopied(bool copied, const char* why) {
  if (!*this || standardOutputLine_.empty()) return;
  if (!copied) {
    FileResult failed;
    failed.Fail(why);
    standardOutputLine_ = LineOf(standardOutputJob_, failed);
  }
  Write(standardOutputJob_.index, standardOutputLine_);
}

void RunReport::FilesInHand(const ConversionQueue& queue, int32_t taken) {
  if (!*this) return;
  // Only the first `taken` entries were handed out; a negative count gives none.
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
  // From here on every Write returns at once, so runners still busy add no lines after the stopped
  // ones.
  closed_ = true;
}

// Written as the file ends, so that a run cut short leaves the lines of the files it finished.
void RunReport::Write(size_t index, std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  // ended_ follows queue positions; an index beyond the size given to Expect marks nothing.
  if (index < ended_.size()) ended_[index] = true;
  line += '\n';
  // Until Start has made the file, or without standard output, the line waits in held_.
  if (fd_ < 0 && !out_)
    held_.push_back(std::move(line));
  else
    WriteOut(line);
}

}  // namespace rastello
