#pragma once
// XML as XMP packets are written in it, read with expat: the elements with their namespaces,
// attributes and character data; comments and processing instructions are passed over, and a
// document with a DTD is refused, so no entity beyond the five predefined ones and character
// references is ever expanded. It keeps where each element and attribute lies in the text, so
// that a packet can be changed in place.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rastello {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

struct XmlAttribute {
  std::string name;           // as written, with its prefix
  std::string ns, local;      // its namespace ("" without a prefix) and local name
  std::string value;          // references replaced, blanks normalised as XML has them
  size_t begin = 0, end = 0;  // in the text: its name to just past its closing quote
};

struct XmlElement {
  std::string name;       // as written, with its prefix
  std::string ns, local;  // its namespace and local name
  // Its attributes in the order written; namespace declarations are not among them.
  std::vector<XmlAttribute> attributes;
  std::vector<XmlElement> children;
  std::string text;       // the character data directly inside it, references replaced
  size_t begin = 0;       // its '<'
  size_t contentEnd = 0;  // the '<' of its end tag, or the '/' of an empty-element tag's "/>"
  size_t end = 0;         // just past its end
  bool emptyTag = false;  // written <name/>

  // The attribute of that namespace and local name; null without one.
  const XmlAttribute* Attribute(std::string_view ns, std::string_view local) const;
};

// Elements nest at most this deep.
inline constexpr int kMaxXmlDepth = 64;

// The one element of `text` (UTF-8, whatever it declares; processing instructions, comments and
// blanks may stand around it), with everything inside it. False when `text` is not well-formed
// XML with namespaces, has a DTD, or nests deeper than kMaxXmlDepth.
bool ParseXml(std::string_view text, XmlElement& root);

// `text` with &, <, > and (for an attribute's value, `quote` true) " written as references,
// and a carriage return as &#xD; so that a reader keeps it.
std::string XmlEscaped(std::string_view text, bool quote = false);

}  // namespace rastello
