#pragma once
// Reading files into FreeImage bitmaps: FreeImage's I/O over an open C file, and the PNG
// loader of the bitmap path with its checks, which watermark pictures go through too.
#include <cstdio>
#include <functional>
#include <string>

#include "engine/bitmap/bitmap.h"
#include "engine/png/colours.h"

namespace rastello {

struct PngLayout;
struct PngMetadata;
class FileInHand;

// FreeImage's I/O over a std::FILE, read-only.
FreeImageIO FileReader();

// Loads a PNG file with FreeImage's loader after checking its header, its size against the
// image limits and its chunks, so that a file that is no PNG, claims a size we will not
// decode, or is too short for what it claims is refused before FreeImage allocates
// anything. Image data that runs on past its rows is trimmed first. With `direct`, a plain
// RGB or RGBA file without a transparent colour is read by our own row reader.
// The samples go through the file's gamma (SampleGamma), or, with `colours`, through what it
// plans once the chunks and the metadata are read (PlanPngColours: a grey picture's tables, or
// colours converted to sRGB, a palette's entries or each row as it comes); the bitmap carries
// no colour profile or text, which `metadata`, when given, receives with the EXIF data
// (ReadPngMetadata).
// Null, with `reason` set, when the file cannot be used. A `file` in hand that is abandoned
// stops the reading (null, `reason` not set). `progress`, when given, hears how much of the
// file has been read (0..1) as the reading goes.
using LoadProgress = std::function<void(double share)>;
using ColourPlanner = std::function<PngColourPlan(const PngLayout& layout, PngMetadata& metadata)>;
Bitmap LoadPngFile(const std::string& path, std::string& reason, bool direct, PngMetadata* metadata = nullptr,
                   const FileInHand* file = nullptr, const LoadProgress& progress = nullptr,
                   const ColourPlanner& colours = nullptr);

}  // namespace rastello
