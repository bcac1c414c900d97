#pragma once
// ImageMagick's raw profiles: a text key "Raw profile type NAME" whose text is the profile's
// bytes as a hex dump, "\nNAME\n    LENGTH\n" then the bytes as hexadecimal digits in lines.
// The EXIF, IPTC, XMP and ICC data such keys hold belong in the JPEG as such, not as text.
#include <cstddef>
#include <string>
#include <string_view>

namespace rastello {

enum class RawProfileKind {
  None,       // not a raw profile key
  Exif,       // "exif": EXIF data, with or without its "Exif\0\0" signature
  Iptc,       // "iptc": IPTC records, or Photoshop resources holding them
  Xmp,        // "xmp": an XMP packet
  Icc,        // "icc" or "icm": an ICC profile
  Photoshop,  // "8bim": Photoshop image resources
  App1,       // "APP1": a JPEG APP1 segment's data, EXIF or XMP by its signature
  Other,      // a raw profile of another name
};

// The kind of profile a PNG keyword holds; the name after "Raw profile type " in any letter case.
RawProfileKind RawProfileKindOf(std::string_view keyword);

// The most bytes a raw profile is decoded to; its text is at most twice as long and more.
inline constexpr size_t kMaxRawProfileBytes = size_t(2) << 20;

// The bytes of a raw profile's text: its name line, its length in decimal and then that many
// bytes as pairs of hexadecimal digits, blanks and line ends anywhere between the pairs; what
// follows the stated length is passed over. "" with `why` set when the text is not of that
// form, states more than kMaxRawProfileBytes, or ends before its length.
std::string DecodeRawProfile(std::string_view text, std::string& why);

}  // namespace rastello
