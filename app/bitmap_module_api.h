#pragma once
// The bitmap module: the bitmap path (engine/bitmap/) built as a shared library of its own,
// which the program loads only for a run that needs it. Its one exported function hands out
// the path's table (BitmapPath).
namespace rastello {

inline constexpr const char* kBitmapModuleName = "librastello_bitmap.so";
inline constexpr const char* kBitmapModuleEntry = "rastello_bitmap_module";

}  // namespace rastello
