/*
 * Gives labels wxWidgets mnemonics that do not clash with ones already used, and strips them out
 * again; the caller's `taken` string carries the used letters from one call to the next.
 */
#include "gui/mnemonics.h"

#include <optional>

namespace rastello::gui {

namespace {

// ASCII only: a mnemonic is a key of the keyboard, whatever the locale.
bool IsLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

std::string WithMnemonic(std::string_view text, std::string& taken) {
  auto free = [&](size_t i) { return IsLetterOrDigit(text[i]) && taken.find(Lower(text[i])) == std::string::npos; };
  std::optional<size_t> chosen;
  for (size_t i = 0; i < text.size() && !chosen; ++i)
    if ((i == 0 || !IsLetterOrDigit(text[i - 1])) && free(i)) chosen = i;
  for (size_t i = 0; i < text.size() && !chosen; ++i)
    if (free(i)) chosen = i;

  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (chosen && i == *chosen) out += '&';
    out += text[i];
    if (text[i] == '&') out += '&';
  }
  if (chosen) taken += Lower(text[*chosen]);
  return out;
}

std::string WithoutMnemonic(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone "&" at the very end is kept as it is.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace rastello::gui
