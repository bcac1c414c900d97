#pragma once
// Mnemonics: the letter of a menu title, menu item or button that Alt (or the open menu) takes
// it by, written with "&" before it as wxWidgets does and underlined by GTK while Alt is held.
#include <string>
#include <string_view>

namespace rastello::gui {

// `text` with a mnemonic not among the letters in `taken` (lower case), which then holds it:
// the first letter of a word, else any other letter or digit, both in reading order; none when
// every one is taken. A "&" already in the text is doubled so that it shows as itself.
std::string WithMnemonic(std::string_view text, std::string& taken);

// The text a label shows: every mnemonic mark removed and "&&" made "&" again.
std::string WithoutMnemonic(std::string_view text);

}  // namespace rastello::gui
