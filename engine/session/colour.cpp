/*
 * Turns colour text into Colour values. ParseColor counts characters, reads three hex pairs and
 * gives opaque black for any other length. ColourTextOf normalises an option's text: six trimmed
 * hex digits come back upper-cased, and a kNamedColours name in any letter case gives that entry's
 * digits. BackgroundColourOf passes that text to ParseColor and falls back to white when it is
 * empty.
 */
#include "engine/session/colour.h"

#include <string>

#include "base/text.h"

namespace rastello {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each pair is at most two characters, so value stays within 0..255 and the cast keeps it whole.
uint8_t HexPair(std::string_view pair) {
  int value = 0;
  for (char c : pair) {
    int d = HexDigit(c);
    if (d < 0) break;
    value = value * 16 + d;
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

Colour ParseColor(std::string_view utf8) {
  // Lengths count characters, not bytes: a non-ASCII character stands as one non-hex digit.
  std::string text;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) text += (static_cast<unsigned char>(c) < 0x80 ? c : 'x');
  if (text.size() != 6) return Colour{0, 0, 0, 255};
  return Colour{HexPair(text.substr(0, 2)), HexPair(text.substr(2, 2)), HexPair(text.substr(4, 2)), 255};
}

Colour ParseColorAlpha(std::string_view text, int alpha) {
  Colour c = ParseColor(text);
  // The cast keeps only the low eight bits of alpha, so 256 gives 0 and -1 gives 255.
  c.alpha = static_cast<uint8_t>(alpha);
  return c;
}

}  // namespace rastello

namespace rastello {

std::string ColourTextOf(std::string_view text) {
  text = TrimBlanks(text);
  if (text.size() == 6) {
    bool hex = true;
    for (char c : text) hex = hex && HexDigit(c) >= 0;
    if (hex) return AsciiUpper(text);
  }
  for (const NamedColour& named : kNamedColours)
    if (EqualsNoCase(text, named.name)) return named.text;
  return {};
}

Colour BackgroundColourOf(std::string_view setting) {
  const std::string text = ColourTextOf(setting);
  return text.empty() ? Colour{255, 255, 255, 255} : ParseColor(text);
}

}  // namespace rastello
