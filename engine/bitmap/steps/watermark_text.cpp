// The text watermark: lines, box, padding and drawing with the chosen font.
#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "engine/bitmap/draw/drawing.h"
#include "engine/bitmap/draw/font.h"
#include "engine/bitmap/steps/steps.h"
#include "engine/session/naming.h"

namespace rastello {

namespace {

// Marker that splits the text into lines wherever FindNoCase finds it in SplitWatermarkLines.
constexpr std::string_view kLineBreak = "%eol%";
// The smallest box of a text with line breaks.
constexpr int64_t kMinimumBox = 10;

// Clamps a stored opacity into an alpha byte: 300 gives 255, and -5 gives 0.
int Opacity(int32_t value) { return std::clamp(value, 0, 255); }

Colour WithAlpha(Colour colour, int alpha) {
  colour.alpha = static_cast<uint8_t>(alpha);
  return colour;
}

}  // namespace

// Cuts at each marker and keeps whatever follows the last one. Text without a marker gives one
// line, "a%eol%b" gives "a" and "b", and a trailing marker leaves an empty last line.
std::vector<std::string> SplitWatermarkLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = FindNoCase(text, kLineBreak, from)) != std::string_view::npos; from = at + kLineBreak.size())
    lines.emplace_back(text.substr(from, at - from));
  lines.emplace_back(text.substr(from));
  return lines;
}

// Left and Right keep the padding from their own edge. Center splits the leftover width evenly and
// ignores padding, which the box already holds on both sides: a box of 120 and a line of 50 give
// 35.
int32_t LineX(int32_t lineWidth, int32_t boxWidth, const TextWatermark& watermark) {
  switch (watermark.alignment) {
    case TextAlignment::Left:
      return watermark.padding;
    case TextAlignment::Center:
      return static_cast<int32_t>(std::lround(static_cast<float>(boxWidth - lineWidth) / 2.0f));
    case TextAlignment::Right:
      return boxWidth - lineWidth - watermark.padding;
  }
  return 0;
}

Bitmap TextOverlay(const TextWatermark& s, const Font* watermarkFont, const NameValues& names) {
  // A missing font or an unusable raster pen yields an empty bitmap, as does every other failure
  // in this function.
  if (!watermarkFont) return Bitmap();
  const Font& font = *watermarkFont;
  // The box, the line heights and the line positions come from the raster metrics in both modes.
  TextPen raster(font, TextMode::Raster);
  if (!raster) return Bitmap();

  const std::string text = ApplyTextTokens(s.text, names);
  const std::vector<std::string> lines = SplitWatermarkLines(text);
  const bool hasBreaks = lines.size() > 1;
  int64_t boxWidth = 0, boxHeight = 0, step = 0;
  std::vector<int32_t> widths;
  if (hasBreaks) {
    // Multi-line boxes start at kMinimumBox, so lines that all measure empty still give a 10 by 10
    // box before padding.
    int64_t lineHeight = kMinimumBox;
    boxWidth = kMinimumBox;
    for (const std::string& line : lines) {
      const TextExtent extent = raster.Measure(line);
      widths.push_back(static_cast<int32_t>(extent.width));
      boxWidth = std::max<int64_t>(boxWidth, widths.back());
      lineHeight = std::max<int64_t>(lineHeight, extent.height);
    }
    // Lines sit one step apart: three lines of height 20 with leading 4 give a step of 24 and a
    // height of 20 + 2 × 24 = 68.
    step = lineHeight + s.leading;
    boxHeight = lineHeight + static_cast<int64_t>(lines.size() - 1) * step;
  } else {
    const TextExtent extent = raster.Measure(text);
    boxWidth = static_cast<int64_t>(extent.width);
    boxHeight = extent.height;
  }
  // Padding is added in 64 bits, so the canvas-limit check below sees the true size rather than a
  // wrapped one.
  boxWidth += 2 * int64_t{s.padding};
  boxHeight += 2 * int64_t{s.padding};
  if (boxWidth < 1 || boxHeight < 1 || boxWidth > kMaxCanvasSide || boxHeight > kMaxCanvasSide) return Bitmap();
  const int32_t width = static_cast<int32_t>(boxWidth), height = static_cast<int32_t>(boxHeight);
  const double padding = s.padding;

  Canvas letters = Canvas::Create(width, height);
  if (!letters) return Bitmap();
  if (!s.antialiasing) {
    // Letters and background straight into one buffer, alpha and all, without blending.
    const Colour front = WithAlpha(s.colour, Opacity(s.opacity));
    letters.Fill(WithAlpha(s.back, Opacity(s.backOpacity)));
    if (!hasBreaks) {
      raster.Draw(letters, text, padding, padding, front);
    } else {
      double y = padding;
      // Here lines are placed by the widths measured with the raster pen in the loop above.
      for (size_t i = 0; i < lines.size(); ++i, y += static_cast<double>(step))
        raster.Draw(letters, lines[i], LineX(widths[i], width, s), y, front);
    }
    return ToBitmap(letters);
  }

  // Antialiased: letters and background drawn opaque in two layers, each then given its
  // opacity as a whole.
  TextPen vector(font, TextMode::Antialiased);
  Canvas back = Canvas::Create(width, height);
  Canvas overlay = Canvas::Create(width, height);
  if (!vector || !back || !overlay) return Bitmap();
  const Colour front = WithAlpha(s.colour, 255);
  back.Fill(WithAlpha(s.back, 255));
  if (!hasBreaks) {
    // Letters go into the letters canvas, which has not been filled; only the overlay receives
    // both layers.
    vector.Draw(letters, text, padding, padding, front);
  } else {
    double y = padding;
    for (const std::string& line : lines) {
      // Here each line is measured again with the antialiased pen and its width rounded, so
      // alignment follows what this pen draws.
      const auto lineWidth = static_cast<int32_t>(std::lround(vector.Measure(line).width));
      vector.Draw(letters, line, LineX(lineWidth, width, s), y, front);
      y += static_cast<double>(step);
    }
  }
  // Background first, then letters, each painted with its own opacity, so the letters keep their
  // opacity over the background.
  overlay.Paint(back, 0, 0, Opacity(s.backOpacity));
  overlay.Paint(letters, 0, 0, Opacity(s.opacity));
  return ToBitmap(overlay);
}

}  // namespace rastello
