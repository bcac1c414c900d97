#pragma once
// The decoding side of the streamed conversion (see StreamConvert).
#include <array>
#include <cstdio>
#include <vector>

#include "engine/session/bitmap_path.h"
#include "engine/stream/plan.h"
#include "engine/stream/row_pipe.h"

namespace rastello {

struct PngLayout;
struct SampleGamma;

// Which palette entries the pixels use, by a first reading of the file. False when it cannot
// be read; the bitmap path then gives its verdict.
bool UsedEntries(std::FILE* file, const PngLayout& layout, std::array<bool, 256>& used);

// The rows as the bitmap path would save them, into `pipe` with the frame and watermark laid
// over them: by `plan`, through `gamma`, with alpha and 16-bit samples kept when `shape` says
// a resize takes them. False when the file cannot be read to its end, or when the file in hand
// that the pipe watches is abandoned.
bool DecodeRows(std::FILE* file, const PngLayout& layout, const StreamPlan& plan, const StreamShape& shape,
                const SampleGamma& gamma, const std::vector<RowOverlay>& overlays, RowPipe& pipe);
// The rows DecodeRows counts on the pipe's file in hand: every row of the picture, and for an
// interlaced file every row of each pass before them.
uint32_t DecodedRows(const PngLayout& layout);

}  // namespace rastello
