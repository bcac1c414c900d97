#pragma once
// What a JPEG keeps of its PNG's metadata, and the marker segments that carry it: the EXIF
// data in an APP1 "Exif" segment, then the colour profile in APP2 "ICC_PROFILE" segments,
// right after the JFIF marker; then the comment in COM markers, the XMP in an APP1 segment
// (and ExtendedXMP ones) and the IPTC records in a Photoshop APP13 segment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/jpeg/job.h"
#include "engine/metadata/xmp.h"
#include "engine/session/jpeg_options.h"
#include "engine/session/metadata_choice.h"

namespace rastello {

struct PngMetadata;

struct JpegMetadata {
  std::string exif;     // without the "Exif" signature
  std::string profile;  // the whole ICC profile
  std::string comment;  // the PNG's Comment, as stored
  XmpPackets xmp;       // the PNG's XMP and its text keys (MakeXmp)
  std::string iptc;     // IPTC records
  bool empty() const { return exif.empty() && profile.empty() && comment.empty() && xmp.empty() && iptc.empty(); }
};

// What of `metadata` a JPEG of `components` colour components (1 or 3), written with
// `options`, carries of what `choice` keeps: nothing in the simple mode, which is asked for to
// write no markers; otherwise the EXIF data (without its GPS directory when the location is
// not kept), the profile unless its colour space is not the JPEG's (left out with a line added
// to `dropped`), the comment, the XMP made of the PNG's own and its text keys (MakeXmp,
// whose notes go to `dropped` too) and the IPTC records with the XMP (IptcForJpeg). Of the text
// keys, the tool stamps (ToolStamp) go unless the choice keeps them, and ImageMagick's exif:*
// keys, copies of EXIF tags, go whenever the picture has EXIF data (and exif:GPS... keys when
// the location is not kept). A profile left out as asked
// is named in `dropped` when its colours are not sRGB's, as they are not converted.
JpegMetadata MetadataForJpeg(const PngMetadata& metadata, int components, const JpegOptions& options,
                             const MetadataChoice& choice, std::vector<std::string>& dropped);

// Whether a grey picture carrying a grey profile is written as a grey JPEG, so that the
// profile goes with it (unless its pixels have taken on colour): not in the simple mode,
// which writes no profile, nor when the profile is not kept.
// Whether a PNG text key tells only of the tool that wrote the file and when, not of the
// picture: Software, and ImageMagick's date:create, date:modify, date:timestamp and other date:
// keys.
bool ToolStamp(std::string_view keyword);

bool WantsGreyJpeg(const PngMetadata& metadata, const JpegOptions& options, const MetadataChoice& choice);

// The segments of `metadata` as a JPEG carries them after its JFIF marker, in this order: the
// EXIF data, the colour profile (a profile larger than one segment holds goes into several,
// numbered from 1, each naming their count), its text (TextSegments), then its IPTC records.
std::vector<JpegSegment> JpegSegments(const JpegMetadata& metadata);

// The segments of `metadata`'s text: the comment in COM markers of at most 65533 bytes, the
// XMP packet in an APP1 segment (a packet that could not be read and is larger than one
// holds, in several of at most kMaxXmpPacket bytes after their signature, as it always was),
// and its extension in ExtendedXMP segments, each naming the extension's GUID, its length and
// where the piece lies in it.
std::vector<JpegSegment> TextSegments(const JpegMetadata& metadata);

// The JPEG of `size` bytes at `jpeg` with `segments` after its start marker and its JFIF
// marker, if it has one. "" when it does not begin like a JPEG.
std::string WithSegments(const unsigned char* jpeg, size_t size, const std::vector<JpegSegment>& segments);

}  // namespace rastello
