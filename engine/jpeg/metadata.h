#pragma once
// What a JPEG keeps of its PNG's metadata, and the marker segments that carry it: the EXIF
// data in an APP1 "Exif" segment, then the colour profile in APP2 "ICC_PROFILE" segments,
// right after the JFIF marker.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/session/jpeg_options.h"

namespace rastello {

struct PngMetadata;
struct PngText;

struct JpegMetadata {
  std::string exif;     // without the "Exif" signature
  std::string profile;  // the whole ICC profile
  // Text the JPEG writer copies (PngText): a COM marker, and an APP1 segment of XMP, after the
  // other markers.
  std::string comment, xmp;
  bool empty() const { return exif.empty() && profile.empty() && comment.empty() && xmp.empty(); }
};

// What of `metadata` a JPEG of `components` colour components (1 or 3), written with
// `options`, carries: nothing in the simple mode, which is asked for to write no
// markers; otherwise all but a profile whose colour space is not the JPEG's, which is left
// out with a line added to `dropped`.
JpegMetadata MetadataForJpeg(const PngMetadata& metadata, int components, const JpegOptions& options,
                             std::vector<std::string>& dropped);

struct JpegSegment {
  int marker;        // JPEG_APP0 + n, or JPEG_COM
  std::string data;  // what follows the segment's length
};

// Whether a grey picture carrying a grey profile is written as a grey JPEG, so that the
// profile goes with it (unless its pixels have taken on colour): not in the simple mode,
// which writes no profile.
bool WantsGreyJpeg(const PngMetadata& metadata, const JpegOptions& options);

// The text of a PNG as a JPEG written with `options` keeps it: none in the simple mode.
void KeepText(const PngText& text, const JpegOptions& options, JpegMetadata& kept);

// The segments of `metadata`'s EXIF data and colour profile: a profile larger than one segment
// holds goes into several, numbered from 1, each naming their count.
std::vector<JpegSegment> MetadataSegments(const JpegMetadata& metadata);

// The segments of `metadata`'s text, as the bitmap path's JPEG writer makes them: the comment
// in COM markers of at most 65533 bytes, the XMP packet in APP1 segments of at most 65504
// bytes after its signature.
std::vector<JpegSegment> TextSegments(const JpegMetadata& metadata);

// The JPEG of `size` bytes at `jpeg` with `segments` after its start marker and its JFIF
// marker, if it has one. "" when it does not begin like a JPEG.
std::string WithSegments(const unsigned char* jpeg, size_t size, const std::vector<JpegSegment>& segments);

}  // namespace rastello
