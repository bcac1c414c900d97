/*
 * Gives each image registry its keys and fixed numbers: the three buttons take 2 to 4, and the
 * menu and toolbar both take their keys from one list, so the key at position i is number 5 + i in
 * the menu and 29 + i in the toolbar. Lookups return references to lists built once, on first use.
 */
#include "gui/image_keys.h"

namespace rastello::gui {

namespace {

// Button keys are listed directly, with numbers of their own, outside the icon scheme.
const std::vector<ImageKey> kButtonKeys = {{"Convert", 2}, {"InFiles", 3}, {"InFolder", 4}};

// The menu icons are 5..28 and the toolbar icons 29..52 in the same order; Preview takes 23
// and 47, which the classic set leaves free, and 24 and 48 are not used.
const std::vector<std::string_view> kIconKeys = {"New",
                                                 "Add",
                                                 "InFiles",
                                                 "InFolder",
                                                 "OutFolder",
                                                 "OutFormat",
                                                 "FavFolder",
                                                 "ImportFiles",
                                                 "ExportFiles",
                                                 "Exit",
                                                 "Copy",
                                                 "Delete",
                                                 "SelectAll",
                                                 "Convert",
                                                 "Error",
                                                 "Preferences",
                                                 "CustomConverter",
                                                 "Help",
                                                 "Preview",
                                                 "",
                                                 "Email",
                                                 "Web",
                                                 "Updates",
                                                 "About"};

// The number follows the position, not the count of keys kept: Email, after the empty entry, is 5
// + 20 = 25 in the menu.
std::vector<ImageKey> IconKeys(int first) {
  std::vector<ImageKey> keys;
  for (size_t i = 0; i < kIconKeys.size(); ++i)
    if (!kIconKeys[i].empty()) keys.push_back({kIconKeys[i], first + int(i)});
  return keys;
}

}  // namespace

// The two lists are built on the first call and live for the program, so the returned references
// stay valid.
const std::vector<ImageKey>& RegistryKeys(Registry registry) {
  static const std::vector<ImageKey> menu = IconKeys(5), toolbar = IconKeys(29);
  switch (registry) {
    case Registry::Buttons:
      return kButtonKeys;
    case Registry::Menu:
      return menu;
    case Registry::Toolbar:
      // Toolbar falls through to the return below, as would any value outside the three cases.
      break;
  }
  return toolbar;
}

// Any other value, 0 or negative included, gives the smallest size, 16.
int ToolbarIconSize(int uiSize) {
  switch (uiSize) {
    case 1:
      return 24;
    case 2:
      return 32;
    case 3:
      return 48;
    case 4:
      return 64;
    default:
      return 16;
  }
}

}  // namespace rastello::gui
