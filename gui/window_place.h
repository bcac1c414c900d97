#pragma once
// Where the main window opens and what the settings keep of it, without a window. Sizes are
// the window's inside (its client size, everything within the frame the window manager draws);
// places are the top-left corner of that frame.
#include <vector>

namespace rastello {
struct Settings;
}

namespace rastello::gui {

// The smallest inside a main window may have; only its width can change.
inline constexpr int kMinimumClientWidth = 510;
inline constexpr int kMinimumClientHeight = 260;

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The frame the window manager draws around a window, in pixels on each side; the top one
// holds the title bar. Zero while the window manager has not said.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// The window's state as the settings keep it at exit.
struct WindowGeometry {
  bool maximized = false;
  bool minimized = false;
  int x = 0, y = 0;           // the frame's top-left corner
  int width = 0, height = 0;  // the inside
};
// Maximized: IsMaximized 1 and the stored size and place kept; minimized: nothing changes;
// otherwise IsMaximized 0 and the current size and place.
void StoreWindowGeometry(Settings& settings, const WindowGeometry& geometry);

struct WindowPlace {
  int x = 0, y = 0;  // the frame's top-left corner
  int width = 0;     // the inside
};
// Where a window of the stored `Width` (at least 510) and an inside `height` opens, given the
// work areas of the monitors (the first is the primary one): the stored `X` and `Y` while all
// of the window lies on the work areas; moved just far enough onto the work area that holds
// most of its title bar while the whole title bar lies on them; else centred on the primary
// work area, as on a first start. The width is kept within the widest work area, the frame included, but
// never below 510. A frame the window manager has not told yet is taken as a title bar of 24
// pixels, for the place and for the centring, and a bottom edge of 4 for the place.
WindowPlace PlaceOnScreens(const Settings& settings, int height, const FrameExtents& frame,
                           const std::vector<ScreenRect>& workAreas);

}  // namespace rastello::gui
