#pragma once
// Our UTF-8 text and wxWidgets' strings. Without a locale an implicit conversion turns every
// non-ASCII character into nothing, so every crossing goes through these two.
#include <wx/string.h>

#include <string>
#include <string_view>

#include "i18n/placeholders.h"
#include "i18n/strings.h"

namespace rastello::gui {

inline wxString Wx(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }
inline std::string Utf8(const wxString& text) {
  const wxScopedCharBuffer buffer = text.utf8_str();
  return std::string(buffer.data(), buffer.length());
}

// A text of the string tables, placeholders filled.
inline wxString Text(std::string_view group, std::string_view key, std::string_view s1 = {}, std::string_view s2 = {}) {
  return Wx(FillPlaceholders(LookupString(group, key), s1, s2));
}

}  // namespace rastello::gui
