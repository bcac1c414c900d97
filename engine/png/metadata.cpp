#include "engine/png/metadata.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/text.h"
#include "engine/png/chunks.h"
#include "engine/png/header.h"
#include "engine/png/layout.h"
#include "engine/png/raw_profile.h"

namespace rastello {

namespace {

// Why a profile is no ICC profile; "" for one. What one is at least: a header of 128 bytes and
// a count of tags, the size in its first four bytes, and "acsp" at byte 36.
std::string ProfileFault(const std::string& profile) {
  if (profile.size() < 132 || profile.compare(36, 4, "acsp") != 0) return "not an ICC profile";
  const uint32_t stated = PngNumber(reinterpret_cast<const unsigned char*>(profile.data()));
  if (stated != profile.size())
    return "its header says " + std::to_string(stated) + " bytes, but it holds " + std::to_string(profile.size());
  return {};
}

// Why EXIF data cannot go into a JPEG; "" when it can.
std::string ExifFault(const std::string& exif) {
  if (exif.size() > kMaxExifBytes)
    return "larger than one JPG marker holds (" + std::to_string(exif.size()) + " bytes)";
  if (exif.size() < 8 || (exif.compare(0, 4, "II*\0", 4) != 0 && exif.compare(0, 4, "MM\0*", 4) != 0))
    return "it does not begin with a TIFF header";
  return {};
}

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
  why = ProfileFault(profile);
  return why.empty() ? profile : std::string();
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
  why = ExifFault(exif);
  return why.empty() ? exif : std::string();
}

// Inflates a whole zlib stream of text; "" when it ends where the data ends and stays within
// kMaxTextBytes, else why not.
std::string InflateText(std::string_view data, std::string& text) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "out of memory";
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
  if (text.size() > kMaxTextBytes) return "its text is longer than 4 MiB";
  return status == Z_STREAM_END && z.avail_in == 0 ? "" : "it does not inflate";
}

// UTF-8 as it is when it is sound; otherwise each byte that is not part of a sound sequence
// taken as Latin-1, which is what a writer that put Latin-1 there meant.
std::string SoundUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      out += Latin1ToUtf8(text.substr(i, 1));
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

// A chunk's text up to its first NUL, as libpng hands it on.
std::string UpToNul(std::string text) {
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The keyword and text of a tEXt, zTXt or iTXt chunk's data, the text as stored (raw) and in
// UTF-8; "" when sound, else why it is left out. `altered` when an iTXt's text or language,
// which should be UTF-8, is not, and had bytes taken as Latin-1.
std::string ParseText(std::string_view type, std::string_view data, PngTextEntry& entry, std::string& raw,
                      bool& altered) {
  altered = false;
  const size_t end = data.find('\0');
  if (end == std::string::npos) return "its keyword has no end";
  if (end < 1) return "its keyword is empty";
  if (end > 79) return "its keyword is longer than 79 bytes";
  entry.keyword = std::string(data.substr(0, end));
  size_t at = end + 1;
  bool compressed = type == "zTXt";
  if (type == "zTXt") {
    if (at >= data.size() || data[at] != 0) return "it is compressed by an unknown method";
    ++at;
  } else if (type == "iTXt") {
    // Compression flag and method, then the language tag and the translated keyword.
    if (at + 2 > data.size()) return "it is cut short";
    if (uint8_t(data[at]) > 1 || (data[at] == 1 && data[at + 1] != 0)) return "it is compressed by an unknown method";
    compressed = data[at] == 1;
    at += 2;
    for (int field = 0; field < 2; ++field) {
      const size_t nul = data.find('\0', at);
      if (nul == std::string::npos) return "it is cut short";
      if (field == 0) entry.language = std::string(data.substr(at, nul - at));
      at = nul + 1;
    }
  }
  raw.clear();
  if (compressed) {
    if (std::string why = InflateText(data.substr(at), raw); !why.empty()) return why;
  } else {
    raw = std::string(data.substr(at));
  }
  raw = UpToNul(std::move(raw));
  entry.text = type == "iTXt" ? SoundUtf8(raw) : Latin1ToUtf8(raw);
  const size_t language = entry.language.size();
  entry.language = SoundUtf8(entry.language);
  altered = type == "iTXt" && (entry.text != raw || entry.language.size() != language);
  return {};
}

// How a note names a chunk: by its keyword where it has one.
std::string TextChunkName(const PngTextEntry& entry) {
  std::string name;
  for (char c : Latin1ToUtf8(entry.keyword)) name += static_cast<unsigned char>(c) < ' ' ? '?' : c;
  return name.empty() ? "a text chunk" : "text '" + name + "'";
}

}  // namespace

PngText ReadPngText(std::FILE* file, const PngLayout& layout, std::vector<std::string>& dropped) {
  PngText text;
  const int fd = ::fileno(file);
  size_t all = 0, chunks = 0;
  for (const uint64_t at : layout.textAt) {
    if (++chunks > kMaxTextChunks || all > kMaxAllTextBytes) {
      dropped.push_back("text dropped: " + std::to_string(layout.textAt.size() - chunks + 1) +
                        " text chunks past the first " + std::to_string(chunks - 1) + " (more than " +
                        (all > kMaxAllTextBytes ? "16 MiB of text" : std::to_string(kMaxTextChunks) + " chunks") + ")");
      break;
    }
    unsigned char head[8];
    PngTextEntry entry;
    std::string why;
    if (!ReadAt(fd, at, head, 8)) {
      why = "it is cut short";
    } else {
      const std::string type(reinterpret_cast<const char*>(head + 4), 4);
      std::string data;
      const ChunkRead read = ReadChunkData(fd, at, true, [&](const unsigned char* piece, size_t size) {
        data.append(reinterpret_cast<const char*>(piece), size);
        return data.size() <= kMaxTextBytes;
      });
      std::string raw;
      bool altered = false;
      if (read == ChunkRead::Stopped)
        why = "its chunk is larger than 4 MiB";
      else if (read != ChunkRead::Whole)
        why = "its chunk is damaged";
      else
        why = ParseText(type, data, entry, raw, altered);
      if (why.empty()) {
        all += raw.size();
        if (entry.keyword == "Comment") {
          text.comment = std::move(raw);
        } else if (entry.keyword == "XML:com.adobe.xmp") {
          text.xmp = std::move(raw);
        } else {
          // The comment and the packet go on as stored; other keys are carried as UTF-8.
          if (altered)
            dropped.push_back(TextChunkName(entry) +
                              " altered: it is not UTF-8, and the bytes that are not were read as Latin-1");
          text.entries.push_back(std::move(entry));
        }
        continue;
      }
    }
    dropped.push_back(TextChunkName(entry) + " dropped: " + why);
  }
  return text;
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
  metadata.text = ReadPngText(file, layout, metadata.dropped);
  TakeRawProfiles(layout, metadata);
  return metadata;
}

namespace {

// Raw profiles of other kinds stay text, as they always were.
bool Carried(RawProfileKind kind) { return kind != RawProfileKind::None && kind != RawProfileKind::Other; }

}  // namespace

void TakeRawProfiles(const PngLayout& layout, PngMetadata& metadata) {
  std::vector<PngTextEntry>& entries = metadata.text.entries;
  if (std::none_of(entries.begin(), entries.end(),
                   [](const PngTextEntry& e) { return Carried(RawProfileKindOf(e.keyword)); }))
    return;
  const bool ownExif = !metadata.exif.empty(), ownXmp = !metadata.text.xmp.empty();
  const bool statesColours = layout.profileAt != 0 || layout.standardRgb || layout.hasCicp || layout.gamma != 0;
  std::vector<PngTextEntry> kept;
  for (PngTextEntry& entry : entries) {
    RawProfileKind kind = RawProfileKindOf(entry.keyword);
    if (!Carried(kind)) {
      kept.push_back(std::move(entry));
      continue;
    }
    std::string note = "text '" + Latin1ToUtf8(entry.keyword) + "' dropped: ";
    std::string why;
    std::string bytes = DecodeRawProfile(entry.text, why);
    constexpr std::string_view kExifSignature("Exif\0\0", 6);
    constexpr std::string_view kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
    if (why.empty() && kind == RawProfileKind::App1) {
      if (bytes.starts_with(kXmpSignature)) {
        kind = RawProfileKind::Xmp;
        bytes.erase(0, kXmpSignature.size());
      } else {
        kind = RawProfileKind::Exif;  // its signature, if any, goes below
      }
    }
    // Which of metadata's fields the key fills, and what would keep it from doing so.
    std::string* field = nullptr;
    std::string what;
    if (!why.empty()) {
      // the hex dump is damaged
    } else if (kind == RawProfileKind::Exif) {
      what = "EXIF data";
      if (bytes.starts_with(kExifSignature)) bytes.erase(0, kExifSignature.size());
      why = ownExif ? "the PNG has EXIF data of its own" : ExifFault(bytes);
      field = &metadata.exif;
    } else if (kind == RawProfileKind::Xmp) {
      what = "XMP";
      bytes = bytes.substr(0, bytes.find('\0'));
      if (ownXmp) why = "the PNG has an XMP packet of its own";
      field = &metadata.text.xmp;
    } else if (kind == RawProfileKind::Icc) {
      what = "colour profile";
      if (bytes.size() > kMaxProfileBytes)
        why = "larger than 1 MiB";
      else if (statesColours)
        why = "the PNG states its colours in chunks of its own";
      else
        why = ProfileFault(bytes);
      field = &metadata.profile;
    } else if (kind == RawProfileKind::Iptc && !bytes.starts_with("8BIM")) {
      what = "IPTC data";
      field = &metadata.iptc;
    } else if (kind == RawProfileKind::Iptc || kind == RawProfileKind::Photoshop) {
      what = "Photoshop resources";
      field = &metadata.photoshop;
    }
    if (why.empty() && bytes.empty()) why = "it is empty";
    if (why.empty() && field && !field->empty()) why = "an earlier key holds its " + what + " already";
    if (why.empty()) {
      *field = std::move(bytes);
      continue;
    }
    note += why;
    metadata.dropped.push_back(std::move(note));
  }
  entries = std::move(kept);
}

int ProfileComponents(const std::string& profile) {
  if (profile.size() < 20) return 0;
  if (profile.compare(16, 4, "RGB ") == 0) return 3;
  if (profile.compare(16, 4, "GRAY") == 0) return 1;
  return 0;
}

bool SrgbLikeProfile(const std::string& profile) {
  if (ProfileComponents(profile) != 3) return false;
  // Its description names sRGB, in ASCII (desc) or UTF-16 (mluc).
  return profile.find("sRGB") != std::string::npos || profile.find(std::string("s\0R\0G\0B", 7)) != std::string::npos;
}

}  // namespace rastello
