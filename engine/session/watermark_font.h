#pragma once
// The font a text watermark asks for, from its settings.
#include <string>

#include "settings/settings.h"

namespace rastello {

struct FontRequest {
  std::string family;
  int sizePoints = 0;  // points at 96 dots per inch
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
};

// `Font Style` 1 bold, 2 italic, 3 both; `Font Effect` 1 underline, 2 strike-out.
inline FontRequest WatermarkFontRequest(const Settings& s) {
  FontRequest request;
  request.family = s.Font;
  request.sizePoints = s.FontSize;
  request.bold = s.FontStyle == 1 || s.FontStyle == 3;
  request.italic = s.FontStyle == 2 || s.FontStyle == 3;
  request.underline = s.FontEffect == 1;
  request.strikeout = s.FontEffect == 2;
  return request;
}

}  // namespace rastello
