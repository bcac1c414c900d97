#pragma once
// The built-in PNG pictures embedded in the window module.
#include <cstddef>
#include <span>
#include <string_view>

namespace rastello::gui {

struct EmbeddedPicture {
  std::string_view name;
  const unsigned char* data;
  std::size_t size;
};

// Icons are named "<key>_<size>" with the key in lower case ("new_16" ... "about_64");
// the button pictures "button_convert", "button_infiles", "button_infolder"; the About banner "banner".
std::span<const EmbeddedPicture> EmbeddedPictures();

// The picture of that name, or an empty one (data null, size 0).
EmbeddedPicture FindEmbeddedPicture(std::string_view name);

}  // namespace rastello::gui
