/*
 * Checks both directions between setting words and numbers for each vocabulary list.
 * VocabularyValue reads a word case-insensitively and as a whole, giving 0 for unknown or empty
 * words and for list numbers outside the lists. VocabularyWord gives a number's first word in
 * lower case, or an empty string when the list or number has none. The round-trip test ties the
 * two together for each list that is read as well as printed.
 */
#include "settings/vocabulary.h"

#include <gtest/gtest.h>

namespace rastello {
namespace {

// Several words can name one number: ZIP, RLE, ZLIB1 and CCITTFAX3 all give 1 in the compression
// list. Frame and Watermark words read as 0, since those lists serve printing only.
TEST(VocabularyValue, MatchesWholeWordsWithoutRegardToCase) {
  struct Case {
    int vocabulary;
    const char* word;
    int32_t expected;
  };
  const Case cases[] = {
      {kVocResizeAlgorithm, "bicubic", 3},
      {kVocResizeAlgorithm, "BICUBIC", 3},
      {kVocResizeAlgorithm, "BICUBIC2", 0},  // no partial match: BOX
      {kVocResizeAlgorithm, "LANCZOS", 5},
      {kVocResizeAlgorithm, "", 0},
      {kVocSize, "FIXED", 0},
      {kVocSize, "anything", 0},
      {kVocCompression, "ZIP", 1},
      {kVocCompression, "RLE", 1},
      {kVocCompression, "ZLIB1", 1},
      {kVocCompression, "CCITTFAX3", 1},
      {kVocCompression, "LOGLUV", 8},
      {kVocCompression, "ZLIB9", 3},
      {kVocDither, "cluster16", 6},
      {kVocPosition, "BottomRight", 8},
      {kVocFontEffect, "STRIKETHROUGHT", 2},
      {kVocFontEffect, "STRIKETHROUGH", 0},
      {kVocRawLoadAs, "48HS", 4},
      {kVocFileTimestamp, "custom", 2},
      {kVocFrame, "SOLID", 0},      // printing only
      {kVocWatermark, "IMAGE", 0},  // printing only
      {23, "AUTO", 0},
      {-1, "AUTO", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vocabulary) + " " + c.word);
    EXPECT_EQ(VocabularyValue(c.vocabulary, c.word), c.expected);
  }
}

TEST(VocabularyWord, PrintsTheFirstWordOfANumberInLowerCase) {
  const char* compression[] = {"none", "rle", "piz", "pxr24", "b44", "adobedeflate", "lzw", "jpeg", "logluv"};
  for (int v = 0; v <= 8; ++v) EXPECT_EQ(VocabularyWord(kVocCompression, v), compression[v]) << v;
  // One past the last compression number, and a list number with no list, both give an empty
  // string rather than a word.
  EXPECT_EQ(VocabularyWord(kVocCompression, 9), "");
  EXPECT_EQ(VocabularyWord(kVocJpgChroma, 9), "");
  EXPECT_EQ(VocabularyWord(kVocJpgChroma, 0), "none");
  EXPECT_EQ(VocabularyWord(kVocJpgSaveAs, 0), "standard");
  EXPECT_EQ(VocabularyWord(kVocFrame, 1), "solid");
  EXPECT_EQ(VocabularyWord(kVocWatermark, 2), "image");
  EXPECT_EQ(VocabularyWord(kVocFileTimestamp, 0), "current");
  EXPECT_EQ(VocabularyWord(kVocUnit, 1), "percent");
  EXPECT_EQ(VocabularyWord(99, 0), "");
}

TEST(Vocabulary, EveryWordReadsBackToItsNumber) {
  // Words printed for every number of every list read back to that number (but the two
  // lists that exist only for printing).
  for (int v = 0; v <= kVocFileTimestamp; ++v) {
    if (v == kVocFrame || v == kVocWatermark) continue;
    // Numbers 0 to 8 reach the last compression word printed above. Numbers without a word give an
    // empty string and are skipped.
    for (int n = 0; n <= 8; ++n) {
      std::string word = VocabularyWord(v, n);
      if (!word.empty()) {
        // Reading the printed word back must land on the same number, even where several words
        // share it.
        EXPECT_EQ(VocabularyValue(v, word), n) << v << " " << word;
      }
    }
  }
}

}  // namespace
}  // namespace rastello
