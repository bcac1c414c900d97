/*
 * Rewrites an EXIF block's TIFF-structured bytes in place so its tags match a changed picture:
 * orientation reset to 1 after reorienting, and width and height tags updated after resizing. Tiff
 * reads and writes numbers in the block's byte order and walks a directory's 12-byte entries.
 * AdjustExif walks the first directory, notes the Exif sub-directory's offset, then walks that
 * one.
 */
#include "engine/jpeg/exif_tags.h"

namespace rastello {

namespace {

constexpr uint16_t kShort = 3, kLong = 4;
constexpr uint16_t kImageWidth = 0x0100, kImageLength = 0x0101, kOrientation = 0x0112, kExifDirectory = 0x8769,
                   kPixelXDimension = 0xA002, kPixelYDimension = 0xA003;

class Tiff {
 public:
  // A first byte of 'I' means least significant byte first; anything else is read most significant
  // first.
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
    // The whole table of 12-byte entries must fit before any entry is read; a count of 0 calls
    // nothing.
    if (!Has(uint64_t(at) + 2, uint64_t(count) * 12)) return;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = at + 2 + size_t(i) * 12;
      // Only entries of count 1 are passed: their value lies inline in the entry's last four
      // bytes, at e + 8.
      if (Get(e + 4, 4) == 1) entry(uint16_t(Get(e, 2)), uint16_t(Get(e + 2, 2)), e + 8);
    }
  }

  // A number of type SHORT or LONG, written in place.
  void SetNumber(uint16_t type, size_t value, uint32_t v) {
    // A SHORT is left as it was when the new value exceeds 65535, and other types are never
    // written.
    if (type == kShort && v <= 0xFFFF) Put(value, 2, v);
    if (type == kLong) Put(value, 4, v);
  }

 private:
  std::string& data_;
  bool little_;
};

}  // namespace

void AdjustExif(std::string& exif, const ExifChange& change) {
  if (!change.reoriented && !change.resized) return;
  Tiff tiff(exif);
  // The first directory's offset is read from byte 4 of the 8-byte header.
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
