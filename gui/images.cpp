#include "gui/images.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <cctype>

#include "gui/builtin_pictures.h"

namespace rastello::gui {

namespace {

const std::vector<ImageKey> kButtonKeys = {{"Convert", 2}, {"InFiles", 3}, {"InFolder", 4}};

// The menu icons are 5..28 and the toolbar icons 29..52 in the same order; 23, 24, 47 and
// 48 are not used.
const std::vector<std::string_view> kIconKeys = {
    "New",  "Add",    "InFiles",   "InFolder", "OutFolder", "OutFormat",   "FavFolder",       "ImportFiles",
    "ExportFiles", "Exit", "Copy", "Delete", "SelectAll", "Convert", "Error", "Preferences", "CustomConverter",
    "Help", "",       "",          "Email",    "Web",       "Updates",     "About"};

std::vector<ImageKey> IconKeys(int first) {
  std::vector<ImageKey> keys;
  for (size_t i = 0; i < kIconKeys.size(); ++i)
    if (!kIconKeys[i].empty()) keys.push_back({kIconKeys[i], first + int(i)});
  return keys;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

wxBitmap Blank(int size) {
  wxImage image(size, size);
  image.InitAlpha();
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) image.SetAlpha(x, y, 0);
  return wxBitmap(image);
}

int RegistrySize(Registry registry, int toolbarSize) { return registry == Registry::Toolbar ? toolbarSize : 16; }

std::string BuiltInName(Registry registry, std::string_view key, int toolbarSize) {
  if (registry == Registry::Buttons) return "button_" + Lower(key);
  return Lower(key) + "_" + std::to_string(RegistrySize(registry, toolbarSize));
}

}  // namespace

const std::vector<ImageKey>& RegistryKeys(Registry registry) {
  static const std::vector<ImageKey> menu = IconKeys(5), toolbar = IconKeys(29);
  switch (registry) {
    case Registry::Buttons:
      return kButtonKeys;
    case Registry::Menu:
      return menu;
    case Registry::Toolbar:
      break;
  }
  return toolbar;
}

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

wxBitmap BuiltInPicture(std::string_view name) {
  const EmbeddedPicture picture = FindEmbeddedPicture(name);
  if (!picture.data || picture.size == 0) return wxNullBitmap;
  wxMemoryInputStream stream(picture.data, picture.size);
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxNullBitmap;
  return wxBitmap(image);
}

void ImageStore::LoadBuiltIn(int toolbarSize) {
  pictures_[kBannerImage] = BuiltInPicture("banner");
  for (Registry registry : {Registry::Buttons, Registry::Menu})
    for (const ImageKey& key : RegistryKeys(registry))
      pictures_[key.number] = BuiltInPicture(BuiltInName(registry, key.key, toolbarSize));
  LoadBuiltInToolbar(toolbarSize);
}

void ImageStore::LoadBuiltInToolbar(int toolbarSize) {
  toolbarSize_ = toolbarSize;
  for (const ImageKey& key : RegistryKeys(Registry::Toolbar))
    pictures_[key.number] = BuiltInPicture(BuiltInName(Registry::Toolbar, key.key, toolbarSize));
}

wxBitmap ImageStore::Picture(int number) const {
  auto found = pictures_.find(number);
  if (found != pictures_.end() && found->second.IsOk()) return found->second;
  if (number == kBannerImage) return Blank(40);
  return Blank(number >= 29 ? toolbarSize_ : 16);
}

wxBitmap ImageStore::Picture(Registry registry, std::string_view key) const {
  for (const ImageKey& k : RegistryKeys(registry))
    if (k.key == key) {
      wxBitmap picture = Picture(k.number);
      return picture;
    }
  return Blank(RegistrySize(registry, toolbarSize_));
}

void ImageStore::Replace(int number, const wxBitmap& picture) {
  if (picture.IsOk()) pictures_[number] = picture;
}

}  // namespace rastello::gui
