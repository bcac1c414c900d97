#pragma once
// What a watermark picture is, read from its first bytes before any decoder sees it.
#include <cstdint>
#include <cstdio>
#include <string>

namespace rastello {

enum class PictureKind { Png, Jpeg, Bmp };

struct PictureHeader {
  PictureKind kind = PictureKind::Png;
  int64_t width = 0, height = 0;
};

// The kind by the file's content (the name plays no part) and the size its header declares.
// False, with `why` set, when the file is no PNG, JPEG or BMP file or its header is damaged.
bool ReadPictureHeader(std::FILE* file, PictureHeader& header, std::string& why);

}  // namespace rastello
