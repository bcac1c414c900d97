#pragma once
// Theme pictures into the window's image registries.
#include <string>

namespace rastello {
struct Settings;
}

namespace rastello::gui {

class ImageStore;
class ThemeCatalogue;
struct ThemeParts;
struct WindowContext;

// Replaces the pictures of the chosen registries by those the theme of `UI Theme` supplies;
// toolbar icons at the store's toolbar size. When `UI Theme` names no package in the folder
// and the catalogue is not empty, `UI Theme` becomes the catalogue's last-listed key first.
// A picture the theme does not supply, or that does not decode, stays as it was; nothing is
// reported.
void LoadTheme(ImageStore& images, Settings& settings, const std::string& gfxFolder, const ThemeCatalogue& catalogue,
               ThemeParts parts);
void LoadTheme(WindowContext& context, bool buttons, bool icons, bool toolbar);

// After the preferences changed the theme or the icon size: the chosen registries get their
// built-in pictures again (toolbar icons at the size `UI Size` now selects), then the theme's.
// So no picture of the previous theme is left behind. Menus and toolbars show the new pictures
// once they are rebuilt.
void ReloadThemePictures(WindowContext& context, bool buttons, bool icons, bool toolbar);

}  // namespace rastello::gui
