#include "engine/metadata/xml.h"

#include <cstdint>

namespace rastello {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Text with its references replaced; false for a reference this reader does not know, or a
// '<' inside an attribute's value.
bool Decode(std::string_view raw, std::string& out, bool attribute) {
  out.clear();
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '<' && attribute) return false;
    if (c != '&') {
      out += c;
      continue;
    }
    const size_t semicolon = raw.find(';', i);
    if (semicolon == kNone) return false;
    const std::string_view name = raw.substr(i + 1, semicolon - i - 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 8) return false;
      uint32_t code = 0;
      for (char d : digits) {
        int v = d >= '0' && d <= '9' ? d - '0' : -1;
        if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        if (v < 0) return false;
        code = code * (hex ? 16 : 10) + uint32_t(v);
      }
      if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
      AppendUtf8(out, code);
    } else {
      return false;
    }
    i = semicolon;
  }
  return true;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  bool Document(XmlElement& root) {
    bool seen = false;
    while (true) {
      SkipBlanks();
      if (at_ >= t_.size()) return seen;
      if (Starts("<?")) {
        if (!SkipPast("?>")) return false;
      } else if (Starts("<!--")) {
        if (!SkipPast("-->")) return false;
      } else if (Starts("<!") || t_[at_] != '<' || seen) {
        return false;  // a DTD, a second element, or text outside the element
      } else {
        if (!Element(root, 0)) return false;
        seen = true;
      }
    }
  }

 private:
  struct Binding {
    std::string prefix, uri;
  };

  bool Starts(std::string_view s) const { return t_.substr(at_, s.size()) == s; }
  bool SkipBlanks() {
    const size_t from = at_;
    while (at_ < t_.size() && Blank(t_[at_])) ++at_;
    return at_ > from;
  }
  bool SkipPast(std::string_view end) {
    const size_t found = t_.find(end, at_);
    if (found == kNone) return false;
    at_ = found + end.size();
    return true;
  }
  bool Name(std::string& name) {
    const size_t from = at_;
    while (at_ < t_.size() && !Blank(t_[at_]) && t_[at_] != '/' && t_[at_] != '>' && t_[at_] != '=' && t_[at_] != '<' &&
           t_[at_] != '"' && t_[at_] != '\'')
      ++at_;
    name = std::string(t_.substr(from, at_ - from));
    if (name.empty()) return false;
    const char first = name.front();
    return !(first == '-' || first == '.' || first == ':' || (first >= '0' && first <= '9'));
  }

  // The namespace and local name of `name`; an attribute without a prefix has no namespace.
  bool Resolve(const std::string& name, bool element, std::string& ns, std::string& local) const {
    const size_t colon = name.find(':');
    std::string prefix;
    if (colon == std::string::npos) {
      local = name;
      if (!element) return true;
    } else {
      prefix = name.substr(0, colon);
      local = name.substr(colon + 1);
      if (prefix.empty() || local.empty() || local.find(':') != std::string::npos) return false;
      if (prefix == "xml") {
        ns = kXmlNamespace;
        return true;
      }
    }
    for (size_t i = bindings_.size(); i-- > 0;)
      if (bindings_[i].prefix == prefix) {
        ns = bindings_[i].uri;
        return !(ns.empty() && !prefix.empty());  // a prefix bound to nothing is unbound
      }
    return prefix.empty();  // no default namespace: none
  }

  bool Attributes(XmlElement& e) {
    while (true) {
      const bool blank = SkipBlanks();
      if (at_ >= t_.size()) return false;
      if (Starts("/>")) {
        e.emptyTag = true;
        e.contentEnd = at_;
        at_ += 2;
        e.end = at_;
        return true;
      }
      if (t_[at_] == '>') {
        ++at_;
        return true;
      }
      if (!blank) return false;
      XmlAttribute a;
      a.begin = at_;
      if (!Name(a.name)) return false;
      SkipBlanks();
      if (at_ >= t_.size() || t_[at_] != '=') return false;
      ++at_;
      SkipBlanks();
      if (at_ >= t_.size() || (t_[at_] != '"' && t_[at_] != '\'')) return false;
      const char quote = t_[at_++];
      const size_t close = t_.find(quote, at_);
      if (close == kNone || !Decode(t_.substr(at_, close - at_), a.value, true)) return false;
      at_ = close + 1;
      a.end = at_;
      for (const XmlAttribute& other : e.attributes)
        if (other.name == a.name) return false;
      if (a.name == "xmlns")
        bindings_.push_back({"", a.value});
      else if (a.name.starts_with("xmlns:"))
        bindings_.push_back({a.name.substr(6), a.value});
      e.attributes.push_back(std::move(a));
    }
  }

  bool Content(XmlElement& e, int depth) {
    std::string piece;
    while (at_ < t_.size()) {
      if (Starts("</")) {
        e.contentEnd = at_;
        at_ += 2;
        std::string name;
        if (!Name(name) || name != e.name) return false;
        SkipBlanks();
        if (at_ >= t_.size() || t_[at_] != '>') return false;
        e.end = ++at_;
        return true;
      }
      if (Starts("<!--")) {
        if (!SkipPast("-->")) return false;
      } else if (Starts("<![CDATA[")) {
        const size_t from = at_ + 9;
        if (!SkipPast("]]>")) return false;
        e.text.append(t_.substr(from, at_ - 3 - from));
      } else if (Starts("<?")) {
        if (!SkipPast("?>")) return false;
      } else if (Starts("<!")) {
        return false;
      } else if (t_[at_] == '<') {
        e.children.emplace_back();
        if (!Element(e.children.back(), depth + 1)) return false;
      } else {
        const size_t next = t_.find('<', at_);
        if (next == kNone || !Decode(t_.substr(at_, next - at_), piece, false)) return false;
        e.text += piece;
        at_ = next;
      }
    }
    return false;  // the text ends inside the element
  }

  bool Element(XmlElement& e, int depth) {
    if (depth >= kMaxXmlDepth) return false;
    e.begin = at_++;
    if (!Name(e.name)) return false;
    const size_t scope = bindings_.size();
    if (!Attributes(e) || !Resolve(e.name, true, e.ns, e.local)) return false;
    for (XmlAttribute& a : e.attributes) {
      if (a.name == "xmlns" || a.name.starts_with("xmlns:")) {
        a.ns = kXmlnsNamespace;
        a.local = a.name == "xmlns" ? "" : a.name.substr(6);
      } else if (!Resolve(a.name, false, a.ns, a.local)) {
        return false;
      }
    }
    if (!e.emptyTag && !Content(e, depth)) return false;
    bindings_.resize(scope);
    return true;
  }

  std::string_view t_;
  size_t at_ = 0;
  std::vector<Binding> bindings_;
};

}  // namespace

const XmlAttribute* XmlElement::Attribute(std::string_view ns_, std::string_view local_) const {
  for (const XmlAttribute& a : attributes)
    if (a.ns == ns_ && a.local == local_) return &a;
  return nullptr;
}

bool ParseXml(std::string_view text, XmlElement& root) {
  root = XmlElement();
  return Reader(text).Document(root);
}

std::string XmlEscaped(std::string_view text, bool quote) {
  std::string out;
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
        out += quote ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace rastello
