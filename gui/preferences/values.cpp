/*
 * Converts between what the preference controls show and what the settings store: digit fields,
 * byte sizes in units, look targets, gamma, colour and font lists, and output depths. Most
 * functions only convert, but FontItems and AddFont write the Fonts setting, and AddColour appends
 * to the list it is given. SettingsToSave walks the page table and returns defaults for settings
 * whose rows are switched off.
 */
#include "gui/preferences/values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <variant>

#include "base/text.h"
#include "engine/jpeg/look_search.h"
#include "engine/session/formats.h"
#include "gui/preferences/table.h"
#include "i18n/strings.h"
#include "settings/numbers.h"
#include "settings/settings.h"

namespace rastello::gui {

namespace {

// Splits at every comma and trims each piece, keeping empty ones: "A,,B" gives three items, the
// middle one empty.
std::vector<std::string> SplitTrimmed(std::string_view list) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    items.emplace_back(TrimBlanks(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace

// Skips leading spaces, then reads digits up to the first other character, so "12 px" gives 12 and
// "-5" gives 0. Capping at INT32_MAX as soon as the value passes it also keeps the multiplication
// from overflowing.
int64_t ValueFieldNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) return INT32_MAX;  // a field holds a 32-bit setting
  }
  return value;
}

// Keeps the largest unit whose byte count divides the size exactly: with a 1024-byte unit and no
// larger divisor, 3072 shows as 3 in that unit. Zero or negative sizes show as 0 in unit 0.
SizeInUnit SizeInUnits(int64_t bytes) {
  const std::vector<ByteUnit>& units = ByteUnits();
  SizeInUnit shown{std::max<int64_t>(bytes, 0), 0};
  for (size_t u = 1; u < units.size(); ++u)
    if (bytes > 0 && bytes % units[u].bytes == 0 && units[u].bytes > units[size_t(shown.unit)].bytes)
      shown = {bytes / units[u].bytes, int(u)};
  return shown;
}

// Testing against kMost / factor before multiplying caps the result at 2^50 without overflow. A
// bad unit or a number below 1 gives 0.
int64_t BytesOf(int64_t number, int unit) {
  const std::vector<ByteUnit>& units = ByteUnits();
  if (unit < 0 || size_t(unit) >= units.size() || number <= 0) return 0;
  constexpr int64_t kMost = int64_t(1) << 50;
  const int64_t factor = units[size_t(unit)].bytes;
  return number > kMost / factor ? kMost : number * factor;
}

// Text with letters names its own unit, and a trailing "bytes", "byte" or "b" that follows a
// non-letter is cut, so "512 b" reads as 512 while "512 kb" keeps its unit. Bare digits take the
// unit box's word unless that unit is one byte. nullopt marks unreadable text, a bad unit or a
// size below 1.
std::optional<int64_t> ReadMaximumSize(std::string_view text, int unit) {
  std::string typed(TrimBlanks(text));
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const bool ownUnit = std::any_of(typed.begin(), typed.end(), letter);
  if (ownUnit) {
    // Bytes said in words are bytes.
    const std::string lower = AsciiLower(typed);
    for (const char* word : {"bytes", "byte", "b"})
      if (lower.size() > std::strlen(word) && lower.ends_with(word) &&
          !letter(lower[lower.size() - std::strlen(word) - 1])) {
        typed = std::string(TrimBlanks(std::string_view(typed).substr(0, typed.size() - std::strlen(word))));
        break;
      }
  } else {
    const std::vector<ByteUnit>& units = ByteUnits();
    if (unit < 0 || size_t(unit) >= units.size()) return std::nullopt;
    if (units[size_t(unit)].bytes > 1) typed += std::string(" ") + units[size_t(unit)].word;
  }
  int64_t bytes = 0;
  if (!ReadByteSize(typed, bytes) || bytes <= 0) return std::nullopt;
  return bytes;
}

namespace {

// The row's items and the words they store, in the order of the list.
struct LookItem {
  const char* key;
  const char* word;
};
// Index 0 is Off, and its empty word is what Off stores; the other indices are the list positions
// returned for stored words.
constexpr LookItem kLookItems[] = {{"Look Off", ""},
                                   {"Look Visually Lossless", "visually-lossless"},
                                   {"Look High", "high"},
                                   {"Look Medium", "medium"},
                                   {"Look Low", "low"}};

}  // namespace

const std::vector<const char*>& LookItemKeys() {
  static const std::vector<const char*> keys = [] {
    std::vector<const char*> list;
    for (const LookItem& item : kLookItems) list.push_back(item.key);
    return list;
  }();
  return keys;
}

// A missing or zero score gives the default LookShown. A non-zero score written as a stored word,
// such as "high", gives that word's index (2) with no text, and any other readable score gives -1
// with the cleaned text for the box.
LookShown LookTargetShown(std::string_view stored) {
  const std::string text = CleanFieldText(stored);
  const std::optional<double> score = LookTargetOf(text);
  if (!score || *score == 0) return {};
  for (size_t i = 1; i < std::size(kLookItems); ++i)
    if (AsciiLower(text) == kLookItems[i].word) return {int(i), ""};
  return {-1, text};
}

// Matches, ignoring case, an item's translated caption, that caption cut before its first " (", or
// its non-empty word, so Off matches only by its caption. Any other text must read as a score:
// zero stores "" like Off, other scores store the lowercased text, and unreadable text gives
// nullopt.
std::optional<std::string> LookTargetToStore(std::string_view typed) {
  const std::string text = CleanFieldText(typed);
  if (text.empty()) return std::string();  // an empty box is no look, as Off
  const std::string lower = AsciiLower(text);
  for (const LookItem& item : kLookItems) {
    // Its caption, with or without the score it names in brackets, or its word.
    const std::string caption = AsciiLower(LookupString("Preferences", item.key));
    if (lower == caption || lower == caption.substr(0, caption.find(" (")) || (*item.word && lower == item.word))
      return std::string(item.word);
  }
  const std::optional<double> score = LookTargetOf(text);
  if (!score) return std::nullopt;
  return *score == 0 ? std::string() : lower;
}

// Drops tabs and line breaks anywhere in the text, so pasted multi-line text becomes one line.
std::string CleanFieldText(std::string_view text) {
  std::string out;
  for (char c : TrimBlanks(text))
    if (c != '\t' && c != '\r' && c != '\n') out += c;
  return out;
}

// Converts to hundredths, rounded and clamped to 1..999: "2.2" gives 220, "15" gives 999, and text
// without a leading number gives 1. strtod ignores whatever follows the number, so "1.5x" gives
// 150.
int GammaState(std::string_view typed) {
  const std::string text(TrimBlanks(typed));
  double value = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value)) value = 0;
  const double scaled = std::round(value * 100);
  return int(std::clamp(scaled, 1.0, 999.0));
}

std::string GammaText(int state) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.2f", std::clamp(state, 1, 999) / 100.0);
  return buffer;
}

// NaN or infinity falls back to 100, which is gamma 1.0; 0.004 rounds to 0 and is clamped to 1.
int GammaStateOf(float gamma) {
  if (!std::isfinite(gamma)) return 100;
  return int(std::clamp(std::round(double(gamma) * 100), 1.0, 999.0));
}

std::string ColourToText(const Colour& colour) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", colour.red, colour.green, colour.blue);
  return buffer;
}

std::string ColourName(std::string_view text) {
  const std::string upper = AsciiUpper(text);
  for (const NamedColour& named : kNamedColours)
    if (upper == named.text) return LookupString("Preferences", named.name);
  return LookupString("Preferences", "Color") + " #" + upper;
}

std::vector<ColourItem> ColourItems(std::string_view list) {
  std::vector<ColourItem> items;
  for (const std::string& entry : SplitTrimmed(list)) items.push_back({ParseColor(entry), ColourName(entry)});
  return items;
}

int ColourSelection(const std::vector<ColourItem>& items, const Colour& colour) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].colour == colour) return int(i);
  return 0;
}

// Duplicates are found by parsed colour, so one colour written two ways is added only once. A
// false result means the list was left unchanged.
bool AddColour(std::string& list, const Colour& colour) {
  for (const std::string& entry : SplitTrimmed(list))
    if (ParseColor(entry) == colour) return false;
  list += "," + ColourToText(colour);
  return true;
}

std::vector<std::string> FontItems(Settings& settings) {
  if (settings.Fonts.empty()) settings.Fonts = settings.Font;
  return SplitTrimmed(settings.Fonts);
}

int FontSelection(const std::vector<std::string>& items, std::string_view font) {
  for (size_t i = 0; i < items.size(); ++i)
    if (EqualsNoCase(items[i], font)) return int(i);
  return 0;
}

// Commas are stripped because they separate the Fonts entries. The name is appended only when no
// entry equals it exactly, and it is returned for the caller to select.
std::string AddFont(Settings& settings, std::string_view chosen) {
  std::string name;
  for (char c : chosen)
    if (c != ',') name += c;
  const std::vector<std::string> items = SplitTrimmed(settings.Fonts);
  if (std::find(items.begin(), items.end(), name) == items.end()) settings.Fonts += "," + name;
  return name;
}

// Index 0 is the translated "Auto". An unknown extension gets one empty item after it instead of
// depths.
std::vector<std::string> DepthItems(std::string_view extension) {
  std::vector<std::string> items = {LookupString("Preferences", "Auto")};
  auto format = OutputFormats().find(std::string(extension));
  if (format == OutputFormats().end()) {
    items.emplace_back();
    return items;
  }
  for (const std::string& depth : SplitTrimmed(format->second.allowedDepths)) items.push_back(depth);
  return items;
}

// Depth 0 is Auto; other depths match their decimal text from index 1 on, and -1 means this format
// does not offer the stored depth.
int DepthSelection(const std::vector<std::string>& items, int64_t depth) {
  if (depth == 0) return 0;
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i] == std::to_string(depth)) return int(i);
  return -1;
}

int32_t DepthOf(const std::vector<std::string>& items, int selection) {
  if (selection <= 0 || size_t(selection) >= items.size()) return 0;
  return int32_t(ValueFieldNumber(items[size_t(selection)]));
}

// Returns 2 for a size change, 1 for a theme change and 0 for none. The theme test runs last, so a
// theme change wins when both changed.
int InterfaceRefreshFor(const Settings& settings, const std::string& theme, int size) {
  int refresh = 0;
  if (size != settings.UISize) refresh = 2;
  if (theme != settings.UITheme) refresh = 1;
  return refresh;
}

int8_t ColorCorrectionFor(const Settings& s) {
  return s.ImageBrightness != 0 || s.ImageContrast != 0 || s.ImageGamma != 1.0f || s.ImageInvert != 0;
}

// Copies the settings and puts every setting that a switch currently leaves inactive back to its
// default. Positions come from the unchanged input rather than the copy, so one reset never
// changes another row's switch.
Settings SettingsToSave(const Settings& settings, const Settings& defaults) {
  Settings out = settings;
  auto field = [](const char* name) -> const SettingInfo* {
    const std::string_view text(name ? name : "");
    const size_t slash = text.find('/');
    return slash == std::string_view::npos ? nullptr : FindSetting(text.substr(0, slash), text.substr(slash + 1));
  };
  auto reset = [&](const char* name) {
    if (const SettingInfo* info = field(name))
      std::visit([&](auto member) { out.*member = defaults.*member; }, info->field);
  };
  // What the switches read, as the window fills them: the stored setting's number.
  auto position = [&](const RowEntry& row) -> int64_t {
    const SettingInfo* info = field(row.setting);
    return info ? NumericValue(settings, info->field) : -1;
  };
  // A position outside `on` resets the row's enables and shows targets, and an empty `on` counts
  // as off. An area is reset only when this row names it and the position does not select it:
  // Watermark Type at 1 resets the "image" rows and keeps the "text" rows.
  auto switchOff = [&](const std::vector<RowEntry>& rows, const std::vector<AreaEntry>& areas) {
    for (const RowEntry& row : rows) {
      const int64_t at = position(row);
      const bool on = std::find(row.on.begin(), row.on.end(), at) != row.on.end();
      if (!on) {
        for (const char* target : row.enables) reset(target);
        for (const char* target : row.shows) reset(target);
      }
      if (row.areas.empty()) continue;
      for (const AreaEntry& area : areas) {
        bool shown = false;
        for (const auto& [areaPosition, name] : row.areas)
          if (areaPosition == at && std::string_view(name) == area.name) shown = true;
        const bool chosenHere = std::any_of(row.areas.begin(), row.areas.end(),
                                            [&](const auto& a) { return std::string_view(a.second) == area.name; });
        if (chosenHere && !shown)
          for (const RowEntry& inside : area.rows) reset(inside.setting);
      }
    }
  };
  for (const PageEntry& page : PreferencePages()) {
    switchOff(page.rows, page.areas);
    for (const AreaEntry& area : page.areas) switchOff(area.rows, {});
  }
  return out;
}

// Description and pattern fields alternate, separated by '|'. All supported patterns come first,
// joined by ';', then each type, then all files.
std::string WatermarkImageFilter() {
  struct Type {
    const char* description;
    const char* patterns;
  };
  const Type types[] = {{"Portable Network Graphics", "*.png"},
                        {"Windows or OS/2 Bitmap", "*.bmp;*.rle;*.dib"},
                        {"JPEG File", "*.jpg;*.jpeg;*.jpe;*.jif"}};
  std::string all;
  for (const Type& type : types) all += (all.empty() ? "" : ";") + std::string(type.patterns);
  std::string filter = LookupString("Dialog", "All Supported Files") + "|" + all + "|";
  for (const Type& type : types) filter += std::string(type.description) + "|" + type.patterns + "|";
  return filter + LookupString("Dialog", "All Files") + " (*.*)|*.*";
}

}  // namespace rastello::gui
