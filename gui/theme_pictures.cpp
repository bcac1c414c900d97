#include "gui/theme_pictures.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <map>

#include "gui/context.h"
#include "gui/images.h"
#include "gui/theme_package.h"
#include "gui/themes.h"
#include "settings/settings.h"

namespace rastello::gui {

namespace {

// A picture that does not decode stays out; the toolkit's own error messages would show up
// as message boxes, so they are silenced.
wxBitmap Decode(const std::string& png) {
  wxLogNull quiet;
  wxMemoryInputStream stream(png.data(), png.size());
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG) || !image.IsOk()) return wxNullBitmap;
  return wxBitmap(image);
}

}  // namespace

void LoadTheme(ImageStore& images, Settings& settings, const std::string& gfxFolder, const ThemeCatalogue& catalogue,
               ThemeParts parts) {
  const std::string path = ThemePackagePath(gfxFolder, settings.UITheme, catalogue);
  if (path.empty()) return;
  const ThemePackage package = ThemePackage::FromFile(path);
  // One entry often serves several pictures: it is decoded once.
  std::map<std::string, wxBitmap> decoded;
  for (const ThemePicture& picture : ReadThemePictures(package, parts, images.toolbarSize())) {
    auto found = decoded.find(picture.entry);
    if (found == decoded.end()) found = decoded.emplace(picture.entry, Decode(picture.png)).first;
    images.Replace(picture.number, found->second);
  }
}

void LoadTheme(WindowContext& context, bool buttons, bool icons, bool toolbar) {
  LoadTheme(context.images, context.settings(), context.gfxFolder, context.themes, ThemeParts{buttons, icons, toolbar});
}

void ReloadThemePictures(WindowContext& context, bool buttons, bool icons, bool toolbar) {
  const int toolbarSize = ToolbarIconSize(context.settings().UISize);
  if (buttons) context.images.LoadBuiltIn(Registry::Buttons, toolbarSize);
  if (icons) context.images.LoadBuiltIn(Registry::Menu, toolbarSize);
  if (toolbar) context.images.LoadBuiltIn(Registry::Toolbar, toolbarSize);
  LoadTheme(context, buttons, icons, toolbar);
}

}  // namespace rastello::gui
