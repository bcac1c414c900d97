#pragma once
// What an encoder is asked to write: the picture's size and components, how it is encoded,
// its density and the marker segments that go with it. Both paths describe their JPEG so.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/session/jpeg_options.h"

namespace rastello {

// A marker segment as the encoder writes it, finished: its marker and what follows its length.
struct JpegSegment {
  int marker;        // 0xE0 + n for APPn, 0xFE for a comment
  std::string data;  // at most 65533 bytes
};

struct JpegJob {
  uint32_t width = 0, height = 0;
  int components = 3;  // of the rows given: 3 (RGB) or 1 (grey)
  JpegOptions options;
  // The density, as the picture states it; stored in the JFIF marker in dots per inch.
  uint32_t pixelsPerMetreX = 2835, pixelsPerMetreY = 2835;
  // Written in this order right after the JFIF marker (the metadata a JPEG carries).
  std::vector<JpegSegment> segments;
  // Asked before the JPEG in memory takes `bytes` more room; it may wait for the memory of a
  // run of several files. False gives the encoding up. None: the JPEG takes what it needs.
  const std::function<bool(uint64_t bytes)>* room = nullptr;
  // Where the rows are copied as they pass, when the caller keeps them; none: not kept.
  std::vector<unsigned char>* kept = nullptr;
};

}  // namespace rastello
