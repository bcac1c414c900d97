// UTF-8 sequences told from bytes that only look like them.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace rastello {
namespace {

TEST(Utf8SequenceLength, TakesOnlyTheShortestFormOfAUnicodeValue) {
  const struct {
    std::string bytes;
    size_t length;  // of the sequence at the start
  } cases[] = {
      {"a", 1},
      {"\x7F", 1},
      {"\xC3\xA9x", 2},         // é
      {"\xE2\x82\xAC", 3},      // €
      {"\xF0\x9F\x98\x80", 4},  // U+1F600
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF, the last
      {"\xC0\xAF", 0},          // "/" overlong
      {"\xE0\x80\x80", 0},      // NUL overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\x80", 0},              // a continuation byte alone
      {"\xE2\x82", 0},          // cut short by the end
      {"\xE2\x28\xAC", 0},      // a continuation byte missing
      {"\xFF", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.length);
    // The same at a later position.
    EXPECT_EQ(Utf8SequenceLength("ab" + c.bytes, 2), c.length);
  }
}

}  // namespace
}  // namespace rastello
