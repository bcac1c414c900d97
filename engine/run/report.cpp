#include "engine/run/report.h"

#include <cstdio>

#include "engine/session/file_in_hand.h"

namespace rastello {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when none starts there.
size_t Utf8Length(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned least = 0;  // the smallest code point the length may carry (no overlong forms)
  unsigned code = 0;
  if ((c & 0xE0) == 0xC0) {
    length = 2, least = 0x80, code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, least = 0x800, code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

const char* StatusWord(const FileResult& r) {
  switch (r.status) {
    case FileStatus::Converted:
      return "converted";
    case FileStatus::Skipped:
      return "skipped";
    case FileStatus::Failed:
      break;
  }
  return r.FailureReason == kAbandonedReason ? "stopped" : "failed";
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  char escape[8];
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = Utf8Length(bytes, at);
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\udc%02x", c);
      out += escape;
      ++at;
      continue;
    }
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
  return "{\"input\":" + JsonString(job.InputPath) + ",\"output\":" + JsonString(output) + ",\"status\":\"" +
         StatusWord(r) + "\",\"reason\":" + JsonString(r.FailureReason) + "," + numbers + "}";
}

}  // namespace rastello
