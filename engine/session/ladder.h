#pragma once
// A width ladder: several JPEGs of one picture, each at a width (or height) of a list, from one
// reading of the PNG. Each output is what a run resized to exactly its size writes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/geometry.h"

namespace rastello {

// Which side the list gives; the other follows the picture's aspect ratio.
enum class LadderSide : uint8_t { Widths, Heights };

// One entry of the list: "320", "50%", or "1920!" (a picture smaller than that is written at its
// own size rather than left out).
struct LadderStep {
  int32_t value = 0;
  SizeUnit unit = SizeUnit::Pixels;
  bool ownSizeWhenSmaller = false;
  bool operator==(const LadderStep&) const = default;
};

struct Ladder {
  LadderSide side = LadderSide::Widths;
  std::vector<LadderStep> steps;
  bool enlarge = false;  // a picture smaller than an entry is enlarged to it
  bool on() const { return !steps.empty(); }
};

// Reads "320,768,50%,1920!": whole numbers from 1 up (percentages up to 1000), separated by
// commas, blanks around them allowed. False for an empty list or any other entry.
bool ParseLadder(std::string_view text, std::vector<LadderStep>& steps);
// The list as ParseLadder reads it back.
std::string LadderText(const std::vector<LadderStep>& steps);

// One output of a picture: the resize that makes it (on, exactly its size; off when it keeps
// the picture's size), or why it is left out.
struct LadderOutput {
  Resize resize;
  ImageSize size;
  std::string skipped;  // "" for an output to make
};

// The outputs of a `width` x `height` picture in the order of the list, each size once; `base`
// gives the resampling filter.
std::vector<LadderOutput> LadderOutputs(const Ladder& ladder, const Resize& base, int32_t width, int32_t height);

// The mask with "-%width%w" (or "-%height%h") before its extension when it names neither, so
// that the outputs of one picture never share a name.
std::string LadderMask(std::string mask, LadderSide side);

}  // namespace rastello
