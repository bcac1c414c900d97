/*
 * Recognises ImageMagick raw profile keywords by the name after their prefix and turns such a
 * key's text back into bytes. DecodeRawProfile walks the text once: it passes over the name line,
 * reads a decimal length, then pairs hexadecimal digits until that many bytes are made, reporting
 * in `why` the first thing that breaks the form.
 */
#include "engine/png/raw_profile.h"

#include "base/text.h"

namespace rastello {

namespace {

constexpr std::string_view kPrefix = "Raw profile type ";

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

RawProfileKind RawProfileKindOf(std::string_view keyword) {
  // The prefix alone, with no name after it, is None rather than Other.
  if (keyword.size() <= kPrefix.size() || !EqualsNoCase(keyword.substr(0, kPrefix.size()), kPrefix))
    return RawProfileKind::None;
  const std::string_view name = keyword.substr(kPrefix.size());
  if (EqualsNoCase(name, "exif")) return RawProfileKind::Exif;
  if (EqualsNoCase(name, "iptc")) return RawProfileKind::Iptc;
  if (EqualsNoCase(name, "xmp")) return RawProfileKind::Xmp;
  if (EqualsNoCase(name, "icc") || EqualsNoCase(name, "icm")) return RawProfileKind::Icc;
  if (EqualsNoCase(name, "8bim")) return RawProfileKind::Photoshop;
  if (EqualsNoCase(name, "APP1")) return RawProfileKind::App1;
  return RawProfileKind::Other;
}

std::string DecodeRawProfile(std::string_view text, std::string& why) {
  size_t at = 0;
  while (at < text.size() && Blank(text[at])) ++at;
  // The name line, which the keyword names already.
  while (at < text.size() && text[at] != '\n') ++at;
  while (at < text.size() && Blank(text[at])) ++at;
  size_t length = 0;
  const size_t digits = at;
  // Checking after each digit keeps `length` from overflowing: it stops as soon as it passes 2
  // MiB.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    length = length * 10 + size_t(text[at++] - '0');
    if (length > kMaxRawProfileBytes) {
      why = "it states more than 2 MiB";
      return {};
    }
  }
  // The digits must be followed by a blank or the text's end, so "12x" is rejected.
  if (at == digits || (at < text.size() && !Blank(text[at]))) {
    why = "it does not state its length";
    return {};
  }
  if (length == 0) {
    why = "it is empty";
    return {};
  }
  std::string bytes;
  bytes.reserve(length);
  int high = -1;
  // Blanks may even split a pair: "4 1" makes 0x41. The loop stops at `length` bytes, so anything
  // after them is never examined.
  for (; at < text.size() && bytes.size() < length; ++at) {
    if (Blank(text[at])) continue;
    const int digit = HexDigit(text[at]);
    if (digit < 0) {
      why = "its hex dump holds a character other than hexadecimal digits";
      return {};
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes += char(high << 4 | digit);
      high = -1;
    }
  }
  // A lone trailing digit left in `high` is not counted as a byte.
  if (bytes.size() < length) {
    why = "its hex dump ends after " + std::to_string(bytes.size()) + " of its " + std::to_string(length) + " bytes";
    return {};
  }
  return bytes;
}

}  // namespace rastello
