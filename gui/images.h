#pragma once
// The three image registries: image keys mapped to fixed image numbers, and the picture each
// number holds. Every number first gets its built-in picture; a theme may replace it.
#include <wx/bitmap.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gui/image_keys.h"

namespace rastello::gui {

class ImageStore {
 public:
  // Every image number gets its built-in picture; toolbar icons at `toolbarSize`.
  void LoadBuiltIn(int toolbarSize);
  // Only the toolbar icons, at a new size.
  void LoadBuiltInToolbar(int toolbarSize);
  // Only the pictures of one registry (toolbar icons at `toolbarSize`).
  void LoadBuiltIn(Registry registry, int toolbarSize);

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
