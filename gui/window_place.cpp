#include "gui/window_place.h"

#include <algorithm>
#include <cstdint>

#include "settings/settings.h"

namespace rastello::gui {

namespace {

constexpr int kTitleBarGuess = 24;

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

  // The title bar is what the user drags the window by: all of it must be on a screen.
  const int top = frame.top > 0 ? frame.top : kTitleBarGuess;
  const ScreenRect title{place.x, place.y, place.width + sides, top};
  int64_t covered = 0;
  for (const ScreenRect& area : workAreas) covered += Overlap(title, area);
  if (covered >= int64_t(title.width) * title.height) return place;

  const ScreenRect& primary = workAreas.front();
  place.width = std::max(kMinimumClientWidth, std::min(place.width, primary.width - sides));
  const int outerWidth = place.width + sides, outerHeight = height + top + frame.bottom;
  place.x = primary.x + std::max(0, (primary.width - outerWidth) / 2);
  place.y = primary.y + std::max(0, (primary.height - outerHeight) / 2);
  return place;
}

}  // namespace rastello::gui
