#pragma once
// What of a PNG's metadata its JPEG keeps, as the words of Keep Metadata (--metadata) name it:
// exif, location (the GPS position, in the EXIF data and the XMP), icc, xmp (the PNG's own
// packet), text (its other text keys, carried into the XMP) and comment, or all or none.
#include <string>
#include <string_view>

namespace rastello {

struct MetadataChoice {
  bool exif = true;
  bool location = true;  // kept only with the EXIF data or the XMP it is part of
  bool icc = true;
  bool xmp = true;
  bool text = true;
  bool comment = true;

  bool operator==(const MetadataChoice&) const = default;
};

// The words in the order they are listed: exif, location, icc, xmp, text, comment.
inline constexpr const char* kMetadataWords[] = {"exif", "location", "icc", "xmp", "text", "comment"};

// The choice a list of words makes, taken from left to right and separated by commas, in any
// letter case and with blanks around them: "all" keeps everything, "none" nothing, a word
// keeps what it names and a word after "-" drops it; a list that begins with a "-" word
// starts from everything ("-location" keeps all but the location). False for a list that is
// empty or holds a word that is none of these.
bool ParseMetadataChoice(std::string_view list, MetadataChoice& choice);
// The shortest list that makes `choice`: "all", "none", or its words in order.
std::string MetadataChoiceText(const MetadataChoice& choice);
// Whether the choice keeps the word's part (`word` one of kMetadataWords); sets it.
bool Keeps(const MetadataChoice& choice, std::string_view word);
void SetKept(MetadataChoice& choice, std::string_view word, bool kept);

// The choice a stored list makes, as a window shows it. Words that mean nothing are passed
// over, so that a hand-edited file keeps what it names; a list of none but those keeps
// everything.
MetadataChoice MetadataChoiceOf(std::string_view list);

}  // namespace rastello
