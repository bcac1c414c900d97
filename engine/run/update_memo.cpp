/*
 * Reads report lines, one flat JSON object each, into text fields with a small parser of its own,
 * and keeps the output, size and modification time that each usable line records for its input.
 * Load reads a whole file and hands it to Take, which splits it on newlines and parses each line
 * with ReadReportLine. Take keeps only lines that are converted or skipped as up to date and whose
 * input, output and two numbers are present and well formed. UpToDate compares those records with
 * the input's current stamp and also requires the output to exist.
 */
#include "engine/run/update_memo.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/files.h"

namespace rastello {

namespace {

// Parses one flat object with at_ moving only forward. Keys are strings; values are strings or
// bare runs of the characters below, so nested objects and arrays fail. A repeated key keeps its
// last value.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Object(std::map<std::string, std::string>& fields) {
    Blanks();
    if (!Take('{')) return false;
    Blanks();
    if (Take('}')) return End();
    for (;;) {
      std::string key, value;
      Blanks();
      if (!String(key)) return false;
      Blanks();
      if (!Take(':')) return false;
      Blanks();
      if (!Value(value)) return false;
      fields[key] = value;
      Blanks();
      if (Take('}')) return End();
      if (!Take(',')) return false;
    }
  }

 private:
  // Only blanks may follow the closing brace, so any trailing text fails the whole line.
  bool End() {
    Blanks();
    return at_ == text_.size();
  }
  // '\r' is skipped so lines ending in CRLF still parse; '\n' never reaches here because Take
  // splits on it.
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
  }
  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Value(std::string& value) {
    if (at_ < text_.size() && text_[at_] == '"') return String(value);
    const size_t start = at_;
    while (at_ < text_.size() && std::strchr("+-.0123456789eEtruefalsn", text_[at_])) ++at_;
    value = text_.substr(start, at_ - start);
    return !value.empty();
  }
  bool Hex4(unsigned& code) {
    if (at_ + 4 > text_.size()) return false;
    const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
    if (error != std::errc() || end != text_.data() + at_ + 4) return false;
    at_ += 4;
    return true;
  }
  static void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | code >> 6);
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | code >> 12);
      out += char(0x80 | (code >> 6 & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | code >> 18);
      out += char(0x80 | (code >> 12 & 0x3F));
      out += char(0x80 | (code >> 6 & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(code)) return false;
          // A lone low surrogate \udcXX stands for the byte XX that was not UTF-8.
          if (code >= 0xDC80 && code <= 0xDCFF) {
            out += char(code & 0xFF);
            break;
          }
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          Utf8(code, out);
          break;
        }
        default:
          out += e;  // \" \\ \/
      }
    }
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
};

template <typename T>
bool Number(const std::string& text, T& value) {
  // The whole text must parse, so "12x" and "" fail, as does "-1" for the unsigned size.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ReadReportLine(std::string_view line, std::map<std::string, std::string>& fields) {
  fields.clear();
  return LineReader(line).Object(fields);
}

bool UpdateMemo::Load(const std::string& path, std::string& why) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    why = std::strerror(errno);
    return false;
  }
  // Take adds to the records already held, so several reports can be loaded one after another.
  Take(text);
  return true;
}

void UpdateMemo::Take(std::string_view text) {
  std::map<std::string, std::string> f;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line is read even without a trailing newline.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!ReadReportLine(line, f)) continue;
    const std::string& status = f["status"];
    if (status != "converted" && !(status == "skipped" && f["reason"] == "the output is up to date")) continue;
    Written w;
    w.output = f["output"];
    if (f["input"].empty() || w.output.empty() || !Number(f["bytes_in"], w.size) ||
        !Number(f["modified_in_ns"], w.modifiedNs))
      continue;
    // A multimap keeps every record for an input, and UpToDate accepts any one that matches.
    written_.emplace(f["input"], std::move(w));
  }
}

bool UpdateMemo::UpToDate(const std::string& input, const std::string& output) const {
  uint64_t size = 0;
  int64_t modified = 0;
  // An input that cannot be stamped, or a missing output, counts as not up to date, so the file is
  // converted again.
  if (!FileStamp(input, size, modified) || !PathExists(output)) return false;
  const auto [first, last] = written_.equal_range(input);
  for (auto w = first; w != last; ++w)
    if (w->second.output == output && w->second.size == size && w->second.modifiedNs == modified) return true;
  return false;
}

}  // namespace rastello
