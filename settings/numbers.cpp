/*
 * Parses and formats the numbers that options and settings hold. ReadInteger64 is the one integer
 * reader, and ReadInteger narrows its result to 32 bits. ReadFloat takes decimals and the named
 * special values that FormatFloat writes back. ReadByteSize reads a size and its unit with its own
 * word list, apart from the units ByteUnits offers for choosing.
 */
#include "settings/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/text.h"

namespace rastello {

int64_t ReadInteger64(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned base = 10;
  // The base mark comes after the sign: "-$10" gives -16, while "$-10" gives 0.
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i < s.size() && s[i] == '%') {
    base = 2;
    ++i;
  }
  uint64_t value = 0;  // unsigned: overflow wraps instead of being undefined
  for (; i < s.size(); ++i) {
    char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else
      break;
    // Letters pass as digits first and are then checked against the base, so "12a" gives 12 and
    // "%102" gives 2.
    if (digit >= base) break;
    value = value * base + digit;
  }
  // Negation in two's complement on the unsigned value: 5 becomes 2^64 - 5, which reads back as
  // -5.
  if (negative) value = ~value + 1;
  return static_cast<int64_t>(value);
}

int32_t ReadInteger(std::string_view text) {
  // Only the low 32 bits are kept: "$100000001" gives 1, and "$FFFFFFFF" gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ReadInteger64(text))));
}

float ReadFloat(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // All eight letters must be there: "Inf" is neither a digit nor a point, so it gives 0. For NaN
  // three letters suffice, and the sign is dropped.
  if (EqualsNoCase(body.substr(0, 8), "infinity"))
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  if (EqualsNoCase(body.substr(0, 3), "nan")) return std::numeric_limits<float>::quiet_NaN();
  // Only plain decimal forms: from_chars would also take "inf" and hex without a prefix.
  if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.')) return 0.0f;
  float value = 0.0f;
  auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large for a float: infinity; too small: zero. from_chars leaves value alone then.
    double d = 0.0;
    // For example, "1e40" is read as a double and then narrowed to float infinity.
    std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
    value = static_cast<float>(d);
  } else if (result.ec != std::errc()) {
    value = 0.0f;
  }
  return negative ? -value : value;
}

const std::vector<ByteUnit>& ByteUnits() {
  static const std::vector<ByteUnit> units = {
      {"bytes", 1}, {"kB", 1000}, {"KiB", 1024}, {"MB", 1000000}, {"MiB", 1048576},
  };
  return units;
}

bool ReadByteSize(std::string_view text, int64_t& bytes) {
  constexpr int64_t kMost = int64_t(1) << 50;
  text = TrimBlanks(text);
  size_t i = 0;
  int64_t whole = 0, fraction = 0, scale = 1;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (point) {
        if (scale < 1000000000) {  // further places cannot change a whole byte
          fraction = fraction * 10 + (c - '0');
          scale *= 10;
        }
      } else {
        whole = whole * 10 + (c - '0');
        // This is checked after each digit, so whole never passes 2^50 by more than one digit's
        // worth and cannot overflow.
        if (whole > kMost) return false;
      }
    } else {
      break;
    }
  }
  if (!digits) return false;
  const std::string_view unit = TrimBlanks(text.substr(i));
  int64_t factor = 0;
  if (unit.empty())
    factor = point ? 0 : 1;  // bytes come whole
  else if (EqualsNoCase(unit, "k") || EqualsNoCase(unit, "kB"))
    factor = 1000;
  else if (EqualsNoCase(unit, "KiB"))
    factor = 1024;
  else if (EqualsNoCase(unit, "M") || EqualsNoCase(unit, "MB"))
    factor = 1000000;
  else if (EqualsNoCase(unit, "MiB"))
    factor = 1048576;
  if (factor == 0 || whole > kMost / factor) return false;
  // For "1.5 kB": whole 1, fraction 5, scale 10, so 1000 + 5000 / 10 = 1500. "0.0005 kB" gives 0
  // with a fraction left over, which the next line refuses.
  bytes = whole * factor + fraction * factor / scale;
  return bytes <= kMost && (bytes > 0 || (whole == 0 && fraction == 0));
}

std::string FormatFloat(float value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "+Infinity";
  char buf[64];
  // For example, 2.5f with 2 decimals gives "2.50".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
  return buf;
}

}  // namespace rastello
