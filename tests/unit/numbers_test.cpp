/*
 * Checks how settings text becomes numbers. ReadInteger64 takes the leading part of the text that
 * forms an integer: decimal, hexadecimal after $, or binary after %. ReadInteger gives the same
 * value cut to 32 bits. ReadByteSize takes a whole byte count, or a decimal number with a unit.
 * ReadFloat and FormatFloat convert floats, with Infinity and NaN as words.
 */
#include "settings/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rastello {
namespace {

// 1e3 gives 1 because exponents are not read. %102 gives 2 because reading stops at the digit 2.
// Leading blanks and a sign are taken, but a lone $ or - gives 0. In -$10 the sign comes before
// the $ prefix and negates sixteen.
TEST(ReadInteger, ReadsThePrefixThatFormsANumber) {
  struct Case {
    const char* text;
    int64_t expected;
  };
  const Case cases[] = {
      {"95", 95}, {"1e3", 1},     {"$FF", 255},  {"$ff", 255},  {"-12px", -12}, {"abc", 0},
      {"", 0},    {"  \t42", 42}, {"+7", 7},     {"%1011", 11}, {"%102", 2},    {"$", 0},
      {"-", 0},   {"-$10", -16},  {"12 34", 12}, {"$1G", 1},    {"007", 7},     {" -0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadInteger64(c.text), c.expected);
    // Casting to int32_t keeps the low 32 bits, and every value here fits, so both readers must
    // agree.
    EXPECT_EQ(ReadInteger(c.text), static_cast<int32_t>(c.expected));
  }
}

TEST(ReadInteger, KeepsTheLowBitsOfLargeNumbers) {
  // 2^32 + 5 keeps 5; 2^31 wraps to the most negative 32-bit value.
  EXPECT_EQ(ReadInteger("4294967301"), 5);
  EXPECT_EQ(ReadInteger("2147483648"), INT32_MIN);
  // $FFFFFFFF sets all 32 bits, which read as a signed value is -1.
  EXPECT_EQ(ReadInteger("$FFFFFFFF"), -1);
  // The 64-bit reader keeps the value the 32-bit one wraps.
  EXPECT_EQ(ReadInteger64("4294967301"), 4294967301LL);
  // Beyond 64 bits the value wraps instead of being undefined.
  EXPECT_EQ(ReadInteger64("$1FFFFFFFFFFFFFFFF"), -1);
}

// k and M units are powers of 1000 and KiB and MiB powers of 1024: 1.5M is 1500000 and 0.5MiB is
// 524288. A fraction needs a unit, and the part of a byte it leaves is dropped. 0k gives 0, but
// 0.0001k is refused. Signs, exponents, commas, GB, b and trailing text are refused, and 2^50
// bytes is the most accepted.
TEST(ReadByteSize, BytesOrANumberWithAUnitInAnyCase) {
  struct Case {
    const char* text;
    int64_t bytes;  // -1: not a size
  };
  const Case cases[] = {
      {"300000", 300000},
      {"0", 0},
      {" 12 ", 12},
      {"300k", 300000},
      {"300kB", 300000},
      {"300KB", 300000},
      {"300 kb", 300000},
      {"1KiB", 1024},
      {"2kib", 2048},
      {"1.5M", 1500000},
      {"1.5mb", 1500000},
      {"2MiB", 2097152},
      {"0.5MiB", 524288},
      {"0.0001k", -1},  // a tenth of a byte
      {"0k", 0},
      {"1.9999k", 1999},  // parts of a byte dropped
      {".5k", 500},
      {"1.5", -1},  // bytes are whole
      {"", -1},
      {"k", -1},
      {"-5", -1},
      {"+5", -1},
      {"5 GB", -1},
      {"5b", -1},
      {"5 bytes", -1},
      {"1e3", -1},
      {"1,000", -1},
      {"1..5k", -1},
      {"12kBx", -1},
      {"1125899906842624", 1125899906842624},  // 2^50
      {"1125899906842625", -1},
      {"99999999999999999999999MiB", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t bytes = -7;
    EXPECT_EQ(ReadByteSize(c.text, bytes), c.bytes >= 0);
    // The output is checked only when the size is accepted; after a refusal its value is left
    // open.
    if (c.bytes >= 0) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

// Reading stops at the first character that cannot continue a decimal number: .5x gives 0.5, 1,5
// gives 1, and 0x10 gives 0. The special words match in any case, and 1e60 lies beyond the float
// range, so it gives infinity.
TEST(ReadFloat, ReadsDecimalsAndTheSpecialWords) {
  EXPECT_FLOAT_EQ(ReadFloat("1.5"), 1.5f);
  EXPECT_FLOAT_EQ(ReadFloat("0.01"), 0.01f);
  EXPECT_FLOAT_EQ(ReadFloat("-2.25e1"), -22.5f);
  EXPECT_FLOAT_EQ(ReadFloat(".5x"), 0.5f);
  EXPECT_FLOAT_EQ(ReadFloat("  3"), 3.0f);
  EXPECT_FLOAT_EQ(ReadFloat("+4"), 4.0f);
  EXPECT_EQ(ReadFloat("abc"), 0.0f);
  EXPECT_EQ(ReadFloat(""), 0.0f);
  EXPECT_EQ(ReadFloat("0x10"), 0.0f);  // no hexadecimal floats
  EXPECT_EQ(ReadFloat("1,5"), 1.0f);   // "." is the only decimal point
  EXPECT_TRUE(std::isinf(ReadFloat("+Infinity")) && ReadFloat("+Infinity") > 0);
  EXPECT_TRUE(std::isinf(ReadFloat("-INFINITY")) && ReadFloat("-infinity") < 0);
  EXPECT_TRUE(std::isnan(ReadFloat("NaN")));
  EXPECT_TRUE(std::isnan(ReadFloat("nan")));
  EXPECT_TRUE(std::isinf(ReadFloat("1e60")));  // beyond a float
}

// The second argument is the count of decimals. NaN and the infinities are written as the words
// ReadFloat reads, with a sign on both infinities.
TEST(FormatFloat, WritesFixedDecimalsAndSpecialWords) {
  EXPECT_EQ(FormatFloat(1.5f, 6), "1.500000");
  EXPECT_EQ(FormatFloat(1.0f, 2), "1.00");
  EXPECT_EQ(FormatFloat(std::nanf(""), 2), "NaN");
  EXPECT_EQ(FormatFloat(INFINITY, 2), "+Infinity");
  EXPECT_EQ(FormatFloat(-INFINITY, 2), "-Infinity");
}

}  // namespace
}  // namespace rastello
