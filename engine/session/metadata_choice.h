#pragma once
// What of a PNG's metadata its JPEG keeps, as the words of Keep Metadata (--metadata) name it:
// exif, location (the GPS position, in the EXIF data and the XMP), icc, xmp (the PNG's own
// packet, and IPTC records), text (its other text keys, carried into the XMP), comment and
// stamps (the text keys that tell of the tool that wrote the PNG, such as Software), or all or
// none. The default keeps all but the stamps.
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
  bool stamps = false;  // kept only with the text they are part of

  bool operator==(const MetadataChoice&) const = default;
};

// The words in the order they are listed: exif, location, icc, xmp, text, comment, stamps.
inline constexpr const char* kMetadataWords[] = {"exif", "location", "icc", "xmp", "text", "comment", "stamps"};

// The list that makes the default choice, MetadataChoice{}.
inline constexpr const char* kDefaultMetadata = "-stamps";

// The choice a list of words makes, taken from left to right and separated by commas, in any
// letter case and with blanks around them: "all" keeps everything, "none" nothing, a word
// keeps what it names and a word after "-" drops it; a list that begins with a "-" word
// starts from the default ("-location" keeps all but the location and the stamps). False for
// a list that is empty or holds a word that is none of these.
bool ParseMetadataChoice(std::string_view list, MetadataChoice& choice);
// The shortest list that makes `choice`: "all", "none", kDefaultMetadata, or its words in order.
std::string MetadataChoiceText(const MetadataChoice& choice);
// Whether the choice keeps the word's part (`word` one of kMetadataWords); sets it.
bool Keeps(const MetadataChoice& choice, std::string_view word);
void SetKept(MetadataChoice& choice, std::string_view word, bool kept);

// The choice a stored list makes, as a window shows it. Words that mean nothing are passed
// over, so that a hand-edited file keeps what it names; a list of none but those is the
// default.
MetadataChoice MetadataChoiceOf(std::string_view list);

}  // namespace rastello
