/*
 * Builds the XMP a JPEG carries from the PNG's own packet and its text keys. KeyProperties turns
 * the keys into serialized properties, mapping some into Dublin Core and XMP basic and the rest
 * into pngtext. MakeXmp reads the PNG's packet with ParseXml, cuts GPS pieces out when asked, and
 * leaves out keys the packet already has. It then splices one new rdf:Description into the
 * packet's rdf:RDF, or writes a packet of its own. When the result exceeds kMaxXmpPacket, the
 * largest properties move to an ExtendedXMP extension named by the MD5 of its text.
 */
#include "engine/metadata/xmp.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "engine/metadata/xml.h"
#include "engine/png/metadata.h"

namespace rastello {

namespace {

// ---------------------------------------------------------------------------------------------
// MD5 (RFC 1321)

struct Md5 {
  // The MD5 starting values; Block folds one 64-byte block into them, so padding the message is
  // the caller's task, which Md5Hex does.
  std::array<uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

  // n is always between 4 and 23 here, so neither shift is by 32.
  static uint32_t Rotate(uint32_t x, int n) { return x << n | x >> (32 - n); }

  void Block(const unsigned char* p) {
    static constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    static const std::array<uint32_t, 64> kSine = [] {
      std::array<uint32_t, 64> k{};
      // floor(2^32 * |sin(i + 1)|), which a double gives exactly.
      for (int i = 0; i < 64; ++i) k[size_t(i)] = uint32_t(uint64_t(4294967296.0 * std::abs(std::sin(i + 1.0))));
      return k;
    }();
    uint32_t m[16];
    // Message words are read little-endian, as MD5 specifies.
    for (size_t i = 0; i < 16; ++i)
      m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
             uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Four rounds of 16 steps, each with its own mixing function and order of message words;
      // e.g. step 17 uses word (5*17+1)%16 = 6.
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // The registers rotate: the old d becomes a, and only b takes the newly mixed value.
      const uint32_t next = d;
      d = c;
      c = b;
      b = b + Rotate(a + f + kSine[size_t(i)] + m[g], kShift[i]);
      a = next;
    }
    // Adding the block's starting values back chains one block to the next.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
};

// ---------------------------------------------------------------------------------------------
// Text as XML holds it

// UTF-8 text with the characters XML 1.0 cannot hold (control characters other than tab, line
// feed and carriage return; U+FFFE and U+FFFF) replaced by U+FFFD; counts them.
std::string XmlCharacters(std::string_view text, size_t& replaced) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // E.g. NUL or ESC is replaced, while tab, line feed and carriage return are kept.
    const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8; masking with 0xFE matches both third
    // bytes, and the two continuation bytes are skipped once replaced.
    const bool nonCharacter =
        c == 0xEF && i + 2 < text.size() && uint8_t(text[i + 1]) == 0xBF && (uint8_t(text[i + 2]) & 0xFE) == 0xBE;
    if (control || nonCharacter) {
      out += "\xEF\xBF\xBD";
      ++replaced;
      if (nonCharacter) i += 2;
      continue;
    }
    out += char(c);
  }
  return out;
}

// A language tag xml:lang may hold: letters, digits and '-', beginning with a letter.
bool LanguageTag(std::string_view tag) {
  // At most 35 characters; e.g. "en-GB" passes, while "1en" and "en_GB" do not.
  if (tag.empty() || tag.size() > 35 || !std::isalpha(static_cast<unsigned char>(tag.front()))) return false;
  for (char c : tag)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The keys' properties

enum class Shape { Simple, Seq, LangAlt };

// One XMP property made from PNG keys: its shape decides whether Serialize writes a bare value, an
// rdf:Seq or an rdf:Alt with an xml:lang on each item.
struct Property {
  std::string_view ns;
  std::string prefix, name;
  Shape shape = Shape::Simple;
  std::vector<XmpValue> values;
  std::string keyword;  // the PNG key it comes from, for notes
  std::string xml;      // as written inside an rdf:Description
};

// The namespaces our own properties use and the prefixes declared for them; Description declares
// only those its properties use.
constexpr std::string_view kPrefixes[][2] = {
    {kDublinCoreNamespace, "dc"},
    {kXmpBasicNamespace, "xmp"},
    {kPngTextNamespace, "pngtext"},
    {kXmpNoteNamespace, "xmpNote"},
};

// "" for a namespace not in the table.
std::string_view PrefixOf(std::string_view ns) {
  for (const auto& [uri, prefix] : kPrefixes)
    if (uri == ns) return prefix;
  return {};
}

void Serialize(Property& p) {
  const std::string qname = p.prefix + ":" + p.name;
  std::string& x = p.xml;
  x = "   <" + qname + ">";
  // A Simple property holds exactly one value, written as element text, e.g.
  // <xmp:CreatorTool>text</xmp:CreatorTool>; KeyProperties keeps no property without values.
  if (p.shape == Shape::Simple) {
    x += XmlEscaped(p.values.front().text);
  } else {
    const char* array = p.shape == Shape::Seq ? "rdf:Seq" : "rdf:Alt";
    x += std::string("\n    <") + array + ">\n";
    for (const XmpValue& v : p.values) {
      x += "     <rdf:li";
      // An empty language writes no xml:lang, as for dc:creator's Seq items.
      if (!v.language.empty()) x += " xml:lang=\"" + XmlEscaped(v.language, true) + "\"";
      x += ">" + XmlEscaped(v.text) + "</rdf:li>\n";
    }
    x += std::string("    </") + array + ">\n   ";
  }
  x += "</" + qname + ">\n";
}

// The properties of the keys, in a fixed order: Dublin Core's, XMP's, then the others in the
// order their keys first come.
std::vector<Property> KeyProperties(const std::vector<PngTextEntry>& entries, std::vector<std::string>& notes) {
  struct Mapped {
    const char* keyword;
    std::string_view ns;
    const char* name;
    Shape shape;
  };
  // PNG keywords carried into standard properties; every other keyword becomes a pngtext property.
  static const Mapped kMapped[] = {
      {"Title", kDublinCoreNamespace, "title", Shape::LangAlt},
      {"Author", kDublinCoreNamespace, "creator", Shape::Seq},
      {"Description", kDublinCoreNamespace, "description", Shape::LangAlt},
      {"Copyright", kDublinCoreNamespace, "rights", Shape::LangAlt},
      {"Creation Time", kXmpBasicNamespace, "CreateDate", Shape::Simple},
      {"Software", kXmpBasicNamespace, "CreatorTool", Shape::Simple},
  };
  std::vector<Property> properties;
  std::vector<Property> others;
  // Replaces the characters XML cannot hold and notes how many, naming the key converted from
  // Latin-1 as PNG keywords are.
  auto clean = [&notes](const PngTextEntry& entry) {
    size_t replaced = 0;
    std::string text = XmlCharacters(entry.text, replaced);
    if (replaced > 0)
      notes.push_back("text '" + Latin1ToUtf8(entry.keyword) + "': " + std::to_string(replaced) + " control character" +
                      (replaced == 1 ? "" : "s") + " XMP cannot hold replaced by U+FFFD");
    return text;
  };
  for (const Mapped& m : kMapped) {
    Property p{m.ns, std::string(PrefixOf(m.ns)), m.name, m.shape, {}, m.keyword, {}};
    for (const PngTextEntry& entry : entries) {
      if (entry.keyword != m.keyword) continue;
      std::string text = clean(entry);
      // Each Author entry adds one creator, in the order the entries come.
      if (m.shape == Shape::Seq) {
        p.values.push_back({"", std::move(text)});
        continue;
      }
      // For a Simple property the last entry with the keyword wins.
      if (m.shape == Shape::Simple) {
        // A Creation Time that XmpDate cannot read stays out of xmp:CreateDate; the second loop
        // then finds it unmapped and it becomes pngtext:Creation_x0020_Time.
        if (m.name == std::string_view("CreateDate")) {
          std::string date = XmpDate(text);
          if (date.empty()) continue;  // kept under its own key below
          text = std::move(date);
        }
        p.values = {{"", std::move(text)}};
        continue;
      }
      // One text a language; the one without a language is the default.
      const std::string language = LanguageTag(entry.language) ? entry.language : "x-default";
      // An invalid or empty language counts as the default; a later entry whose language matches
      // in any case replaces the earlier text.
      auto same = std::find_if(p.values.begin(), p.values.end(),
                               [&](const XmpValue& v) { return EqualsNoCase(v.language, language); });
      if (same != p.values.end())
        same->text = std::move(text);
      else
        p.values.push_back({language, std::move(text)});
    }
    if (p.values.empty()) continue;
    if (m.shape == Shape::LangAlt) {
      // The default first, as readers expect; without one, the first text is the default too.
      auto fallback =
          std::find_if(p.values.begin(), p.values.end(), [](const XmpValue& v) { return v.language == "x-default"; });
      // E.g. values [de, fr] become [x-default with de's text, de, fr], and [fr, x-default]
      // becomes [x-default, fr].
      if (fallback == p.values.end())
        p.values.insert(p.values.begin(), {"x-default", p.values.front().text});
      else
        std::rotate(p.values.begin(), fallback, fallback + 1);
    }
    properties.push_back(std::move(p));
  }
  // Second pass over the keys not carried above, in the order first seen; a key that comes twice
  // keeps its first place but takes its last text.
  for (const PngTextEntry& entry : entries) {
    bool mapped = false;
    for (const Mapped& m : kMapped)
      if (entry.keyword == m.keyword) mapped = m.name != std::string_view("CreateDate") || !XmpDate(entry.text).empty();
    if (mapped) continue;
    const std::string name = PngKeyName(entry.keyword);
    auto same = std::find_if(others.begin(), others.end(), [&](const Property& p) { return p.name == name; });
    if (same == others.end()) {
      others.push_back({kPngTextNamespace, "pngtext", name, Shape::Simple, {}, entry.keyword, {}});
      same = others.end() - 1;
    }
    same->values = {{"", clean(entry)}};  // the last of a key is its text
  }
  for (Property& p : others) properties.push_back(std::move(p));
  // Serialized once here, so that MakeXmp can measure and sort properties by the size of their
  // xml.
  for (Property& p : properties) Serialize(p);
  return properties;
}

// ---------------------------------------------------------------------------------------------
// Packets

const XmlElement* FindRdf(const XmlElement& e) {
  // Returns the first rdf:RDF in document order; any other RDF-namespace element ends its branch.
  if (e.ns == kRdfNamespace && e.local == "RDF") return &e;
  if (e.ns == kRdfNamespace) return nullptr;  // nothing of RDF holds a second one
  for (const XmlElement& child : e.children)
    if (const XmlElement* rdf = FindRdf(child)) return rdf;
  return nullptr;
}

// Attributes that are properties: in some namespace other than RDF's or XML's; unprefixed
// attributes have no namespace and are left out.
bool Descriptive(const XmlAttribute& a) { return a.ns != kRdfNamespace && a.ns != kXmlNamespace && !a.ns.empty(); }

// An rdf:resource gives the one value; rdf:parseType, property attributes or several children mark
// a structure without values; no children gives a simple value with its xml:lang; a single
// rdf:Alt, Seq or Bag child gives an array of its rdf:li items.
XmpProperty PropertyOf(const XmlElement& e) {
  XmpProperty p{e.ns, e.local, {}, false, false};
  if (const XmlAttribute* resource = e.Attribute(kRdfNamespace, "resource")) {
    p.values.push_back({"", resource->value});
    return p;
  }
  const XmlAttribute* parseType = e.Attribute(kRdfNamespace, "parseType");
  bool attributes = false;
  for (const XmlAttribute& a : e.attributes) attributes = attributes || Descriptive(a);
  if (parseType || attributes || e.children.size() > 1) {
    p.structure = true;
    return p;
  }
  if (e.children.empty()) {
    const XmlAttribute* lang = e.Attribute(kXmlNamespace, "lang");
    p.values.push_back({lang ? lang->value : "", e.text});
    return p;
  }
  const XmlElement& array = e.children.front();
  if (array.ns != kRdfNamespace || (array.local != "Alt" && array.local != "Seq" && array.local != "Bag")) {
    p.structure = true;
    return p;
  }
  p.array = true;
  for (const XmlElement& li : array.children) {
    if (li.ns != kRdfNamespace || li.local != "li") continue;
    const XmlAttribute* lang = li.Attribute(kXmlNamespace, "lang");
    p.values.push_back({lang ? lang->value : "", li.text});
    // An item with child elements is nested, which SameValues counts as never equal.
    if (!li.children.empty()) p.structure = true;
  }
  return p;
}

void CollectProperties(const XmlElement& rdf, std::vector<XmpProperty>& properties) {
  for (const XmlElement& description : rdf.children) {
    if (description.ns != kRdfNamespace || description.local != "Description") continue;
    // Properties written as attributes of a Description are simple values without a language.
    for (const XmlAttribute& a : description.attributes)
      if (Descriptive(a)) properties.push_back({a.ns, a.local, {{"", a.value}}, false, false});
    for (const XmlElement& e : description.children) properties.push_back(PropertyOf(e));
  }
}

// The pieces of `text` (ranges) the location lies in: exif:GPS... elements and attributes of
// each rdf:Description.
void LocationRanges(const XmlElement& rdf, std::string_view text, std::vector<std::pair<size_t, size_t>>& ranges) {
  auto gps = [](std::string_view ns, std::string_view local) {
    return ns == kExifNamespace && local.starts_with("GPS");
  };
  for (const XmlElement& description : rdf.children) {
    if (description.ns != kRdfNamespace || description.local != "Description") continue;
    for (const XmlAttribute& a : description.attributes) {
      if (!gps(a.ns, a.local)) continue;
      // An attribute's range starts after the blanks before it, so cutting it leaves no stray run
      // of blanks in the tag; elements are cut from '<' to just past their end, leaving their
      // indentation.
      size_t begin = a.begin;
      while (begin > 0 &&
             (text[begin - 1] == ' ' || text[begin - 1] == '\n' || text[begin - 1] == '\t' || text[begin - 1] == '\r'))
        --begin;
      ranges.emplace_back(begin, a.end);
    }
    for (const XmlElement& e : description.children)
      if (gps(e.ns, e.local)) ranges.emplace_back(e.begin, e.end);
  }
}

std::string Cut(std::string_view text, std::vector<std::pair<size_t, size_t>> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::string out;
  size_t at = 0;
  for (const auto& [begin, end] : ranges) {
    // Ranges sorted by their start; one that begins before the previous cut ends is skipped. E.g.
    // cutting [5,9) and [12,15) from 20 bytes keeps 0-5, 9-12 and 15-20.
    if (begin < at) continue;
    out.append(text.substr(at, begin - at));
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

// The packet wrapper; its begin attribute holds a UTF-8 byte order mark.
constexpr std::string_view kPacketBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
constexpr std::string_view kPacketEnd = "<?xpacket end=\"w\"?>";
constexpr std::string_view kMetaBegin = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
constexpr std::string_view kMetaEnd = "</x:xmpmeta>\n";

// An rdf:Description of `properties`, declaring the namespaces they use, about `about`.
std::string Description(const std::vector<const Property*>& properties, const std::string& about) {
  // Only rdf and the namespaces the given properties use are declared, each on its own line.
  std::string out = "  <rdf:Description rdf:about=\"" + XmlEscaped(about, true) + "\"\n    xmlns:rdf=\"" +
                    std::string(kRdfNamespace) + "\"";
  for (const auto& [ns, prefix] : kPrefixes) {
    bool used = false;
    for (const Property* p : properties) used = used || p->ns == ns;
    if (used) out += "\n    xmlns:" + std::string(prefix) + "=\"" + std::string(ns) + "\"";
  }
  out += ">\n";
  for (const Property* p : properties) out += p->xml;
  out += "  </rdf:Description>\n";
  return out;
}

// A base to add a Description to: a packet of the PNG's, read, or a packet of our own.
struct Base {
  std::string text;  // "" for our own
  XmlElement root;
  // Points into this Base's own root; a copy would still point at the original's tree.
  const XmlElement* rdf = nullptr;
  // The rdf:about of the first Description that has one, reused for the added Description; "" when
  // none has it.
  std::string about;

  // False for text that is not XML or has no rdf:RDF; `text` holds the packet either way.
  bool Read(std::string packet) {
    text = std::move(packet);
    if (!ParseXml(text, root) || !(rdf = FindRdf(root))) return false;
    for (const XmlElement& description : rdf->children)
      if (description.ns == kRdfNamespace && description.local == "Description")
        if (const XmlAttribute* a = description.Attribute(kRdfNamespace, "about")) {
          about = a->value;
          break;
        }
    return true;
  }

  // The packet with `properties` added (all of it, with its wrapper).
  std::string With(const std::vector<const Property*>& properties) const {
    // Our own packet: the wrapper, x:xmpmeta and a fresh rdf:RDF, even with no properties.
    if (text.empty()) {
      std::string out(kPacketBegin);
      out += kMetaBegin;
      out += Serialization(properties);
      out += kMetaEnd;
      out += kPacketEnd;
      return out;
    }
    if (properties.empty()) return text;
    const std::string description = Description(properties, about);
    // An empty <rdf:RDF/> is opened up: the text before its "/>", then ">", the Description and an
    // end tag with the RDF's written name, then the rest.
    if (rdf->emptyTag)
      return text.substr(0, rdf->contentEnd) + ">\n" + description + "</" + rdf->name + ">" + text.substr(rdf->end);
    // Otherwise the Description goes just before </rdf:RDF>, after any Descriptions already there.
    return text.substr(0, rdf->contentEnd) + description + text.substr(rdf->contentEnd);
  }

  // The rdf:RDF of our own packet with `properties`, without the packet's wrapper.
  static std::string Serialization(const std::vector<const Property*>& properties) {
    std::string out = " <rdf:RDF xmlns:rdf=\"" + std::string(kRdfNamespace) + "\">\n";
    // With no properties, the rdf:RDF stays empty.
    if (!properties.empty()) out += Description(properties, "");
    out += " </rdf:RDF>\n";
    return out;
  }

  // What of With(properties) an extension holds: the outermost element, without the packet's
  // processing instructions around it.
  std::string Inner(const std::vector<const Property*>& properties) const {
    // The x:xmpmeta element alone, no xpacket instructions, for our own packet.
    if (text.empty()) return std::string(kMetaBegin) + Serialization(properties) + std::string(kMetaEnd);
    std::string whole = With(properties);
    XmlElement reread;
    // The outermost element is cut out by its offsets from a fresh parse; if that parse fails, the
    // whole text is returned.
    if (!ParseXml(whole, reread)) return whole;
    return whole.substr(reread.begin, reread.end - reread.begin);
  }
};

bool SameValues(const XmpProperty& theirs, const Property& ours) {
  // A nested value cannot be compared, so it always counts as different and earns a note.
  if (theirs.structure) return false;
  // For a language alternative only the default texts are compared: their x-default item, or their
  // only item whatever its language, against our first, which is always x-default.
  if (ours.shape == Shape::LangAlt) {
    // The default texts.
    for (const XmpValue& v : theirs.values)
      if (v.language == "x-default" || theirs.values.size() == 1) return v.text == ours.values.front().text;
    return false;
  }
  // Otherwise every text must match in order; languages are not compared.
  if (theirs.values.size() != ours.values.size()) return false;
  for (size_t i = 0; i < ours.values.size(); ++i)
    if (theirs.values[i].text != ours.values[i].text) return false;
  return true;
}

}  // namespace

std::string Md5Hex(std::string_view data) {
  Md5 md5;
  size_t at = 0;
  // Whole 64-byte blocks first; the rest, at most 63 bytes, goes into tail with its padding.
  for (; at + 64 <= data.size(); at += 64) md5.Block(reinterpret_cast<const unsigned char*>(data.data() + at));
  unsigned char tail[128] = {};
  const size_t rest = data.size() - at;
  std::memcpy(tail, data.data() + at, rest);
  // Padding is 0x80 then zeros, with the length in bits in the last 8 bytes, little-endian; e.g. a
  // rest of 55 bytes fits one block (55 + 9 = 64), while 56 needs two.
  tail[rest] = 0x80;
  const size_t blocks = rest + 9 <= 64 ? 1 : 2;
  const uint64_t bits = uint64_t(data.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 8 + size_t(i)] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t b = 0; b < blocks; ++b) md5.Block(tail + 64 * b);
  std::string hex;
  char digits[3];
  // The 16-byte digest is the four state words, each little-endian, written as 32 uppercase hex
  // digits.
  for (uint32_t word : md5.state)
    for (int i = 0; i < 4; ++i) {
      std::snprintf(digits, sizeof digits, "%02X", unsigned(word >> (8 * i) & 0xFF));
      hex += digits;
    }
  return hex;
}

std::string PngKeyName(std::string_view keyword) {
  std::string name;
  char hex[8];
  for (size_t i = 0; i < keyword.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(keyword[i]);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    // Letters and '_' may start a name; digits, '-' and '.' may only follow, so e.g. "3D" becomes
    // "_x0033_D".
    bool plain = letter || c == '_' || (i > 0 && (digit || c == '-' || c == '.'));
    // A '_' followed by 'x' is escaped itself, as "_x005F_", so PngKeyOf never mistakes a literal
    // "_x" for an escape.
    if (c == '_' && i + 1 < keyword.size() && keyword[i + 1] == 'x') plain = false;
    if (plain) {
      name += char(c);
    } else {
      // Each byte is escaped on its own, so a space becomes _x0020_ and a Latin-1 0xE9 becomes
      // _x00E9_.
      std::snprintf(hex, sizeof hex, "_x%04X_", unsigned(c));
      name += hex;
    }
  }
  return name;
}

std::string PngKeyOf(std::string_view name) {
  std::string key;
  for (size_t i = 0; i < name.size(); ++i) {
    // An escape is '_', 'x', four uppercase hex digits and '_'; e.g. "Creation_x0020_Time" gives
    // "Creation Time".
    if (name[i] == '_' && i + 6 < name.size() && name[i + 1] == 'x' && name[i + 6] == '_') {
      unsigned value = 0;
      bool hex = true;
      for (size_t k = i + 2; k < i + 6; ++k) {
        const char d = name[k];
        const int v = d >= '0' && d <= '9' ? d - '0' : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
        hex = hex && v >= 0;
        value = value * 16 + unsigned(v < 0 ? 0 : v);
      }
      // Values of 256 and over, which PngKeyName never writes, stay as written.
      if (hex && value < 256) {
        key += char(value);
        i += 6;
        continue;
      }
    }
    key += name[i];
  }
  return key;
}

std::string XmpDate(std::string_view text) {
  text = TrimBlanksTabs(text);
  // hour and second start at -1 to mark them absent, so a date alone, or a time without seconds,
  // comes out shorter.
  int year = 0, month = 0, day = 0, hour = -1, minute = 0, second = -1;
  std::string fraction, zone;
  size_t at = 0;
  auto digits = [&](size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    at += count;
    return true;
  };
  auto eat = [&](char c) {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  };
  auto blanks = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  // A zone after the time: Z, UT, UTC, GMT, +hh:mm, +hhmm; false for anything else.
  auto readZone = [&]() {
    // Nothing after the time leaves it without a zone; e.g. "+0530" and "+05:30" both give
    // "+05:30".
    blanks();
    if (at == text.size()) return true;
    const std::string_view rest = text.substr(at);
    if (rest == "Z" || rest == "UT" || rest == "UTC" || rest == "GMT") {
      zone = "Z";
      at = text.size();
      return true;
    }
    if (rest[0] != '+' && rest[0] != '-') return false;
    ++at;
    int zh = 0, zm = 0;
    if (!digits(2, zh)) return false;
    eat(':');
    if (!digits(2, zm) || zh > 23 || zm > 59) return false;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", rest[0], zh, zm);
    zone = buffer;
    // Nothing may follow the zone.
    return at == text.size();
  };
  auto readTime = [&]() {
    // Hours and minutes are required and seconds optional; a fraction after '.' or ',' keeps at
    // most 9 digits and skips the rest.
    if (!digits(2, hour) || !eat(':') || !digits(2, minute)) return false;
    if (eat(':')) {
      if (!digits(2, second)) return false;
      if (eat('.') || eat(',')) {
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && fraction.size() < 9) fraction += text[at++];
        if (fraction.empty()) return false;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      }
    }
    return true;
  };
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Four leading digits select the ISO 8601 or EXIF form, so YYYY:MM:DD HH:MM:SS gives
  // YYYY-MM-DDTHH:MM:SS.
  if (text.size() >= 4 && std::isdigit(static_cast<unsigned char>(text[0])) &&
      std::isdigit(static_cast<unsigned char>(text[1])) && std::isdigit(static_cast<unsigned char>(text[2])) &&
      std::isdigit(static_cast<unsigned char>(text[3]))) {
    // ISO 8601, or EXIF's colons.
    if (!digits(4, year)) return {};
    // The separator after the year must come again after the month, so mixing '-' and ':' fails; a
    // year alone fails too, as the month is required.
    const char separator = at < text.size() ? text[at] : '-';
    if (separator != '-' && separator != ':') return {};
    if (!eat(separator) || !digits(2, month) || !eat(separator) || !digits(2, day)) return {};
    if (at < text.size()) {
      if (!eat('T') && !eat(' ')) return {};
      blanks();
      if (!readTime() || !readZone()) return {};
    }
  } else {
    // RFC 1123: [Www,] D Mon YYYY HH:MM[:SS] [zone]
    const size_t comma = text.find(',');
    // A weekday is skipped only when a comma lies within the first 10 characters; then come one or
    // two digits of day, a three-letter month in any case, and a four-digit year.
    if (comma != std::string_view::npos && comma <= 9) at = comma + 1;
    blanks();
    const size_t from = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == from || at - from > 2) return {};
    day = std::atoi(std::string(text.substr(from, at - from)).c_str());
    blanks();
    for (size_t m = 0; m < 12; ++m)
      if (text.size() >= at + 3 && EqualsNoCase(text.substr(at, 3), kMonths[m])) month = int(m) + 1;
    if (month == 0) return {};
    at += 3;
    blanks();
    if (!digits(4, year)) return {};
    blanks();
    if (at < text.size() && (!readTime() || !readZone())) return {};
  }
  // February allows 29 in every year, and a second of 60 is let through.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 || second > 60)
    return {};
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
  std::string date = out;
  if (hour < 0) return date;
  std::snprintf(out, sizeof out, "T%02d:%02d", hour, minute);
  date += out;
  if (second >= 0) {
    std::snprintf(out, sizeof out, ":%02d", second);
    date += out;
    if (!fraction.empty()) date += "." + fraction;
  }
  // A zone is added only with a time, "Z" for each of the named UTC zones.
  return date + zone;
}

// False when the packet is not XML or has no rdf:RDF; properties are appended to whatever the
// vector already holds.
bool ReadXmpProperties(std::string_view packet, std::vector<XmpProperty>& properties) {
  XmlElement root;
  if (!ParseXml(packet, root)) return false;
  const XmlElement* rdf = FindRdf(root);
  if (!rdf) return false;
  CollectProperties(*rdf, properties);
  return true;
}

XmpPackets MakeXmp(const std::string& xmp, const std::vector<PngTextEntry>& entries, bool withoutLocation,
                   std::vector<std::string>& notes) {
  XmpPackets out;
  std::vector<Property> properties = KeyProperties(entries, notes);
  // Neither a packet nor a key leaves nothing to write.
  if (xmp.empty() && properties.empty()) return out;
  // With nothing to add or cut and a packet that fits one segment, the PNG's packet passes byte
  // for byte.
  if (!xmp.empty() && properties.empty() && !withoutLocation && xmp.size() <= kMaxXmpPacket) {
    out.packet = xmp;  // as it always was
    return out;
  }

  // base stays our own empty packet unless the PNG's can be read and used.
  Base base;
  if (!xmp.empty()) {
    Base read;
    if (!read.Read(xmp)) {
      // An unreadable packet cannot have its location removed, so it is dropped and the keys go
      // into a packet of our own; when the location is kept, the packet is passed on as it is and
      // the keys are not added.
      if (withoutLocation) {
        notes.emplace_back("XMP dropped: it cannot be read, so the location cannot be taken out of it");
      } else {
        if (!properties.empty()) notes.emplace_back("text not carried into the XMP: the PNG's XMP cannot be read");
        out.packet = xmp;
        return out;
      }
    } else {
      std::vector<std::pair<size_t, size_t>> ranges;
      // Offsets come from `read`, whose text is xmp; the cut text is then parsed again into
      // `base`, so that its offsets match its own text.
      if (withoutLocation) LocationRanges(*read.rdf, read.text, ranges);
      // Taking pieces out of a sound packet leaves a sound one.
      if (base.Read(ranges.empty() ? xmp : Cut(read.text, ranges))) {
        // What the packet has already stays its own.
        std::vector<XmpProperty> theirs;
        CollectProperties(*base.rdf, theirs);
        std::vector<Property> kept;
        // A key whose property the packet already has is left out, silently when the values agree
        // and with a note naming the key when they differ.
        for (Property& p : properties) {
          auto same = std::find_if(theirs.begin(), theirs.end(),
                                   [&](const XmpProperty& t) { return t.ns == p.ns && t.name == p.name; });
          if (same == theirs.end()) {
            kept.push_back(std::move(p));
          } else if (!SameValues(*same, p)) {
            notes.push_back("text '" + Latin1ToUtf8(p.keyword) + "' not carried: the PNG's XMP has a " + p.prefix +
                            ":" + p.name + " of its own");
          }
        }
        properties = std::move(kept);
        // With nothing left to add and nothing cut, the PNG's packet is kept unchanged, as long as
        // it fits.
        if (properties.empty() && ranges.empty() && xmp.size() <= kMaxXmpPacket) {
          out.packet = xmp;
          return out;
        }
      } else {
        notes.emplace_back("XMP dropped: it cannot be read once the location is taken out");
        // Reset to our own packet; the keys still go into it.
        base = Base();
      }
    }
  }

  std::vector<const Property*> all;
  all.reserve(properties.size());
  for (const Property& p : properties) all.push_back(&p);
  // With base empty this is our own packet; otherwise it is the PNG's packet with one Description
  // added.
  out.packet = base.With(all);
  if (out.packet.size() <= kMaxXmpPacket) return out;

  // Too large for one marker: the largest properties go to the extension, as does the whole
  // of a packet of the PNG's too large by itself.
  Property note{kXmpNoteNamespace, "xmpNote", "HasExtendedXMP", Shape::Simple, {{"", std::string(32, '0')}}, {}, {}};
  // The note holds 32 zeros while sizes are measured; the GUID that replaces them is 32 hex digits
  // too, so the packet's size stays the same.
  Serialize(note);
  std::vector<const Property*> small = all, large;
  // Smallest first, so the loop below moves the largest properties out one at a time until the
  // rest fit.
  std::sort(small.begin(), small.end(),
            [](const Property* a, const Property* b) { return a->xml.size() < b->xml.size(); });
  auto fits = [&](const Base& b) {
    std::vector<const Property*> with = small;
    with.push_back(&note);
    return b.With(with).size() <= kMaxXmpPacket;
  };
  const Base own;
  // The PNG's packet stays the main one if it fits with the note and every property, or at least
  // with the note alone; otherwise the main packet is our own, and the whole PNG packet goes to
  // the extension.
  const bool baseFits = fits(base) || [&] {
    std::vector<const Property*> none = {&note};
    return base.With(none).size() <= kMaxXmpPacket;
  }();
  // `own` has empty text, so its With writes a fresh packet.
  const Base& main = baseFits ? base : own;
  // E.g. with properties of 100, 40000 and 70000 bytes, the 70000-byte one moves first; if the
  // rest then fit, only it goes to the extension.
  while (!small.empty() && !fits(main)) {
    // Inserting at the front keeps `large` smallest first; inOrder then restores the key order for
    // both lists.
    large.insert(large.begin(), small.back());
    small.pop_back();
  }
  // Back in their order.
  auto inOrder = [&](std::vector<const Property*> list) {
    std::vector<const Property*> ordered;
    for (const Property* p : all)
      if (std::find(list.begin(), list.end(), p) != list.end()) ordered.push_back(p);
    return ordered;
  };
  small = inOrder(small);
  large = inOrder(large);
  // When the main packet is the PNG's, the extension is our own x:xmpmeta of the moved properties;
  // otherwise it is the PNG's x:xmpmeta with them added.
  out.extension = baseFits ? own.Inner(large) : base.Inner(large);
  // The GUID is the MD5 of exactly the extension's bytes, and TextSegments names it in every
  // ExtendedXMP segment.
  out.guid = Md5Hex(out.extension);
  note.values.front().text = out.guid;
  // Serialized again with the real GUID, then added to the main packet after every other property.
  Serialize(note);
  small.push_back(&note);
  out.packet = main.With(small);
  return out;
}

}  // namespace rastello
