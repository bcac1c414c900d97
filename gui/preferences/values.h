#pragma once
// What the preferences window computes without widgets: the slider mappings, value fields,
// cleaned texts, colour names and lists, the font and theme lists, the depth lists, and the
// decisions taken on OK.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/colour.h"
#include "settings/settings.h"

namespace rastello::gui {

// A value field's text read as the setting stores it: leading blanks skipped, then digits up
// to the first other character; an empty field gives 0.
int64_t ValueFieldNumber(std::string_view text);

// A file size as the maximum size row shows it: a whole number of the largest unit of
// ByteUnits() that it is a whole number of.
struct SizeInUnit {
  int64_t number = 0;
  int unit = 0;  // into ByteUnits()
};
SizeInUnit SizeInUnits(int64_t bytes);
// The bytes of `number` of the unit at `unit`; 0 for a unit that is none, and no more than
// the largest size a setting takes.
int64_t BytesOf(int64_t number, int unit);
// A maximum size as typed in its field: a number, a decimal point allowed, in the unit chosen
// beside it (`unit`, into ByteUnits()) or followed by a unit of its own ("1.5 MB", "800 kB",
// "2 MiB", "500000 bytes"), as --jpg-max-size takes it. Nothing for what it cannot read, for a
// part of a byte, and for no bytes at all: a limit is switched off by its check box alone.
std::optional<int64_t> ReadMaximumSize(std::string_view text, int unit);

// The target look row's list, Off first, as keys of group Preferences; each stands for a word
// of --jpg-target (Off for none).
const std::vector<const char*>& LookItemKeys();
// What the target look row shows of a stored look: the item of its word (Off for none, and for
// a value that names no look, the nearest valid state), or with `item` -1 the score as stored.
struct LookShown {
  int item = 0;
  std::string text;
};
LookShown LookTargetShown(std::string_view stored);
// What the row stores for the text in its box, as the command line takes it: an item's word
// for its caption or for the word itself (in any case), a score from 1 to 100 as typed, and ""
// for Off, 0 or nothing typed; nothing for what names no look.
std::optional<std::string> LookTargetToStore(std::string_view typed);

// Blanks off both ends, then every tab, CR and LF removed wherever it stands.
std::string CleanFieldText(std::string_view text);

// The gamma spin box holds 100 x gamma, 1..999, shown with two decimals.
int GammaState(std::string_view typed);  // a typed decimal, rounded to hundredths and clamped
std::string GammaText(int state);        // "2.35"
int GammaStateOf(float gamma);           // a stored gamma, clamped

// RRGGBB in upper case.
std::string ColourToText(const Colour& colour);
// A named colour's name, else "Color #RRGGBB".
std::string ColourName(std::string_view text);

// A colour list setting ("000000,FFFFFF") as the items it shows: each entry trimmed, its
// colour, and its name.
struct ColourItem {
  Colour colour;
  std::string name;
};
std::vector<ColourItem> ColourItems(std::string_view list);
// The first item of that colour, else 0.
int ColourSelection(const std::vector<ColourItem>& items, const Colour& colour);
// A colour chosen with "...": appended to the list setting when it holds no entry of that colour.
// True when it was appended.
bool AddColour(std::string& list, const Colour& colour);

// The font list: `Fonts` split at "," and trimmed (`Fonts` := `Font` first when empty), and
// the position of `Font` in it without regard to case, else 0.
std::vector<std::string> FontItems(Settings& settings);
int FontSelection(const std::vector<std::string>& items, std::string_view font);
// A font chosen with "...": its name without commas, appended to `Fonts` when new (with regard
// to case). Returns the name.
std::string AddFont(Settings& settings, std::string_view chosen);

// A depth list: "Auto" then each allowed depth of the format; "Auto" and an empty item for a
// format the engine does not know.
std::vector<std::string> DepthItems(std::string_view extension);
// The item a depth setting selects: 0 for automatic, the item of that depth, -1 for none.
int DepthSelection(const std::vector<std::string>& items, int64_t depth);
// What a depth selection stores: 0 for "Auto" or none, else the item's number.
int32_t DepthOf(const std::vector<std::string>& items, int selection);

// 0 nothing, 1 theme changed (everything rebuilt), 2 icon size changed (the toolbar only).
int InterfaceRefreshFor(const Settings& settings, const std::string& theme, int size);

// `Do Image Color Correction` as OK derives it from the adjustment values.
int8_t ColorCorrectionFor(const Settings& settings);

// What Defaults leaves as it is, not being a choice of how pictures convert: the recent output
// folders and where the preview window was.
struct KeptByDefaults {
  explicit KeptByDefaults(const Settings& s)
      : recent(s.RecentOutFolders), x(s.PreviewX), y(s.PreviewY), width(s.PreviewWidth), height(s.PreviewHeight) {}
  void Restore(Settings& s) const {
    s.RecentOutFolders = recent;
    s.PreviewX = x;
    s.PreviewY = y;
    s.PreviewWidth = width;
    s.PreviewHeight = height;
  }
  std::string recent;
  int32_t x, y, width, height;
};

// The settings Save Settings writes: those of a step that is off (a check box or type of the
// preferences that does not switch its rows or area on) set back to `defaults` (the command
// line's), so that the file holds only what converts, and nothing it would be mistaken for.
Settings SettingsToSave(const Settings& settings, const Settings& defaults);

// The watermark picture requester's filter: all supported, then each picture type, then all files.
std::string WatermarkImageFilter();

}  // namespace rastello::gui
