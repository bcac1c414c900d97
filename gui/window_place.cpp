#include "gui/window_place.h"

#include <algorithm>
#include <cstdint>

#include "settings/settings.h"

namespace rastello::gui {

namespace {

constexpr int kTitleBarGuess = 24;
constexpr int kBottomEdgeGuess = 4;

int64_t Overlap(const ScreenRect& a, const ScreenRect& b) {
  const int64_t width = int64_t(std::min(a.x + a.width, b.x + b.width)) - std::max(a.x, b.x);
  const int64_t height = int64_t(std::min(a.y + a.height, b.y + b.height)) - std::max(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

void StoreWindowGeometry(Settings& settings, const WindowGeometry& geometry) {
  if (geometry.maximized) {
    settings.IsMaximized = 1;
    return;
  }
  if (geometry.minimized) return;
  settings.IsMaximized = 0;
  settings.Width = geometry.width;
  settings.Height = geometry.height;
  settings.X = geometry.x;
  settings.Y = geometry.y;
}

WindowPlace PlaceOnScreens(const Settings& settings, int height, const FrameExtents& frame,
                           const std::vector<ScreenRect>& workAreas) {
  WindowPlace place{settings.X, settings.Y, std::max(settings.Width, kMinimumClientWidth)};
  if (workAreas.empty()) return place;
  const int sides = frame.left + frame.right;
  int widest = 0;
  for (const ScreenRect& area : workAreas) widest = std::max(widest, area.width);
  place.width = std::max(kMinimumClientWidth, std::min(place.width, widest - sides));

  // All of the window on the screens: where it was left.
  const bool known = frame.top > 0;
  const int top = known ? frame.top : kTitleBarGuess;
  const int outerWidth = place.width + sides, outerHeight = height + top + (known ? frame.bottom : kBottomEdgeGuess);
  const auto covered = [&workAreas](const ScreenRect& rect) {
    int64_t sum = 0;
    for (const ScreenRect& area : workAreas) sum += Overlap(rect, area);
    return sum >= int64_t(rect.width) * rect.height;
  };
  if (covered({place.x, place.y, outerWidth, outerHeight})) return place;

  // The title bar is what the user drags the window by: while all of it is on a screen, the
  // window is moved just as far as it takes to bring the rest onto the screen that holds most
  // of the title bar, so that its fields and buttons are never below or beside it.
  const ScreenRect title{place.x, place.y, outerWidth, top};
  if (covered(title)) {
    const ScreenRect* best = &workAreas.front();
    for (const ScreenRect& area : workAreas)
      if (Overlap(title, area) > Overlap(title, *best)) best = &area;
    place.x = std::max(best->x, std::min(place.x, best->x + best->width - outerWidth));
    place.y = std::max(best->y, std::min(place.y, best->y + best->height - outerHeight));
    return place;
  }

  const ScreenRect& primary = workAreas.front();
  place.width = std::max(kMinimumClientWidth, std::min(place.width, primary.width - sides));
  const int centredWidth = place.width + sides;
  place.x = primary.x + std::max(0, (primary.width - centredWidth) / 2);
  // Centred as a first start centres it, the bottom edge counted only once it is known.
  place.y = primary.y + std::max(0, (primary.height - (height + top + frame.bottom)) / 2);
  return place;
}

}  // namespace rastello::gui
