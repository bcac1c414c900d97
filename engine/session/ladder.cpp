/*
 * Parses and prints width-ladder lists and works out, for one picture, the resize that each entry
 * makes. ParseLadder hands each comma-separated entry to ParseStep and clears everything on a bad
 * one. LadderOutputs resolves each step against the listed side, scales the other side, skips or
 * clamps entries beyond the picture and drops repeated sizes. LadderMask tags file names so
 * outputs differ.
 */
#include "engine/session/ladder.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "engine/session/naming_rules.h"

namespace rastello {

namespace {

constexpr int32_t kMostPercent = 1000;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool ParseStep(std::string_view text, LadderStep& step) {
  text = Trimmed(text);
  step = LadderStep{};
  // The suffixes are stripped in this order, so "50%!" is read but "50!%" is refused.
  if (!text.empty() && text.back() == '!') {
    step.ownSizeWhenSmaller = true;
    text.remove_suffix(1);
  }
  if (!text.empty() && text.back() == '%') {
    step.unit = SizeUnit::Percent;
    text.remove_suffix(1);
  }
  // Nine digits at most keep value below 1,000,000,000, inside int32_t, before its range is
  // checked.
  if (text.empty() || text.size() > 9) return false;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  step.value = value;
  if (value < 1) return false;
  if (step.unit == SizeUnit::Percent) return value <= kMostPercent;
  return value <= kMaxSide;
}

}  // namespace

bool ParseLadder(std::string_view text, std::vector<LadderStep>& steps) {
  steps.clear();
  if (Trimmed(text).empty()) return false;
  for (;;) {
    const size_t comma = text.find(',');
    LadderStep step;
    if (!ParseStep(text.substr(0, comma), step)) {
      steps.clear();
      return false;
    }
    steps.push_back(step);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

std::string LadderText(const std::vector<LadderStep>& steps) {
  std::string text;
  for (const LadderStep& step : steps) {
    if (!text.empty()) text += ',';
    text += std::to_string(step.value);
    if (step.unit == SizeUnit::Percent) text += '%';
    if (step.ownSizeWhenSmaller) text += '!';
  }
  return text;
}

std::vector<LadderOutput> LadderOutputs(const Ladder& ladder, const Resize& base, int32_t width, int32_t height) {
  std::vector<LadderOutput> outputs;
  const bool widths = ladder.side == LadderSide::Widths;
  const int32_t side = widths ? width : height, other = widths ? height : width;
  const char* suffix = widths ? "w" : "h";
  for (const LadderStep& step : ladder.steps) {
    LadderOutput out;
    const int32_t asked = ResolveDimension(step.value, step.unit, side);
    int32_t along = asked;
    const std::string entry = std::to_string(asked) + suffix;
    // Only the listed side is compared. For a picture 1000 pixels wide, "1200" is left out, while
    // "1200!" is written at 1000.
    if (along > side && !ladder.enlarge) {
      if (!step.ownSizeWhenSmaller) {
        out.skipped = entry + " left out: the picture is only " + SizeText(width, height);
        outputs.push_back(std::move(out));
        continue;
      }
      along = side;
    }
    // Keeping the side unchanged skips ScaledSide, so the other side stays exact rather than
    // rounding through the float ratio.
    const int32_t across = along == side ? other : ScaledSide(along, side, other);
    if (along <= 0 || across <= 0) {
      out.skipped = entry + " left out: too small for a picture of " + SizeText(width, height);
      outputs.push_back(std::move(out));
      continue;
    }
    out.size = widths ? ImageSize{along, across} : ImageSize{across, along};
    const bool same = out.size == ImageSize{width, height};
    // The aggregate fills on, width and height; keepAspectRatio stays false because both sides are
    // already worked out.
    out.resize = Resize{!same, out.size.width, out.size.height};
    out.resize.filter = base.filter;
    // Only outputs to make count as repeats, so a skipped entry never hides a later one. A size
    // already made, such as "100%" after the picture's own width, is dropped without a reason.
    const bool twice = std::any_of(outputs.begin(), outputs.end(),
                                   [&](const LadderOutput& o) { return o.skipped.empty() && o.size == out.size; });
    if (!twice) outputs.push_back(std::move(out));
  }
  return outputs;
}

std::string LadderMask(std::string mask, LadderSide side) {
  if (mask.empty()) mask = kDefaultMask;
  const std::string lower = AsciiLower(mask);
  if (lower.find("%width%") != std::string::npos || lower.find("%height%") != std::string::npos) return mask;
  const size_t dot = mask.rfind('.');
  // With widths, "out.jpg" becomes "out-%width%w.jpg"; a mask without a dot gets the tag at its
  // end.
  mask.insert(dot == std::string::npos ? mask.size() : dot, side == LadderSide::Widths ? "-%width%w" : "-%height%h");
  return mask;
}

}  // namespace rastello
