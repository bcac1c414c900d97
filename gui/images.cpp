/*
 * Holds one picture per image number, with an optional double for screens that draw two pixels for
 * one. LoadBuiltIn fills the numbers from embedded PNGs whose names are built from registry and
 * key, and Replace installs a picture, keeping its double only when it is exactly twice as large.
 * Picture and Bundle look keys up through RegistryKeys and fall back to transparent blanks, so
 * every caller gets a usable bitmap.
 */
#include "gui/images.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <cctype>

#include "gui/builtin_pictures.h"

namespace rastello::gui {

namespace {

// The unsigned char cast keeps bytes above 127 out of tolower's undefined range.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A fully transparent square: a missing picture takes up its room without showing anything.
wxBitmap Blank(int size) {
  wxImage image(size, size);
  image.InitAlpha();
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) image.SetAlpha(x, y, 0);
  return wxBitmap(image);
}

// Only toolbar pictures vary in size; buttons and menu items fall back to 16 pixels.
int RegistrySize(Registry registry, int toolbarSize) { return registry == Registry::Toolbar ? toolbarSize : 16; }

// "button_convert", "new_16"; the double adds "@2x".
std::string BuiltInName(Registry registry, std::string_view key, int toolbarSize) {
  // Buttons/"Convert" gives "button_convert", Menu/"New" gives "new_16", and Toolbar/"InFiles" at
  // 32 gives "infiles_32".
  if (registry == Registry::Buttons) return "button_" + Lower(key);
  return Lower(key) + "_" + std::to_string(RegistrySize(registry, toolbarSize));
}

}  // namespace

wxBitmap BuiltInPicture(std::string_view name) {
  const EmbeddedPicture picture = FindEmbeddedPicture(name);
  // No embedded data, or data that does not decode as PNG, gives an invalid bitmap, which Replace
  // and Picture treat as no picture.
  if (!picture.data || picture.size == 0) return wxNullBitmap;
  wxMemoryInputStream stream(picture.data, picture.size);
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxNullBitmap;
  return wxBitmap(image);
}

void ImageStore::LoadBuiltIn(int toolbarSize) {
  pictures_[kBannerImage] = BuiltInPicture("banner");
  // When the banner is missing, Replace returns early and Picture gives a 40-pixel blank for it.
  Replace(kBannerImage, pictures_[kBannerImage], BuiltInPicture("banner@2x"));
  for (Registry registry : {Registry::Buttons, Registry::Menu, Registry::Toolbar}) LoadBuiltIn(registry, toolbarSize);
}

void ImageStore::LoadBuiltInToolbar(int toolbarSize) { LoadBuiltIn(Registry::Toolbar, toolbarSize); }

void ImageStore::LoadBuiltIn(Registry registry, int toolbarSize) {
  // Kept only for the toolbar, so that the blanks Picture makes for numbers from 29 up match the
  // icons loaded.
  if (registry == Registry::Toolbar) toolbarSize_ = toolbarSize;
  for (const ImageKey& key : RegistryKeys(registry)) {
    const std::string name = BuiltInName(registry, key.key, toolbarSize);
    pictures_[key.number] = BuiltInPicture(name);
    // Replace leaves doubles_ untouched when the built-in picture is missing, so a double from an
    // earlier picture or theme is dropped here.
    doubles_.erase(key.number);
    Replace(key.number, pictures_[key.number], BuiltInPicture(name + "@2x"));
  }
}

wxBitmap ImageStore::Picture(int number) const {
  auto found = pictures_.find(number);
  if (found != pictures_.end() && found->second.IsOk()) return found->second;
  if (number == kBannerImage) return Blank(40);
  // Numbers from 29 up are toolbar icons; a stored but invalid bitmap is treated as absent.
  return Blank(number >= 29 ? toolbarSize_ : 16);
}

wxBitmap ImageStore::Picture(Registry registry, std::string_view key) const {
  for (const ImageKey& k : RegistryKeys(registry))
    if (k.key == key) {
      wxBitmap picture = Picture(k.number);
      return picture;
    }
  // A key the registry does not have gives a blank of the registry's size.
  return Blank(RegistrySize(registry, toolbarSize_));
}

wxBitmapBundle ImageStore::Bundle(int number) const {
  const wxBitmap picture = Picture(number);
  auto twice = doubles_.find(number);
  if (twice == doubles_.end()) return wxBitmapBundle::FromBitmap(picture);
  // With a double, the bundle offers both sizes: a 16-pixel icon with its 32-pixel double is drawn
  // sharp at scale 2.
  return wxBitmapBundle::FromBitmaps(picture, twice->second);
}

wxBitmapBundle ImageStore::Bundle(Registry registry, std::string_view key) const {
  for (const ImageKey& k : RegistryKeys(registry))
    if (k.key == key) return Bundle(k.number);
  return wxBitmapBundle::FromBitmap(Blank(RegistrySize(registry, toolbarSize_)));
}

void ImageStore::Replace(int number, const wxBitmap& picture, const wxBitmap& twice) {
  // An invalid picture changes nothing, including any double already held.
  if (!picture.IsOk()) return;
  pictures_[number] = picture;
  // A double that is not twice the picture would draw it at another size: scaled instead.
  if (twice.IsOk() && twice.GetWidth() == 2 * picture.GetWidth() && twice.GetHeight() == 2 * picture.GetHeight())
    doubles_[number] = twice;
  else
    doubles_.erase(number);
}

}  // namespace rastello::gui
