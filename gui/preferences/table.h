#pragma once
// The rows of the preferences pages as data: each row's label, control, items or range, the
// setting it edits, and what it switches. The window builds, fills and stores from these.
#include <utility>
#include <vector>

namespace rastello::gui {

enum class RowKind {
  Choice,        // items in order; the position is the setting
  Check,         // a check box without caption
  Text,          // an edit field
  Value,         // digits only, with a unit box beside it
  Slider,        // a slider and a spin box over the same range
  Brightness,    // slider 0..200, spin box -100..100
  Gamma,         // slider 1..999, spin box 0.01..9.99
  ColourButton,  // a swatch button and the colour's text
  ColourList,    // a list of colours with "..."
  FontList,      // a list of fonts with "..."
  ImageFile,     // a picture's path with "..."
  DateTime,      // a date and a time
  Themes,        // the installed themes
  Language,      // "English"
  Formats,       // the input or output formats, with their pictures
  Depths,        // "Auto" and the output format's depths
  FileSize,      // a check box that turns it on, digits and a unit box (items: ByteUnits' keys)
  Metadata,      // a check box for each part of the metadata kept (items: their captions' keys)
  LookTarget,    // a list of looks that takes a score typed in (items: LookItemKeys())
};

struct RowEntry {
  const char* label;  // key of group Preferences
  RowKind kind;
  const char* setting = nullptr;        // "Group/Key"
  std::vector<const char*> items = {};  // Choice: item keys; Value: unit keys
  int low = 0, high = 0;                // Slider
  const char* second = nullptr;         // Value: the unit box's setting; ColourList: the list setting
  // What the row switches while its position (1 for a checked box) is one of `on`. Other rows
  // are named by their settings and belong to the same page or area as this one.
  std::vector<int> on = {};
  std::vector<const char*> enables = {};  // rows enabled, labels included, else disabled
  std::vector<const char*> shows = {};    // rows shown, else hidden
  // Areas shown by position (the first area whose position matches; none otherwise).
  std::vector<std::pair<int, const char*>> areas = {};
  bool hidden = false;  // never shown; still filled and stored
};

// A group of rows below a page's first row, shown only when its row selects it.
struct AreaEntry {
  const char* name;  // the format's extension, or "frame", "text", "image"
  std::vector<RowEntry> rows;
};

struct PageEntry {
  const char* name;  // key of group Preferences
  std::vector<RowEntry> rows;
  std::vector<AreaEntry> areas = {};
};

// The nine pages in order: General, Interface, Input, Output, Transform, Adjustment, Frame,
// Watermark, Advanced.
const std::vector<PageEntry>& PreferencePages();

}  // namespace rastello::gui
