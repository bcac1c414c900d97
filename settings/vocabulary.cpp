/*
 * Turns the words that enumeration settings use into their stored numbers and back, with one list
 * per vocabulary index as kept in SettingInfo::vocabulary. A given word is uppercased and compared
 * with the list's uppercase spellings, so any letter case matches, and words come back lowercased.
 * An index outside the lists gives 0, an empty string, false or an empty vector instead of
 * failing.
 */
#include "settings/vocabulary.h"

#include <initializer_list>
#include <utility>

#include "base/text.h"

namespace rastello {

namespace {

// One spelling and the number it stores; a number may have several spellings.
struct Word {
  const char* word;
  int32_t value;
};

struct List {
  std::initializer_list<Word> words;
};

// Vocabulary 4 serves five compression settings at once, so its numbers repeat; the first
// word of a number is the one printed.
const List kLists[] = {
    /* 0 */ {{{"AUTO", 0}, {"BGRA", 1}, {"RGBA", 2}}},
    /* 1 */ {{{"AUTO", 0}, {"8", 1}, {"16", 2}, {"24", 3}, {"48HS", 4}, {"48", 5}}},
    /* 2 */ {{{"ALL", 0}, {"FIRST", 1}, {"MIDDLE", 2}, {"LAST", 3}, {"RANDOM", 4}}},
    /* 3 */ {{{"NONE", 0}, {"LINEAR", 1}, {"AL", 2}, {"DRR", 3}, {"GD", 4}}},
    /* 4 */
    {{{"NONE", 0},
      {"RLE", 1},
      {"ZIP", 1},
      {"PIZ", 2},
      {"PXR24", 3},
      {"B44", 4},
      {"ZLIB1", 1},
      {"ZLIB6", 2},
      {"ZLIB9", 3},
      {"CCITTFAX3", 1},
      {"CCITTFAX4", 2},
      {"PACKBITS", 3},
      {"DEFLATE", 4},
      {"ADOBEDEFLATE", 5},
      {"LZW", 6},
      {"JPEG", 7},
      {"LOGLUV", 8}}},
    /* 5 */ {{{"AUTO", 0}, {"EXACT", 1}}},
    /* 6 */ {{{"RGB", 0}, {"CMYK", 1}, {"LAB", 2}}},
    /* 7 */ {{{"NONE", 0}, {"LOW", 1}, {"MEDIUM", 2}, {"HIGH", 3}}},
    /* 8 */ {{{"STANDARD", 0}, {"SIMPLE", 1}, {"OPTIMIZED", 2}, {"PROGRESSIVE", 3}, {"SMALLEST", 4}}},
    /* 9 */ {{{"SIMPLE", 0}, {"ADVANCED", 1}}},
    /* 10 */ {{{"PIXELS", 0}, {"PERCENT", 1}}},
    /* 11 */ {{{"ALLIMAGES", 0}, {"LARGEIMAGES", 1}}},
    /* 12 */
    {{{"BOX", 0}, {"BILINEAR", 1}, {"BSPLINE", 2}, {"BICUBIC", 3}, {"CATMULLROM", 4}, {"LANCZOS", 5}}},
    /* 13 */
    {{{"FS", 0}, {"BAYER4", 1}, {"BAYER8", 2}, {"BAYER16", 3}, {"CLUSTER6", 4}, {"CLUSTER8", 5}, {"CLUSTER16", 6}}},
    /* 14 */ {{{"NONE", 0}, {"SOLID", 1}}},
    /* 15 */ {{{"NONE", 0}, {"TEXT", 1}, {"IMAGE", 2}}},
    /* 16 */ {{{"REGULAR", 0}, {"BOLD", 1}, {"ITALIC", 2}, {"BOLDITALIC", 3}}},
    /* 17 */ {{{"NONE", 0}, {"UNDERLINE", 1}, {"STRIKETHROUGHT", 2}}},
    /* 18 */ {{{"LEFT", 0}, {"CENTER", 1}, {"RIGHT", 2}}},
    /* 19 */ {{{"IMAGE", 0}, {"FRAME", 1}}},
    /* 20 */
    {{{"TOPLEFT", 0},
      {"TOPCENTER", 1},
      {"TOPRIGHT", 2},
      {"MIDDLELEFT", 3},
      {"MIDDLECENTER", 4},
      {"MIDDLERIGHT", 5},
      {"BOTTOMLEFT", 6},
      {"BOTTOMCENTER", 7},
      {"BOTTOMRIGHT", 8}}},
    /* 21 */ {{{"FIXED", 0}}},
    /* 22 */ {{{"CURRENT", 0}, {"ORIGINAL", 1}, {"CUSTOM", 2}}},
    /* 23 */ {{{"OVERWRITE", 0}, {"SKIP", 1}, {"ASK", 2}, {"RENAME", 3}}},
    /* 24 */ {{{"WRITE", 0}, {"SKIP", 1}, {"WARN", 2}}},
    /* 25 */ {{{"KEEP", 0}, {"SRGB", 1}}},
    /* 26 */ {{{"AUTO", 0}, {"PERCEPTUAL", 1}, {"RELATIVE", 2}}},
};

// The number of vocabularies: valid indices run from 0 to kCount - 1, which is 0 to 26 here.
constexpr int kCount = int(std::size(kLists));

}  // namespace

// A word not in the list, a bad index, kVocFrame and kVocWatermark all give 0, the same as the
// first word of most lists, so a caller that must tell them apart asks VocabularyHas first. For
// example, vocabulary 4 with "zlib6" is uppercased to "ZLIB6" and gives 2.
int32_t VocabularyValue(int vocabulary, std::string_view word) {
  if (vocabulary < 0 || vocabulary >= kCount || vocabulary == kVocFrame || vocabulary == kVocWatermark) return 0;
  std::string upper = AsciiUpper(word);
  for (const Word& w : kLists[vocabulary].words)
    if (upper == w.word) return w.value;
  return 0;
}

// The first entry holding the value wins, so vocabulary 4 turns 2 into "piz", not "zlib6" or
// "ccittfax4"; a value that no entry holds gives an empty string.
std::string VocabularyWord(int vocabulary, int64_t value) {
  if (vocabulary < 0 || vocabulary >= kCount) return {};
  for (const Word& w : kLists[vocabulary].words)
    if (w.value == value) return AsciiLower(w.word);
  return {};
}

// Unlike VocabularyValue, this searches kVocFrame and kVocWatermark like any other list.
bool VocabularyHas(int vocabulary, std::string_view word) {
  if (vocabulary < 0 || vocabulary >= kCount) return false;
  const std::string upper = AsciiUpper(word);
  for (const Word& w : kLists[vocabulary].words)
    if (upper == w.word) return true;
  return false;
}

// Every spelling in list order, with repeated numbers included, as vocabulary 4 shows.
std::vector<std::string> VocabularyWords(int vocabulary) {
  std::vector<std::string> words;
  if (vocabulary < 0 || vocabulary >= kCount) return words;
  for (const Word& w : kLists[vocabulary].words) words.push_back(AsciiLower(w.word));
  return words;
}

}  // namespace rastello
