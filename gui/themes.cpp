/*
 * Finds theme packages in a graphics folder, reads values from their theme.cfg, and turns the
 * pictures a theme names into PNGs ready for the image registries. ListThemes names each *.zip
 * after the Name value at the start of its theme.cfg, read as UTF-8 or else Latin-1.
 * ReadThemePictures looks up every registry key in theme.cfg and maps each value to an entry name.
 * It then unpacks all needed entries in one call, checks each header's size and rewrites the
 * picture through TrimPng. TrimPng keeps only the header, the colour chunks before the data, one
 * recompressed IDAT and IEND.
 */
#include "gui/themes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "base/text.h"
#include "engine/png/chunks.h"
#include "engine/png/header.h"
#include "engine/png/layout.h"
#include "engine/png/rows.h"
#include "gui/theme_package.h"
#include "platform/files.h"

namespace rastello::gui {

namespace {

std::string_view TrimEnds(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// The text up to its first NUL byte, as the description is read.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The bytes a UTF-8 sequence with this lead byte takes; 0 for a byte that leads none.
size_t Utf8Length(unsigned char lead) {
  // C0 and C1 are excluded because they could only start overlong two-byte forms. F5 and above
  // would exceed U+10FFFF. Continuation bytes 80 to BF lead nothing.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
size_t Utf8Sequence(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const size_t length = Utf8Length(byte(0));
  if (length == 0 || text.size() < length) return 0;
  // For "E2 82 AC" the mask 0x0F leaves 0x2. Two continuation bytes then give 0x82 and 0x20AC.
  uint32_t code = byte(0) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Overlong two-byte forms never get here, since their lead bytes were refused. "E0 80 80"
  // decodes to 0 and is overlong. Surrogates and values above 0x10FFFF are refused as well.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8Sequence(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Description texts have no stated character set: UTF-8 when they are, else Latin-1.
std::string Readable(std::string_view text) { return IsUtf8(text) ? std::string(text) : Latin1ToUtf8(text); }

// Bytes cut off at a fixed count may end inside a UTF-8 character: how many of them belong to
// that unfinished character, when the text before it is UTF-8.
size_t UnfinishedCharacter(std::string_view text) {
  // Steps back over at most three trailing continuation bytes to a lead byte. For a text ending
  // "E2 82", the lead E2 wants 3 bytes but only 2 are there, so the result is 2. A text ending in
  // a bare E2 gives 1. A finished character, or text before it that is not UTF-8, gives 0.
  size_t at = text.size();
  while (at > 0 && text.size() - at < 3 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) --at;
  if (at == 0) return 0;
  const size_t lead = at - 1;
  const size_t length = Utf8Length(static_cast<unsigned char>(text[lead]));
  if (length <= 1 || length <= text.size() - lead || !IsUtf8(text.substr(0, lead))) return 0;
  return text.size() - lead;
}

// With no '/' the key can only name a file directly in the folder. With no NUL its C path is not
// cut short.
bool IsPackageKey(std::string_view key) {
  return key.find('/') == std::string_view::npos && key.find('\0') == std::string_view::npos;
}

}  // namespace

// The group header is matched case-insensitively, and the section ends at the next '['. The key
// must begin a line after a CRLF, and its line must end in CRLF. For "[Theme]\r\nName = Dark
// \r\n", looking up Theme and Name gives "Dark".
std::string ThemeValue(std::string_view text, std::string_view group, std::string_view key) {
  const size_t a = FindNoCase(text, "[" + std::string(group) + "]");
  if (a == std::string_view::npos) return "";
  const size_t e = std::min(text.find('[', a + 1), text.size());
  const size_t b = FindNoCase(text, "\r\n" + std::string(key), a);
  if (b == std::string_view::npos || !(a < b && b < e)) return "";
  const size_t c = text.find("\r\n", b + 1);
  if (c == std::string_view::npos) return "";
  const std::string_view line = text.substr(b, c - b);
  const size_t first = line.find('=');
  if (first == std::string_view::npos) return "";
  const size_t second = line.find('=', first + 1);
  // The value runs from the first '=' to a second '=' or the end of the line, so "A=b=c" gives
  // "b".
  std::string_view value = line.substr(first + 1, second == std::string_view::npos ? second : second - first - 1);
  for (char c2 : {' ', '\t', '\r', '\n'}) value = TrimEnds(value, c2);
  return std::string(value);
}

// A value without ".png" in any case gets the size appended: "open" at 16 becomes "open_16.png".
std::string ThemeEntryName(std::string_view value, int size) {
  if (AsciiLower(value).find(".png") != std::string::npos) return std::string(value);
  return std::string(value) + "_" + std::to_string(size) + ".png";
}

// A key added again is renamed where it stands, so the order of first additions decides
// LastListed.
void ThemeCatalogue::Add(const std::string& key, const std::string& name) {
  for (Theme& theme : themes_)
    if (theme.key == key) {
      theme.name = name;
      return;
    }
  themes_.push_back({key, name});
}

bool ThemeCatalogue::Contains(std::string_view key) const {
  return std::any_of(themes_.begin(), themes_.end(), [&](const Theme& theme) { return theme.key == key; });
}

std::string ThemeCatalogue::Name(std::string_view key) const {
  for (const Theme& theme : themes_)
    if (theme.key == key) return theme.name;
  return "";
}

std::string ThemeCatalogue::LastListed() const { return themes_.empty() ? "" : themes_.back().key; }

// The order ignores ASCII case. Keys equal apart from case keep the order they were added in.
std::vector<std::string> ThemeCatalogue::SortedKeys() const {
  std::vector<std::string> keys;
  for (const Theme& theme : themes_) keys.push_back(theme.key);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& x, const std::string& y) { return AsciiLower(x) < AsciiLower(y); });
  return keys;
}

// Names are appended to gfxFolder directly, so gfxFolder must end in a separator.
ThemeCatalogue ListThemes(const std::string& gfxFolder) {
  ThemeCatalogue catalogue;
  DIR* dir = ::opendir(gfxFolder.c_str());
  if (!dir) return catalogue;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // A name of just ".zip" would give an empty key.
    if (name.size() <= 4 || !name.ends_with(".zip")) continue;
    struct stat st {};
    if (::stat((gfxFolder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  // The folder's own order is the file system's; the last listed theme is the fallback, so
  // the order must not depend on it.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string key = name.substr(0, name.size() - 4);
    catalogue.Add(key, ThemeDisplayName(gfxFolder, key));
  }
  return catalogue;
}

std::string ThemeDisplayName(const std::string& gfxFolder, const std::string& key) {
  const ThemePackage package = ThemePackage::FromFile(gfxFolder + key + ".zip");
  if (!package.ok()) return Readable(key);
  std::string text;
  // The description as the listing unpacked it; its start counts even when more of it fails.
  const std::optional<ThemePackage::Description>& description = package.description();
  if (description && (!description->failed || description->bytes.size() > kThemeNameBytes)) {
    const bool cut = description->bytes.size() > kThemeNameBytes;
    text = UpToNul(std::string_view(description->bytes).substr(0, kThemeNameBytes));
    // A line cut at the limit ends there, so that a long name is cut rather than lost.
    if (cut && text.size() == kThemeNameBytes) {
      text.resize(text.size() - UnfinishedCharacter(text));
      text += "\r\n";
    }
  }
  return Readable(ThemeValue(text, "Theme", "Name"));
}

// `key` is changed in place when its package is missing. The catalogue's last-listed key then
// replaces it, and that replacement is not checked for existence again. With an empty catalogue
// the key stays as it is. A key that fails IsPackageKey gives "".
std::string ThemePackagePath(const std::string& gfxFolder, std::string& key, const ThemeCatalogue& catalogue) {
  auto exists = [&](const std::string& k) { return IsPackageKey(k) && FileSize(gfxFolder + k + ".zip") != -1; };
  if (!exists(key) && !catalogue.empty()) key = catalogue.LastListed();
  return IsPackageKey(key) ? gfxFolder + key + ".zip" : "";
}

namespace {

// The chunks before the image data that the decoder needs for the colours; everything else
// ancillary is left out, compressed text and profiles above all.
bool KeptBeforeData(std::string_view type) {
  for (const char* kept : {"PLTE", "tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD"})
    if (type == kept) return true;
  return false;
}

// A capital first letter marks a chunk that PNG requires the decoder to understand.
bool IsCritical(std::string_view type) { return type[0] >= 'A' && type[0] <= 'Z'; }

// Writes the big-endian length, the four-byte type, the data, and the CRC-32 over type and data,
// as PNG lays a chunk out.
void AppendChunk(std::string& out, std::string_view type, std::string_view data) {
  const uint32_t length = uint32_t(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out += char(length >> shift);
  out += type;
  out += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out += char(crc >> shift);
}

// These are the PNG colour types: grey (0), RGB (2), palette (3), grey with alpha (4) and RGBA
// (6), each with the bit depths PNG allows for it.
bool ValidDepth(int colourType, int depth) {
  switch (colourType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// The first `size` bytes `data` inflates to; false when it holds fewer or is damaged.
bool InflateRows(std::string_view data, std::string& rows, uint64_t size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  rows.assign(size, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(rows.data());
  z.avail_out = uInt(size);
  int status = Z_OK;
  while (z.avail_out > 0 && status == Z_OK) status = inflate(&z, Z_NO_FLUSH);
  const bool whole = z.avail_out == 0 && (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR);
  inflateEnd(&z);
  return whole;
}

// With deflateBound as the buffer size, a single Z_FINISH call can finish the stream. The buffer
// is then cut back to the bytes written.
bool DeflateRows(const std::string& rows, std::string& packed) {
  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) return false;
  packed.assign(deflateBound(&z, uLong(rows.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.data()));
  z.avail_in = uInt(rows.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = uInt(packed.size());
  const int status = deflate(&z, Z_FINISH);
  packed.resize(packed.size() - z.avail_out);
  deflateEnd(&z);
  return status == Z_STREAM_END;
}

}  // namespace

// Only the first run of IDAT chunks is kept, and ancillary chunks after it are dropped. A critical
// chunk other than PLTE fails the whole picture. The output is the signature, IHDR, the kept
// colour chunks, one IDAT recompressed at level 1, and IEND.
bool TrimPng(std::string_view png, std::string& out) {
  out.clear();
  if (png.size() < 8 || std::memcmp(png.data(), kPngSignature, 8) != 0) return false;
  PngLayout layout;
  std::string header, before, data;
  bool inData = false, dataDone = false, palette = false, sound = true;
  const PngWalkEnd end = WalkPngChunks(png, true, [&](const PngChunkHead& chunk, std::string_view body) {
    const std::string_view type = chunk.type;
    if (header.empty()) {
      PngHeader parsed;
      std::string reason;
      if (chunk.length != 13 || !ParsePngHeader(png.substr(0, kPngHeadBytes), parsed, reason)) return sound = false;
      layout.width = parsed.width;
      layout.height = parsed.height;
      layout.bitDepth = parsed.bitDepth;
      layout.colourType = parsed.colourType;
      layout.interlace = parsed.interlace;
      const auto* ihdr = reinterpret_cast<const unsigned char*>(body.data());
      // Bytes 10 and 11 of IHDR are the compression and filter methods, which PNG defines only as
      // 0. An interlace value above 1 is also refused.
      if (layout.width == 0 || layout.height == 0 || !ValidDepth(layout.colourType, layout.bitDepth) || ihdr[10] != 0 ||
          ihdr[11] != 0 || layout.interlace > 1)
        return sound = false;
      header = body;
      return true;
    }
    if (type == "IDAT") {
      // Image data after a break in its run is no longer looked at.
      if (!dataDone) {
        data += body;
        inData = true;
      }
      return true;
    }
    // The first chunk that is not IDAT after data has begun closes the data run.
    dataDone = dataDone || inData;
    if (type == "IEND") return true;
    if (!inData && KeptBeforeData(type)) {
      palette = palette || type == "PLTE";
      AppendChunk(before, type, body);
    } else if (IsCritical(type) && type != "PLTE") {
      return sound = false;  // a chunk no decoder knows how to do without
    }
    return true;
  });
  if (end != PngWalkEnd::Ended || !sound) return false;
  // A palette image (colour type 3) that has no PLTE cannot be decoded.
  if (data.empty() || (layout.colourType == 3 && !palette)) return false;
  const uint64_t rowBytes = PngRowBytes(layout);
  std::string rows, packed;
  // Inflation stops at 64 MiB, so a header that states huge sizes cannot make it allocate more.
  if (rowBytes > (uint64_t(64) << 20) || !InflateRows(data, rows, rowBytes) || !DeflateRows(rows, packed)) return false;
  out.assign(png.substr(0, 8));
  AppendChunk(out, "IHDR", header);
  out += before;
  AppendChunk(out, "IDAT", packed);
  AppendChunk(out, "IEND", "");
  return true;
}

// It also requires the length at byte 8, the first chunk's length, to be 13, as it is for IHDR.
bool PngHeaderSize(std::string_view png, unsigned& width, unsigned& height) {
  PngHeader header;
  std::string reason;
  if (!ParsePngHeader(png.substr(0, kPngHeadBytes), header, reason) ||
      PngNumber(reinterpret_cast<const unsigned char*>(png.data()) + 8) != 13)
    return false;
  width = header.width;
  height = header.height;
  return true;
}

// Only a theme.cfg that unpacked whole is read. Menu and toolbar icons both read the Icons group,
// at different sizes. With a toolbar size of 24, an Icons value "open" names "open_16.png" for the
// menu and "open_24.png" for the toolbar.
std::vector<ThemePicture> ReadThemePictures(const ThemePackage& package, ThemeParts parts, int toolbarSize) {
  std::vector<ThemePicture> pictures;
  if (!package.ok() || !package.description() || !package.description()->whole) return pictures;
  const std::string cfg(UpToNul(package.description()->bytes));
  if (cfg.empty()) return pictures;

  const struct {
    bool wanted;
    Registry registry;
    const char* group;
    int size;
  } plan[] = {{parts.buttons, Registry::Buttons, "Buttons", 16},
              {parts.icons, Registry::Menu, "Icons", 16},
              {parts.toolbar, Registry::Toolbar, "Icons", toolbarSize}};
  std::vector<ThemePicture> chosen;
  std::set<std::string> entries;
  for (const auto& part : plan) {
    if (!part.wanted) continue;
    for (const ImageKey& key : RegistryKeys(part.registry)) {
      const std::string value = ThemeValue(cfg, part.group, key.key);
      if (value.empty()) continue;
      std::string entry = ThemeEntryName(value, part.size);
      if (!package.Has(entry)) continue;
      entries.insert(entry);
      chosen.push_back({key.number, std::move(entry), {}});
    }
  }

  // Each entry is checked and trimmed once, however many pictures it serves.
  std::map<std::string, std::string> unpacked = package.Unpack(entries, kThemePictureLimit);
  // An entry that fails the side limits or the trim is emptied, and every picture that uses it is
  // then skipped.
  for (auto& [entry, png] : unpacked) {
    unsigned width = 0, height = 0;
    std::string trimmed;
    if (PngHeaderSize(png, width, height) && width > 0 && height > 0 && width <= kThemePictureSideLimit &&
        height <= kThemePictureSideLimit && TrimPng(png, trimmed))
      png = std::move(trimmed);
    else
      png.clear();
  }
  // Pictures stay in plan order, and each one gets its own copy of the shared PNG bytes.
  for (ThemePicture& picture : chosen) {
    auto found = unpacked.find(picture.entry);
    if (found == unpacked.end() || found->second.empty()) continue;
    picture.png = found->second;
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

}  // namespace rastello::gui
