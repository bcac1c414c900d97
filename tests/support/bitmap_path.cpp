// Test programs link the bitmap library and take the bitmap path from it directly.
#include "engine/bitmap/entry.h"

namespace {

[[maybe_unused]] const bool linked = (rastello::UseBitmapPath(rastello::LinkedBitmapPath), true);

}  // namespace
