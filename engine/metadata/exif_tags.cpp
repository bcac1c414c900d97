#include "engine/metadata/exif_tags.h"

#include <algorithm>
#include <iterator>

namespace rastello {

namespace {

constexpr uint16_t kShort = 3, kLong = 4;
constexpr uint16_t kImageWidth = 0x0100, kImageLength = 0x0101, kOrientation = 0x0112, kExifDirectory = 0x8769,
                   kPixelXDimension = 0xA002, kPixelYDimension = 0xA003, kGpsDirectory = 0x8825;
constexpr uint16_t kIfd = 13;

class Tiff {
 public:
  explicit Tiff(std::string& data) : data_(data), little_(data.size() >= 2 && data[0] == 'I') {}

  bool Has(uint64_t at, uint64_t bytes) const { return at + bytes <= data_.size(); }

  uint32_t Get(size_t at, int bytes) const {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint32_t byte = static_cast<unsigned char>(data_[at + size_t(little_ ? bytes - 1 - i : i)]);
      v = v << 8 | byte;
    }
    return v;
  }

  void Put(size_t at, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) {
      data_[at + size_t(little_ ? i : bytes - 1 - i)] = char(v & 0xFF);
      v >>= 8;
    }
  }

  // Calls `entry(tag, type, where its value lies)` for each entry of one count of the
  // directory at `at`, which must lie whole inside the data.
  template <typename Entry>
  void Walk(uint32_t at, Entry entry) {
    if (!Has(at, 2)) return;
    const uint32_t count = Get(at, 2);
    if (!Has(uint64_t(at) + 2, uint64_t(count) * 12)) return;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = at + 2 + size_t(i) * 12;
      if (Get(e + 4, 4) == 1) entry(uint16_t(Get(e, 2)), uint16_t(Get(e + 2, 2)), e + 8);
    }
  }

  // Overwrites `bytes` bytes at `at` with zeros, as far as the data goes.
  void Clear(uint64_t at, uint64_t bytes) {
    for (uint64_t i = at; i < at + bytes && i < data_.size(); ++i) data_[size_t(i)] = 0;
  }

  std::string& data() { return data_; }

  // A number of type SHORT or LONG, written in place.
  void SetNumber(uint16_t type, size_t value, uint32_t v) {
    if (type == kShort && v <= 0xFFFF) Put(value, 2, v);
    if (type == kLong) Put(value, 4, v);
  }

 private:
  std::string& data_;
  bool little_;
};

// The bytes one value of each TIFF type takes; 0 for an unknown type.
uint32_t TypeBytes(uint16_t type) {
  static constexpr uint32_t kBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(kBytes) ? kBytes[type] : 0;
}

}  // namespace

void AdjustExif(std::string& exif, const ExifChange& change) {
  if (!change.reoriented && !change.resized) return;
  Tiff tiff(exif);
  if (!tiff.Has(0, 8)) return;
  uint32_t exifDirectory = 0;
  tiff.Walk(tiff.Get(4, 4), [&](uint16_t tag, uint16_t type, size_t value) {
    if (tag == kOrientation && type == kShort && change.reoriented) tiff.SetNumber(type, value, 1);
    if (tag == kImageWidth && change.resized) tiff.SetNumber(type, value, change.width);
    if (tag == kImageLength && change.resized) tiff.SetNumber(type, value, change.height);
    if (tag == kExifDirectory && type == kLong) exifDirectory = tiff.Get(value, 4);
  });
  if (exifDirectory == 0 || !change.resized) return;
  tiff.Walk(exifDirectory, [&](uint16_t tag, uint16_t type, size_t value) {
    if (tag == kPixelXDimension) tiff.SetNumber(type, value, change.width);
    if (tag == kPixelYDimension) tiff.SetNumber(type, value, change.height);
  });
}

}  // namespace rastello

namespace rastello {

bool RemoveLocation(std::string& exif) {
  Tiff tiff(exif);
  if (!tiff.Has(0, 8)) return false;
  const uint32_t first = tiff.Get(4, 4);
  // A first directory over the header: its count is a part of its own offset, and writing the
  // one would move the other.
  if (first < 8 || !tiff.Has(first, 2)) return false;
  const uint32_t count = tiff.Get(first, 2);
  if (!tiff.Has(uint64_t(first) + 2, uint64_t(count) * 12 + 4)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = first + 2 + size_t(i) * 12;
    const uint16_t type = uint16_t(tiff.Get(e + 2, 2));
    if (tiff.Get(e, 2) != kGpsDirectory || (type != kLong && type != kIfd)) continue;
    const uint32_t gps = tiff.Get(e + 8, 4);
    // Never the header or the first directory, which damaged data may have the GPS directory or
    // its values lie over: the rest of the data is found through them.
    const uint64_t firstEnd = uint64_t(first) + 2 + uint64_t(count) * 12 + 4;
    auto clear = [&](uint64_t at, uint64_t bytes) {
      auto zero = [&](uint64_t from, uint64_t to) {
        if (to > from) tiff.Clear(from, to - from);
      };
      zero(std::max<uint64_t>(at, 8), std::min<uint64_t>(at + bytes, first));
      zero(std::max(at, firstEnd), at + bytes);
    };
    // The directory's values that lie outside it, then the directory and its next offset.
    if (tiff.Has(gps, 2)) {
      const uint32_t entries = tiff.Get(gps, 2);
      if (tiff.Has(uint64_t(gps) + 2, uint64_t(entries) * 12)) {
        for (uint32_t k = 0; k < entries; ++k) {
          const size_t g = gps + 2 + size_t(k) * 12;
          const uint64_t bytes = uint64_t(TypeBytes(uint16_t(tiff.Get(g + 2, 2)))) * tiff.Get(g + 4, 4);
          if (bytes > 4 && tiff.Has(tiff.Get(g + 8, 4), bytes)) clear(tiff.Get(g + 8, 4), bytes);
        }
        clear(gps, 2 + uint64_t(entries) * 12 + 4);
      }
    }
    // The entries after it move up over it, the next directory's offset with them.
    std::string& data = tiff.data();
    const size_t after = e + 12, end = first + 2 + size_t(count) * 12 + 4;
    const std::string moved = data.substr(after, end - after);
    data.replace(e, moved.size(), moved);
    tiff.Clear(end - 12, 12);
    tiff.Put(first, 2, count - 1);
    return true;
  }
  return false;
}

}  // namespace rastello
