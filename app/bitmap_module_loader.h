#pragma once
// The program's way to the bitmap path: its module is loaded on first use, so that starting
// the program and streaming a plain conversion never map FreeImage, cairo or pango.
namespace rastello {

// Makes the core find the bitmap path in the module (UseBitmapPath): beside the program in a
// build tree, else where it is installed.
void UseBitmapModule();

}  // namespace rastello
