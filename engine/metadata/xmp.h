#pragma once
// The XMP a JPEG carries: the PNG's own packet, with the PNG's text keys merged into it as
// properties (Title as dc:title, Author as dc:creator, Description as dc:description,
// Copyright as dc:rights, Creation Time as xmp:CreateDate, Software as xmp:CreatorTool, and any
// other key under its own name in kPngTextNamespace), and what does not fit one marker in
// ExtendedXMP markers. Also the reading of such packets back.
#include <string>
#include <string_view>
#include <vector>

namespace rastello {

struct PngTextEntry;

inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kXmpBasicNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kXmpNoteNamespace = "http://ns.adobe.com/xmp/note/";
inline constexpr std::string_view kExifNamespace = "http://ns.adobe.com/exif/1.0/";
// The namespace of the PNG text keys XMP has no property for: each key a property of its own,
// its name written as an XML name (PngKeyName), its text exactly.
inline constexpr std::string_view kPngTextNamespace = "http://ns.tessaly.example/png-text/1.0/";

// The most an XMP marker holds after its signature; what is more goes into ExtendedXMP markers.
inline constexpr size_t kMaxXmpPacket = 65504;

struct XmpPackets {
  std::string packet;     // for the XMP marker; "" for none
  std::string extension;  // the rest, a serialization of its own for ExtendedXMP markers; "" for none
  std::string guid;       // the extension's MD5 in 32 upper-case hexadecimal digits, which the packet names

  bool empty() const { return packet.empty(); }
};

// The XMP for a PNG's own packet (`xmp`, "" without one) and its other text keys (`entries`).
// The packet is kept byte for byte when there is nothing to add or take out. Otherwise it is
// read (ParseXml), and the keys' properties go into an rdf:Description of their own before its
// rdf:RDF ends; a property the packet has already is its, and a key whose text differs from it
// is named in `notes`. With `withoutLocation` the packet's GPS properties (exif:GPS...) are
// taken out; a packet that cannot be read is then left out, and named in `notes`. A packet that
// cannot be read otherwise is kept as it is, without the keys. When the packet is larger than
// kMaxXmpPacket, its largest properties move to the extension (ExtendedXMP), or the whole of
// a packet that is that large by itself, with the keys that fit left in the packet.
XmpPackets MakeXmp(const std::string& xmp, const std::vector<PngTextEntry>& entries, bool withoutLocation,
                   std::vector<std::string>& notes);

// A PNG keyword as the local name of a property: letters, digits, '-', '.' and '_' as they are
// (but '_' before an 'x'), anything else as "_xHHHH_" with its code point (Latin-1) in hex, as
// is the first character when no name may begin with it. PngKeyOf reads it back.
std::string PngKeyName(std::string_view keyword);
std::string PngKeyOf(std::string_view name);

// A value of an XMP property: a simple value, or an item of an array with its language.
struct XmpValue {
  std::string language;  // xml:lang, "" without one
  std::string text;

  bool operator==(const XmpValue&) const = default;
};
// A top-level property of an XMP packet.
struct XmpProperty {
  std::string ns, name;          // namespace and local name
  std::vector<XmpValue> values;  // a simple value, or the items of an array
  bool array = false;            // an rdf:Alt, rdf:Seq or rdf:Bag
  bool structure = false;        // a structure, or anything else not taken apart here
};
// The properties of every rdf:Description of the packet's rdf:RDF, as written attributes or
// elements; false when it is no packet ParseXml reads or has no rdf:RDF.
bool ReadXmpProperties(std::string_view packet, std::vector<XmpProperty>& properties);

// The MD5 digest of `data` in 32 upper-case hexadecimal digits, as ExtendedXMP names its parts.
std::string Md5Hex(std::string_view data);

// A PNG's Creation Time as an XMP date (2024-03-26T10:20:30Z); "" when it is none of the forms
// read: RFC 1123 ("Tue, 26 Mar 2024 10:20:30 GMT", with or without the day's name and seconds),
// ISO 8601 ("2024-03-26T10:20:30+01:00", "2024-03-26 10:20", "2024-03-26") and EXIF's
// ("2024:03:26 10:20:30").
std::string XmpDate(std::string_view text);

}  // namespace rastello
