/*
 * Checks and extracts the IPTC records a JPEG carries. IptcForJpeg takes the PNG's raw IPTC
 * records, or else digs them out of its Photoshop image resources with IptcOfResources. It refuses
 * them unless IptcRecordsSound walks them cleanly to the end and they fit kMaxIptcBytes.
 * PhotoshopSegment then wraps what remains as one 8BIM resource behind the APP13 signature. Sizes
 * in both formats are read and written big-endian through Number and BigEndian.
 */
#include "engine/metadata/iptc.h"

#include <cstdint>

namespace rastello {

namespace {

constexpr unsigned char kTagMarker = 0x1C;
constexpr uint16_t kIptcResource = 0x0404;

// Reads `bytes` bytes at `at` as a big-endian number; callers check first that they lie inside
// `data`, and pass at most 4.
uint32_t Number(std::string_view data, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(data[at + i]);
  return v;
}

std::string BigEndian(uint32_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += char(v >> (8 * i) & 0xFF);
  return out;
}

}  // namespace

bool IptcRecordsSound(std::string_view records) {
  size_t at = 0;
  bool any = false;
  while (at < records.size()) {
    if (records[at] == 0) {
      // Padding to the end.
      for (; at < records.size(); ++at)
        if (records[at] != 0) return false;
      break;
    }
    // Each record header is 5 bytes: the marker, a record number, a dataset number and a two-byte
    // length; e.g. 1C 02 78 00 05 is followed by 5 bytes of data.
    if (static_cast<unsigned char>(records[at]) != kTagMarker || records.size() - at < 5) return false;
    uint64_t length = Number(records, at + 3, 2);
    at += 5;
    // A set high bit makes the length extended: the low 15 bits count the bytes of the real length
    // that follow, of which 1 to 4 are accepted.
    if (length & 0x8000) {
      const size_t bytes = length & 0x7FFF;
      if (bytes == 0 || bytes > 4 || records.size() - at < bytes) return false;
      length = Number(records, at, bytes);
      at += bytes;
    }
    if (records.size() - at < length) return false;
    at += size_t(length);
    any = true;
  }
  return any;
}

std::string IptcOfResources(std::string_view resources) {
  size_t at = 0;
  while (resources.size() - at >= 12 && resources.substr(at, 4) == "8BIM") {
    const uint16_t id = uint16_t(Number(resources, at + 4, 2));
    size_t name = 1 + static_cast<unsigned char>(resources[at + 6]);
    // The Pascal name is its length byte plus its text, rounded up to even: an empty name takes 1
    // byte, padded to 2.
    name += name & 1;
    if (resources.size() - at - 6 < name + 4) return {};
    const size_t sizeAt = at + 6 + name;
    const uint32_t size = Number(resources, sizeAt, 4);
    if (resources.size() - sizeAt - 4 < size) return {};
    if (id == kIptcResource) return std::string(resources.substr(sizeAt + 4, size));
    // The data is padded to even too, so a 5-byte resource takes 6; the loop ends once fewer than
    // 12 bytes, the smallest resource header, remain.
    at = sizeAt + 4 + size + (size & 1);
    if (at > resources.size()) return {};
  }
  return {};
}

std::string IptcForJpeg(const std::string& iptc, const std::string& photoshop, std::vector<std::string>& notes) {
  std::string records = iptc.empty() ? IptcOfResources(photoshop) : iptc;
  if (records.empty()) return {};
  if (!IptcRecordsSound(records)) {
    notes.emplace_back("IPTC data dropped: its records are damaged");
    return {};
  }
  if (records.size() > kMaxIptcBytes) {
    notes.push_back("IPTC data dropped: larger than one JPG marker holds (" + std::to_string(records.size()) +
                    " bytes)");
    return {};
  }
  return records;
}

std::string PhotoshopSegment(std::string_view records) {
  std::string data("Photoshop 3.0\0", 14);
  data += "8BIM";
  data += BigEndian(kIptcResource, 2);
  data += std::string(2, '\0');  // an empty name, padded to even
  data += BigEndian(uint32_t(records.size()), 4);
  data += records;
  if (records.size() & 1) data += '\0';
  return data;
}

}  // namespace rastello
