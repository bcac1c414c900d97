#pragma once
// Reading and writing the numbers of options and settings values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rastello {

// Reads a number the way every option and settings value is read: blanks and tabs skipped,
// an optional sign, then "$" and hex digits, "%" and binary digits, or decimal digits, up to
// the first character that does not fit. No digits give 0. Computed in 64 bits (wrapping).
int64_t ReadInteger64(std::string_view text);
// The same, keeping the low 32 bits.
int32_t ReadInteger(std::string_view text);
// A decimal number with "." as the point and an optional exponent, read as far as it forms
// a number; "+Infinity", "-Infinity" and "NaN" in any case. Anything else gives 0.
float ReadFloat(std::string_view text);

// Formats a float the way the settings file and the debug listing show the special values.
std::string FormatFloat(float value, int decimals);

// A unit a file size is given in, and the bytes it stands for.
struct ByteUnit {
  const char* word;
  int64_t bytes;
};
// The units sizes are chosen in, smallest first: bytes, kB, KiB, MB, MiB.
const std::vector<ByteUnit>& ByteUnits();

// A file size as an option gives it: a whole number of bytes, or a number (a decimal point
// allowed) and a unit, in any letter case, blanks allowed around them: k or kB (1,000 bytes),
// KiB (1,024), M or MB (1,000,000), MiB (1,048,576). Parts of a byte are dropped. False for
// anything else, a size of more than 2^50 bytes, and one that is not 0 but less than a byte.
bool ReadByteSize(std::string_view text, int64_t& bytes);

}  // namespace rastello
