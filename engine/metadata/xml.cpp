// XML read by expat into a tree that knows where each of its parts was written.
#include "engine/metadata/xml.h"

#include <expat.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace rastello {

namespace {

// Between the parts of a name expat reports: namespace, local name, prefix. No XML text can
// hold the character, not even as a reference.
constexpr char kSeparator = '\x01';

// The four characters XML counts as white space.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A name as expat reports it, taken apart.
void Split(const char* reported, std::string& name, std::string& ns, std::string& local) {
  // With triplets on, expat reports "namespace SEP local SEP prefix", or "namespace SEP local"
  // without a prefix; e.g. "ns\x01title\x01dc" gives ns "ns", local "title" and name "dc:title".
  const std::string_view all(reported);
  const size_t first = all.find(kSeparator);
  if (first == std::string_view::npos) {  // no namespace
    ns.clear();
    local = name = std::string(all);
    return;
  }
  const size_t second = all.find(kSeparator, first + 1);
  ns = std::string(all.substr(0, first));
  local = std::string(
      all.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
  // Without a prefix, the name as written is just the local name.
  name = second == std::string_view::npos ? local : std::string(all.substr(second + 1)) + ":" + local;
}

// Where the attributes of the start tag `tag` (well-formed, as expat has read it) lie in it, by
// the name written, in their order; namespace declarations left out.
struct Written {
  std::string name;
  // Offsets within the tag, from the attribute name's first character to just past its closing
  // quote.
  size_t begin, end;
};
std::vector<Written> AttributesIn(std::string_view tag) {
  std::vector<Written> found;
  // Skips '<' and the element's name to reach the first attribute.
  size_t at = 1;
  while (at < tag.size() && !Blank(tag[at]) && tag[at] != '/' && tag[at] != '>') ++at;
  while (true) {
    while (at < tag.size() && Blank(tag[at])) ++at;
    // A '/' or '>' after the blanks ends the attributes.
    if (at >= tag.size() || tag[at] == '/' || tag[at] == '>') return found;
    const size_t begin = at;
    while (at < tag.size() && !Blank(tag[at]) && tag[at] != '=') ++at;
    const std::string name(tag.substr(begin, at - begin));
    while (at < tag.size() && tag[at] != '"' && tag[at] != '\'') ++at;
    if (at >= tag.size()) return found;
    // The value ends at the next quote of the kind that opened it, which well-formed XML cannot
    // hold inside that value; '=' and blanks before the opening quote were skipped above.
    const size_t close = tag.find(tag[at], at + 1);
    if (close == std::string_view::npos) return found;
    at = close + 1;
    // Namespace declarations are read past but not recorded, since expat does not report them as
    // attributes either.
    if (name != "xmlns" && !name.starts_with("xmlns:")) found.push_back({name, begin, at});
  }
}

// Drives one expat parse, building the XmlElement tree through the static handlers. The pointers
// in open_ stay valid because new children are only ever appended to the innermost open element,
// whose own ancestors' child vectors do not grow meanwhile.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Read(XmlElement& root) {
    root = XmlElement();
    // XML_Parse takes an int length, so longer text is refused rather than cut short.
    if (text_.size() > size_t(std::numeric_limits<int>::max())) return false;
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreateNS("UTF-8", kSeparator),
                                                                              XML_ParserFree);
    if (!parser) return false;
    parser_ = parser.get();
    root_ = &root;
    XML_SetUserData(parser_, this);
    // Triplets make expat report prefixes, which Split needs to rebuild each written name that
    // AttributesIn's names are matched against.
    XML_SetReturnNSTriplet(parser_, XML_TRUE);
    XML_SetElementHandler(parser_, Start, End);
    XML_SetCharacterDataHandler(parser_, Characters);
    XML_SetStartDoctypeDeclHandler(parser_, Doctype);
    // Success needs expat's own OK, no handler having called Fail, and at least one element.
    return XML_Parse(parser_, text_.data(), int(text_.size()), XML_TRUE) == XML_STATUS_OK && !failed_ && seen_;
  }

 private:
  static Reader& Of(void* data) { return *static_cast<Reader*>(data); }

  void Fail() {
    failed_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    Reader& r = Of(data);
    // Depth counts open elements: with kMaxXmlDepth of them open, a further start tag fails.
    if (int(r.open_.size()) >= kMaxXmlDepth) return r.Fail();
    // The first element fills the caller's root; each later one is appended to the innermost open
    // element.
    XmlElement* e = r.open_.empty() ? r.root_ : &r.open_.back()->children.emplace_back();
    r.seen_ = true;
    Split(name, e->name, e->ns, e->local);
    // For a start tag, expat's current event is the whole tag, so these give its offset and length
    // in text_; an event under two bytes or running outside the text ends the parse.
    const int64_t at = XML_GetCurrentByteIndex(r.parser_);
    const int count = XML_GetCurrentByteCount(r.parser_);
    if (at < 0 || count < 2 || size_t(at) + size_t(count) > r.text_.size()) return r.Fail();
    e->begin = size_t(at);
    const std::string_view tag = r.text_.substr(e->begin, size_t(count));
    // A tag written <a/> ends in "/>", so the element is complete here and End keeps these
    // offsets.
    e->emptyTag = tag[tag.size() - 2] == '/';
    if (e->emptyTag) {
      e->contentEnd = e->begin + tag.size() - 2;
      e->end = e->begin + tag.size();
    }
    // expat gives the attributes in the order written, which the tag's own reading follows.
    const std::vector<Written> written = AttributesIn(tag);
    // Pairs expat's attributes with those read from the tag, by position; any difference in name
    // or count fails the parse rather than recording wrong offsets.
    size_t i = 0;
    for (; attributes[2 * i]; ++i) {
      XmlAttribute& a = e->attributes.emplace_back();
      Split(attributes[2 * i], a.name, a.ns, a.local);
      a.value = attributes[2 * i + 1];
      if (i >= written.size() || written[i].name != a.name) return r.Fail();
      a.begin = e->begin + written[i].begin;
      a.end = e->begin + written[i].end;
    }
    if (i != written.size()) return r.Fail();
    r.open_.push_back(e);
  }

  static void XMLCALL End(void* data, const XML_Char*) {
    Reader& r = Of(data);
    if (r.open_.empty()) return r.Fail();
    XmlElement& e = *r.open_.back();
    r.open_.pop_back();
    // An empty-element tag had its offsets set in Start.
    if (e.emptyTag) return;
    const int64_t at = XML_GetCurrentByteIndex(r.parser_);
    const int count = XML_GetCurrentByteCount(r.parser_);
    // Here the event is the end tag: e.g. </a> at offset 10 gives contentEnd 10 and end 14.
    if (at < 0 || count <= 0 || size_t(at) + size_t(count) > r.text_.size()) return r.Fail();
    e.contentEnd = size_t(at);
    e.end = size_t(at) + size_t(count);
  }

  static void XMLCALL Characters(void* data, const XML_Char* text, int length) {
    Reader& r = Of(data);
    // Character data may come in several calls and is added to the innermost open element, so text
    // split around child elements is joined.
    if (!r.open_.empty() && length > 0) r.open_.back()->text.append(text, size_t(length));
  }

  // A DTD could declare entities that expand without end: a packet never has one.
  static void XMLCALL Doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) { Of(data).Fail(); }

  std::string_view text_;
  XML_Parser parser_ = nullptr;
  XmlElement* root_ = nullptr;
  std::vector<XmlElement*> open_;  // the elements begun and not yet ended, outermost first
  bool seen_ = false, failed_ = false;
};

}  // namespace

// Linear search by namespace and local name; the first match wins.
const XmlAttribute* XmlElement::Attribute(std::string_view ns_, std::string_view local_) const {
  for (const XmlAttribute& a : attributes)
    if (a.ns == ns_ && a.local == local_) return &a;
  return nullptr;
}

bool ParseXml(std::string_view text, XmlElement& root) {
  // A failed read may leave a partial tree, so root is reset to an empty element.
  if (!Reader(text).Read(root)) {
    root = XmlElement();
    return false;
  }
  return true;
}

std::string XmlEscaped(std::string_view text, bool quote) {
  std::string out;
  // Leaves room for some escapes; only '&', '<', '>', CR and, with quote, '"' grow.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      case '"':
        // A double quote needs no escape in element text; apostrophes are never escaped, so
        // attribute values must be written in double quotes.
        out += quote ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace rastello
