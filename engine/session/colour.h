#pragma once
// Colours written as six hexadecimal digits, RRGGBB.
#include <cstdint>
#include <string>
#include <string_view>

namespace rastello {

struct Colour {
  uint8_t red = 0, green = 0, blue = 0, alpha = 255;

  bool operator==(const Colour&) const = default;
};

// Black unless the text is exactly six characters; each pair is read as hex up to its first
// non-hex character, so "G0" reads 0 and "1G" reads 1.
Colour ParseColor(std::string_view text);
// The same with the given alpha (0..255).
Colour ParseColorAlpha(std::string_view text, int alpha);

// The colours the colour lists name, each with its name (a key of group Preferences, its
// English text too) and its six digits in upper case.
struct NamedColour {
  const char* name;
  const char* text;
};
inline constexpr NamedColour kNamedColours[] = {
    {"Black", "000000"}, {"Silver", "C0C0C0"}, {"Gray", "808080"},    {"White", "FFFFFF"},  {"Maroon", "800000"},
    {"Red", "FF0000"},   {"Purple", "800080"}, {"Fuchsia", "FF00FF"}, {"Green", "008000"},  {"Lime", "00FF00"},
    {"Olive", "808000"}, {"Yellow", "FFFF00"}, {"Navy", "000080"},    {"Blue", "0000FF"},   {"Teal", "008080"},
    {"Aqua", "00FFFF"},  {"Orange", "FF8000"}, {"Brown", "804000"},   {"Violet", "8000FF"},
};

// A colour an option gives, as six hexadecimal digits or one of kNamedColours' names, in
// any letter case and with blanks around it: its six digits in upper case; "" for anything
// else.
std::string ColourTextOf(std::string_view text);

// What transparent parts are laid on (Background Color, read as ColourTextOf reads it); white
// when the setting names no colour.
Colour BackgroundColourOf(std::string_view setting);

}  // namespace rastello
