/*
 * Reads and writes the list of metadata kinds to keep. Part maps a word, in any letter case, to
 * its flag in a MetadataChoice, and the other functions go through it. Read walks the
 * comma-separated list, where a leading minus drops a kind. The strict and lenient entry points
 * differ only in what unknown words do. MetadataChoiceText reverses this, naming the default or
 * "all" where the flags match them.
 */
#include "engine/session/metadata_choice.h"

#include "base/text.h"

namespace rastello {

namespace {

bool* Part(MetadataChoice& c, std::string_view word) {
  if (EqualsNoCase(word, "exif")) return &c.exif;
  if (EqualsNoCase(word, "location")) return &c.location;
  if (EqualsNoCase(word, "icc")) return &c.icc;
  if (EqualsNoCase(word, "xmp")) return &c.xmp;
  if (EqualsNoCase(word, "text")) return &c.text;
  if (EqualsNoCase(word, "comment")) return &c.comment;
  if (EqualsNoCase(word, "stamps")) return &c.stamps;
  return nullptr;
}

void SetAll(MetadataChoice& c, bool kept) {
  // Relies on Part knowing every word of kMetadataWords.
  for (const char* word : kMetadataWords) *Part(c, word) = kept;
}

// Reads the list; `lenient` passes unknown words over instead of refusing the list. False
// when no word of the list means anything.
bool Read(std::string_view list, MetadataChoice& choice, bool lenient) {
  MetadataChoice c;
  bool first = true, any = false;
  while (true) {
    const size_t comma = list.find(',');
    std::string_view word = TrimBlanks(list.substr(0, comma));
    const bool drop = !word.empty() && word.front() == '-';
    if (drop) word = TrimBlanks(word.substr(1));
    // A list that starts with a kept word starts from nothing, and one that starts with a dropped
    // word starts from the default. So "-xmp" keeps the default less xmp, and "icc" keeps only
    // icc.
    if (first && !drop) SetAll(c, false);  // else from the default
    first = false;
    bool known = true;
    if (EqualsNoCase(word, "all") && !drop)
      SetAll(c, true);
    else if (EqualsNoCase(word, "none") && !drop)
      SetAll(c, false);
    else if (bool* part = Part(c, word))
      *part = !drop;
    else
      known = false;
    if (!known && !lenient) return false;
    any = any || known;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // The caller's choice is replaced whole, and only on success; a list with no known word, or a
  // refused strict list, leaves it as it was.
  if (!any) return false;
  choice = c;
  return true;
}

}  // namespace

bool ParseMetadataChoice(std::string_view list, MetadataChoice& choice) { return Read(list, choice, false); }

std::string MetadataChoiceText(const MetadataChoice& choice) {
  if (choice == MetadataChoice{}) return kDefaultMetadata;
  MetadataChoice all;
  SetAll(all, true);
  if (choice == all) return "all";
  std::string text;
  MetadataChoice c = choice;
  for (const char* word : kMetadataWords) {
    if (!*Part(c, word)) continue;
    if (!text.empty()) text += ',';
    text += word;
  }
  return text.empty() ? "none" : text;
}

bool Keeps(const MetadataChoice& choice, std::string_view word) {
  // Copies because Part hands out a pointer into a non-const choice.
  MetadataChoice c = choice;
  const bool* part = Part(c, word);
  return part && *part;
}

void SetKept(MetadataChoice& choice, std::string_view word, bool kept) {
  if (bool* part = Part(choice, word)) *part = kept;
}

MetadataChoice MetadataChoiceOf(std::string_view list) {
  MetadataChoice choice;
  Read(list, choice, true);  // nothing it knows: the default
  return choice;
}

}  // namespace rastello
