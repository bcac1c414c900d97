#pragma once
// A libpng read struct set up for the streaming path: errors jump back to the caller, warnings
// are dropped.
#include <png.h>

namespace rastello {

inline void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void OnPngWarning(png_structp, png_const_charp) {}

// The caller sets the jump buffer itself: a setjmp must stay in the frame that reads.
struct PngDecoder {
  png_structp png = nullptr;
  png_infop info = nullptr;

  bool Open() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png) return false;
    // The colour profile and EXIF data are read on their own (ReadPngMetadata); libpng would
    // take a large eXIf chunk a byte at a time.
    static const png_byte kSkipped[] = {'i', 'C', 'C', 'P', 0, 'e', 'X', 'I', 'f', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 2);
    info = png_create_info_struct(png);
    if (info) return true;
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
};

}  // namespace rastello
