#include "gui/theme_pictures.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <map>
#include <optional>
#include <utility>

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
  if (png.empty()) return wxNullBitmap;
  wxLogNull quiet;
  wxMemoryInputStream stream(png.data(), png.size());
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG) || !image.IsOk()) return wxNullBitmap;
  return wxBitmap(image);
}

// The double a package may hold beside a picture: "@2x" before the entry's extension
// ("open_16@2x.png"), under the same limits as the picture; "" when there is none.
std::string DoublePng(const ThemePackage& package, const std::string& entry) {
  const size_t dot = entry.rfind('.');
  const std::string name = dot == std::string::npos ? entry + "@2x" : entry.substr(0, dot) + "@2x" + entry.substr(dot);
  if (!package.Has(name)) return {};
  std::optional<std::string> png = package.Unpack(name, kThemePictureLimit);
  unsigned width = 0, height = 0;
  if (!png || !PngHeaderSize(*png, width, height) || width == 0 || height == 0 || width > kThemePictureSideLimit ||
      height > kThemePictureSideLimit)
    return {};
  return *png;
}

}  // namespace

void LoadTheme(ImageStore& images, Settings& settings, const std::string& gfxFolder, const ThemeCatalogue& catalogue,
               ThemeParts parts) {
  const std::string path = ThemePackagePath(gfxFolder, settings.UITheme, catalogue);
  if (path.empty()) return;
  const ThemePackage package = ThemePackage::FromFile(path);
  // One entry often serves several pictures: it is decoded once, with its double when the
  // theme has one.
  std::map<std::string, std::pair<wxBitmap, wxBitmap>> decoded;
  for (const ThemePicture& picture : ReadThemePictures(package, parts, images.toolbarSize())) {
    auto found = decoded.find(picture.entry);
    if (found == decoded.end())
      found =
          decoded.emplace(picture.entry, std::make_pair(Decode(picture.png), Decode(DoublePng(package, picture.entry))))
              .first;
    images.Replace(picture.number, found->second.first, found->second.second);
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
