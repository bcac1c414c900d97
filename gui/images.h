#pragma once
// The three image registries: image keys mapped to fixed image numbers, and the picture each
// number holds. Every number first gets its built-in picture; a theme may replace it.
#include <wx/bitmap.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rastello::gui {

enum class Registry { Buttons, Menu, Toolbar };

struct ImageKey {
  std::string_view key;
  int number;
};

// The keys of a registry with their numbers, in the registry's order.
const std::vector<ImageKey>& RegistryKeys(Registry registry);

// The About window's banner; no theme replaces it.
inline constexpr int kBannerImage = 0;

// The toolbar icon size that `UI Size` selects: 16, 24, 32, 48 or 64 pixels.
int ToolbarIconSize(int uiSize);

class ImageStore {
 public:
  // Every image number gets its built-in picture; toolbar icons at `toolbarSize`.
  void LoadBuiltIn(int toolbarSize);
  // Only the toolbar icons, at a new size.
  void LoadBuiltInToolbar(int toolbarSize);

  // The picture of a key, or of a number; a blank picture of the registry's size when none
  // is held, so that a missing picture never leaves a menu or button without one.
  wxBitmap Picture(Registry registry, std::string_view key) const;
  wxBitmap Picture(int number) const;
  void Replace(int number, const wxBitmap& picture);

  int toolbarSize() const { return toolbarSize_; }

 private:
  std::map<int, wxBitmap> pictures_;
  int toolbarSize_ = 16;
};

// The built-in PNG of a name ("new_16", "button_convert", "banner") as a bitmap; invalid when
// there is none or it does not decode.
wxBitmap BuiltInPicture(std::string_view name);

}  // namespace rastello::gui
