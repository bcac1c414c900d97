// The bitmap module's one exported function.
#include "engine/bitmap/entry.h"

extern "C" __attribute__((visibility("default"))) const rastello::BitmapPath* rastello_bitmap_module() {
  return &rastello::BitmapEntry();
}
