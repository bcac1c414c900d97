/*
 * Chooses what of a PNG's metadata a JPEG keeps and turns it into marker segments spliced in after
 * the start marker and any APP0 segment. MetadataForJpeg filters by the MetadataChoice and records
 * each thing it leaves out in `dropped`. JpegSegments orders the EXIF data, profile, text and IPTC
 * records into segments, splitting the profile, comment and XMP into pieces. WithSegments then
 * writes each segment with its marker and two-byte length into a copy of the encoded JPEG.
 */
#include "engine/metadata/metadata.h"

#include <algorithm>

#include "engine/metadata/exif_tags.h"
#include "engine/metadata/iptc.h"
#include "engine/png/metadata.h"

namespace rastello {

namespace {

constexpr int kApp0 = 0xE0;
constexpr int kComment = 0xFE;
constexpr size_t kCommentPerSegment = 65533;
constexpr size_t kXmpPerSegment = kMaxXmpPacket;
constexpr size_t kExtensionPerSegment = 65400;  // as Adobe's writers split it
constexpr size_t kProfilePerSegment = 65519;    // 65533 less "ICC_PROFILE", its NUL, number and count

// Big-endian 16- and 32-bit lengths; a marker segment's length counts its own two bytes, so
// WithSegments passes the data size plus 2.
std::string Length(size_t n) { return {char(n >> 8), char(n & 0xFF)}; }
std::string Length32(size_t n) { return {char(n >> 24), char(n >> 16 & 0xFF), char(n >> 8 & 0xFF), char(n & 0xFF)}; }

}  // namespace

JpegMetadata MetadataForJpeg(const PngMetadata& metadata, int components, const JpegOptions& options,
                             const MetadataChoice& choice, std::vector<std::string>& dropped) {
  JpegMetadata kept;
  if (!options.markers()) return kept;  // asked for no markers at all
  if (choice.exif) {
    kept.exif = metadata.exif;
    // RemoveLocation's result is not needed: data with no GPS directory stays as it was.
    if (!choice.location) RemoveLocation(kept.exif);
  }
  if (!metadata.profile.empty() && choice.icc) {
    const int fits = ProfileComponents(metadata.profile);
    if (fits == components) {
      kept.profile = metadata.profile;
    } else {
      // Bytes 16 to 19 of an ICC profile header name its colour space; unprintable bytes become
      // '?' so that the note stays readable.
      std::string space = metadata.profile.substr(16, 4);
      for (char& c : space)
        if (c < ' ' || c > '~') c = '?';
      const std::string jpeg = components == 1 ? "a greyscale JPG" : "a colour JPG";
      dropped.push_back("colour profile dropped: its colour space '" + space + "' does not fit " + jpeg);
    }
  }
  // Only a colour (three-component) profile that is not sRGB-like is named when left out on
  // purpose; a grey or sRGB-like one goes without a note.
  if (!choice.icc && ProfileComponents(metadata.profile) == 3 && !SrgbLikeProfile(metadata.profile))
    dropped.emplace_back(
        "colour profile dropped as asked: its colours are not converted to sRGB, so they may look "
        "different");
  if (choice.comment) kept.comment = metadata.text.comment;
  const std::vector<PngTextEntry>& entries = metadata.text.entries;
  const bool hasExif = !metadata.exif.empty();
  // True for a key to leave out: a tool stamp when stamps are not kept, any exif: copy when the
  // PNG has EXIF data (hasExif looks at the PNG's EXIF even when choice.exif leaves it out), and
  // exif:GPS keys when the location goes.
  const auto passed = [&](const PngTextEntry& e) {
    const bool copy = e.keyword.starts_with("exif:");
    return (!choice.stamps && ToolStamp(e.keyword)) || (copy && hasExif) ||
           (copy && !choice.location && e.keyword.starts_with("exif:GPS"));
  };
  std::vector<PngTextEntry> carried;
  if (choice.text)
    for (const PngTextEntry& entry : entries)
      if (!passed(entry)) carried.push_back(entry);
  // MakeXmp runs even without the PNG's XMP, so text keys alone can make a packet; its
  // withoutLocation is the inverse of choice.location.
  kept.xmp = MakeXmp(choice.xmp ? metadata.text.xmp : std::string(), carried, !choice.location, dropped);
  // IPTC records travel only when the XMP is kept.
  if (choice.xmp) kept.iptc = IptcForJpeg(metadata.iptc, metadata.photoshop, dropped);
  return kept;
}

bool ToolStamp(std::string_view keyword) { return keyword == "Software" || keyword.starts_with("date:"); }

bool WantsGreyJpeg(const PngMetadata& metadata, const JpegOptions& options, const MetadataChoice& choice) {
  // A grey JPEG only when the pixels are grey and the profile is a one-component one, which
  // MetadataForJpeg would otherwise drop as not fitting a colour JPEG.
  return metadata.greyPixels && options.markers() && choice.icc && ProfileComponents(metadata.profile) == 1;
}

std::vector<JpegSegment> TextSegments(const JpegMetadata& metadata) {
  std::vector<JpegSegment> segments;
  for (size_t at = 0; at < metadata.comment.size(); at += kCommentPerSegment)
    segments.push_back({kComment, metadata.comment.substr(at, kCommentPerSegment)});
  const std::string& packet = metadata.xmp.packet;
  // The 29-byte signature includes its terminating NUL, hence the explicit length; each piece
  // holds at most kXmpPerSegment bytes of the packet.
  for (size_t at = 0; at < packet.size(); at += kXmpPerSegment)
    segments.push_back(
        {kApp0 + 1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet.substr(at, kXmpPerSegment)});
  const std::string& extension = metadata.xmp.extension;
  for (size_t at = 0; at < extension.size(); at += kExtensionPerSegment) {
    // Each ExtendedXMP piece: the 35-byte signature with its NUL, the GUID, the whole extension's
    // length and this piece's offset, both 4 bytes big-endian, then at most 65400 bytes.
    std::string data("http://ns.adobe.com/xmp/extension/\0", 35);
    data += metadata.xmp.guid;
    data += Length32(extension.size());
    data += Length32(at);
    data.append(extension, at, kExtensionPerSegment);
    segments.push_back({kApp0 + 1, std::move(data)});
  }
  return segments;
}

std::vector<JpegSegment> JpegSegments(const JpegMetadata& metadata) {
  std::vector<JpegSegment> segments;
  if (!metadata.exif.empty()) segments.push_back({kApp0 + 1, std::string("Exif\0\0", 6) + metadata.exif});
  // Ceiling division: a 140000-byte profile takes 3 segments of 65519, 65519 and 8962 bytes; an
  // empty profile takes none.
  const size_t count = (metadata.profile.size() + kProfilePerSegment - 1) / kProfilePerSegment;
  for (size_t i = 0; i < count; ++i) {
    std::string data("ICC_PROFILE\0", 12);
    // The sequence number, counting from 1, and the total count are one byte each.
    data += char(i + 1);
    data += char(count);
    // append with a count running past the end takes only what remains, so the last piece is the
    // short one.
    data.append(metadata.profile, i * kProfilePerSegment, kProfilePerSegment);
    segments.push_back({kApp0 + 2, std::move(data)});
  }
  for (JpegSegment& segment : TextSegments(metadata)) segments.push_back(std::move(segment));
  if (!metadata.iptc.empty()) segments.push_back({kApp0 + 13, PhotoshopSegment(metadata.iptc)});
  return segments;
}

std::string WithSegments(const unsigned char* jpeg, size_t size, const std::vector<JpegSegment>& segments) {
  // Data that does not begin with the start-of-image marker FF D8 gives "".
  if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  size_t at = 2;
  // After an APP0 segment the insertion point moves past it: 2 bytes of SOI, 2 of marker, then its
  // length, which counts its own two bytes; e.g. a length of 16 puts `at` at 20. std::min keeps a
  // bad length inside the data.
  if (jpeg[2] == 0xFF && jpeg[3] == kApp0 && size >= 6) at = std::min(size, 4 + (size_t(jpeg[4]) << 8 | jpeg[5]));
  std::string out(reinterpret_cast<const char*>(jpeg), at);
  for (const JpegSegment& segment : segments) {
    out += {char(0xFF), char(segment.marker)};
    out += Length(segment.data.size() + 2) + segment.data;
  }
  out.append(reinterpret_cast<const char*>(jpeg) + at, size - at);
  return out;
}

}  // namespace rastello
