#pragma once
// The one header of the bitmap path that code outside engine/bitmap/ includes: its table of
// entry points, which the program's module hands out and tests use linked in.
#include "engine/session/bitmap_path.h"

namespace rastello {

const BitmapPath& BitmapEntry();

// A BitmapPathFinder for a program or test that links the bitmap library.
const BitmapPath* LinkedBitmapPath(std::string& why);

}  // namespace rastello
