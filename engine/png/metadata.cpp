#include "engine/png/metadata.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/png/chunks.h"
#include "engine/png/header.h"
#include "engine/png/layout.h"

namespace rastello {

namespace {

// The profile of an iCCP chunk: a keyword of 1 to 79 bytes and its NUL, compression method 0,
// then the zlib stream. "" with `why` set when it cannot be used.
std::string ReadProfile(int fd, uint64_t at, std::string& why) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    why = "out of memory";
    return {};
  }
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  std::string profile;
  bool first = true, ended = false;
  std::vector<unsigned char> out(1 << 16);
  // The first piece holds the whole keyword and method: pieces are longer than 81 bytes.
  const ChunkRead read = ReadChunkData(fd, at, true, [&](const unsigned char* data, size_t size) {
    if (first) {
      first = false;
      const auto* nul = static_cast<const unsigned char*>(std::memchr(data, 0, std::min<size_t>(size, 80)));
      if (!nul || nul == data || size_t(nul - data) + 1 >= size) {
        why = "its chunk is damaged";
        return false;
      }
      if (nul[1] != 0) {
        why = "it is compressed by an unknown method";
        return false;
      }
      size -= size_t(nul + 2 - data);
      data = nul + 2;
    }
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = uInt(size);
    while (z.avail_in > 0 && !ended) {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      const uInt before = z.avail_in;
      const int status = inflate(&z, Z_NO_FLUSH);
      const size_t made = out.size() - z.avail_out;
      profile.append(reinterpret_cast<const char*>(out.data()), made);
      if (made == 0 && z.avail_in == before && status != Z_STREAM_END) why = "it does not inflate";  // stuck
      if (profile.size() > kMaxProfileBytes) {
        why = "larger than 1 MiB";
        return false;
      }
      if (status == Z_STREAM_END)
        ended = true;
      else if (status != Z_OK && status != Z_BUF_ERROR)
        why = "it does not inflate";
      if (!why.empty()) return false;
    }
    return true;
  });
  if (!why.empty()) return {};
  if (read == ChunkRead::Damaged || first) {
    why = "its chunk is damaged";
    return {};
  }
  if (!ended) {
    why = "it does not inflate";
    return {};
  }
  // What an ICC profile is at least: a header of 128 bytes and a count of tags, the size in
  // its first four bytes, and "acsp" at byte 36.
  if (profile.size() < 132 || profile.compare(36, 4, "acsp") != 0) {
    why = "not an ICC profile";
    return {};
  }
  const uint32_t stated = PngNumber(reinterpret_cast<const unsigned char*>(profile.data()));
  if (stated != profile.size()) {
    why = "its header says " + std::to_string(stated) + " bytes, but it holds " + std::to_string(profile.size());
    return {};
  }
  return profile;
}

// The EXIF data of an eXIf chunk: a TIFF header ("II*\0" or "MM\0*") and what follows, small
// enough for one JPEG marker. "" with `why` set when it cannot be used; a chunk too large is
// not read at all.
std::string ReadExif(int fd, uint64_t at, uint32_t length, std::string& why) {
  if (length == 0) {
    why = "it is empty";
    return {};
  }
  if (length > kMaxExifBytes) {
    why = "larger than one JPG marker holds (" + std::to_string(length) + " bytes)";
    return {};
  }
  std::string exif;
  exif.reserve(length);
  const ChunkRead read = ReadChunkData(fd, at, true, [&](const unsigned char* data, size_t size) {
    exif.append(reinterpret_cast<const char*>(data), size);
    return true;
  });
  if (read != ChunkRead::Whole) {
    why = "its chunk is damaged";
    return {};
  }
  if (exif.size() < 8 || (exif.compare(0, 4, "II*\0", 4) != 0 && exif.compare(0, 4, "MM\0*", 4) != 0)) {
    why = "it does not begin with a TIFF header";
    return {};
  }
  return exif;
}

// Inflates a whole zlib stream of text; false unless it ends where the data ends and stays
// within kMaxTextBytes.
bool InflateText(const std::string& data, std::string& text) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  std::vector<unsigned char> out(1 << 16);
  int status = Z_OK;
  while (status == Z_OK && text.size() <= kMaxTextBytes) {
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    text.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
  }
  inflateEnd(&z);
  return status == Z_STREAM_END && z.avail_in == 0 && text.size() <= kMaxTextBytes;
}

// The keyword and text of a tEXt, zTXt or iTXt chunk's data; false when out of the ordinary.
bool ParseText(const std::string& type, const std::string& data, std::string& keyword, std::string& text) {
  const size_t end = data.find('\0');
  if (end == std::string::npos || end < 1 || end > 79) return false;
  keyword = data.substr(0, end);
  size_t at = end + 1;
  bool compressed = type == "zTXt";
  if (type == "zTXt") {
    if (at >= data.size() || data[at] != 0) return false;  // compression method 0
    ++at;
  } else if (type == "iTXt") {
    // Compression flag and method, then the language tag and the translated keyword.
    if (at + 2 > data.size() || uint8_t(data[at]) > 1 || (data[at] == 1 && data[at + 1] != 0)) return false;
    compressed = data[at] == 1;
    at += 2;
    for (int field = 0; field < 2; ++field) {
      const size_t nul = data.find('\0', at);
      if (nul == std::string::npos) return false;
      at = nul + 1;
    }
  }
  text.clear();
  if (compressed) {
    if (!InflateText(data.substr(at), text)) return false;
  } else {
    text = data.substr(at);
  }
  text.resize(std::strlen(text.c_str()));  // up to the first NUL
  return true;
}

}  // namespace

bool ReadPngText(std::FILE* file, const PngLayout& layout, PngText& text) {
  if (layout.textAt.size() > kMaxTextChunks) return false;
  const int fd = ::fileno(file);
  for (const uint64_t at : layout.textAt) {
    unsigned char head[8];
    if (!ReadAt(fd, at, head, 8)) return false;
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    std::string data;
    const ChunkRead read = ReadChunkData(fd, at, true, [&](const unsigned char* piece, size_t size) {
      data.append(reinterpret_cast<const char*>(piece), size);
      return data.size() <= kMaxTextBytes;
    });
    std::string keyword, value;
    if (read != ChunkRead::Whole || !ParseText(type, data, keyword, value)) return false;
    if (keyword == "Comment") text.comment = value;
    if (keyword == "XML:com.adobe.xmp") text.xmp = value;
  }
  return true;
}

PngMetadata ReadPngMetadata(std::FILE* file, const PngLayout& layout) {
  PngMetadata metadata;
  metadata.greyPixels = layout.colourType == 0 || layout.colourType == 4;
  const int fd = ::fileno(file);
  if (layout.profileAt != 0) {
    std::string why;
    metadata.profile = ReadProfile(fd, layout.profileAt, why);
    if (!why.empty()) metadata.dropped.push_back("colour profile dropped: " + why);
  }
  if (layout.exifAt != 0) {
    std::string why;
    metadata.exif = ReadExif(fd, layout.exifAt, layout.exifBytes, why);
    if (!why.empty()) metadata.dropped.push_back("EXIF data dropped: " + why);
  }
  return metadata;
}

int ProfileComponents(const std::string& profile) {
  if (profile.size() < 20) return 0;
  if (profile.compare(16, 4, "RGB ") == 0) return 3;
  if (profile.compare(16, 4, "GRAY") == 0) return 1;
  return 0;
}

}  // namespace rastello
