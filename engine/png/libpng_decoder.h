#pragma once
// A libpng read struct set up for the streaming path: errors jump back to the caller, warnings
// are dropped.
#include <png.h>

namespace rastello {

// The largest chunk, and the most ancillary chunks, libpng is let keep while it reads a file.
inline constexpr png_alloc_size_t kMostLibpngChunkBytes = png_alloc_size_t(1) << 20;
inline constexpr png_uint_32 kMostLibpngChunks = 256;

inline void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void OnPngWarning(png_structp, png_const_charp) {}

// The caller sets the jump buffer itself: a setjmp must stay in the frame that reads.
struct PngDecoder {
  png_structp png = nullptr;
  png_infop info = nullptr;

  bool Open() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png) return false;
    // The colour profile, EXIF data and text are read on their own (ReadPngMetadata), within
    // our limits; libpng would take a large eXIf chunk a byte at a time and inflate every text
    // chunk before any limit of ours applied (512 zTXt chunks of 4 MiB each: 2 GB).
    static const png_byte kSkipped[] = {'i', 'C', 'C', 'P', 0,   'e', 'X', 'I', 'f', 0,   't', 'E', 'X',
                                        't', 0,   'z', 'T', 'X', 't', 0,   'i', 'T', 'X', 't', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);
    // What libpng may still hold of the chunks it keeps (a palette, sPLT, sCAL and the like).
    png_set_chunk_malloc_max(png, kMostLibpngChunkBytes);
    png_set_chunk_cache_max(png, kMostLibpngChunks);
    info = png_create_info_struct(png);
    if (info) return true;
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
};

}  // namespace rastello
