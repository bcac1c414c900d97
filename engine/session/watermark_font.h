#pragma once
// The font a text watermark asks for.
#include <string>

namespace rastello {

struct FontRequest {
  std::string family;
  int sizePoints = 0;  // points at 96 dots per inch
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
};

}  // namespace rastello
