#pragma once
// Themes: ZIP packages in the gfx folder holding PNG pictures and a description, theme.cfg,
// that names them. This part reads packages and descriptions and chooses the pictures; it
// needs no window library (the window side, gui/theme_pictures.h, decodes them).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gui/image_keys.h"
#include "gui/theme_package.h"

namespace rastello::gui {

// theme.cfg larger than this is ignored as a whole; so is a picture larger than its limit.
inline constexpr size_t kThemeCfgLimit = kThemeDescriptionLimit;
inline constexpr size_t kThemePictureLimit = size_t(4) << 20;
// Pictures are decoded only when their header states at most this many pixels a side.
inline constexpr unsigned kThemePictureSideLimit = 1024;
// The display name is read from this many bytes at the start of theme.cfg.
inline constexpr size_t kThemeNameBytes = 255;

// The value of `key` in `group` of a theme.cfg text (lines end in CR LF), or "". The group
// header is found anywhere without regard to case, and it ends at the next "[". Within it
// the first line that begins with the key's letters counts, so "In" finds "InFiles=...".
// The value lies between the line's first and second "=" and needs a CR LF after its line:
// a last line without one gives "". Blanks, then tabs, then CR, then LF are trimmed from
// both ends, one after the other.
std::string ThemeValue(std::string_view text, std::string_view group, std::string_view key);

// The entry that holds a picture: the value itself when it contains ".png" in any case,
// else value + "_" + size + ".png".
std::string ThemeEntryName(std::string_view value, int size);

// The installed themes, keys with their display names in the order they were listed.
class ThemeCatalogue {
 public:
  struct Theme {
    std::string key;
    std::string name;
  };

  // A key added again keeps its place and takes the new name.
  void Add(const std::string& key, const std::string& name);
  const std::vector<Theme>& themes() const { return themes_; }
  bool empty() const { return themes_.empty(); }
  bool Contains(std::string_view key) const;
  // The display name of a key; "" for one that is not listed.
  std::string Name(std::string_view key) const;
  // The key listed last, "" when there is none.
  std::string LastListed() const;
  // The keys in ascending order without regard to ASCII case; keys that differ only in
  // case keep their listing order.
  std::vector<std::string> SortedKeys() const;

 private:
  std::vector<Theme> themes_;
};

// Every "<key>.zip" that is a file in the folder, in ascending order of the file names, with
// its display name. Empty when the folder cannot be read.
ThemeCatalogue ListThemes(const std::string& gfxFolder);

// The display name of a package: the key when the package is missing, empty or no ZIP; else
// the `Name` of group `Theme` read from the first kThemeNameBytes bytes of theme.cfg, up to
// the first NUL byte ("" without theme.cfg or without the key). A name whose line runs past
// those bytes is cut there; one whose line lies beyond them is lost. The text is taken as
// UTF-8 when it is, else as Latin-1, and returned as UTF-8.
std::string ThemeDisplayName(const std::string& gfxFolder, const std::string& key);

// The package file of `key` in the folder. When it does not exist and the catalogue is not
// empty, `key` becomes the key listed last first. A key holding "/" or a NUL never names a
// package.
std::string ThemePackagePath(const std::string& gfxFolder, std::string& key, const ThemeCatalogue& catalogue);

// Which registries a theme is loaded into.
struct ThemeParts {
  bool buttons = false;
  bool icons = false;    // the menu icons
  bool toolbar = false;  // the toolbar icons
};

// A picture chosen from a package for an image number: PNG bytes whose header states a size
// within kThemePictureSideLimit, as TrimPng leaves them, not yet decoded.
struct ThemePicture {
  int number = 0;
  std::string entry;
  std::string png;
};

// The pictures of a package for the chosen registries, in the order buttons, menu icons,
// toolbar icons: for each key with a value in theme.cfg (`Buttons` for the buttons, `Icons`
// for the icons) whose entry the package lists, at size 16 for buttons and menu icons and
// `toolbarSize` for toolbar icons. Entries that are too large, do not unpack, are no PNG of
// an acceptable size or that TrimPng refuses are left out, as is everything when theme.cfg is
// missing or too large.
std::vector<ThemePicture> ReadThemePictures(const ThemePackage& package, ThemeParts parts, int toolbarSize);

// A PNG as the window's decoder may see it: the header, the palette and the chunks that say
// how its colours look, then its image data inflated only as far as its rows go and deflated
// anew, then the end. Nothing the decoder would inflate is left past the rows: not data that
// runs on after them, not compressed text or profiles. False, with `out` empty, when the file
// is damaged (a chunk running past the end, a wrong check sum, an unknown critical chunk) or
// its data does not hold all its rows.
bool TrimPng(std::string_view png, std::string& out);

// The width and height a PNG's IHDR states; false when the bytes do not start with a PNG
// signature and header.
bool PngHeaderSize(std::string_view png, unsigned& width, unsigned& height);

}  // namespace rastello::gui
