#pragma once
// The keys of the three image registries and their fixed image numbers. Plain C++, so that
// the theme reader can be built and fuzzed without a window library.
#include <string_view>
#include <vector>

namespace rastello::gui {

enum class Registry { Buttons, Menu, Toolbar };

struct ImageKey {
  std::string_view key;
  int number;
};

// The keys of a registry with their numbers, in the registry's order.
const std::vector<ImageKey>& RegistryKeys(Registry registry);

// The About window's banner; no theme replaces it.
inline constexpr int kBannerImage = 0;

// The toolbar icon size that `UI Size` selects: 16, 24, 32, 48 or 64 pixels.
int ToolbarIconSize(int uiSize);

}  // namespace rastello::gui
