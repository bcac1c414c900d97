/*
 * Builds the report's JSON lines: a status word for each file, its paths as JSON strings that keep
 * bytes which are not valid UTF-8, and its numbers. The output's size, dimensions, quality and
 * score are written as zero or null unless the file was converted.
 */
#include "engine/run/report.h"

#include <cstdio>
#include <string>

#include "base/text.h"
#include "engine/session/file_in_hand.h"

namespace rastello {

namespace {

const char* StatusWord(const FileResult& r) {
  switch (r.status) {
    case FileStatus::Converted:
      return "converted";
    case FileStatus::Skipped:
      return "skipped";
    case FileStatus::Failed:
      break;
  }
  // A failure carrying the abandoned reason reads "stopped"; any other failure reads "failed".
  return r.FailureReason == kAbandonedReason ? "stopped" : "failed";
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  char escape[8];
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = Utf8SequenceLength(bytes, at);
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\udc%02x", c);
      out += escape;
      ++at;
      continue;
    }
    // Quote and backslash are single bytes, so only the byte itself is escaped.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.append(bytes.substr(at, length));
    }
    at += length;
  }
  return out + "\"";
}

std::string ReportLine(const FileJob& job, const FileResult& r) { return ReportLine(job, r, r.OutputPath); }

std::string ReportLine(const FileJob& job, const FileResult& r, std::string_view output) {
  const ImageFacts& f = r.facts;
  const bool converted = r.converted();
  char numbers[320];
  std::snprintf(numbers, sizeof numbers,
                "\"bytes_in\":%llu,\"bytes_out\":%llu,\"width_in\":%d,\"height_in\":%d,\"width_out\":%d,"
                "\"height_out\":%d,\"quality\":%.2f,\"milliseconds\":%lld",
                static_cast<unsigned long long>(r.bytesIn), static_cast<unsigned long long>(converted ? r.bytesOut : 0),
                f.InputWidth, f.InputHeight, converted ? f.ImageWidth : 0, converted ? f.ImageHeight : 0,
                converted ? r.quality : 0.0, static_cast<long long>(r.milliseconds));
  // The score of a JPEG written for a look asked for; null for every other line, so that each
  // line has the same keys.
  char score[32] = "null";
  if (converted && r.scores > 0) std::snprintf(score, sizeof score, "%.2f", r.score);
  // Retry is true only for a failure flagged as lying with the file's environment.
  return "{\"input\":" + JsonString(job.InputPath) + ",\"output\":" + JsonString(output) + ",\"status\":\"" +
         StatusWord(r) + "\",\"reason\":" + JsonString(r.FailureReason) +
         ",\"retry\":" + (r.failed() && r.environment ? "true" : "false") + "," + numbers + ",\"score\":" + score +
         ",\"modified_in_ns\":" + std::to_string(r.modifiedIn) + ",\"colour\":" + JsonString(r.colour) + "}";
}

}  // namespace rastello
