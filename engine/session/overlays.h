#pragma once
// What a run lays over the picture: a solid frame over its edges, and a text or picture
// watermark placed inside the picture or inside the frame.
#include <cstdint>
#include <string>
#include <variant>

#include "engine/session/colour.h"
#include "engine/session/watermark_font.h"

namespace rastello {

// Solid: four bands, each in its colour, over the picture's edges; the corners split along
// their diagonals; the whole at one opacity (0..255).
enum class FrameKind : uint8_t { None, Solid };

struct Frame {
  FrameKind kind = FrameKind::None;
  int32_t left = 0, right = 0, top = 0, bottom = 0;  // band widths in pixels
  Colour leftColour, rightColour, topColour, bottomColour;
  int32_t opacity = 255;

  bool on() const { return kind != FrameKind::None; }
};

// What a watermark's offsets count from: the picture's edges, or the frame's inside edges
// (while a frame is on).
enum class WatermarkBoundary : uint8_t { Image, Frame };
// Where a watermark goes, row by row: left, centre and right at the top, middle and bottom.
enum class WatermarkPosition : uint8_t {
  TopLeft,
  TopCenter,
  TopRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  BottomLeft,
  BottomCenter,
  BottomRight,
};

struct WatermarkPlacement {
  WatermarkBoundary boundary = WatermarkBoundary::Image;
  WatermarkPosition position = WatermarkPosition::BottomRight;
  int32_t x = 10, y = 10;  // offsets from the anchoring edges
  int32_t rotation = 0;    // degrees; 1..359 turn it
};

// How the lines of a text of several lines lie in its box.
enum class TextAlignment : uint8_t { Left, Center, Right };

// Text drawn in a box: its tokens filled in for each file, "%eol%" breaking its lines.
struct TextWatermark {
  std::string text;
  FontRequest font;
  int32_t leading = 0;  // pixels between lines
  Colour colour{255, 255, 255, 255};
  bool antialiasing = false;
  TextAlignment alignment = TextAlignment::Left;
  int32_t padding = 0;
  int32_t opacity = 255;  // of the letters, 0..255 (taken into that range)
  Colour back{0, 0, 0, 255};
  int32_t backOpacity = 1;  // of the box
  WatermarkPlacement placement;
};

// A picture file (PNG, JPEG or BMP) laid on at an opacity.
struct PictureWatermark {
  std::string path;
  bool greyscale = false;
  int32_t opacity = 255;
  WatermarkPlacement placement;
};

struct NoWatermark {
  bool operator==(const NoWatermark&) const = default;
};

// None, a text or a picture.
using Watermark = std::variant<NoWatermark, TextWatermark, PictureWatermark>;

inline bool HasWatermark(const Watermark& watermark) { return !std::holds_alternative<NoWatermark>(watermark); }
// The placement of the watermark in use; null for none.
inline const WatermarkPlacement* PlacementOf(const Watermark& watermark) {
  if (const auto* text = std::get_if<TextWatermark>(&watermark)) return &text->placement;
  if (const auto* picture = std::get_if<PictureWatermark>(&watermark)) return &picture->placement;
  return nullptr;
}

}  // namespace rastello
