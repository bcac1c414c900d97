#pragma once
// The three image registries: image keys mapped to fixed image numbers, and the picture each
// number holds. Every number first gets its built-in picture; a theme may replace it. A picture
// may come with a rendering twice as large, which screens that draw two pixels for one use.
#include <wx/bitmap.h>
#include <wx/bmpbndl.h>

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
  // The picture with its double, for the windows; scaled from the picture where it has none.
  wxBitmapBundle Bundle(Registry registry, std::string_view key) const;
  wxBitmapBundle Bundle(int number) const;
  // A new picture, and its double when there is one (a double of another size is left out).
  void Replace(int number, const wxBitmap& picture, const wxBitmap& twice = wxNullBitmap);

  int toolbarSize() const { return toolbarSize_; }

 private:
  std::map<int, wxBitmap> pictures_, doubles_;
  int toolbarSize_ = 16;
};

// The built-in PNG of a name ("new_16", "button_convert", "banner", each also with "@2x") as a
// bitmap; invalid when there is none or it does not decode.
wxBitmap BuiltInPicture(std::string_view name);

}  // namespace rastello::gui
